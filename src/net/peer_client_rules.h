#pragma once
// The client's part of the networked match: it follows the host. Its player sits at the far
// edge, so it looks from there; the host's values of the turn flags win over what its own
// banners, which run behind the host's, would set; and a client started anew while its match
// goes on picks the match up where the host has it. It takes no flick and decides nothing:
// the host's state and calls move everything on its table.
#include "net/peer_game_controller.h"

class PeerClientRules final : public PeerGameController::Rules {
  public:
    int Side() const override { return 2; }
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
    bool ShowsTheOthersBanner() const override { return true; }
    bool WaitsBeforeLeaving(const PeerGameController& c) const override;
    void Rejoined(PeerGameController& c) override;

  private:
    /// Player 2's view: the camera and the light go round the board to the far edge.
    void FaceTheClientSide(PeerGameController& c);
    /// A match joined again after this device was started anew: everything the start of a
    /// match sets up but the state, which came from the host.
    void Resume(PeerGameController& c);
};
