/*
 * Shows the result of a networked match and launches rockets until the player leaves. Start finds
 * the launch height and fills the texts from the static result in PeerGameController; Update then
 * works on time and the back key alone.
 */
#include "net/fireworks.h"

#include "l10n/localization.h"
#include "net/peer_game_controller.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/graphic.h"

void FireworksMultiplayer::RemapRefs(const platform::RefMap& map) {
    map(firework);
    map(wText);
    map(t1Score);
    map(t2Score);
}

void FireworksMultiplayer::Start() {
    // Without a main camera `pos` stays at the origin and rockets start at height 0.
    if (platform::Camera* cam = platform::Camera::Main(world())) {
        // Screen points have their origin at the top left: the bottom left is (0, height).
        const glm::vec2 size = cam->pixelSize();
        pos = cam->ScreenToWorldPoint({0.0f, size.y, cam->nearClipPlane});
    }
    FireworksMultiplayer::Init();
}

void FireworksMultiplayer::Init() {
    platform::Runtime& rt = runtime();
    p1ScoreString = Localization::Caption(rt, "t1Score");
    p2ScoreString = Localization::Caption(rt, "t2Score");
    p1Win = Localization::Caption(rt, "tPlayer1Win");
    p2Win = Localization::Caption(rt, "tPlayer2Win");
    if (t1Score) t1Score->text = p1ScoreString + std::to_string(PeerGameController::p1TotalScore);
    if (t2Score) t2Score->text = p2ScoreString + std::to_string(PeerGameController::p2TotalScore);
    // The unqualified names are captions, the qualified ones the match's flags. They must be read
    // before they are cleared below; anything but a set p1Win shows player 2's text.
    if (wText) wText->text = PeerGameController::p1Win ? p1Win : p2Win;
    PeerGameController::p1Win = false;
    PeerGameController::p2Win = false;
}

void FireworksMultiplayer::Update() {
    const double now = runtime().time().time();
    if (now > nextFire) {
        // Counted from now, not from the missed due time, so a long frame is followed by one
        // rocket instead of a burst.
        nextFire = static_cast<float>(now + fireRate);
        const int k = runtime().random().Range(kLaunchMinX, kLaunchMaxX + 1);
        if (firework)
            world().Instantiate(*firework, glm::vec3(static_cast<float>(k), pos.y, kLaunchZ),
                                glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    const platform::Input* input = runtime().services().input;
    if (input && input->backPressed()) Exit();
}

void FireworksMultiplayer::Exit() {
    runtime().LoadScene("MainMenu");
}
