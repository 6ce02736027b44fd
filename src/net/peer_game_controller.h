#pragma once
// The networked match's controller. What the result screens read of it already lives here:
// the final result of the last match, plain statics that outlive scene loads, written when a
// match ends and cleared by the result screen once it has shown them.
struct PeerGameController {
    static bool p1Win;        ///< player 1 (the host) won the last match
    static bool p2Win;        ///< player 2 won it
    static int p1TotalScore;  ///< player 1's final score
    static int p2TotalScore;  ///< player 2's final score
};
