#include "battle/battle_menu.h"

#include "battle/battle.h"
#include "progress/progress.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/controls.h"

void ButtonsBattleMode::RemapRefs(const platform::RefMap& map) {
    map(mainRoot);
    map(battleRoot);
    map(bContinueStandard);
    map(bContinueDuel);
    map(DifficulityStandard);
    map(DifficulityDuel);
}

void ButtonsBattleMode::OnEnable() {
    const platform::Store* store = runtime().services().store;
    if (!store) return;
    if (bContinueStandard)
        bContinueStandard->interactable =
            progress::CanContinueBattle(*store, progress::kBattleStandard);
    if (bContinueDuel)
        bContinueDuel->interactable = progress::CanContinueBattle(*store, progress::kBattleDuel);
}

void ButtonsBattleMode::ContinueBattle(const platform::Store& store, int battleMode) {
    if (battleMode == progress::kBattleStandard || battleMode == progress::kBattleDuel) {
        // The three numbers belong together: with no draws, a player level of 2 and an enemy level
        // of 3 mean three finished rounds, so the saved round is 4.
        ZBattleController::enemyLevel = store.GetInt(progress::BattleEnemyLevelKey(battleMode));
        ZBattleController::playerLevel = store.GetInt(progress::BattlePlayerLevelKey(battleMode));
        ZBattleController::round = store.GetInt(progress::BattleRoundKey(battleMode));
        ZBattleController::gameType = store.GetInt(progress::BattleTypeKey(battleMode));
    }
    ZBattleController::logicNum = battleMode;
}

void ButtonsBattleMode::NewBattle(platform::Store& store, int battleMode, int difficulty) {
    ZBattleController::logicNum = battleMode;
    ZBattleController::gameType = difficulty;
    // Storing round 1 also makes the continue button of this type unusable until a first round has
    // been finished.
    store.SetInt(ZBattleController::Key(battleMode, "EnemyLevel"), 1);
    store.SetInt(ZBattleController::Key(battleMode, "PlayerLevel"), 1);
    store.SetInt(ZBattleController::Key(battleMode, "Round"), 1);
    store.SetInt(ZBattleController::Key(battleMode, "Type"), difficulty);
    ZBattleController::round = 1;
    ZBattleController::playerLevel = 1;
    ZBattleController::enemyLevel = 1;
}

void ButtonsBattleMode::HidePanels() {
    if (DifficulityStandard) DifficulityStandard->SetActive(false);
    if (DifficulityDuel) DifficulityDuel->SetActive(false);
}

void ButtonsBattleMode::Continue(int battleMode) {
    if (const platform::Store* store = runtime().services().store)
        ContinueBattle(*store, battleMode);
    HidePanels();
    runtime().LoadScene("Battle");
}

void ButtonsBattleMode::NewGame(int battleMode, int difficulty) {
    if (platform::Store* store = runtime().services().store)
        NewBattle(*store, battleMode, difficulty);
    runtime().LoadScene("Battle");
}

void ButtonsBattleMode::NewGameNormal(int battleMode) {
    // The difficulty ends up in gameType, where 1 makes ZCPUTurn::Turn choose TurnA; the 2 of
    // NewGameHard leads to TurnB.
    NewGame(battleMode, 1);
}

void ButtonsBattleMode::NewGameHard(int battleMode) {
    NewGame(battleMode, 2);
}

void ButtonsBattleMode::Back() {
    HidePanels();
    if (menuBack) menuBack();
}

void ButtonsBattleMode::BackOnePage() {
    // With a panel open, the first press closes it and stays on the page; a second press then
    // leaves through Back.
    const bool panelOpen = (DifficulityStandard && DifficulityStandard->activeSelf()) ||
                           (DifficulityDuel && DifficulityDuel->activeSelf());
    if (panelOpen)
        HidePanels();
    else
        Back();
}
