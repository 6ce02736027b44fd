#include "progress/progress.h"

#include <algorithm>

#include "platform/numbers.h"
#include "platform/store.h"

namespace progress {
namespace {

std::string BattleKey(int battleType, const char* field) {
    return "Battle" + std::to_string(battleType) + field;
}

// Opens the first level of a mode unless something is stored there already.
void OpenFirstLevel(platform::Store& store, const char* prefix) {
    const std::string key = LevelKey(prefix, 1);
    if (store.GetInt(key) <= 0) store.SetInt(key, kLevelOpen);
}

}  // namespace

std::string LevelKey(std::string_view prefix, int level) {
    return std::string(prefix) + std::to_string(level);
}

int LevelValue(const platform::Store& store, std::string_view prefix, int level) {
    return store.GetInt(LevelKey(prefix, level), kLevelUnreached);
}

int Stars(int levelValue) {
    return std::max(levelValue - 1, 0);
}

int CompleteLevel(platform::Store& store, std::string_view prefix, int level, int value) {
    const std::string key = LevelKey(prefix, level);
    int stored = store.GetInt(key, kLevelUnreached);
    if (stored < value) {
        store.SetInt(key, value);
        stored = value;
    }
    const std::string next = LevelKey(prefix, level + 1);
    if (store.GetInt(next, kLevelUnreached) == kLevelUnreached) store.SetInt(next, kLevelOpen);
    return stored;
}

int StarTotal(const platform::Store& store, std::string_view prefix) {
    int total = 0;
    for (int n = 1; n <= kLevels; ++n) total += Stars(LevelValue(store, prefix, n));
    return total;
}

int UpdateClassicTotal(platform::Store& store) {
    const int total = StarTotal(store, kClassic);
    if (total > kTimeAttackOpensAbove) OpenFirstLevel(store, kTimeAttack);
    if (total > kChallengeOpensAbove) OpenFirstLevel(store, kChallenge);
    if (total > kTheOneOpensAbove) OpenFirstLevel(store, kTheOne);
    store.SetInt(kTotalRating, total);
    return total;
}

bool IsClassicChampion(int classicTotal) {
    return classicTotal / kLevels >= kMaxStarsPerLevel;
}

std::string BattleRoundKey(int battleType) {
    return BattleKey(battleType, "Round");
}
std::string BattlePlayerLevelKey(int battleType) {
    return BattleKey(battleType, "PlayerLevel");
}
std::string BattleEnemyLevelKey(int battleType) {
    return BattleKey(battleType, "EnemyLevel");
}
std::string BattleTypeKey(int battleType) {
    return BattleKey(battleType, "Type");
}
bool CanContinueBattle(const platform::Store& store, int battleType) {
    return store.GetInt(BattleRoundKey(battleType)) > 1;
}

std::optional<SavedBattle> SavedBattleOf(const platform::Store& store, int battleType) {
    if (battleType != kBattleStandard && battleType != kBattleDuel) return std::nullopt;
    return SavedBattle{store.GetInt(BattleTypeKey(battleType)),
                       store.GetInt(BattleRoundKey(battleType)),
                       store.GetInt(BattlePlayerLevelKey(battleType)),
                       store.GetInt(BattleEnemyLevelKey(battleType))};
}

SavedBattle NewBattle(platform::Store& store, int battleType, int difficulty) {
    const SavedBattle fresh{difficulty, 1, 1, 1};
    store.SetInt(BattleEnemyLevelKey(battleType), fresh.enemyLevel);
    store.SetInt(BattlePlayerLevelKey(battleType), fresh.playerLevel);
    store.SetInt(BattleRoundKey(battleType), fresh.round);
    store.SetInt(BattleTypeKey(battleType), fresh.difficulty);
    return fresh;
}

bool RankShowsStars(int gameType) {
    return gameType <= 3;
}

int RankPicture(int levelValue) {
    return levelValue >= 2 && levelValue <= 4 ? levelValue - 1 : 0;
}

bool LevelButtonUsable(int levelValue) {
    return levelValue >= kLevelOpen;
}

std::optional<int> LevelFromButtonName(std::string_view buttonName) {
    static constexpr std::string_view kButton = "Button_";
    std::string rest(buttonName);
    for (std::size_t at = rest.find(kButton); at != std::string::npos; at = rest.find(kButton))
        rest.erase(at, kButton.size());
    return platform::ParseInt(rest);
}

std::string RatingLine(std::string_view rankText, int stars, int outOf) {
    return std::string(rankText) + ": " + std::to_string(stars) + "/" + std::to_string(outOf);
}

RatingLines MakeRatingLines(const platform::Store& store, std::string_view rankText) {
    constexpr int kStarsOfMode = kLevels * kMaxStarsPerLevel;
    return {
        RatingLine(rankText, store.GetInt(kTotalRating), kStarsOfMode),
        RatingLine(rankText, StarTotal(store, kChallenge), kLevels),
        RatingLine(rankText, StarTotal(store, kTimeAttack), kStarsOfMode),
        RatingLine(rankText, StarTotal(store, kTheOne), kStarsOfMode),
    };
}

bool TutorialShows(const platform::Store& store) {
    return store.GetInt(LevelKey(kClassic, 1)) == 0;
}

bool MigrateChallengeOrder(platform::Store& store) {
    if (store.GetInt(kChallengeOrder, 0) >= kChallengeOrderNow) return true;
    int was[kLevels + 1] = {};
    for (int n = 1; n <= kLevels; ++n) was[n] = LevelValue(store, kChallenge, n);
    const bool modeOpen = was[1] >= kLevelOpen;
    int now[kLevels + 2] = {};
    for (int n = 1; n <= kLevels; ++n)
        if (const int from = kChallengeWas[n - 1]; from > 0) now[n] = was[from];
    // A new challenge never stands shut before one the player had reached.
    for (int n = kLevels; n >= 1; --n)
        if (kChallengeWas[n - 1] == 0 && modeOpen && now[n + 1] >= kLevelOpen) now[n] = kLevelOpen;
    for (int n = 1; n < kLevels; ++n)
        if (now[n] >= kLevelCompleted && now[n + 1] < kLevelOpen) now[n + 1] = kLevelOpen;
    bool ok = true;
    // Only what a store holds, or must now hold, is written: a fresh store stays fresh but
    // for the order key.
    for (int n = 1; n <= kLevels; ++n) {
        const std::string key = LevelKey(kChallenge, n);
        if (now[n] != was[n] || (now[n] != 0 && !store.HasKey(key)))
            ok = store.SetInt(key, now[n]) && ok;
    }
    return store.SetInt(kChallengeOrder, kChallengeOrderNow) && ok;
}

}  // namespace progress
