// The game's scene list and what the driver reports of it.
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"

#include "scenes/multiplayer_scene.h"

#include "battle/battle.h"
#include "core/controller.h"
#include "core/globals.h"
#include "modes/challenges.h"
#include "modes/classic.h"
#include "modes/the_one.h"
#include "modes/time_attack.h"
#include "platform/fields.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"
#include "progress/settings.h"
#include "scenes/battle_scene.h"
#include "scenes/modes.h"
#include "scenes/multiplayer_scene.h"

namespace {

using platform::Json;

// Reads the static game state, which needs no scene object. The one pointer among the values is
// checked, so with no controller set the entry is an empty string.
Json Globals() {
    return Json::MakeObject()
        .Set("startGame", ZGlobals::startGame)
        .Set("nextTurn", ZGlobals::nextTurn)
        .Set("enemyCollide", ZGlobals::enemyCollide)
        .Set("playerCollide", ZGlobals::playerCollide)
        .Set("playerCount", ZGlobals::playerCount)
        .Set("maxCombo", ZGlobals::maxCombo)
        .Set("controller", ZGlobals::controller ? ZGlobals::controller->TypeName() : "");
}

// Describes one HUD object. A null pointer gives just "missing": true, so a reader can tell an
// element the scene lacks from one that is there but switched off, which has "active": false.
// Text, colour and picture appear only when the object carries the matching component.
Json Element(const platform::GameObject* o) {
    Json e = Json::MakeObject();
    if (!o) return e.Set("missing", true);
    e.Set("active", o->activeInHierarchy());
    if (auto* t = o->GetComponent<platform::Text>()) {
        e.Set("text", t->visibleText());
        const glm::vec4 c = t->color;
        // Four numbers in the order red, green, blue, alpha, taken from the label's own colour
        // field.
        e.Set("color", Json::Array{Json(c.r), Json(c.g), Json(c.b), Json(c.a)});
    }
    // An image with no sprite to show still gets a "picture" entry, left empty; an object without
    // an image gets no such entry.
    if (auto* img = o->GetComponent<platform::Image>())
        e.Set("picture", img->activeSprite() ? img->activeSprite()->name : "");
    // Only the x axis is reported, so a stretch along y alone would not show here.
    e.Set("scale", o->transform().localScale.x);
    return e;
}

// Goes from a component to its object and passes null through, so Element can report the part as
// missing instead of a null component being dereferenced.
template <class T>
const platform::GameObject* Of(T* c) {
    return c ? &c->gameObject() : nullptr;
}

// A controller's fields come from its field list (Fields); what the dump adds after them is
// the HUD label the controller drives, shown as the HUD elements are.
Json TimeAttack(ZTimeAttackController& c) {
    return platform::FieldsJson(c).Set("tTimer", Element(Of(c.tTimer)));
}

Json TheOne(ZTheOneController& c) {
    return platform::FieldsJson(c).Set("tNext", Element(Of(c.tNext)));
}

Json Challenges(ZChallengesController& c) {
    return platform::FieldsJson(c).Set("tTurns", Element(Of(c.tTurns)));
}

// Without a UI instance the result is an empty object, which differs from a UI whose parts are
// unset: those appear as "missing" entries. Members that already are objects go to Element
// directly, components go through Of.
Json Hud() {
    Json h = Json::MakeObject();
    const UI* ui = UI::I;
    if (!ui) return h;
    h.Set("tScore", Element(Of(ui->tScore)));
    h.Set("tAttempts", Element(Of(ui->tAttempts)));
    h.Set("tRestart", Element(ui->tRestart));
    h.Set("tRound", Element(Of(ui->tRound)));
    h.Set("t1st", Element(Of(ui->t1st)));
    h.Set("t2nd", Element(Of(ui->t2nd)));
    h.Set("t3rd", Element(Of(ui->t3rd)));
    h.Set("tDraw", Element(Of(ui->tDraw)));
    h.Set("tFault", Element(Of(ui->tFault)));
    h.Set("tLose", Element(Of(ui->tLose)));
    h.Set("tCombo", Element(Of(ui->tCombo)));
    h.Set("particleFX", Element(ui->particleFX));
    h.Set("tNextTurn", Element(ui->tNextTurn));
    h.Set("tGreat", Element(ui->tGreat));
    h.Set("tGameOver", Element(ui->tGameOver));
    return h;
}

}  // namespace

namespace scenes {

// The instance is dereferenced unchecked here and in the four functions below, so call them only
// while the matching controller exists.
Json ClassicControllerState() {
    return platform::FieldsJson(*ZGameController::I);
}
Json TimeAttackControllerState() {
    return TimeAttack(*ZTimeAttackController::I);
}
Json TheOneControllerState() {
    return TheOne(*ZTheOneController::I);
}
Json ChallengesControllerState() {
    return Challenges(*ZChallengesController::I);
}
Json BattleState() {
    return platform::FieldsJson(*ZBattleController::I);
}

platform::GameDescription DescribeGame() {
    platform::GameDescription h;
    h.registerScenes = [](platform::SceneCatalogue& scenes) {
        scenes.Register(kTitleScene, 0, scenes::BuildTitle);
        scenes.Register("MainMenu", 1, scenes::BuildMainMenu);
        scenes::RegisterModeScenes(scenes);
        scenes.Register("FireworkCPU", 7, scenes::BuildFireworkCPU);
        scenes.Register("FireworkMultiplayer", 9, scenes::BuildFireworkMultiplayer);
    };
    h.firstScene = kTitleScene;
    // The title writes the first-run sound settings; a game opened in another scene (--scene)
    // gets them here, so that it plays with sound too. Every scene then applies the settings.
    h.onStart = [](platform::Runtime& rt) {
        // A store from before the challenges' present order moves its challenges first.
        if (platform::Store* store = rt.services().store) progress::MigrateChallengeOrder(*store);
        progress::Settings::Normalise(rt.services().store);
        ApplySettingsInEveryScene(rt);
        scenes::BuildSaveNotice(rt);
    };
    h.setLevel = scenes::SetLevel;
    h.levelsOf = [](const std::string& scene) {
        int sceneLevel = 0;
        const scenes::Mode* m = scenes::ModeOfScene(scene, &sceneLevel);
        std::vector<int> levels;
        if (!m || !m->round) return levels;
        // Battle's codes: 1 and 2 go on with a saved battle, TD starts type T at difficulty D.
        if (m->setLevel) return std::vector<int>{1, 2, 11, 12, 21, 22};
        if (m->levelScenes) return std::vector<int>{sceneLevel};
        for (int n = 1; n <= progress::kLevels; ++n) levels.push_back(n);
        return levels;
    };
    h.globals = [](platform::Runtime&) { return Globals(); };
    h.controller = [](platform::Runtime&) {
        const scenes::Mode* m = scenes::RunningMode();
        return m ? m->state() : Json::MakeObject().Set("round", ZGameController::round);
    };
    h.hud = [](platform::Runtime&) { return Hud(); };
    h.playerMayFlick = [](platform::Runtime& rt) {
        const scenes::Mode* m = scenes::RunningMode();
        return m && m->mayFlick(rt);
    };
    h.gameOver = [](platform::Runtime& rt) {
        const scenes::Mode* m = scenes::RunningMode();
        return m && m->gameOver(rt);
    };
    h.net = scenes::MultiplayerCommand;
    h.network = scenes::MultiplayerNetState;
    h.isUi = [](const platform::GameObject& o) {
        return o.GetComponent<platform::RectTransform>() != nullptr;
    };
    return h;
}

}  // namespace scenes
