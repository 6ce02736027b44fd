#pragma once
// PeerGameController: the networked match's controller, one networked scene object that both
// devices' "Multiplayer" scenes hold. It is what the two devices share: the synchronised state
// (the host's values are the match's), the remote calls, and what every device shows when they
// arrive (the banners' sequences, the HUD). Where the two devices' parts differ it asks the
// rules of this device's role (Rules, below), one object for each role:
//
// - the host's (PeerHostRules) run the game of record: they lay out and remove the pawns,
//   take and apply every flick, run the settle check and the evaluation of a turn (Calc),
//   change the levels, count an idle turn down and send the remote calls of the match;
// - the client's (PeerClientRules) follow the host: the far edge's view, the host's values of
//   the turn flags over its own banners', and, started anew, the match where the host has it.
//
// Both rules' files build on this one (the controller includes neither); the scene's builder
// binds one of each. Player 1 is the host (pawns tagged "Player"), player 2 the client
// ("Enemy").
//
// Both devices run the banners' sequences, and each sequence ends by setting the turn flags,
// as the host's does. A client's sequence runs behind the host's (it starts when the host's
// call arrives), so on a slow link the host's next values of a flag can arrive before the
// client's sequence ends; the sequence then leaves that flag alone (SetTurnFlag), or the
// client would keep a stale turn that no later message corrects.
//
// Statics outlive scene loads: the registry of player objects, the round, and the last
// match's result (winner flags and final scores), which the result screen reads and clears.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/settle.h"
#include "net/net_messages.h"
#include "platform/net/net_object.h"
#include "platform/physics/rigidbody.h"

namespace platform {
class GameObject;
class ParticleSystem;
class Text;
}  // namespace platform

class PeerPawn;
class PeerPlayer;

class PeerGameController : public platform::net::NetBehaviour<PeerGameController> {
  public:
    static constexpr const char* kNetClass = netmsg::kPeerGameController;
    /// The scene id both devices' builders give the controller's object.
    static constexpr std::uint32_t kSceneId = 1;
    /// Spawnable template ids of the two sides' pawns.
    static constexpr std::uint32_t kPlayer1Template = 11;
    static constexpr std::uint32_t kPlayer2Template = 12;
    /// A loser's level above this ends the match: ten rounds won.
    static constexpr int kLastLevel = 10;
    /// Points for each opposing pawn knocked off in a player's own turn.
    static constexpr int kPawnPoints = 100;
    /// Flicks the host turns away in one open turn that it answers with another pick for
    /// their sender; later ones it only logs. An honest player needs one: the host's state,
    /// with the pawn gone, travels ahead of the answer, so the next pick is of a pawn that
    /// is still there.
    static constexpr int kMaxRepicks = 3;
    /// A turn with no flick this long shows both players a countdown...
    static constexpr double kIdleSeconds = 45.0;
    /// ... which passes the turn as a miss when it runs out.
    static constexpr double kCountdownSeconds = 15.0;
    /// Longest the host waits at the end for the client to leave first, seconds.
    static constexpr double kResultGrace = 5.0;
    /// The scene's light, which the client turns round with its camera.
    static constexpr const char* kSunName = "Directional Light";

    static PeerGameController* I;
    /// The player objects of the match, as they arrived on this device. The player objects
    /// (whose file builds on this one) add themselves and bind the seat hooks: the
    /// controller calls nothing of theirs but these.
    static std::vector<PeerPlayer*> sPlayers;
    /// Seats both player objects, the host's player first.
    static void (*seatPlayers)();
    /// Every player's aim lets go of a pick of `pawn`, which is going away.
    static void (*letGoOfPawn)(const platform::GameObject& pawn);
    /// Takes this device back to the menu once the result is shown: bound by the lobby,
    /// which brought it into the match.
    static std::function<void()> backToMenu;
    static int round;
    static bool p1Win;
    static bool p2Win;
    static int p1TotalScore;
    static int p2TotalScore;

    // Synchronised (the host's values are the match's).
    bool p1Turn = false;
    bool p2Turn = false;
    bool nextTurn = false;
    int p1Score = 0;
    int p2Score = 0;
    int maxCombo = 0;
    int p1Level = 1;
    int p2Level = 1;

