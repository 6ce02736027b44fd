#include "net/peer_host_rules.h"

#include <cmath>
#include <ctime>

#include "core/flick.h"
#include "core/layout.h"
#include "core/table_hud.h"
#include "net/match_snapshot.h"
#include "net/peer_pawn.h"
#include "net/peer_stars.h"
#include "platform/log.h"
#include "platform/net/session.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"

namespace plog = platform::log;

namespace {
const char* TrueFalse(bool b) {
    return b ? "True" : "False";
}
}  // namespace

void PeerHostRules::Start(PeerGameController&) {
    // The host looks from player 1's edge, as the scene is built.
}

void PeerHostRules::Begin(PeerGameController& c) {
    owedSide_ = 0;
    if (const std::optional<comeback::MatchSnapshot> s = comeback::TakeResume())
        Resume(c, *s);
    else
        c.StartMatch();
}

namespace {
platform::Sequence HideRoundAfter(platform::Text* round, double seconds) {
    co_await platform::WaitSeconds(seconds);
    TableHud::SetActive(round, false);
}
}  // namespace

void PeerHostRules::Resume(PeerGameController& c, const comeback::MatchSnapshot& s) {
    plog::Info("Resume from the snapshot: round " + std::to_string(s.round) + ", " +
               std::to_string(s.pawns.size()) + " pawns, player " + std::to_string(s.turn) +
               "'s turn");
    c.LookUpTexts();
    c.Set(c.p1Score, s.p1Score);
    c.Set(c.p2Score, s.p2Score);
    c.Set(c.maxCombo, 0);
    c.Set(c.p1Level, s.p1Level);
    c.Set(c.p2Level, s.p2Level);
    PeerGameController::p1TotalScore = PeerGameController::p2TotalScore = 0;
    PeerGameController::p1Win = PeerGameController::p2Win = false;
    PeerGameController::round = s.round;
    c.p1Collide = c.p2Collide = false;
    c.p1Fault = c.p2Fault = false;
    c.TurnClosed();
    c.flicksSent = 0;
    if (auto* session = platform::net::NetSession::Of(c.runtime())) {
        for (const comeback::RestingPawn& p : s.pawns) {
            platform::GameObject* pawnTemplate = p.side == 1 ? c.player1 : c.player2;
            if (!pawnTemplate) continue;
            const std::string pawnName =
                std::string(p.side == 1 ? "PawnPlayer" : "PawnEnemy") + std::to_string(p.number);
            auto* kind = pawnTemplate->GetComponent<PeerPawn>();
            if (kind) kind->pawnName = pawnName;
            platform::GameObject* pawn =
                session->Spawn(p.side == 1 ? PeerGameController::kPlayer1Template
                                           : PeerGameController::kPlayer2Template,
                               p.position, p.rotation);
            if (pawn) pawn->name = pawnName;
            if (kind) kind->pawnName.clear();
        }
    }
    c.CollectPawns();
    c.CollectSides();
    c.OnScore1PChanged(s.p1Score);
    c.OnScore2PChanged(s.p2Score);
    c.ObserveP1();
    c.ObserveP2();
    c.startGame = true;
    const PeerGameController::TurnMark mark = c.Mark();
    c.SetTurnFlag(c.p1Turn, s.turn == 1, mark);
    c.SetTurnFlag(c.p2Turn, s.turn == 2, mark);
    c.SetTurnFlag(c.nextTurn, true, mark);
    OpenTurn(c, s.turn);
    c.TurnOpened(s.turn, mark);
    TableHud::ShowRound(c.tRound, c.roundString, PeerGameController::round);
    c.StartSequence(HideRoundAfter(c.tRound, 1.5));
}

void PeerHostRules::KeepSnapshot(PeerGameController& c, int side) {
    const comeback::MatchSnapshot* hosted = comeback::HostedMatch();
    platform::Store* store = c.runtime().services().store;
    if (!hosted || !store || side == 0) return;
    comeback::MatchSnapshot s = *hosted;
    s.savedAt = std::time(nullptr);
    s.p1Score = c.p1Score;
    s.p2Score = c.p2Score;
    s.round = PeerGameController::round;
    s.p1Level = c.p1Level;
    s.p2Level = c.p2Level;
    s.turn = side;
    s.pawns.clear();
    for (PeerPawn* p : c.world().FindObjectsOfType<PeerPawn>()) {
        const platform::GameObject& o = p->gameObject();
        if (p->isTable || p->destroyed || !o.activeInHierarchy()) continue;
        const int pawnSide = o.tag == "Player" ? 1 : o.tag == "Enemy" ? 2 : 0;
        const std::string prefix = pawnSide == 1 ? "PawnPlayer" : "PawnEnemy";
        if (pawnSide == 0 || p->pawnName.rfind(prefix, 0) != 0) continue;
        const glm::vec3 at = o.transform().position();
        if (std::fabs(at.x) > 50.0f || std::fabs(at.z) > 50.0f) continue;  // out of play
        int number = 0;
        for (char ch : p->pawnName.substr(prefix.size())) {
            if (ch < '0' || ch > '9' || number > 9999) {
                number = 0;
                break;
            }
            number = number * 10 + (ch - '0');
        }
        if (number == 0) continue;
        s.pawns.push_back({pawnSide, number, at, o.transform().rotation()});
    }
    if (!comeback::SaveSnapshot(store, s)) plog::Warning("Could not keep the match's snapshot");
}

