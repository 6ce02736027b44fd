// The "TheOne" scene: the Classic table and layouts with a single ivory pawn, the score, the
// three flick limits and the number of the coming flick at the top.
#include "l10n/labels.h"
#include "modes/the_one.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/animation.h"
#include "platform/ui/canvas.h"
#include "scenes/game_scenes.h"
#include "scenes/solo_hud.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"

namespace scenes {

using namespace platform;

namespace {

// The flick number swells a little when it changes and settles back; it stays shown.
AnimationClip PulseClip() {
    AnimationClip clip;
    clip.name = "NextFlick";
    clip.Key(AnimProperty::Scale, {{0.0f, 1.0f}, {0.12f, 1.35f}, {0.4f, 1.0f}}, {},
             Interpolation::Smooth);
    return clip;
}

Text* BuildFlickNumber(UI& ui) {
    World& world = ui.world();
    GameObject* hud = &ui.gameObject();
    // Under the restart and pause buttons (the pause menu's builder puts Pause right under
    // Restart), where nothing of the board shows: the far rows of a level stand at the top
    // of the screen.
    Text* caption = MakeLabel(world, hud, "tNextCaption", {1.0f, 1.0f}, {-24, -276}, {190, 36}, 26,
                              look::kIvory);
    caption->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    Text* number =
        MakeLabel(world, hud, "tNext", {1.0f, 1.0f}, {-24, -310}, {190, 84}, 68, look::kBannerGold);
    number->gameObject().AddComponent<LegacyAnimation>()->AddClip(PulseClip());
    return number;
}

}  // namespace

void BuildTheOne(Runtime& rt) {
    BuildRoom(rt);
    BuildAimIndicator(rt);
    BuildAudioManager(rt);
    UI& ui = BuildHud(rt, [&rt] { rt.LoadScene("TheOne"); });
    PawnKinds kinds{[](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnPlayerTheOne>(); },
                    [](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnEnemyTheOne>(); }};
    PawnSets sets = BuildPawnSets(rt, kinds, 1);
    ui.player = sets.player;
    ui.blacks = sets.blacks;
    UseStarRating(ui, 3);
    // The score line shows its caption until the first black pawn falls.
    ui.tScore->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    auto* c = rt.world().CreateObject("GameController")->AddComponent<ZTheOneController>();
    c->tNext = BuildFlickNumber(ui);
    MakeAchievements(rt);
}

}  // namespace scenes