    // This device's own.
    bool p1Collide = false;
    bool p2Collide = false;
    bool p1Fault = false;
    bool p2Fault = false;
    bool startGame = false;
    bool loaded = false;
    /// Host: the side whose flick the host takes now (1, 2), 0 while none may flick.
    int openTurn = 0;
    /// Synchronised: the seconds of the idle turn's countdown left (0: none shown). The host
    /// counts; both show it.
    int turnClock = 0;
    /// This device's own sequence opened its player's turn and it has sent no flick since:
    /// its aim may pick once. The synchronised flags alone would let one turn take two
    /// flicks on a slow link: the host's copy of the open turn arrives before this device's
    /// banner ends (and the banner's end would open it again), and the client's nextTurn stays
    /// true while the host settles the flick.
    bool turnGranted = false;
    /// Flicks this device has sent in the match.
    int flicksSent = 0;
    std::vector<PeerPawn*> Pawns;
    std::vector<platform::GameObject*> p1Stars, p2Stars, p1Array, p2Array;
    settle::Bodies m_Pawns;
    std::string p1ScoreString, p2ScoreString, roundString, start1P, start2P, comboString,
        superCombo, player1Fail, player2Fail, player1Win, player2Win, youString, yourTurnString,
        theirTurnString, turnClockString, secondsString;

    // Scene configuration.
    platform::Text* t1Score = nullptr;
    platform::Text* t2Score = nullptr;
    /// "You" beside this device's side's score (tYou1 on the host, tYou2 on the client).
    platform::Text* tYou1 = nullptr;
    platform::Text* tYou2 = nullptr;
    /// Whose turn it is, as this device sees it: its own player's, or the other's.
    platform::Text* tWhoseTurn = nullptr;
    platform::Text* tRound = nullptr;
    platform::Text* tFault = nullptr;
    platform::Text* tCombo = nullptr;
    platform::Text* tGreat = nullptr;
    platform::GameObject* tDraw = nullptr;
    platform::GameObject* particleFX = nullptr;
    platform::ParticleSystem* starsFX = nullptr;
    platform::GameObject* tNextTurn = nullptr;
    platform::GameObject* player1 = nullptr;  ///< template of player 1's pawn (PeerPawn)
    platform::GameObject* player2 = nullptr;  ///< template of player 2's pawn (PeerPawnEnemy)
    platform::GameObject* board = nullptr;
    /// Where the client's camera looks from and at: player 2's side of the board.
    glm::vec3 clientCameraPosition{0.0f};
    glm::vec3 clientCameraTarget{0.0f};

    /// Where a sequence started: the host values of the turn flags received so far, and the
    /// sequence's place among the sequences that open turns on this device.
    struct TurnMark {
        std::array<std::uint32_t, 3> flags;
        std::uint32_t serial;
    };

    /// What one device's part of the match is, at each point where the two differ. The
    /// controller holds one of each role (bound by the scene's builder) and asks the one of
    /// this device's.
    class Rules {
      public:
        virtual ~Rules() = default;
        /// This device's player: 1 on the host, 2 on the client.
        virtual int Side() const = 0;
        /// The scene's first frame.
        virtual void Start(PeerGameController& c) = 0;
        /// Both player objects are seated: the match begins (or, on a client started anew
        /// in a match, goes on).
        virtual void Begin(PeerGameController& c) = 0;
        /// Every frame of the match, `dt` seconds after the last.
        virtual void Tick(PeerGameController& c, double dt) = 0;
        /// Both sides' pawns at their levels, player 1's first.
        virtual void LayOutPawns(PeerGameController& c) = 0;
        /// The stars beside side `side`'s edge show the other side's level.
        virtual void ShowStars(PeerGameController& c, int side) = 0;
        /// The host's value of a turn flag arrived (on the host: is being set).
        virtual void StoreTurnFlag(bool& field, bool value) = 0;
        /// A sequence that started at `mark` may set turn flag `flag` (0 p1Turn, 1 p2Turn,
        /// 2 nextTurn) as it ends.
        virtual bool MaySetTurnFlag(const PeerGameController& c, std::size_t flag,
                                    const TurnMark& mark) const = 0;
        /// A sequence that started at `mark` may open a turn.
        virtual bool MayOpenTurn(const PeerGameController& c, const TurnMark& mark) const = 0;
        /// `side`'s turn opens (0: none is open).
        virtual void OpenTurn(PeerGameController& c, int side) = 0;
        /// No turn is open any more.
        virtual void TurnClosed(PeerGameController& c) = 0;
        /// See PeerGameController::AcceptFlick.
        virtual platform::GameObject* AcceptFlick(PeerGameController& c, int side,
                                                  const std::string& pawnName, glm::vec3& force,
                                                  bool* repick, bool* early) = 0;
        /// Applies a flick AcceptFlick took.
        virtual void ApplyFlick(PeerGameController& c, platform::GameObject& pawn,
                                const glm::vec3& force) = 0;
        /// See PeerGameController::TakeAnswerDue.
        virtual bool TakeAnswerDue(PeerGameController& c, int side) = 0;
        /// This device's player's side has the turn here.
        virtual bool OwnTurn(const PeerGameController& c) const = 0;
        /// A pawn of `side` fell in the other side's turn: a point for the other side.
        virtual void ScoreAFall(PeerGameController& c, int side) = 0;
        /// While a turn is open, a side with no pawn on the board loses the round at once.
        virtual void DecideIfASideIsEmpty(PeerGameController& c, const char* why) = 0;
        /// The round is over: its pawns go.
        virtual void ClearTheBoard(PeerGameController& c) = 0;
        /// RpcPlayAnimationOthers is for this device.
        virtual bool ShowsTheOthersBanner() const = 0;
        /// The match is over: this device waits before it leaves while this holds.
        virtual bool WaitsBeforeLeaving(const PeerGameController& c) const = 0;
        /// Back in the match after a drop, with the host's state.
        virtual void Rejoined(PeerGameController& c) = 0;
    };
    /// Bound by the scene's builder: the host's rules and the client's.
    std::shared_ptr<Rules> hostRules, clientRules;
    /// The rules of this device's role: the host's while it runs the host.
    Rules& rules() const { return isServer() ? *hostRules : *clientRules; }