void PeerHostRules::Rejoined(PeerGameController&) {
    // The host's state is the match's: there is nothing to pick up.
}

// ---- the pawns and the stars ----------------------------------------------------------------

void PeerHostRules::LayOutPawns(PeerGameController& c) {
    SpawnSide(c, c.p1Level, c.player1, PeerGameController::kPlayer1Template, "Player");
    SpawnSide(c, c.p2Level, c.player2, PeerGameController::kPlayer2Template, "Enemy");
}

void PeerHostRules::SpawnSide(PeerGameController& c, int level, platform::GameObject* pawnTemplate,
                              std::uint32_t templateId, const std::string& name) {
    platform::net::NetSession* session = platform::net::NetSession::Of(c.runtime());
    const platform::Resources* resources = c.runtime().services().resources;
    if (!session || !pawnTemplate || !resources) return;
    auto layout = SetCoordsXML::ReadLevel(*resources, "XmlFile" + name, name, level);
    if (!layout) return;
    auto* kind = pawnTemplate->GetComponent<PeerPawn>();
    for (const SetCoordsXML::Entry& e : layout->pawns) {
        const std::string pawnName = "Pawn" + name + std::to_string(e.number);
        // The name goes on the template before the copy is made, so that the copy carries it
        // in the state the client builds its own copy from.
        if (kind) kind->pawnName = pawnName;
        platform::GameObject* pawn =
            session->Spawn(templateId, e.position, pawnTemplate->transform().rotation());
        if (pawn) pawn->name = pawnName;
    }
    if (kind) kind->pawnName.clear();
}

void PeerHostRules::ClearTheBoard(PeerGameController& c) {
    if (auto* session = platform::net::NetSession::Of(c.runtime()))
        for (PeerPawn* p : c.Pawns) session->Destroy(&p->gameObject());
}

void PeerHostRules::ShowStars(PeerGameController& c, int side) {
    for (platform::GameObject* o : side == 1 ? c.p1Stars : c.p2Stars)
        if (auto* s = o->GetComponent<PeerStarController>())
            s->SendRank(side == 1 ? c.p2Level : c.p1Level);
}

// ---- the turn -------------------------------------------------------------------------------

void PeerHostRules::StoreTurnFlag(bool&, bool) {
    // The setter stores after its hook, and sends only what it changed.
}

bool PeerHostRules::MaySetTurnFlag(const PeerGameController&, std::size_t,
                                   const PeerGameController::TurnMark&) const {
    return true;  // the host's values are the match's
}

bool PeerHostRules::MayOpenTurn(const PeerGameController&,
                                const PeerGameController::TurnMark&) const {
    return true;  // the host's sequences are the match's
}

void PeerHostRules::OpenTurn(PeerGameController& c, int side) {
    c.openTurn = side;
    KeepSnapshot(c, side);
    // A flick that came before this turn opened is answered now if it was this side's; one
    // of the other side's was a view ahead of a turn that went elsewhere, and is forgotten.
    if (side != 0 && owedSide_ == side) answerDue_ = side;
    owedSide_ = 0;
}

void PeerHostRules::TurnClosed(PeerGameController&) {
    answerDue_ = 0;
    repicks_ = 0;
}

bool PeerHostRules::OwnTurn(const PeerGameController& c) const {
    return c.p1Turn && c.openTurn == 1;
}

bool PeerHostRules::TakeAnswerDue(PeerGameController& c, int side) {
    if (answerDue_ != side || c.openTurn != side) return false;
    answerDue_ = 0;
    return true;
}

