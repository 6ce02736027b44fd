#include "scenes/pause_menu.h"

#include "battle/battle.h"
#include "core/controller.h"
#include "frontend/menu.h"
#include "frontend/pause.h"
#include "l10n/labels.h"
#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/table_scene.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;

namespace {
// Above the HUD and its banners, below nothing but the fade of a scene change.
constexpr int kPauseSortingOrder = 50;
// Over the pause menu: while it shows, time stands still and the back key is left alone.
constexpr int kTutorialSortingOrder = 60;
constexpr glm::vec2 kPauseButtonSize{190, ui::kTouchSize};
constexpr float kPauseButtonGap = ui::kTouchGap;

// The table HUD's game-over panel: Restart and Menu side by side.
void AddMenuToGameOver(World& world, GameButtons* buttons) {
    const UI* ui = world.FindObjectOfType<UI>(true);
    GameObject* over = ui ? ui->tGameOver : nullptr;
    if (!over) return;
    float y = -60.0f;
    for (Transform* child : over->transform().children())
        if (child->gameObject().name == "bRestart")
            if (auto* rt = child->gameObject().GetComponent<RectTransform>()) {
                rt->anchoredPosition.x -= 150.0f;
                y = rt->anchoredPosition.y;  // on Restart's line
            }
    Button* menu = MakeButton(world, over, "bMenu", {0.5f, 0.5f}, {150, y}, {260, ui::kTouchSize},
                              [buttons] { buttons->QuitGame(); });
    menu->gameObject().SetActive(true);
}

// Under the HUD's Restart button, the same size, so the two read as one column.
void AddPauseButton(World& world, PauseControls* pause) {
    const UI* ui = world.FindObjectOfType<UI>(true);
    if (!ui || !ui->tRestart) return;
    GameObject* hud = &ui->gameObject();
    auto* restart = ui->tRestart->GetComponent<RectTransform>();
    glm::vec2 at{-24, -166};
    if (restart)
        at = restart->anchoredPosition - glm::vec2(0, restart->sizeDelta.y + kPauseButtonGap);
    MakeButton(world, hud, "bPause", {1, 1}, at, kPauseButtonSize, [pause] { pause->ShowMenu(); });
}

}  // namespace

PauseControls* BuildPauseMenu(Runtime& rt, bool pauseButton) {
    World& world = rt.world();
    GameObject* root = world.CreateObject("PauseMenu");
    root->tag = "Pause";
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = kPauseSortingOrder;
    canvas->reservedTop = ads::kBannerHeight;  // centred in what the banner leaves
    canvas->SetEnabled(false);
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    auto* pause = root->AddComponent<PauseControls>();
    pause->cv = canvas;
    auto* buttons = root->AddComponent<GameButtons>();

    // The table shows dimmed behind the menu, and takes no touches while it is open.
    GameObject* dim = world.CreateObject("Dim", root);
    dim->AddComponent<RectTransform>()->Stretch();
    dim->AddComponent<Image>()->color = {0.0f, 0.0f, 0.0f, 0.6f};

    GameObject* panel = world.CreateObject("Panel", root);
    panel->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {560, 400});
    // Darker than its buttons, so they stand out as buttons.
    panel->AddComponent<Image>()->color = {0.07f, 0.05f, 0.04f, 0.95f};
    Text* title = MakeLabel(world, panel, "tPaused", {0.5f, 1.0f}, {0, -24}, {520, 90}, 60,
                            look::kBannerGold);
    title->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);

    const glm::vec2 size{400, ui::kTouchSize};
    const float step = size.y + ui::kTouchGap;
    MakeButton(world, panel, "bResume", {0.5f, 1.0f}, {0, -118}, size,
               [pause] { pause->Resume(); });
    Button* restart = MakeButton(world, panel, "bRestart", {0.5f, 1.0f}, {0, -118 - step}, size,
                                 [pause] { pause->Restart(); });
    pause->ButtonRestart = &restart->gameObject();
    MakeButton(world, panel, "bMenu", {0.5f, 1.0f}, {0, -118 - 2 * step}, size,
               [pause] { pause->Levels(); });

    AddMenuToGameOver(world, buttons);
    if (pauseButton) AddPauseButton(world, pause);
    return pause;
}

namespace {

// Shows its caption while the battle is in its first round, nothing after.
class FirstRoundWarning : public Behaviour<FirstRoundWarning> {
  public:
    std::string caption;
    void LateUpdate() override {
        if (auto* text = gameObject().GetComponent<Text>())
            text->text = ZBattleController::round <= 1 ? caption : std::string();
    }
    const char* TypeName() const override { return "FirstRoundWarning"; }
};

}  // namespace

void AddFirstRoundWarning(Runtime& rt, PauseControls& pause) {
    Transform* found = pause.transform().Find("Panel");
    if (!found) return;
    GameObject* panel = &found->gameObject();
    Text* warning = MakeLabel(rt.world(), panel, "tLeaveEndsBattle", {0.5f, 1.0f}, {0, -390},
                              {520, 54}, 24, look::kIvory);
    warning->bold = false;
    // Two lines rather than one shrunk past reading on a phone.
    warning->bestFit = true;
    warning->bestFitMinSize = 21.0f;
    warning->gameObject().AddComponent<FirstRoundWarning>()->caption =
        Localization::Caption(rt, "tLeaveEndsBattle");
}

void BuildTutorial(Runtime& rt) {
    World& world = rt.world();
    GameObject* root = world.CreateObject("Tutorial");
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = kTutorialSortingOrder;
    canvas->reservedTop = ads::kBannerHeight;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    auto* tutorial = root->AddComponent<Tutorial>();

    GameObject* overlay = world.CreateObject("Overlay", root);
    overlay->AddComponent<RectTransform>()->Stretch();
    overlay->AddComponent<Image>()->color = {0.0f, 0.0f, 0.0f, 0.55f};
    GameObject* panel = world.CreateObject("Panel", overlay);
    panel->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {640, 400});
    panel->AddComponent<Image>()->color = {0.07f, 0.05f, 0.04f, 0.95f};
    Text* text =
        MakeLabel(world, panel, "tTutorial", {0.5f, 1.0f}, {0, -28}, {580, 240}, 32, look::kIvory);
    text->bold = false;
    text->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    MakeButton(world, panel, "bTutorialOk", {0.5f, 0.0f}, {0, 28}, {300, ui::kTouchSize},
               [tutorial] { tutorial->TapTutorial(); });
    tutorial->tutorial = overlay;
    overlay->SetActive(false);
}

}  // namespace scenes