    template <class V>
    void Fields(V& v) {
        netmsg::PeerGameControllerSync(*this, v);
        // Sent whole with every spawn only (the host never marks them): what a device that
        // comes back into a match cannot work out from the rest -- the round (which every
        // device counts for itself) and the side whose flick the host takes.
        v.Sync("round", round);
        v.Sync("openTurn", openTurn);
        v.Sync("turnClock", turnClock);
        v.Local("p1Collide", p1Collide);
        v.Local("p2Collide", p2Collide);
        v.Local("p1Fault", p1Fault);
        v.Local("p2Fault", p2Fault);
        v.Local("startGame", startGame);
        v.Local("loaded", loaded);
        v.Local("turnGranted", turnGranted);
        v.Local("flicksSent", flicksSent);
        v.Local("round", round);  // also among the device's own, where the driver shows it
        v.Local("openTurn", openTurn);
        v.Local("p1Win", p1Win);
        v.Local("p2Win", p2Win);
        v.Local("p1TotalScore", p1TotalScore);
        v.Local("p2TotalScore", p2TotalScore);
        v.View("p1Array", [this] { return p1Array; });
        v.View("p2Array", [this] { return p2Array; });
    }
    static void NetMessages(platform::net::MessageTable<PeerGameController>& t);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    platform::GameObject* GetPawnByName(const std::string& pawnName) const;
    /// Host: the stars by player 1's edge, and by player 2's, show the other side's level on
    /// every device (a client's come with the host's calls).
    void ObserveP1() { rules().ShowStars(*this, 1); }
    void ObserveP2() { rules().ShowStars(*this, 2); }
    /// The host's value of a turn flag arrived (or, on the host, is set).
    void OnP1TurnChanged(bool value) { StoreTurnFlag(0, p1Turn, value); }
    void OnP2TurnChanged(bool value) { StoreTurnFlag(1, p2Turn, value); }
    void OnNextTurnChanged(bool value) { StoreTurnFlag(2, nextTurn, value); }
    void OnScore1PChanged(int value);
    void OnScore2PChanged(int value);
    void Win(int player);

    /// Host: whether a flick of `pawnName` with `force` from `side` (1 the host, 2 the
    /// client) may be applied now; the pawn when it may, else null (and one log line saying
    /// why). `force` comes back clamped to a full flick's length. When the flick is turned
    /// away only because its pawn has left the board on the host (the sender's view was
    /// behind) while that side's turn is open, `repick` is set, up to kMaxRepicks times in
    /// one open turn: the sender may pick again. When it comes while a round is in play but
    /// no turn is open here (the sender's device opened its turn first), `early` is set: the
    /// sender may pick again once its side's turn opens on the host.
    platform::GameObject* AcceptFlick(int side, const std::string& pawnName, glm::vec3& force,
                                      bool* repick = nullptr, bool* early = nullptr) {
        return rules().AcceptFlick(*this, side, pawnName, force, repick, early);
    }
    /// Host: applies an accepted flick and starts the settle check.
    void ApplyFlick(platform::GameObject& pawn, const glm::vec3& force) {
        rules().ApplyFlick(*this, pawn, force);
    }

