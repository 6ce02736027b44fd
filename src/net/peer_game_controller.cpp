#include "net/peer_game_controller.h"

#include <cmath>

#include "core/flick.h"
#include "core/layout.h"
#include "core/table_hud.h"
#include "l10n/localization.h"
#include "net/peer_pawn.h"
#include "net/peer_stars.h"
#include "platform/log.h"
#include "platform/net/session.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"

namespace plog = platform::log;

PeerGameController* PeerGameController::I = nullptr;
std::vector<PeerPlayer*> PeerGameController::sPlayers;
void (*PeerGameController::seatPlayers)() = nullptr;
void (*PeerGameController::letGoOfPawn)(const platform::GameObject&) = nullptr;
std::function<void()> PeerGameController::backToMenu;
int PeerGameController::round = 1;
bool PeerGameController::p1Win = false;
bool PeerGameController::p2Win = false;
int PeerGameController::p1TotalScore = 0;
int PeerGameController::p2TotalScore = 0;

namespace {
const char* TrueFalse(bool b) {
    return b ? "True" : "False";
}
}  // namespace

void PeerGameController::NetMessages(platform::net::MessageTable<PeerGameController>& t) {
    t.Add(netmsg::kCmdEndGame, &PeerGameController::CmdEndGame);
    t.Add(netmsg::kRpcComboCheck, &PeerGameController::RpcComboCheck);
    t.Add(netmsg::kRpcEndRound, &PeerGameController::RpcEndRound);
    t.Add(netmsg::kRpcNextLevel, &PeerGameController::RpcNextLevel);
    t.Add(netmsg::kRpcEndGame, &PeerGameController::RpcEndGame);
    t.Add(netmsg::kRpcPlayAnimation, &PeerGameController::RpcPlayAnimation);
    t.Add(netmsg::kRpcPlayAnimationOthers, &PeerGameController::RpcPlayAnimationOthers);
}

void PeerGameController::RemapRefs(const platform::RefMap& map) {
    map(t1Score);
    map(t2Score);
    map(tYou1);
    map(tYou2);
    map(tWhoseTurn);
    map(tRound);
    map(tFault);
    map(tCombo);
    map(tGreat);
    map(tDraw);
    map(particleFX);
    map(starsFX);
    map(tNextTurn);
    map(player1);
    map(player2);
    map(board);
}

void PeerGameController::Awake() {
    NetBehaviour::Awake();
    I = this;
}

void PeerGameController::OnDestroy() {
    if (I == this) I = nullptr;
}

void PeerGameController::Start() {
    if (!isServer()) FaceTheClientSide();
}

void PeerGameController::ShowWhoseTurn() {
    if (!tWhoseTurn) return;
    // The flags as this device has them: the host's values, or the client's copies that its
    // own banners set a moment before the host's arrive.
    const int side = p1Turn && !p2Turn ? 1 : p2Turn && !p1Turn ? 2 : 0;
    // Shown while that side may flick (not while the board settles or a banner plays).
    const bool shown = startGame && nextTurn && side != 0;
    if (tWhoseTurn->gameObject().activeSelf() != shown) tWhoseTurn->gameObject().SetActive(shown);
    if (!shown) return;
    std::string text = side == (isServer() ? 1 : 2) ? yourTurnString : theirTurnString;
    if (turnClock > 0)
        text += "  " + turnClockString + " " + std::to_string(turnClock) + " " + secondsString;
    if (tWhoseTurn->text != text) tWhoseTurn->text = text;
}

void PeerGameController::FaceTheClientSide() {
    // Player 2 sits at the far edge: the camera goes round the board to that edge, so their
    // own pawns are nearest to them. The board is left as it is (it is the same from both
    // sides, and its collider is the host's to simulate); the HUD is a screen canvas and
    // stays upright.
    platform::Camera* cam = platform::Camera::Main(world());
    if (!cam) return;
    cam->transform().SetPosition(clientCameraPosition);
    cam->transform().LookAt(clientCameraTarget);
    // The light goes round with the camera: lit from the same side, the pawns' glossy tops
    // shine the same, and player 2's black pawns do not flash white at their owner.
    if (platform::GameObject* sun = world().Find(kSunName)) {
        const glm::vec3 e = sun->transform().eulerAngles();
        sun->transform().SetEulerAngles({e.x, e.y + 180.0f, e.z});
    }
}

