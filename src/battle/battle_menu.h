#pragma once
// ButtonsBattleMode: what the battle page of the main menu does. Each battle type, Standard
// (1) and Duel (2), has its own saved battle, a continue button that is usable while a
// battle of that type is in progress, and a difficulty panel whose normal and hard choices
// start a new battle of that type from scratch. The operations set the statics of
// ZBattleController and load "Battle".
//
// The saved battle of type t is the four keys "Battle<t>PlayerLevel", "Battle<t>EnemyLevel",
// "Battle<t>Round" and "Battle<t>Type" (progress.h). A type is in progress from the end of
// its first round (the controller stores round 2) until either side's tenth round win, or a
// new game of that type (both store 1). Where the pawns stood within a round is not saved:
// a continued battle replays its current round from the saved levels, the player first.
//
// The state half of each operation is a static over a store, so the driver can start or
// continue battles the same way the page does (scenes/battle_scene.cpp).
#include <functional>

#include "platform/runtime/component.h"

namespace platform {
class Button;
class Store;
class Transform;
}  // namespace platform

class ButtonsBattleMode : public platform::Behaviour<ButtonsBattleMode> {
  public:
    platform::Transform* mainRoot = nullptr;    ///< the menu's root (not read here)
    platform::Transform* battleRoot = nullptr;  ///< the battle page's root (not read here)
    platform::Button* bContinueStandard = nullptr;
    platform::Button* bContinueDuel = nullptr;
    platform::GameObject* DifficulityStandard = nullptr;  ///< normal / hard panel, Standard
    platform::GameObject* DifficulityDuel = nullptr;      ///< normal / hard panel, Duel
    /// The main menu's way back to its main page (MenuController::ButtonBack), bound by the
    /// menu scene.
    std::function<void()> menuBack;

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

    /// The statics from the saved battle of `battleMode` (nothing read for a type other than
    /// 1 or 2), and logicNum = battleMode.
    static void ContinueBattle(const platform::Store& store, int battleMode);
    /// A new battle of `battleMode` at `difficulty`: logicNum and gameType set, levels and
    /// round 1, and the same stored, overwriting the saved battle of that type.
    static void NewBattle(platform::Store& store, int battleMode, int difficulty);

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ButtonsBattleMode"; }

  private:
    void HidePanels();
    void NewGame(int battleMode, int difficulty);
};
