#pragma once
// ButtonsBattleMode: what the battle page of the main menu does. Each battle type, Standard
// (1) and Duel (2), has its own saved battle, a continue button that is usable while a
// battle of that type is in progress, and a difficulty panel whose normal and hard choices
// start a new battle of that type from scratch. The operations hand the campaign to
// `prepareBattle` (bound by the menu scene to the battle's controller) and load "Battle".
//
// The saved battle of type t is the four keys "Battle<t>PlayerLevel", "Battle<t>EnemyLevel",
// "Battle<t>Round" and "Battle<t>Type" (progress/progress.h, SavedBattle). A type is in
// progress from the end of its first round (the controller stores round 2) until either
// side's tenth round win, or a new game of that type (both store 1). Where the pawns stood
// within a round is not saved: a continued battle replays its current round from the saved
// levels, the player first. The driver starts and continues battles from the same progress
// functions (scenes/battle_scene.cpp).
#include <functional>
#include <optional>

#include "platform/runtime/component.h"
#include "progress/progress.h"

namespace platform {
class Button;
}  // namespace platform

class ButtonsBattleMode : public platform::Behaviour<ButtonsBattleMode> {
  public:
    platform::Button* bContinueStandard = nullptr;
    platform::Button* bContinueDuel = nullptr;
    platform::GameObject* DifficulityStandard = nullptr;  ///< normal / hard panel, Standard
    platform::GameObject* DifficulityDuel = nullptr;      ///< normal / hard panel, Duel
    /// The main menu's way back to its main page (MenuController::ButtonBack), bound by the
    /// menu scene.
    std::function<void()> menuBack;
    /// Takes the battle type and its campaign (none for a type without keys) before "Battle"
    /// loads; bound by the menu scene.
    std::function<void(int battleMode, const std::optional<progress::SavedBattle>& campaign)>
        prepareBattle;

    /// Whenever the page is enabled: each continue button is usable exactly while its
    /// type's stored round is above 1.
    void OnEnable() override;
    /// Resumes the saved battle of `battleMode` (1 or 2).
    void Continue(int battleMode);
    /// Starts a new battle of `battleMode` at normal (1) or hard (2) difficulty.
    void NewGameNormal(int battleMode);
    void NewGameHard(int battleMode);
    /// Closes the difficulty panels and goes back to the menu's main page.
    void Back();
    /// The back key: closes an open difficulty panel, else Back().
    void BackOnePage();

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ButtonsBattleMode"; }

  private:
    void HidePanels();
    void NewGame(int battleMode, int difficulty);
};