void PeerGameController::Update() {
    if (loaded) {
        if (isServer()) TickTurnClock(runtime().time().deltaTime());
        ShowWhoseTurn();
        return;
    }
    if (sPlayers.size() < 2 || !seatPlayers) return;
    seatPlayers();
    loaded = true;
    const platform::net::NetSession* session = platform::net::NetSession::Of(runtime());
    if (!isServer() && session && session->rejoined())
        Resume();
    else
        StartMatch();
}

void PeerGameController::LookUpTexts() {
    p1Stars = world().FindGameObjectsWithTag("StarP");
    p2Stars = world().FindGameObjectsWithTag("StarE");
    platform::Runtime& rt = runtime();
    p1ScoreString = Localization::Caption(rt, "t1Score");
    p2ScoreString = Localization::Caption(rt, "t2Score");
    roundString = Localization::Caption(rt, "tRound");
    start1P = Localization::Caption(rt, "t1PTurn");
    start2P = Localization::Caption(rt, "t2PTurn");
    comboString = Localization::Caption(rt, "tCombo");
    superCombo = Localization::Caption(rt, "tSuperCombo");
    player1Fail = Localization::Caption(rt, "tPlayer1Fail");
    player2Fail = Localization::Caption(rt, "tPlayer2Fail");
    player1Win = Localization::Caption(rt, "tPlayer1Win");
    player2Win = Localization::Caption(rt, "tPlayer2Win");
    youString = Localization::Caption(rt, "tYou");
    yourTurnString = Localization::Caption(rt, "tYourTurn");
    theirTurnString = Localization::Caption(rt, "tTheirTurn");
    turnClockString = Localization::Caption(rt, "tTurnClock");
    secondsString = Localization::Caption(rt, "tSecondsShort");
    const int mine = isServer() ? 1 : 2;
    for (auto [label, side] : {std::pair{tYou1, 1}, std::pair{tYou2, 2}}) {
        if (!label) continue;
        label->text = youString;
        label->gameObject().SetActive(side == mine);
    }
}

void PeerGameController::Resume() {
    plog::Info("Resume: round " + std::to_string(round));
    LookUpTexts();
    p1Collide = p2Collide = false;
    startGame = true;
    CollectPawns();
    CollectSides();
    OnScore1PChanged(p1Score);
    OnScore2PChanged(p2Score);
    TableHud::ShowRound(tRound, roundString, round);
    Rejoined();
    StartSequence(HideRoundAfter(1.5));
}

platform::Sequence PeerGameController::HideRoundAfter(double seconds) {
    co_await platform::WaitSeconds(seconds);
    TableHud::SetActive(tRound, false);
}

void PeerGameController::Rejoined() {
    // No sequence begun before the drop may open a turn now; the host's open turn stands.
    lastOpening_ = ++sequencesStarted_;
    repicks_ = 0;
    turnGranted = openTurn == 2;
    if (turnGranted) Set(nextTurn, true);
    plog::Info(std::string("Rejoined: ") +
               (turnGranted ? "this device's turn is open" : "the turn is not this device's"));
}

void PeerGameController::StartMatch() {
    plog::Info("StartMatch");
    LookUpTexts();
    Set(p1Score, 0);
    Set(p2Score, 0);
    Set(nextTurn, false);
    Set(maxCombo, 0);
    p1TotalScore = p2TotalScore = 0;
    p1Collide = p2Collide = false;
    Set(p1Turn, false);
    Set(p2Turn, false);
    Set(p1Level, 1);
    Set(p2Level, 1);
    round = 1;
    p1Win = p2Win = false;
    TurnClosed();
    owedSide_ = 0;
    flicksSent = 0;
    if (isServer()) LayOutPawns();
    StartSequence(StartRound(Mark()));
}

void PeerGameController::LayOutPawns() {
    if (!isServer()) return;
    SpawnSide(p1Level, player1, kPlayer1Template, "Player");
    SpawnSide(p2Level, player2, kPlayer2Template, "Enemy");
}

