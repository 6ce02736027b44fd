#include "frontend/battle_menu.h"

#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/controls.h"

void ButtonsBattleMode::RemapRefs(const platform::RefMap& map) {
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

void ButtonsBattleMode::HidePanels() {
    if (DifficulityStandard) DifficulityStandard->SetActive(false);
    if (DifficulityDuel) DifficulityDuel->SetActive(false);
}

void ButtonsBattleMode::Continue(int battleMode) {
    const platform::Store* store = runtime().services().store;
    if (store && prepareBattle)
        prepareBattle(battleMode, progress::SavedBattleOf(*store, battleMode));
    HidePanels();
    runtime().LoadScene("Battle");
}

void ButtonsBattleMode::NewGame(int battleMode, int difficulty) {
    if (platform::Store* store = runtime().services().store) {
        const progress::SavedBattle campaign = progress::NewBattle(*store, battleMode, difficulty);
        if (prepareBattle) prepareBattle(battleMode, campaign);
    }
    runtime().LoadScene("Battle");
}

void ButtonsBattleMode::NewGameNormal(int battleMode) {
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
    const bool panelOpen = (DifficulityStandard && DifficulityStandard->activeSelf()) ||
                           (DifficulityDuel && DifficulityDuel->activeSelf());
    if (panelOpen)
        HidePanels();
    else
        Back();
}