void PeerHostRules::Tick(PeerGameController& c, double dt) {
    // Nobody may stall the match by not flicking. The clock stops while the other device is
    // away (it has its own 30 s to come back) and between turns.
    const platform::net::NetSession* session = platform::net::NetSession::Of(c.runtime());
    const bool away = session && !session->heldSeats().empty();
    if (c.openTurn == 0 || !c.startGame || c.openTurn != idleSide_) {
        idleSide_ = c.startGame ? c.openTurn : 0;
        idleSeconds_ = 0;
    } else if (!away) {
        idleSeconds_ += dt;
    }
    constexpr double kIdle = PeerGameController::kIdleSeconds;
    constexpr double kCountdown = PeerGameController::kCountdownSeconds;
    if (idleSide_ != 0 && idleSeconds_ >= kIdle + kCountdown) return PassIdleTurn(c);
    const int left = idleSide_ != 0 && idleSeconds_ >= kIdle
                         ? static_cast<int>(std::ceil(kIdle + kCountdown - idleSeconds_))
                         : 0;
    if (c.turnClock != left) c.Set(c.turnClock, left);
}

void PeerHostRules::PassIdleTurn(PeerGameController& c) {
    const int side = idleSide_;
    plog::Info("No flick from player " + std::to_string(side) + " in " +
               std::to_string(static_cast<int>(PeerGameController::kIdleSeconds +
                                               PeerGameController::kCountdownSeconds)) +
               " s: the turn passes as a miss");
    idleSide_ = 0;
    idleSeconds_ = 0;
    c.Set(c.turnClock, 0);
    c.TurnClosed();
    c.Set(c.nextTurn, false);
    c.p1Fault = side == 1;
    c.p2Fault = side == 2;
    c.SendRpc(netmsg::kRpcPlayAnimation, side == 1 ? 3 : 4);
}

// ---- the flick ------------------------------------------------------------------------------

platform::GameObject* PeerHostRules::AcceptFlick(PeerGameController& c, int side,
                                                 const std::string& pawnName, glm::vec3& force,
                                                 bool* repick, bool* early) {
    if (repick) *repick = false;
    if (early) *early = false;
    auto refuse = [&](const std::string& why) -> platform::GameObject* {
        plog::Warning("CmdPushPawn from player " + std::to_string(side) + " for \"" + pawnName +
                      "\" ignored: " + why);
        return nullptr;
    };
    // The sender's own turn is open and the pawn it named is its own but has left the board
    // here: its device had not yet seen the fall. The turn stays open either way (one flick
    // per open turn is all the host takes), so another pick gives the sender nothing more
    // than the flick it is owed; the cap keeps a sender that only ever sends such flicks from
    // drawing answers without end.
    auto behind = [&](const std::string& why) -> platform::GameObject* {
        if (!repick || repicks_ >= PeerGameController::kMaxRepicks) return refuse(why);
        repicks_ += 1;
        *repick = true;
        plog::Warning("CmdPushPawn from player " + std::to_string(side) + " for \"" + pawnName +
                      "\" turned away: " + why + "; that player may pick again");
        return nullptr;
    };
    if (side != 1 && side != 2) return refuse("not a player of the match");
    if (c.openTurn == 0 && early) {
        // The sender's device opened its turn before the host did (the host's clock fell
        // behind: a hitch, dropped frames): its flick came early and its pick is spent. It is
        // owed one when that side's turn opens here, or its player could never flick again.
        *early = true;
        owedSide_ = side;
        plog::Warning("CmdPushPawn from player " + std::to_string(side) + " for \"" + pawnName +
                      "\" turned away: no turn is open yet; that player may pick again once it "
                      "opens");
        return nullptr;
    }
    if (c.openTurn != side)
        return refuse(c.openTurn == 0 ? "no turn is open" : "it is the other player's turn");
    platform::GameObject* pawn = c.GetPawnByName(pawnName);
    if (!pawn) return refuse("no such pawn");
    auto* kind = pawn->GetComponent<PeerPawn>();
    const char* ownTag = side == 1 ? "Player" : "Enemy";
    if (!kind || kind->pawnTag != ownTag) return refuse("not a pawn of that player");
    if (kind->destroyed || !pawn->CompareTag(ownTag)) return behind("the pawn is off the board");
    if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(force.z))
        return refuse("the force is not a number");
    const float length = glm::length(force);
    if (length > Flick::kMaxImpulse) force *= Flick::kMaxImpulse / length;
    return pawn;
}

void PeerHostRules::ApplyFlick(PeerGameController& c, platform::GameObject& pawn,
                               const glm::vec3& force) {
    c.openTurn = 0;  // one flick per open turn
    answerDue_ = 0;
    repicks_ = 0;
    Flick::Apply(pawn, force);
    PlayerTurned(c);
}

void PeerHostRules::PlayerTurned(PeerGameController& c) {
    plog::Info("PlayerTurned True");
    c.Set(c.nextTurn, false);
    c.InvokeRepeating([this, &c] { Check(c); }, settle::kFirstCheck, settle::kCheckPeriod);
}

