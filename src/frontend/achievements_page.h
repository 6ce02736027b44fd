#pragma once
// The achievements page over the main menu and the notice an unlock brings up in play.
#include "platform/runtime/component.h"

/// On the achievements page: its back button and the back key return to the main menu.
class PageAchievement : public platform::Behaviour<PageAchievement> {
  public:
    static constexpr const char* kObjectName = "PageAchievement";
    static constexpr const char* kMenuScene = "MainMenu";

    /// Loads "MainMenu".
    void ButtonBack();
    /// The back key (Escape on the desktop) does what the back button does.
    void Update() override;
    const char* TypeName() const override { return "PageAchievement"; }

    /// The open page of the running scene, or null.
    static PageAchievement* Find(platform::Runtime& runtime);
};
