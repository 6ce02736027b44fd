#include "core/game_tally.h"

#include <algorithm>

void GameTally::Cleared(int stars, int opened) {
    levelsCleared += 1;
    if (stars >= 0) {
        withStars = true;
        starsEarned += stars;
    }
    levelOpened = std::max(levelOpened, opened);
}

GameTally& GameTally::Current() {
    static GameTally tally;
    return tally;
}

void GameTally::Reset() {
    Current() = GameTally{};
}
