// "MainMenu" for now: a plain page with one button per mode, so that a finished game has
// somewhere to return to and every mode can be reached. The full menu (mode pages, level
// buttons with their stars, snapping) replaces this builder.
#include "battle/battle_menu.h"
#include "frontend/progress.h"
#include "l10n/labels.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"

namespace scenes {

using namespace platform;

void BuildMainMenu(Runtime& rt) {
    World& world = rt.world();
    GameObject* cam = world.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>()->clearColor = {0.06f, 0.08f, 0.07f, 1.0f};

    GameObject* root = world.CreateObject("Menu");
    root->AddComponent<Canvas>();
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    Text* title =
        MakeLabel(world, root, "Title", {0.5f, 1.0f}, {0, -80}, {900, 120}, 88, look::kBannerGold);
    title->text = "Pawnflick";

    // The modes in the order a player meets them; a mode not built yet has no button.
    const char* modes[][2] = {{"Classic", "bClassic"}, {"TimeAttack", "bTimeAttack"},
                              {"TheOne", "bTheOne"},   {"Challenges", "bChallenges"},
                              {"Battle", "bBattle"},   {"Quest_1", "bQuest"}};
    float y = 130.0f;
    for (const auto& [scene, item] : modes) {
        if (!rt.scenes().ByName(scene)) continue;
        GameObject* b = world.CreateObject(std::string("Play") + scene, root);
        b->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, y}, {420, 64});
        b->AddComponent<Image>()->color = {0.16f, 0.12f, 0.09f, 0.9f};
        std::string name = scene;
        b->AddComponent<Button>()->onClick.AddListener([&rt, name] {
            // A battle needs its statics: go on with the saved Standard battle, or start
            // a new one at normal difficulty.
            if (name == "Battle" && rt.services().store) {
                platform::Store& store = *rt.services().store;
                if (progress::CanContinueBattle(store, progress::kBattleStandard))
                    ButtonsBattleMode::ContinueBattle(store, progress::kBattleStandard);
                else
                    ButtonsBattleMode::NewBattle(store, progress::kBattleStandard, 1);
            }
            rt.LoadScene(name);
        });
        b->AddComponent<AudioSourceComponent>()->SetClip("NextTurnBlip");
        Text* label = MakeLabel(world, b, item, {0.5f, 0.5f}, {0, 0}, {420, 64}, 32, look::kIvory);
        label->gameObject().GetComponent<RectTransform>()->Stretch();
        label->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Menu);
        y -= 78.0f;
    }
}

}  // namespace scenes