void PeerHostRules::Check(PeerGameController& c) {
    plog::Info("ServerCallback - Check");
    c.m_Pawns = settle::ActiveBodies(c.world());
    if (!settle::AtRest(c.m_Pawns)) return;
    c.CancelInvoke();
    c.SendRpc(netmsg::kRpcComboCheck, c.maxCombo);
    c.Set(c.maxCombo, 0);
    c.StartSequence(Calc(c));
}

void PeerHostRules::ScoreAFall(PeerGameController& c, int side) {
    if (side == 1)
        c.SetScore(2, c.p2Score + PeerGameController::kPawnPoints);
    else
        c.SetScore(1, c.p1Score + PeerGameController::kPawnPoints);
}

void PeerHostRules::DecideIfASideIsEmpty(PeerGameController& c, const char* why) {
    if (c.openTurn == 0) return;
    c.CollectSides();
    if (!c.p1Array.empty() && !c.p2Array.empty()) return;
    plog::Info(why);
    c.TurnClosed();
    c.Set(c.nextTurn, false);
    c.StartSequence(Calc(c));
}

// ---- the evaluation of a turn ----------------------------------------------------------------

platform::Sequence PeerHostRules::Calc(PeerGameController& c) {
    co_await platform::WaitSeconds(0.5);
    c.CollectSides();
    const std::size_t n1 = c.p1Array.size(), n2 = c.p2Array.size();
    plog::Info("ServerCallback - Calc: " + std::to_string(n1) + " | " + std::to_string(n2) + " | " +
               TrueFalse(c.p1Collide) + " | " + TrueFalse(c.p2Collide));
    if (c.p2Turn && (c.p2Collide || !c.p1Collide)) c.p2Fault = true;
    if (c.p1Turn && (c.p1Collide || !c.p2Collide)) c.p1Fault = true;
    if (n1 == 0 && n2 == 0) {
        const bool byPlayer1 = c.p1Turn && !c.p2Turn;
        c.Set(c.p1Turn, false);
        c.startGame = false;
        c.SendRpc(netmsg::kRpcPlayAnimation, 1);
        c.SendRpc(netmsg::kRpcEndRound, byPlayer1 ? 2 : 1);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns(c);
    } else if (n1 > 0 && n2 == 0) {
        if (!c.startGame) co_return;
        c.Set(c.p2Level, c.p2Level + 1);
        if (c.p2Level > PeerGameController::kLastLevel) {
            c.SendRpc(netmsg::kRpcEndGame, 1, c.p1Score, c.p2Score);
            co_return;
        }
        c.SendRpc(netmsg::kRpcNextLevel, 2, c.p2Level);
        plog::Info("ClientRpc - RpcNextLevel Server");
        c.SendRpc(netmsg::kRpcEndRound, 1);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns(c);
    } else if (n1 == 0 && n2 > 0) {
        if (!c.startGame) co_return;
        c.Set(c.p1Level, c.p1Level + 1);
        if (c.p1Level > PeerGameController::kLastLevel) {
            c.SendRpc(netmsg::kRpcEndGame, 2, c.p1Score, c.p2Score);
            co_return;
        }
        c.SendRpc(netmsg::kRpcNextLevel, 1, c.p1Level);
        co_await platform::WaitSeconds(2.0);
        plog::Info("ClientRpc - RpcNextLevel Server");
        c.SendRpc(netmsg::kRpcEndRound, 2);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns(c);
    } else {
        bool decided = true;
        if (c.p1Turn && !c.p1Fault) {
            // Player 1 keeps the turn: the host's own screen shows it.
            TableHud::ShowNextTurn(c.runtime(), c.tNextTurn, c.particleFX);
            c.p1Collide = c.p2Collide = false;
            c.Set(c.nextTurn, true);
            OpenTurn(c, 1);
            c.TurnOpened(1, c.Mark());
        } else if (c.p2Turn && !c.p2Fault) {
            // Player 2 keeps the turn: the client's screen shows it and opens its own copy of
            // nextTurn; the host's stays as it is, and the host keeps track of the open turn.
            c.SendRpc(netmsg::kRpcPlayAnimationOthers, 2);
            c.p1Collide = c.p2Collide = false;
            OpenTurn(c, 2);
        } else if (c.p1Fault) {
            c.SendRpc(netmsg::kRpcPlayAnimation, 3);
        } else if (c.p2Fault) {
            c.SendRpc(netmsg::kRpcPlayAnimation, 4);
        } else {
            decided = false;
        }
        if (decided) c.p1Fault = c.p2Fault = false;
    }
}

// ---- the end ------------------------------------------------------------------------------

bool PeerHostRules::WaitsBeforeLeaving(const PeerGameController& c) const {
    // Until the client has gone.
    const auto* session = platform::net::NetSession::Of(c.runtime());
    if (!session) return false;
    for (auto id : session->connections())
        if (!session->isLocalConnection(id)) return true;
    return false;
}
