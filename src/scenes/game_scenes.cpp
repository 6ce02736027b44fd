// The game's scene list and what the driver reports of it.
#include "scenes/game_scenes.h"

#include "scenes/multiplayer_scene.h"

#include "battle/battle.h"
#include "core/controller.h"
#include "core/globals.h"
#include "frontend/progress.h"
#include "modes/challenges.h"
#include "modes/classic.h"
#include "modes/the_one.h"
#include "modes/time_attack.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "scenes/battle_scene.h"
#include "scenes/modes.h"
#include "scenes/multiplayer_scene.h"

namespace {

using platform::Json;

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

Json Names(const std::vector<platform::GameObject*>& objects) {
    Json a = Json::MakeArray();
    for (auto* o : objects) a.Push(o->name);
    return a;
}

Json ControllerBase(const ZController& c) {
    return Json::MakeObject()
        .Set("type", c.TypeName())
        .Set("enabled", c.enabled())
        .Set("turnCount", c.turnCount)
        .Set("m_Pawns", static_cast<int>(c.m_Pawns.size()));
}

// The solo modes' fields, written out below with their HUD lines.
Json TimeAttack(const ZTimeAttackController& c);
Json TheOne(const ZTheOneController& c);
Json Challenges(const ZChallengesController& c);

Json Element(const platform::GameObject* o) {
    Json e = Json::MakeObject();
    if (!o) return e.Set("missing", true);
    e.Set("active", o->activeInHierarchy());
    if (auto* t = o->GetComponent<platform::Text>()) {
        e.Set("text", t->visibleText());
        const glm::vec4 c = t->color;
        e.Set("color", Json::Array{Json(c.r), Json(c.g), Json(c.b), Json(c.a)});
    }
    if (auto* img = o->GetComponent<platform::Image>())
        e.Set("picture", img->activeSprite() ? img->activeSprite()->name : "");
    e.Set("scale", o->transform().localScale.x);
    return e;
}

template <class T>
const platform::GameObject* Of(T* c) {
    return c ? &c->gameObject() : nullptr;
}

Json TimeAttack(const ZTimeAttackController& c) {
    return ControllerBase(c)
        .Set("round", ZTimeAttackController::round)
        .Set("time", c.time)
        .Set("intTime", c.intTime)
        .Set("playerCount", c.playerCount)
        .Set("pawnCount", c.pawnCount)
        .Set("pawns", Names(c.pawns))
        .Set("players", Names(c.players))
        .Set("rating", c.rating)
        .Set("firstPlace", c.firstPlace)
        .Set("secondPlace", c.secondPlace)
        .Set("timeString", c.timeString)
        .Set("roundString", c.roundString)
        .Set("startString", c.startString)
        .Set("tTimer", Element(Of(c.tTimer)));
}

Json TheOne(const ZTheOneController& c) {
    return ControllerBase(c)
        .Set("round", ZTheOneController::round)
        .Set("gameOver", c.gameOver)
        .Set("score", c.score)
        .Set("commonCount", c.commonCount)
        .Set("pawns", Names(c.pawns))
        .Set("rating", c.rating)
        .Set("firstPlace", c.firstPlace)
        .Set("secondPlace", c.secondPlace)
        .Set("thirdPlace", c.thirdPlace)
        .Set("scoreString", c.scoreString)
        .Set("roundString", c.roundString)
        .Set("startString", c.startString)
        .Set("comboString", c.comboString)
        .Set("superCombo", c.superCombo)
        .Set("tNext", Element(Of(c.tNext)));
}

Json Challenges(const ZChallengesController& c) {
    return ControllerBase(c)
        .Set("round", ZChallengesController::round)
        .Set("turns", c.turns)
        .Set("fault", c.fault)
        .Set("gameOver", c.gameOver)
        .Set("commonCount", c.commonCount)
        .Set("debugLevels", c.debugLevels)
        .Set("levels", static_cast<int>(c.levels.size()))
        .Set("pawns", Names(c.pawns))
        .Set("turnsString", c.turnsString)
        .Set("challengeString", c.challengeString)
        .Set("challengeName", c.challengeName)
        .Set("tTurns", Element(Of(c.tTurns)));
}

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

Json ClassicControllerState() {
    const ZGameController& c = *ZGameController::I;
    return ControllerBase(c)
        .Set("round", ZGameController::round)
        .Set("playerDumb", c.playerDumb)
        .Set("fault", c.fault)
        .Set("gameOver", c.gameOver)
        .Set("score", c.score)
        .Set("turns", c.turns)
        .Set("pawns", Names(c.pawns))
        .Set("scoreString", c.scoreString)
        .Set("roundString", c.roundString)
        .Set("startString", c.startString)
        .Set("comboString", c.comboString)
        .Set("superCombo", c.superCombo);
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
    const ZBattleController& c = *ZBattleController::I;
    return BattleControllerState(ControllerBase(c), c);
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
        if (rt.services().store) progress::NormaliseSoundSettings(*rt.services().store);
        ApplySettingsInEveryScene(rt);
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
