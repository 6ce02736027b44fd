#pragma once
// The catalogue of everything the game remembers between runs, and the rules that turn stored
// progress into stars, ratings and the opening of modes. Every value is an integer in the
// platform store; a key that is absent reads as the default named here (0 unless said
// otherwise). The game never deletes a key and never lowers a level's value.
//
// Keys:
//   "SFX_ON", "Music_ON", "Shadows_OFF"  the player's settings (progress/settings.h).
//   prefix + n     the state of level n (1..12) of a mode, n in decimal: "Classic_7".
//                  0 not reached, 1 open (The One: also completed with its lowest rating),
//                  2..4 completed with value - 1 stars (Challenges and Quest: 2 = completed).
//                  Completing level 12 opens "<prefix>13", which nothing reads.
//   "TotalRating"  the Classic star total, 0..36, written after each completed Classic level.
//   "Battle<t>Round", "Battle<t>PlayerLevel", "Battle<t>EnemyLevel", "Battle<t>Type"
//                  a saved battle campaign, t = 1 Standard, 2 Duel (see the battle menu).
//   "Ach13", "Ach14"  non-zero keeps The One from reporting achievement 13 / 14.
//   an achievement identifier  1 once the local game services recorded it unlocked (the
//                  achievements list hides the entry's "locked" marker then).
//   "DeviceToken1".."DeviceToken4", "MatchRoute", "MatchAddress", "MatchPort", "MatchIdHigh",
//   "MatchIdLow", "MatchSeen"  the device's token and the networked match it plays in, to
//                  come back to it (net/comeback.h).
//
// All functions run on the main thread; writes go straight to the store, which commits each.
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Store;
}

