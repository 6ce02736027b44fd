#include "scenes/modes.h"

#include <array>

#include "battle/battle.h"
#include "core/globals.h"
#include "core/touch_control.h"
#include "frontend/pause.h"
#include "modes/challenges.h"
#include "modes/classic.h"
#include "modes/the_one.h"
#include "modes/time_attack.h"
#include "net/lobby.h"
#include "net/peer_game_controller.h"
#include "platform/numbers.h"
#include "progress/progress.h"
#include "quest/controller.h"
#include "scenes/battle_scene.h"
#include "scenes/game_scenes.h"
#include "scenes/multiplayer_scene.h"
#include "scenes/pause_menu.h"
#include "scenes/quest_scene.h"

namespace scenes {

namespace {

using platform::Runtime;

// The tabletop modes share their turn: the player may flick once a turn is open and the aim
// is free (Battle: on the player's own turn).
bool TableMayFlick(Runtime& rt) {
    // The Battle check below applies only while that controller exists, so one function serves all
    // the tabletop rows. A scene without an aim object counts as not ready.
    if (!ZGlobals::nextTurn || !ZGlobals::startGame) return false;
    if (ZBattleController::I && ZBattleController::I->blackTurns) return false;
    auto* aim = rt.world().FindObjectOfType<ZTouchControl>();
    return aim && !aim->selected;
}

// Gives a controller class a plain function that fits `running`. It tests only the static pointer,
// so a controller that is switched off still counts as running and its row can still be asked
// about game over.
template <class C>
bool Runs() {
    return C::I != nullptr;
}

const std::array<Mode, 8> kModes = {{
    {.name = "Classic",
     .gameType = 1,
     .prefix = progress::kClassic,
     .buildIndex = 2,
     .build = [](Runtime& rt, int) { BuildClassic(rt); },
     .round = &ZGameController::round,
     .tutorial = true,
     .running = Runs<ZGameController>,
     .state = ClassicControllerState,
     .mayFlick = TableMayFlick,
     .gameOver = [](Runtime&) { return ZGameController::I && ZGameController::I->gameOver; }},
    {.name = "TimeAttack",
     .gameType = 2,
     .prefix = progress::kTimeAttack,
     .buildIndex = 3,
     .build = [](Runtime& rt, int) { BuildTimeAttack(rt); },
     .round = &ZTimeAttackController::round,
     .running = Runs<ZTimeAttackController>,
     .state = TimeAttackControllerState,
     .mayFlick = TableMayFlick,
     // Time Attack ends by switching its controller off with the game-over panel shown.
     .gameOver = [](Runtime&) { return !ZTimeAttackController::I->enabled(); }},
    {.name = "TheOne",
     .gameType = 3,
     .prefix = progress::kTheOne,
     .buildIndex = 4,
     .build = [](Runtime& rt, int) { BuildTheOne(rt); },
     .round = &ZTheOneController::round,
     .running = Runs<ZTheOneController>,
     .state = TheOneControllerState,
     .mayFlick = TableMayFlick,
     .gameOver =
         [](Runtime&) {
             const ZTheOneController* c = ZTheOneController::I;
             // The flag alone is not enough: while the controller is still enabled, the game
             // counts as unfinished.
             return c->gameOver && !c->enabled();
         }},
    {.name = "Challenges",
     .gameType = 4,
     .prefix = progress::kChallenge,
     .buildIndex = 5,
     .build = [](Runtime& rt, int) { BuildChallenges(rt); },
     .round = &ZChallengesController::round,
     .running = Runs<ZChallengesController>,
     .state = ChallengesControllerState,
     .mayFlick = TableMayFlick,
     // A failed challenge reloads instead: Challenges never end with a panel.
     .gameOver = [](Runtime&) { return false; }},
    {.name = "Battle",
     .buildIndex = 6,
     .build = [](Runtime& rt, int) { BuildBattle(rt); },
     .round = &ZBattleController::round,
     .setLevel = [](const std::string&, int level) { return RequestBattle(level); },
     .running = Runs<ZBattleController>,
     .state = BattleState,
     .mayFlick = TableMayFlick,
     .gameOver = [](Runtime&) { return BattleOver(*ZBattleController::I); }},
    {.name = "Quest",
     .gameType = 6,
     .prefix = progress::kQuest,
     .buildIndex = kQuestFirstIndex,
     .build = BuildQuest,
     .round = &GameControllerAdv::round,
     .levelScenes = true,
     .ownPauseButton = true,
     .running = QuestRunning,
     .state = QuestControllerState,
     .mayFlick = QuestPlayerMayFlick,
     .gameOver = [](Runtime&) { return QuestLevelLost(); }},
    // The networked match: entered from the lobby, which switches both devices to it.
    {.name = "Multiplayer",
     .buildIndex = 8,
     .build = [](Runtime& rt, int) { BuildMultiplayer(rt); },
     .round = &PeerGameController::round,
     .running = Runs<PeerGameController>,
     .state = MultiplayerState,
     .mayFlick = MultiplayerMayFlick,
     .gameOver = [](Runtime&) { return false; },
     .leave =
         [] {
             if (LobbyController::I) LobbyController::I->ButtonDestroyMM();
         }},
    // Level buttons of type 5 read these keys; no scene plays them and nothing writes them.
    {.name = "Advanced", .gameType = 5, .prefix = progress::kAdvanced},
}};

}  // namespace

std::string Mode::SceneFor(int level) const {
    return levelScenes ? std::string(name) + "_" + std::to_string(level) : std::string(name);
}

std::string Mode::LevelKey(int level) const {
    return progress::LevelKey(prefix, level);
}

std::span<const Mode> Modes() {
    return kModes;
}

// The match is exact, case included, and can return Advanced, which has no scene to load.
const Mode* ModeNamed(std::string_view name) {
    for (const Mode& m : kModes)
        if (m.name == name) return &m;
    return nullptr;
}

const Mode* ModeOfScene(std::string_view scene, int* level) {
    // Cleared before the search, so the caller also reads 0 when no mode matches.
    if (level) *level = 0;
    for (const Mode& m : kModes) {
        if (!m.hasScene()) continue;
        if (!m.levelScenes) {
            if (m.name == scene) return &m;
            continue;
        }
        // "Quest_7": the mode's name, "_", and a level in plain decimal.
        const std::string head = std::string(m.name) + "_";
        // A name shorter than the head compares unequal, so plain "Quest" belongs to no mode.
        // Passing this test also ensures that the next substr starts inside the text.
        if (scene.substr(0, head.size()) != head) continue;
        std::optional<int> n = platform::ParseInt(scene.substr(head.size()));
        // The number has to rebuild the very same name: were "Quest_07" parsed as 7, it would give
        // "Quest_7" and be refused. The optional is tested before it is dereferenced.
        if (!n || *n < 1 || *n > progress::kLevels || m.SceneFor(*n) != scene) continue;
        if (level) *level = *n;
        return &m;
    }
    return nullptr;
}

// 0 is not a miss here: it finds Battle, the first row that leaves gameType at its default.
const Mode* ModeOfGameType(int gameType) {
    for (const Mode& m : kModes)
        if (m.gameType == gameType) return &m;
    return nullptr;
}

std::string_view RankPrefix(int gameType) {
    const Mode* m = ModeOfGameType(gameType);
    // Without the `> 0` test, 0 would return Battle's empty prefix. Now 0 and 7 both give the
    // Classic prefix, while 5 gives Advanced's.
    return m && gameType > 0 ? m->prefix : std::string_view(progress::kClassic);
}

const Mode* RunningMode() {
    for (const Mode& m : kModes)
        if (m.running && m.running()) return &m;
    return nullptr;
}

void RegisterModeScenes(platform::SceneCatalogue& scenes) {
    for (const Mode& m : kModes) {
        if (!m.hasScene()) continue;
        // Every game scene can be paused and left for the menu.
        auto build = [&m](Runtime& rt, int level) {
            m.build(rt, level);
            PauseControls* pause = BuildPauseMenu(rt, !m.ownPauseButton);
            if (pause && m.leave) pause->dropMatch = m.leave;
            if (pause && m.name == "Battle") AddFirstRoundWarning(rt, *pause);
            if (m.tutorial) BuildTutorial(rt);
        };
        if (!m.levelScenes) {
            scenes.Register(std::string(m.name), m.buildIndex,
                            [build](Runtime& rt) { build(rt, 0); });
            continue;
        }
        for (int n = 1; n <= progress::kLevels; ++n)
            scenes.Register(m.SceneFor(n), m.buildIndex + n - 1,
                            [build, n](Runtime& rt) { build(rt, n); });
    }
}

bool SetLevel(const std::string& scene, int level) {
    int sceneLevel = 0;
    const Mode* m = ModeOfScene(scene, &sceneLevel);
    if (!m || !m->round) return false;
    // Asked before the range test, because Battle's level codes follow a rule of their own.
    if (m->setLevel) return m->setLevel(scene, level);
    // Refusals leave `round` untouched: "Quest_7" with level 7 stores 7, while "Quest_7" with
    // level 3 returns false.
    if (level < 1 || level > progress::kLevels) return false;
    // A per-level scene takes only its own number.
    if (m->levelScenes && level != sceneLevel) return false;
    *m->round = level;
    return true;
}

}  // namespace scenes