void PeerGameController::SpawnSide(int level, platform::GameObject* pawnTemplate,
                                   std::uint32_t templateId, const std::string& name) {
    platform::net::NetSession* session = platform::net::NetSession::Of(runtime());
    const platform::Resources* resources = runtime().services().resources;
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

void PeerGameController::SetTurnFlag(bool& field, bool value, const TurnMark& mark) {
    const std::size_t i = &field == &p1Turn ? 0 : &field == &p2Turn ? 1 : 2;
    if (!isServer() && turnUpdates_[i] != mark.flags[i]) return;
    Set(field, value);
}

void PeerGameController::TurnOpened(int side, const TurnMark& mark) {
    if (!isServer() && mark.serial < lastOpening_) return;
    lastOpening_ = mark.serial;
    turnGranted = side == (isServer() ? 1 : 2);
}

platform::Sequence PeerGameController::StartRound(TurnMark mark) {
    plog::Info("StartRound");
    OnScore1PChanged(p1Score);
    OnScore2PChanged(p2Score);
    TableHud::ShowRound(tRound, roundString, round);
    co_await platform::WaitSeconds(0.5);
    CollectPawns();
    ObserveP1();
    ObserveP2();
    co_await platform::WaitSeconds(1.0);
    p1Fault = p2Fault = false;
    SetTurnFlag(p1Turn, true, mark);
    SetTurnFlag(p2Turn, false, mark);
    SetTurnFlag(nextTurn, true, mark);
    if (isServer()) OpenTurn(1);
    TurnOpened(1, mark);
    startGame = true;
    if (tRound) tRound->text = start1P;
    TableHud::PlayParticles(particleFX);
    CollectSides();
    co_await platform::WaitSeconds(1.0);
    TableHud::SetActive(tRound, false);
}

void PeerGameController::Forget(PeerPawn& pawn) {
    if (letGoOfPawn) letGoOfPawn(pawn.gameObject());
    std::erase(Pawns, &pawn);
    std::erase(p1Array, &pawn.gameObject());
    std::erase(p2Array, &pawn.gameObject());
}

void PeerGameController::CollectPawns() {
    Pawns.clear();
    for (PeerPawn* p : world().FindObjectsOfType<PeerPawn>()) Pawns.push_back(p);
}

void PeerGameController::CollectSides() {
    p1Array = world().FindGameObjectsWithTag("Player");
    p2Array = world().FindGameObjectsWithTag("Enemy");
}

platform::GameObject* PeerGameController::GetPawnByName(const std::string& pawnName) const {
    for (PeerPawn* p : Pawns)
        if (p && p->pawnName == pawnName) return &p->gameObject();
    return nullptr;
}

void PeerGameController::ObserveP1() {
    if (!isServer()) return;
    for (platform::GameObject* o : p1Stars)
        if (auto* s = o->GetComponent<PeerStarController>()) s->SendRank(p2Level);
}

void PeerGameController::ObserveP2() {
    if (!isServer()) return;
    for (platform::GameObject* o : p2Stars)
        if (auto* s = o->GetComponent<PeerStarController>()) s->SendRank(p1Level);
}

void PeerGameController::OnScore1PChanged(int value) {
    if (t1Score) t1Score->text = p1ScoreString + std::to_string(value);
}

void PeerGameController::OnScore2PChanged(int value) {
    if (t2Score) t2Score->text = p2ScoreString + std::to_string(value);
}

void PeerGameController::Win(int player) {
    SendCommand(netmsg::kCmdEndGame, player);
}

void PeerGameController::CmdEndGame(std::int32_t player) {
    // The layer runs it only for the controller's owner, the host itself: another device's
    // CmdEndGame never gets here.
    SendRpc(netmsg::kRpcEndGame, player, 100, 200);
}

// ---- the flick ------------------------------------------------------------------------------

platform::GameObject* PeerGameController::AcceptFlick(int side, const std::string& pawnName,
                                                      glm::vec3& force, bool* repick, bool* early) {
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
        if (!repick || repicks_ >= kMaxRepicks) return refuse(why);
        repicks_ += 1;
        *repick = true;
        plog::Warning("CmdPushPawn from player " + std::to_string(side) + " for \"" + pawnName +
                      "\" turned away: " + why + "; that player may pick again");
        return nullptr;
    };
    if (!isServer()) return refuse("not the host");
    if (side != 1 && side != 2) return refuse("not a player of the match");
    if (openTurn == 0 && early) {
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
    if (openTurn != side)
        return refuse(openTurn == 0 ? "no turn is open" : "it is the other player's turn");
    platform::GameObject* pawn = GetPawnByName(pawnName);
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

void PeerGameController::ApplyFlick(platform::GameObject& pawn, const glm::vec3& force) {
    openTurn = 0;  // one flick per open turn
    answerDue_ = 0;
    repicks_ = 0;
    Flick::Apply(pawn, force);
    PlayerTurned();
}

void PeerGameController::TickTurnClock(double dt) {
    // Nobody may stall the match by not flicking. The clock stops while the other device is
    // away (it has its own 30 s to come back) and between turns.
    const platform::net::NetSession* session = platform::net::NetSession::Of(runtime());
    const bool away = session && !session->heldSeats().empty();
    if (openTurn == 0 || !startGame || openTurn != idleSide_) {
        idleSide_ = startGame ? openTurn : 0;
        idleSeconds_ = 0;
    } else if (!away) {
        idleSeconds_ += dt;
    }
    if (idleSide_ != 0 && idleSeconds_ >= kIdleSeconds + kCountdownSeconds) return PassIdleTurn();
    const int left =
        idleSide_ != 0 && idleSeconds_ >= kIdleSeconds
            ? static_cast<int>(std::ceil(kIdleSeconds + kCountdownSeconds - idleSeconds_))
            : 0;
    if (turnClock != left) Set(turnClock, left);
}

void PeerGameController::PassIdleTurn() {
    const int side = idleSide_;
    plog::Info("No flick from player " + std::to_string(side) + " in " +
               std::to_string(static_cast<int>(kIdleSeconds + kCountdownSeconds)) +
               " s: the turn passes as a miss");
    idleSide_ = 0;
    idleSeconds_ = 0;
    Set(turnClock, 0);
    TurnClosed();
    Set(nextTurn, false);
    p1Fault = side == 1;
    p2Fault = side == 2;
    SendRpc(netmsg::kRpcPlayAnimation, side == 1 ? 3 : 4);
}

void PeerGameController::OpenTurn(int side) {
    openTurn = side;
    // A flick that came before this turn opened is answered now if it was this side's; one
    // of the other side's was a view ahead of a turn that went elsewhere, and is forgotten.
    if (side != 0 && owedSide_ == side) answerDue_ = side;
    owedSide_ = 0;
}

bool PeerGameController::TakeAnswerDue(int side) {
    if (!isServer() || answerDue_ != side || openTurn != side) return false;
    answerDue_ = 0;
    return true;
}

bool PeerGameController::OwnTurn() const {
    return isServer() ? p1Turn && openTurn == 1 : p2Turn;
}

void PeerGameController::FlickTurnedAway(const std::string& pawnName) {
    // The host answers only while this side's turn is open there, and everything that closes
    // it reaches this device after the answer: a turn that is still ours here is that turn.
    if (turnGranted || !nextTurn || !OwnTurn()) return;
    plog::Info("The host turned away our flick of " + pawnName + ": pick again");
    turnGranted = true;
}

void PeerGameController::PlayerTurned() {
    plog::Info(std::string("PlayerTurned ") + TrueFalse(isServer()));
    if (!isServer()) return;
    Set(nextTurn, false);
    InvokeRepeating([this] { Check(); }, settle::kFirstCheck, settle::kCheckPeriod);
}

void PeerGameController::PawnFell() {
    DecideIfASideIsEmpty("A side's last pawn fell after the board came to rest");
}

void PeerGameController::DecideIfASideIsEmpty(const char* why) {
    if (!isServer() || openTurn == 0) return;
    CollectSides();
    if (!p1Array.empty() && !p2Array.empty()) return;
    plog::Info(why);
    TurnClosed();
    Set(nextTurn, false);
    StartSequence(Calc());
}

void PeerGameController::Check() {
    if (!isServer()) return;
    plog::Info("ServerCallback - Check");
    m_Pawns = settle::ActiveBodies(world());
    if (!settle::AtRest(m_Pawns)) return;
    CancelInvoke();
    SendRpc(netmsg::kRpcComboCheck, maxCombo);
    Set(maxCombo, 0);
    StartSequence(Calc());
}

// ---- evaluation (host) ----------------------------------------------------------------------

platform::Sequence PeerGameController::Calc() {
    co_await platform::WaitSeconds(0.5);
    CollectSides();
    const std::size_t n1 = p1Array.size(), n2 = p2Array.size();
    plog::Info("ServerCallback - Calc: " + std::to_string(n1) + " | " + std::to_string(n2) + " | " +
               TrueFalse(p1Collide) + " | " + TrueFalse(p2Collide));
    if (p2Turn && (p2Collide || !p1Collide)) p2Fault = true;
    if (p1Turn && (p1Collide || !p2Collide)) p1Fault = true;
    if (n1 == 0 && n2 == 0) {
        const bool byPlayer1 = p1Turn && !p2Turn;
        Set(p1Turn, false);
        startGame = false;
        SendRpc(netmsg::kRpcPlayAnimation, 1);
        SendRpc(netmsg::kRpcEndRound, byPlayer1 ? 2 : 1);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns();
    } else if (n1 > 0 && n2 == 0) {
        if (!startGame) co_return;
        Set(p2Level, p2Level + 1);
        if (p2Level > kLastLevel) {
            SendRpc(netmsg::kRpcEndGame, 1, p1Score, p2Score);
            co_return;
        }
        SendRpc(netmsg::kRpcNextLevel, 2, p2Level);
        plog::Info("ClientRpc - RpcNextLevel Server");
        SendRpc(netmsg::kRpcEndRound, 1);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns();
    } else if (n1 == 0 && n2 > 0) {
        if (!startGame) co_return;
        Set(p1Level, p1Level + 1);
        if (p1Level > kLastLevel) {
            SendRpc(netmsg::kRpcEndGame, 2, p1Score, p2Score);
            co_return;
        }
        SendRpc(netmsg::kRpcNextLevel, 1, p1Level);
        co_await platform::WaitSeconds(2.0);
        plog::Info("ClientRpc - RpcNextLevel Server");
        SendRpc(netmsg::kRpcEndRound, 2);
        co_await platform::WaitSeconds(1.0);
        LayOutPawns();
    } else {
        bool decided = true;
        if (p1Turn && !p1Fault) {
            // Player 1 keeps the turn: the host's own screen shows it.
            TableHud::ShowNextTurn(runtime(), tNextTurn, particleFX);
            p1Collide = p2Collide = false;
            Set(nextTurn, true);
            OpenTurn(1);
            TurnOpened(1, Mark());
        } else if (p2Turn && !p2Fault) {
            // Player 2 keeps the turn: the client's screen shows it and opens its own copy of
            // nextTurn; the host's stays as it is, and the host keeps track of the open turn.
            SendRpc(netmsg::kRpcPlayAnimationOthers, 2);
            p1Collide = p2Collide = false;
            OpenTurn(2);
        } else if (p1Fault) {
            SendRpc(netmsg::kRpcPlayAnimation, 3);
        } else if (p2Fault) {
            SendRpc(netmsg::kRpcPlayAnimation, 4);
        } else {
            decided = false;
        }
        if (decided) p1Fault = p2Fault = false;
    }
}

// ---- what every device shows ----------------------------------------------------------------

void PeerGameController::RpcComboCheck(std::int32_t mCombo) {
    plog::Info("ClientRpc - RpcComboCheck");
    TableHud::ShowCombo(tCombo, mCombo, comboString, superCombo);
}

void PeerGameController::RpcNextLevel(std::int32_t loseTeam, std::int32_t rank) {
    plog::Info("ClientRpc - RpcNextLevel | player:" + std::to_string(loseTeam) +
               ", rank: " + std::to_string(rank) + " | " + std::to_string(p1Level) + " | " +
               std::to_string(p2Level));
    if (loseTeam == 1) {
        ObserveP2();
        Set(p1Turn, false);
        startGame = false;
        if (tGreat) tGreat->text = player2Win;
    } else if (loseTeam == 2) {
        ObserveP1();
        Set(p2Turn, false);
        startGame = false;
        if (tGreat) tGreat->text = player1Win;
    } else {
        return;
    }
    TurnClosed();
    TableHud::Celebrate(tGreat ? &tGreat->gameObject() : nullptr, starsFX);
}

void PeerGameController::RpcEndRound(std::int32_t team) {
    plog::Info("ClientRpc - RpcEndRound: " + std::to_string(team));
    TurnClosed();
    StartSequence(EndRound(team, Mark()));
}

platform::Sequence PeerGameController::EndRound(int team, TurnMark mark) {
    CollectPawns();
    if (isServer())
        if (auto* session = platform::net::NetSession::Of(runtime()))
            for (PeerPawn* p : Pawns) session->Destroy(&p->gameObject());
    Pawns.clear();
    co_await platform::WaitSeconds(1.0);
    round += 1;
    TableHud::ShowRound(tRound, roundString, round);
    // By id: an effect may have gone by itself before the second is up.
    std::vector<std::uint32_t> boom;
    for (platform::GameObject* fx : world().FindGameObjectsWithTag("FX")) boom.push_back(fx->id());
    Set(maxCombo, 0);
    co_await platform::WaitSeconds(1.0);
    for (std::uint32_t id : boom)
        if (platform::GameObject* fx = world().FindById(id)) world().Destroy(fx);
    p1Collide = p2Collide = false;
    p1Fault = p2Fault = false;
    if (tRound) {
        if (team == 1) tRound->text = start1P;
        if (team == 2) tRound->text = start2P;
    }
    startGame = true;
    TableHud::PlayParticles(particleFX);
    co_await platform::WaitSeconds(1.0);
    CollectPawns();
    TableHud::SetActive(tRound, false);
    if (team == 1 || team == 2) {
        SetTurnFlag(p1Turn, team == 1, mark);
        SetTurnFlag(p2Turn, team == 2, mark);
    }
    SetTurnFlag(nextTurn, true, mark);
    if (isServer()) OpenTurn(team == 1 || team == 2 ? team : 0);
    TurnOpened(team, mark);
    CollectSides();
}

void PeerGameController::RpcPlayAnimation(std::int32_t num) {
    plog::Info("ClientRpc - RpcPlayAnimation: " + std::to_string(num));
    StartSequence(PlayAnimation(num, Mark()));
}

void PeerGameController::RpcPlayAnimationOthers(std::int32_t num) {
    plog::Info("ClientRpc - RpcPlayAnimationOthers: " + std::to_string(num));
    if (!isServer()) StartSequence(PlayAnimation(num, Mark()));
}

platform::Sequence PeerGameController::PlayAnimation(int num, TurnMark mark) {
    plog::Info("PlayAnimation");
    if (num == 1) {
        TableHud::PlayBanner(tDraw, "DrawAnimation");
    } else if (num == 2) {
        TableHud::ShowNextTurn(runtime(), tNextTurn, particleFX);
        Set(nextTurn, true);
        TurnOpened(2, mark);
    } else if (num == 3 || num == 4) {
        const bool first = num == 3;
        // A miss: no flick until the other side's turn opens (a turn that ran out of time
        // was still open here).
        turnGranted = false;
        if (tFault) tFault->text = first ? player1Fail : player2Fail;
        TableHud::ShowFault(tFault);
        co_await platform::WaitSeconds(1.2);
        p1Collide = p2Collide = false;
        p1Fault = p2Fault = false;
        if (tRound) {
            tRound->text = first ? start2P : start1P;
            tRound->gameObject().SetActive(true);
        }
        co_await platform::WaitSeconds(1.0);
        SetTurnFlag(p1Turn, !first, mark);
        SetTurnFlag(p2Turn, first, mark);
        SetTurnFlag(nextTurn, true, mark);
        if (isServer()) OpenTurn(first ? 2 : 1);
        TurnOpened(first ? 2 : 1, mark);
        TableHud::SetActive(tRound, false);
        p1Fault = p2Fault = false;
        // The board was judged 2.2 s ago: a side's last pawn may have tipped over the edge
        // since.
        DecideIfASideIsEmpty("As the turn opens, a side has no pawn left on the board");
    }
}

void PeerGameController::RpcEndGame(std::int32_t winTeam, std::int32_t score1,
                                    std::int32_t score2) {
    p1TotalScore = score1;
    p2TotalScore = score2;
    p1Win = winTeam == 1;
    p2Win = winTeam != 1;
    TurnClosed();
    startGame = false;
    plog::Info(std::string("WIN: ") + TrueFalse(p1Win) + " | " + TrueFalse(p2Win) + " | " +
               std::to_string(p1TotalScore) + " | " + std::to_string(score1));
    StartSequence(WaitAndExitGame());
}

platform::Sequence PeerGameController::WaitAndExitGame() {
    co_await platform::WaitSeconds(1.0);
    // The host stays until the client has left on its own (it has the result then), or a few
    // seconds: closing first could cut off a result still on its way over a lossy link.
    auto* session = platform::net::NetSession::Of(runtime());
    for (double waited = 0; session && isServer() && waited < kResultGrace; waited += 0.1) {
        bool remote = false;
        for (auto c : session->connections()) remote |= !session->isLocalConnection(c);
        if (!remote) break;
        co_await platform::WaitSeconds(0.1);
    }
    if (backToMenu) backToMenu();
}