    // Remote calls and the command.
    void CmdEndGame(std::int32_t player);
    void RpcComboCheck(std::int32_t mCombo);
    void RpcEndRound(std::int32_t team);
    void RpcNextLevel(std::int32_t loseTeam, std::int32_t rank);
    void RpcEndGame(std::int32_t winTeam, std::int32_t score1, std::int32_t score2);
    void RpcPlayAnimation(std::int32_t num);
    void RpcPlayAnimationOthers(std::int32_t num);

    /// The setters the pawns use: a side's score (host), the combo (host; a client's copy).
    void SetScore(int side, int value) { Set(side == 1 ? p1Score : p2Score, value); }
    void SetCombo(int value) { Set(maxCombo, value); }

    /// A pawn of side `side` has just left the board (the pawns report it through
    /// PeerPawn::match, which the controller binds while it lives): the points and combo of
    /// the side whose turn it is, the fall flag of the side that fell. One that tips over
    /// the edge after the board came to rest, while a turn is open, may have been its side's
    /// last: the round is over then (had it been the open side's, nobody could flick), so
    /// the host decides it at once.
    void PawnFell(int side);

    /// Host: a flick of `side` that came early (AcceptFlick's `early`) is to be answered now,
    /// its turn being open: true once, for the side's aim control to answer it.
    bool TakeAnswerDue(int side) { return rules().TakeAnswerDue(*this, side); }

    /// Drops a pawn that is going away from every list of the controller.
    void Forget(PeerPawn& pawn);

    /// This device's player flicked: no other pick until its turn opens again.
    void FlickSent() {
        turnGranted = false;
        flicksSent += 1;
    }
    /// The host turned this device's flick of `pawnName` away while this device's turn is
    /// open: its player may pick again (a pawn still on the board).
    void FlickTurnedAway(const std::string& pawnName);
    /// This device's player's side (1 on the host, 2 on the client) has the turn here.
    bool OwnTurn() const { return rules().OwnTurn(*this); }

    /// Client: back in the match after a drop, with the host's state: its player may flick
    /// when the host has its turn open.
    void Rejoined() { rules().Rejoined(*this); }

    /// The host's layout of both sides at their levels, player 1 first.
    void LayOutPawns() { rules().LayOutPawns(*this); }

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "PeerGameController"; }

  private:
    friend class PeerHostRules;
    friend class PeerClientRules;

    /// How many host values of p1Turn, p2Turn and nextTurn this device has received.
    std::array<std::uint32_t, 3> turnUpdates_{};
    std::uint32_t sequencesStarted_ = 0;
    std::uint32_t lastOpening_ = 0;
    TurnMark Mark() { return {turnUpdates_, ++sequencesStarted_}; }
    /// `side`'s turn opened on this device: its aim may pick again when that is its own
    /// player (the host is player 1, the client player 2). A sequence the rules find too
    /// late (on a client, one that started before the one that opened the last turn) opens
    /// none.
    void TurnOpened(int side, const TurnMark& mark);
    /// No one may flick until a sequence started after this opens a turn.
    void TurnClosed() {
        openTurn = 0;
        turnGranted = false;
        lastOpening_ = ++sequencesStarted_;
        rules().TurnClosed(*this);
    }
    void StoreTurnFlag(int index, bool& field, bool value) {
        rules().StoreTurnFlag(field, value);
        turnUpdates_[static_cast<std::size_t>(index)] += 1;
    }
    /// A turn flag set at the end of a sequence that started at `mark`, where the rules let
    /// it (on a client only while no host value of it has arrived since: that value is
    /// newer).
    void SetTurnFlag(bool& field, bool value, const TurnMark& mark);

    void StartMatch();
    void LookUpTexts();
    platform::Sequence StartRound(TurnMark mark);
    platform::Sequence EndRound(int leadTeam, TurnMark mark);
    platform::Sequence PlayAnimation(int num, TurnMark mark);
    platform::Sequence WaitAndExitGame();
    void CollectPawns();
    void CollectSides();
    /// The HUD's "You" and whose turn it is, from the turn flags as this device has them.
    void ShowWhoseTurn();
    /// A synchronised field: the setter on the host, this device's copy on a client.
    template <class T, class U>
    void Set(T& field, U value) {
        SetSyncVar(field, static_cast<T>(value));
    }
};