namespace progress {

// Level key prefixes, one per mode.
inline constexpr const char* kClassic = "Classic_";
inline constexpr const char* kTimeAttack = "TimeAttack_";
inline constexpr const char* kTheOne = "TheOne_";
inline constexpr const char* kChallenge = "Challenge_";
inline constexpr const char* kQuest = "Quest_";
inline constexpr const char* kAdvanced = "Advanced_";  ///< read by level buttons, never written

inline constexpr int kLevels = 12;  ///< levels per mode, numbered 1..12
inline constexpr int kMaxStarsPerLevel = 3;

// Level values.
inline constexpr int kLevelUnreached = 0;
inline constexpr int kLevelOpen = 1;
inline constexpr int kLevelCompleted = 2;  ///< Challenges and Quest; one star elsewhere

/// prefix + level in decimal: LevelKey("Classic_", 7) == "Classic_7".
std::string LevelKey(std::string_view prefix, int level);
/// The stored state of a level (0 when absent).
int LevelValue(const platform::Store& store, std::string_view prefix, int level);
/// Stars a level value stands for: value - 1, and 0 for values of 1 or less.
int Stars(int levelValue);

/// A level was completed with `value` (Classic: attempts left + 1; Time Attack and The One:
/// the rating; Challenges and Quest: 2). The level's key is raised to `value` if it holds
/// less (a worse replay keeps the better result), and the next level's key becomes 1 if it
/// holds 0. Returns the level's value after the call.
int CompleteLevel(platform::Store& store, std::string_view prefix, int level, int value);

/// Star total of a mode: the sum over its 12 levels of Stars(value). Open and unreached levels
/// count 0.
int StarTotal(const platform::Store& store, std::string_view prefix);

// What the Classic star total opens: more than the threshold opens that mode's first level.
inline constexpr const char* kTotalRating = "TotalRating";
inline constexpr int kTimeAttackOpensAbove = 14;  ///< 15 stars
inline constexpr int kChallengeOpensAbove = 24;   ///< 25 stars
inline constexpr int kTheOneOpensAbove = 35;      ///< all 36 stars
/// Run after each completed Classic level, once its key is written: computes the Classic
/// star total, opens "TimeAttack_1", "Challenge_1" and "TheOne_1" (each only when it holds 0
/// or less) as the total passes their thresholds, and writes the total to "TotalRating".
/// Returns the total.
int UpdateClassicTotal(platform::Store& store);
/// True when a Classic total means every level has three stars (achievement 2).
bool IsClassicChampion(int classicTotal);

// Saved battles. `battleType`: 1 the Standard campaign, 2 the Duel campaign.
inline constexpr int kBattleStandard = 1;
inline constexpr int kBattleDuel = 2;
/// "Battle<t>Round": the round the campaign continues at; 1 or less: nothing to continue.
std::string BattleRoundKey(int battleType);
/// "Battle<t>PlayerLevel": 1 + rounds of the campaign lost by the player.
std::string BattlePlayerLevelKey(int battleType);
/// "Battle<t>EnemyLevel": 1 + rounds of the campaign won by the player.
std::string BattleEnemyLevelKey(int battleType);
/// "Battle<t>Type": difficulty, 1 normal, 2 hard.
std::string BattleTypeKey(int battleType);
/// Continuing a saved campaign is offered when its round is above 1.
bool CanContinueBattle(const platform::Store& store, int battleType);
/// A campaign as its four keys hold it.
struct SavedBattle {
    int difficulty = 1;  ///< "Battle<t>Type"
    int round = 1;
    int playerLevel = 1;
    int enemyLevel = 1;
};
/// The saved campaign of `battleType` as stored (absent keys read 0); nullopt for a type
/// other than Standard or Duel, which has no keys.
std::optional<SavedBattle> SavedBattleOf(const platform::Store& store, int battleType);
/// A new campaign of `battleType` at `difficulty` (1 normal, 2 hard): levels and round 1,
/// stored over the saved campaign of that type. Returns it.
SavedBattle NewBattle(platform::Store& store, int battleType, int difficulty);

// Achievement switches of The One.
inline constexpr const char* kAch13 = "Ach13";
inline constexpr const char* kAch14 = "Ach14";

// Level buttons. `gameType` is the button's configured mode number.
/// Whether a level button of `gameType` shows star pictures: types 3 and below.
bool RankShowsStars(int gameType);
/// The star picture for a level value: 3 for 4, 2 for 3, 1 for 2, 0 (no picture) otherwise.
int RankPicture(int levelValue);
/// A level button is usable once its level's value is 1 or more.
bool LevelButtonUsable(int levelValue);
/// The level number of a button named "Button_" + n: every "Button_" removed, the rest read
/// as a decimal integer. nullopt when the rest is not one.
std::optional<int> LevelFromButtonName(std::string_view buttonName);

// Rating lines of the mode pages.
/// rankText + ": " + stars + "/" + outOf, numbers in plain decimal.
std::string RatingLine(std::string_view rankText, int stars, int outOf);
struct RatingLines {
    std::string classic;     ///< the stored "TotalRating", of 36
    std::string challenge;   ///< Challenges' star total, of 12
    std::string timeAttack;  ///< of 36
    std::string theOne;      ///< of 36
};
/// The four lines, with `rankText` the localised caption ("tRank" of group "Menu").
RatingLines MakeRatingLines(const platform::Store& store, std::string_view rankText);

// The order of the challenges. Stores from before "ChallengeOrder" existed hold the
// challenges of the first order; the challenges were put in order of how hard a casual player
// finds them, two easy ones and a long one were added and three that almost nobody cleared
// went. Each stored value moves with the challenge it was earned on.
inline constexpr const char* kChallengeOrder = "ChallengeOrder";
inline constexpr int kChallengeOrderNow = 1;
/// For each challenge of the present order (index n - 1), the number it had in the first
/// order, 0 for one that is new.
inline constexpr int kChallengeWas[kLevels] = {0, 0, 1, 2, 7, 6, 9, 10, 5, 4, 3, 0};
/// Run once the store is open: a store in the first order gets each challenge's value at its
/// new number; a new challenge is open when the mode was and the one after it is open (no new
/// one shuts the way to what the player had reached), and every challenge after a completed
/// one is open, as completing it would have left it. Writes "ChallengeOrder" (a
/// fresh store too, so it is never moved twice). False when a write failed (the store keeps
/// it in memory and writes it again, as every write).
bool MigrateChallengeOrder(platform::Store& store);

/// The first-run tutorial shows while the first Classic level has never been completed
/// ("Classic_1" holds 0).
bool TutorialShows(const platform::Store& store);

}  // namespace progress
