#pragma once
// The host's part of the networked match: the game of record. The host lays out and removes
// the pawns, takes and applies every flick, runs the settle check and the evaluation of a
// turn (Calc), changes the levels, passes an idle turn and sends the match's remote calls;
// the controller's shared sequences ask these rules where the host's part differs from the
// client's.
//
// The host trusts nothing the client sends: a flick (PeerTouchControls::CmdPushPawn) goes
// through AcceptFlick, which takes it only from the side whose turn the host itself has open
// (`openTurn`, tracked here rather than read from `nextTurn`, whose client copy may be true
// when the host's is not), for a pawn of that side still on the board, with a finite force
// no longer than a full flick.
#include "net/peer_game_controller.h"

namespace comeback {
struct MatchSnapshot;
}

class PeerHostRules final : public PeerGameController::Rules {
  public:
    int Side() const override { return 1; }
    void Start(PeerGameController& c) override;
    void Begin(PeerGameController& c) override;
    void Tick(PeerGameController& c, double dt) override;
    void LayOutPawns(PeerGameController& c) override;
    void ShowStars(PeerGameController& c, int side) override;
    void StoreTurnFlag(bool& field, bool value) override;
    bool MaySetTurnFlag(const PeerGameController& c, std::size_t flag,
                        const PeerGameController::TurnMark& mark) const override;
    bool MayOpenTurn(const PeerGameController& c,
                     const PeerGameController::TurnMark& mark) const override;
    void OpenTurn(PeerGameController& c, int side) override;
    void TurnClosed(PeerGameController& c) override;
    platform::GameObject* AcceptFlick(PeerGameController& c, int side, const std::string& pawnName,
                                      glm::vec3& force, bool* repick, bool* early) override;
    void ApplyFlick(PeerGameController& c, platform::GameObject& pawn,
                    const glm::vec3& force) override;
    bool TakeAnswerDue(PeerGameController& c, int side) override;
    bool OwnTurn(const PeerGameController& c) const override;
    void ScoreAFall(PeerGameController& c, int side) override;
    void DecideIfASideIsEmpty(PeerGameController& c, const char* why) override;
    void ClearTheBoard(PeerGameController& c) override;
    bool ShowsTheOthersBanner() const override { return false; }
    bool WaitsBeforeLeaving(const PeerGameController& c) const override;
    void Rejoined(PeerGameController& c) override;

  private:
    /// Turned-away flicks answered with another pick since the turn opened.
    int repicks_ = 0;
    /// The side whose flick came before any turn was open (0: none), and the side whose such
    /// flick is to be answered now that its turn is open.
    int owedSide_ = 0;
    int answerDue_ = 0;
    /// The side whose open turn the idle clock counts, and for how long it has.
    int idleSide_ = 0;
    double idleSeconds_ = 0;

    /// The flick is applied: the board is watched until it is at rest.
    void PlayerTurned(PeerGameController& c);
    void Check(PeerGameController& c);
    platform::Sequence Calc(PeerGameController& c);
    /// The idle turn's countdown ran out: the turn passes as a miss.
    void PassIdleTurn(PeerGameController& c);
    void SpawnSide(PeerGameController& c, int level, platform::GameObject* pawnTemplate,
                   std::uint32_t templateId, const std::string& name);
    /// Started again within the window of a match it hosted: the table of its last rest
    /// laid out again, and that rest's turn open.
    void Resume(PeerGameController& c, const comeback::MatchSnapshot& s);
    /// The table is at rest and `side`'s turn opens: the store keeps it, to resume from.
    void KeepSnapshot(PeerGameController& c, int side);
};
