#pragma once
// What the game on the table has earned since its scene was built: the levels cleared, the
// stars they gave and the furthest level they opened. A mode adds each cleared level; the
// game-over panel says what the game came to. Main thread only.

struct GameTally {
    int levelsCleared = 0;
    int starsEarned = 0;
    int levelOpened = 0;     ///< 0: none (the mode's last level opens none)
    bool withStars = false;  ///< the mode gives stars

    /// A level was cleared with `stars` (below 0: a mode without stars), opening `opened`.
    void Cleared(int stars, int opened);

    /// The game on the table now.
    static GameTally& Current();
    /// A fresh table: nothing earned yet.
    static void Reset();
};
