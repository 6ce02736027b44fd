#pragma once
// The achievements page and the unlock notice: the screens of the local game-services client,
// built in the running scene when the service asks for them.
#include <vector>

#include "platform/runtime/runtime.h"

struct AchievementRow;

namespace scenes {

/// The page over the running scene (the main menu): the title, the count unlocked, every
/// achievement in a list that scrolls, the locked ones veiled, and a back button that returns
/// to "MainMenu" (as the back key does). One already open is replaced. Returns its root.
platform::GameObject* OpenAchievementsPage(platform::Runtime& rt,
                                           const std::vector<AchievementRow>& rows);

/// A notice at the foot of the screen naming an achievement just unlocked;
/// it goes by itself after kNoticeSeconds of real time and lets touches through.
inline constexpr const char* kNoticeName = "AchievementNotice";
inline constexpr double kNoticeSeconds = 3.0;
inline constexpr int kNoticeOrder = 3000;  ///< over the HUD and menus, under the ads
platform::GameObject* ShowAchievementNotice(platform::Runtime& rt, const AchievementRow& row);

}  // namespace scenes
