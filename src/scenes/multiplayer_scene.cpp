// The "Multiplayer" scene: the table and HUD of the tabletop scenes with the networked
// match's pieces. Player 1 (the host) plays ivory from the near edge, player 2 (the client)
// ebony from the far edge, and each device looks from its own player's edge. Two score
// labels hang under the HUD object tagged "GameController"; the stars of each side lie on the
// felt beside the board, player 1's on the left of the host's view.
//
// Networked objects: the controller and the stars are scene objects, placed the same on both
// devices under fixed scene ids; the pawns and the player objects are templates the host
// spawns under fixed template ids.
//
// The "FireworkMultiplayer" scene: the result screen with both final scores.
#include "scenes/multiplayer_scene.h"

#include "core/table_hud.h"
#include "net/fireworks.h"
#include "net/peer_client_rules.h"
#include "net/peer_game_controller.h"
#include "net/peer_host_rules.h"
#include "net/peer_pawn.h"
#include "net/peer_player.h"
#include "net/peer_stars.h"
#include "platform/audio/clip.h"
#include "platform/net/net_object.h"
#include "platform/net/session.h"
#include "platform/physics/tuning.h"
#include "platform/render/mesh.h"
#include "platform/render/textures.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "scenes/battle_scene.h"
#include "scenes/table_scene.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;
namespace tuning = platform::tuning;

namespace {

constexpr int kStars = PeerGameController::kLastLevel;
constexpr float kStarRowX = 7.3f;
constexpr float kStarSpacing = 1.0f;
constexpr float kStarSize = 0.85f;
constexpr glm::vec4 kPlayer1Star{1.0f, 0.84f, 0.25f, 1.0f};  // gold
constexpr glm::vec4 kPlayer2Star{0.55f, 0.75f, 1.0f, 1.0f};  // blue
constexpr glm::vec4 kStarSlot{1.0f, 1.0f, 1.0f, 0.22f};
// Scene ids: the controller is 1, player 1's stars 101.., player 2's 201...
constexpr std::uint32_t kStarSceneIds[] = {100, 200};
// Where the template pawns wait (never in the scene: they are templates).
constexpr glm::vec3 kTemplateAt{0.0f, tuning::kPawnRestY, 0.0f};

void BuildStars(World& world, int side) {
    const char* prefix = side == 1 ? "pStar" : "eStar";
    GameObject* row = world.CreateObject(std::string(prefix) + "Row");
    const float x = side == 1 ? -kStarRowX : kStarRowX;
    for (int n = 1; n <= kStars; ++n) {
        // Each side's stars count from its own player's edge.
        const float z = side == 1 ? -4.5f + (n - 1) * kStarSpacing : 4.5f - (n - 1) * kStarSpacing;
        const glm::vec3 at{x, tuning::kTableTop + 0.01f, z};
        MakeFlatStar(world, row, std::string(prefix) + "Slot" + std::to_string(n), at, kStarSlot,
                     kStarSize);
        GameObject* star =
            MakeFlatStar(world, row, prefix + std::to_string(n), at + glm::vec3(0.0f, 0.005f, 0.0f),
                         side == 1 ? kPlayer1Star : kPlayer2Star, kStarSize);
        star->tag = side == 1 ? "StarP" : "StarE";
        star->GetComponent<MeshRenderer>()->SetEnabled(false);  // lit by RpcSetRank
        star->AddComponent<net::NetworkIdentity>()->sceneId = kStarSceneIds[side - 1] + n;
        star->AddComponent<PeerStarController>();
    }
}

template <class Kind>
GameObject* PawnTemplate(Runtime& rt, const std::string& name, const std::string& tag,
                         const glm::vec4& colour, GameObject* fx) {
    World& world = rt.world();
    GameObject* pawn = world.CreateTemplate(name);
    MakePawnBody(*pawn, tag, colour);
    pawn->transform().localPosition = kTemplateAt;
    pawn->AddComponent<net::NetworkIdentity>();
    Kind* kind = pawn->AddComponent<Kind>();
    kind->FX = fx;
    kind->fxHitted = audio::FindClip("WoodClack");
    kind->fxDropped = audio::FindClip("TableThud");
    pawn->AddComponent<PeerPawnMotion>();
    return pawn;
}

struct Templates {
    GameObject* player1 = nullptr;
    GameObject* player2 = nullptr;
    GameObject* playerObject = nullptr;
};
Templates templates;  // of the scene being built; the session copies from them

GameObject* PlayerObjectTemplate(World& world, GameObject* p1, GameObject* p2) {
    GameObject* o = world.CreateTemplate("PeerPlayer");
    o->AddComponent<net::NetworkIdentity>();
    auto* player = o->AddComponent<PeerPlayer>();
    player->player1Pawn = p1;
    player->player2Pawn = p2;
    o->AddComponent<PeerTouchControls>();
    return o;
}

}  // namespace

void RegisterMultiplayerSpawnables(Runtime& rt) {
    auto* session = net::NetSession::Of(rt);
    if (!session) return;
    session->RegisterSpawnable(PeerGameController::kPlayer1Template, templates.player1);
    session->RegisterSpawnable(PeerGameController::kPlayer2Template, templates.player2);
    session->RegisterSpawnable(PeerPlayer::kTemplateId, templates.playerObject);
}

