#pragma once
// What the four solo modes (Classic, Time Attack, The One, Challenges) share, in one place:
// building a level from the pawn-set templates, the star rating of a level against its limits
// and the HUD pictures that follow it, and a few small HUD steps. The banners and captions
// that every table mode shows are core/table_hud.h's; the captions' lookup is l10n's.
//
// Each mode's controller calls these from its own sequences; none of them waits, and all run
// on the main thread. The controller passed in must have copied its HUD references (Init).
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "core/controller.h"

namespace platform {
class Runtime;
class Store;
}  // namespace platform

struct SoloLevel {
    // ---- levels ------------------------------------------------------------------------------

    /// Fresh copies of the player's and the black pawns' sets for `level`: the player's set
    /// at its template's position with no rotation, the black set at its template's position
    /// and rotation with its pawns placed from the layout file; both switched on and settled
    /// (at rest, asleep). False when the layout has no data for the level: the controller is
    /// then stopped and the scene's notice says so (core/level_notice.h); the caller's
    /// sequence must end there.
    [[nodiscard]] static bool Create(ZController& c, int level, platform::GameObject*& goPlayer,
                                     platform::GameObject*& goBlacks);

    /// The next level: destroys `goPlayer`, raises `round` by 1 and creates that level (false
    /// as Create). The previous black set stays in the scene; its pawns have all fallen and
    /// are off by now.
    [[nodiscard]] static bool NextLevel(ZController& c, int& round, platform::GameObject*& goPlayer,
                                        platform::GameObject*& goBlacks);
    /// The black pawns in play: the active objects tagged "Pawn".
    static std::vector<platform::GameObject*> Blacks(const ZController& c);
    /// The watch at a level's start: `pawns` = the black pawns in play, and the settle check's
    /// m_Pawns = every rigid body active in the scene now.
    static void Watch(ZController& c, std::vector<platform::GameObject*>& pawns);

    // ---- ratings against limits ------------------------------------------------------------

    /// A limit that is never passed: Time Attack has no one-star limit.
    static constexpr int kNoLimit = INT_MAX;
    /// The rating of a level that took `used` (seconds or flicks) against the three-, two-
    /// and one-star limits: 4 up to `first`, 3 up to `second`, 2 up to `third`, else 1.
    static int Rating(int used, int first, int second, int third = kNoLimit);
    /// The stars still reachable while `used` grows: past `first` the picture shows two stars
    /// and t1st goes off; past `second` one star and t2nd goes off; past `third` the picture
    /// and t3rd go off. Only the band `used` is in is applied (it grows one band at a time).
    static void ShowReachable(ZController& c, int used, int first, int second,
                              int third = kNoLimit);
    /// The limits as plain numbers in t1st, t2nd (and t3rd unless `third` is kNoLimit),
    /// switched on.
    static void ShowLimits(ZController& c, int first, int second, int third = kNoLimit);
    /// True when every level 1..12 of `prefix` is stored with three stars: the stored values
    /// summed as they are, (sum - 12) / 12 >= 3.
    static bool AllThreeStars(const platform::Store& store, std::string_view prefix);

    // ---- what a cleared level says ------------------------------------------------------------

    /// Under the cleared banner: the stars the level just earned (`stars` below 0: a mode
    /// without stars) and the level it opened (`opened` 0: the mode's last level), in the
    /// player's language, in tResult switched on, and counted in what this game earned
    /// (core/game_tally.h), which the game-over panel says.
    static void ShowResult(ZController& c, int stars, int opened);
    /// "{n}" in `caption` replaced by `n`.
    static std::string Fill(std::string caption, int n);

    // ---- small steps -------------------------------------------------------------------------

    static void ShowPicture(platform::Image* image, const platform::SpritePtr& picture);
    /// The store of the controller's runtime.
    static platform::Store& StoreOf(const ZController& c);
};
