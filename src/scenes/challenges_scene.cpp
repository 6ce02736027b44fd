// The "Challenges" scene: the table, the HUD with the flicks left, and one template per
// challenge built from the arrangements file; the controller lays out the one being played.
#include "scenes/challenges_scene.h"

#include "l10n/labels.h"
#include "modes/challenges.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"
#include "scenes/solo_hud.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"

namespace scenes {

using namespace platform;

namespace {

ZPawn* AddPlayer(GameObject& o) {
    return o.AddComponent<ZPawnPlayerChallenges>();
}
ZPawn* AddBlack(GameObject& o) {
    return o.AddComponent<ZPawnEnemyChallenges>();
}

}  // namespace

GameObject* BuildArrangement(World& world, GameObject* root, const ChallengeArrangement& a,
                             GameObject* fallFx) {
    int n = 0;
    for (const glm::vec3& p : a.players) {
        GameObject* pawn =
            MakePawn(world, root, "Player" + std::to_string(++n), "Player", look::kIvory, p);
        AddPawnKind(*pawn, AddPlayer, fallFx);
    }
    n = 0;
    for (const glm::vec3& p : a.blacks) {
        GameObject* pawn =
            MakePawn(world, root, "Pawn" + std::to_string(++n), "Pawn", look::kEbony, p);
        AddPawnKind(*pawn, AddBlack, fallFx);
    }
    return root;
}

void BuildChallenges(Runtime& rt, const ChallengesSetup& setup) {
    BuildRoom(rt);
    BuildAimIndicator(rt);
    BuildAudioManager(rt);
    const std::string scene = rt.activeScene().name;
    UI& ui = BuildHud(rt, [&rt, scene] { rt.LoadScene(scene); });
    World& world = rt.world();
    GameObject* fx = BuildFallEffect(rt);
    auto* c = world.CreateObject("GameController")->AddComponent<ZChallengesController>();
    c->debugLevels = setup.debugLevels;
    if (rt.services().resources) {
        int n = 0;
        for (const ChallengeArrangement& a : ChallengeData::Load(*rt.services().resources)) {
            GameObject* root = world.CreateTemplate("Challenge_" + std::to_string(++n));
            root->SetActive(false);
            c->levels.push_back(BuildArrangement(world, root, a, fx));
        }
    }
    if (setup.debugLevels)
        BuildArrangement(world, world.CreateObject("SceneArrangement"), setup.own, fx);
    // No score and no stars here: the corner shows the flicks left.
    if (ui.tAttempts) ui.tAttempts->gameObject().SetActive(false);
    c->tTurns = MakeCornerLabel(ui, "tTurns", true);
    // What a challenge asks, kept in view at the foot of the screen.
    Text* goal = MakeLabel(world, &ui.gameObject(), "tChallengeGoal", {0.5f, 0.0f}, {0, 8},
                           {10, 72}, 26, look::kIvory);
    goal->alignment = TextAnchor::LowerCenter;
    auto* goalRect = goal->gameObject().GetComponent<RectTransform>();
    goalRect->anchorMin = {0.0f, 0.0f};  // the screen's width less a margin: a narrow
    goalRect->anchorMax = {1.0f, 0.0f};  // screen takes it on two lines
    goalRect->pivot = {0.5f, 0.0f};
    goalRect->sizeDelta = {-48.0f, 72.0f};
    goal->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    MakeAchievements(rt);
}

void BuildChallenges(Runtime& rt) {
    BuildChallenges(rt, ChallengesSetup{});
}

}  // namespace scenes