void BuildMultiplayer(Runtime& rt) {
    World& world = rt.world();
    BuildRoom(rt);
    MakeAimIndicator(rt, PeerTouchControls::kRadarName);
    BuildAudioManager(rt);
    UI& ui = BuildHud(rt, [] {});
    // The tabletop HUD's solo pieces have no place in a match.
    TableHud::SetActive(ui.tScore, false);
    TableHud::SetActive(ui.tAttempts, false);
    if (ui.tRestart) ui.tRestart->SetActive(false);

    // The two score labels, under the object tagged "GameController".
    GameObject* scores = world.CreateObject("Scores", world.Find("HUD"));
    scores->tag = "GameController";
    scores->AddComponent<RectTransform>()->Stretch();
    // Below the advertising strip, as the HUD's own top row is.
    const float top = -16.0f - ads::kBannerHeight;
    Text* s1 = MakeLabel(world, scores, "P1Score", {0, 1}, {24, top}, {520, 64}, 40, look::kIvory);
    Text* s2 = MakeLabel(world, scores, "P2Score", {1, 1}, {-24, top}, {520, 64}, 40, look::kIvory);
    s1->alignment = TextAnchor::UpperLeft;
    s2->alignment = TextAnchor::UpperRight;
    // Under this device's score: "You"; across the top: whose turn it is.
    Text* you1 =
        MakeLabel(world, scores, "P1You", {0, 1}, {24, top - 54}, {300, 32}, 26, look::kBannerGold);
    Text* you2 = MakeLabel(world, scores, "P2You", {1, 1}, {-24, top - 54}, {300, 32}, 26,
                           look::kBannerGold);
    you1->alignment = TextAnchor::UpperLeft;
    you2->alignment = TextAnchor::UpperRight;
    Text* whose = MakeLabel(world, scores, "tWhoseTurn", {0.5f, 1}, {0, top}, {420, 56}, 36,
                            look::kBannerGold);
    whose->alignment = TextAnchor::UpperCenter;
    for (Text* t : {you1, you2, whose}) {
        t->raycastTarget = false;
        t->gameObject().SetActive(false);
    }

    GameObject* fx = BuildFallEffect(rt);
    templates.player1 = PawnTemplate<PeerPawn>(rt, "Player1Pawn", "Player", look::kIvory, fx);
    templates.player2 = PawnTemplate<PeerPawnEnemy>(rt, "Player2Pawn", "Enemy", look::kEbony, fx);
    templates.playerObject = PlayerObjectTemplate(world, templates.player1, templates.player2);

    BuildStars(world, 1);
    BuildStars(world, 2);

    GameObject* holder = world.CreateObject("PeerGameController");
    holder->AddComponent<net::NetworkIdentity>()->sceneId = PeerGameController::kSceneId;
    auto* c = holder->AddComponent<PeerGameController>();
    c->hostRules = std::make_shared<PeerHostRules>();
    c->clientRules = std::make_shared<PeerClientRules>();
    c->t1Score = s1;
    c->t2Score = s2;
    c->tYou1 = you1;
    c->tYou2 = you2;
    c->tWhoseTurn = whose;
    c->tRound = ui.tRound;
    c->tFault = ui.tFault;
    c->tCombo = ui.tCombo;
    c->tGreat = ui.tGreat ? ui.tGreat->GetComponent<Text>() : nullptr;
    c->tDraw = ui.tDraw ? &ui.tDraw->gameObject() : nullptr;
    c->particleFX = ui.particleFX;
    c->starsFX = ui.starsFX;
    c->tNextTurn = ui.tNextTurn;
    c->player1 = templates.player1;
    c->player2 = templates.player2;
    c->board = world.Find("Board");
    // Player 2's view: the host's camera turned half round the board's centre.
    c->clientCameraPosition = {-look::kCameraPosition.x, look::kCameraPosition.y,
                               -look::kCameraPosition.z};
    c->clientCameraTarget = {-look::kCameraTarget.x, look::kCameraTarget.y, -look::kCameraTarget.z};
    RegisterMultiplayerSpawnables(rt);
}

void BuildFireworkMultiplayer(Runtime& rt) {
    const FireworkSky sky = BuildFireworkSky(rt);
    World& world = rt.world();
    Text* t1 = MakeLabel(world, sky.hud, "t1Score", {0.5f, 1.0f}, {-300, -300}, {560, 80}, 48,
                         look::kIvory);
    Text* t2 = MakeLabel(world, sky.hud, "t2Score", {0.5f, 1.0f}, {300, -300}, {560, 80}, 48,
                         look::kIvory);
    GameObject* screen = world.CreateObject("Fireworks");
    auto* fireworks = screen->AddComponent<FireworksMultiplayer>();
    fireworks->firework = sky.rocket;
    fireworks->wText = sky.wText;
    fireworks->t1Score = t1;
    fireworks->t2Score = t2;
}

}  // namespace scenes
