#pragma once
// The pause menu of the game scenes and the small button behaviours that leave a game for
// the menu or start it again.
//
// PauseControls sits on the pause menu's canvas (the object tagged "Pause"). ShowMenu stops
// time (time scale 0) and pauses every sound; Resume, Levels and Restart set the time scale
// back to 1. With sound effects off ("SFX_ON" 0, also when absent) sound stays paused after
// Resume. The back key opens the menu, and closes it again like Resume. In the networked
// play scene "Multiplayer" there is no Restart.
#include <functional>

#include "platform/runtime/component.h"

namespace platform {
class Canvas;
}

class PauseControls : public platform::Behaviour<PauseControls> {
  public:
    platform::GameObject* ButtonRestart = nullptr;
    platform::Canvas* cv = nullptr;
    /// Drops the networked match before Levels leaves (the lobby's ButtonDestroyMM); set by
    /// the scene that has one.
    std::function<void()> dropMatch;

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "PauseControls"; }

    void ShowMenu();
    void Resume();
    /// Back to the menu.
    void Levels();
    void Restart();
    bool shown() const;
};

/// The game-over panels' buttons.
class GameButtons : public platform::Behaviour<GameButtons> {
  public:
    /// Reloads the active scene (by its build index).
    void Restart();
    void RetryYes() { Restart(); }
    /// Loads the scene at build index 1, the menu.
    void RetryNo();
    /// Loads "MainMenu".
    void QuitGame();
    const char* TypeName() const override { return "GameButtons"; }
};

/// A button that leaves for "MainMenu" (the result screens).
class ButtonsCommon : public platform::Behaviour<ButtonsCommon> {
  public:
    void ButtonExit();
    const char* TypeName() const override { return "ButtonsCommon"; }
};
