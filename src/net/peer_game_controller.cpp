#include "net/peer_game_controller.h"

#include "core/table_hud.h"
#include "l10n/localization.h"
#include "net/peer_pawn.h"
#include "platform/log.h"
#include "platform/render/mesh.h"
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

// Ties each message id to its handler. An id passed to SendRpc or SendCommand in this class needs
// a row here, and the handler's parameters have to match the values sent with it.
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
    PeerPawn::match = {
        .inPlay = [this] { return startGame; },
        .fell = [this](int side) { PawnFell(side); },
        .gone = [this](PeerPawn& pawn) { Forget(pawn); },
    };
}

void PeerGameController::OnDestroy() {
    if (I != this) return;
    I = nullptr;
    PeerPawn::match = {};
}

void PeerGameController::Start() {
    rules().Start(*this);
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
    std::string text = side == rules().Side() ? yourTurnString : theirTurnString;
    if (turnClock > 0)
        text += "  " + turnClockString + " " + std::to_string(turnClock) + " " + secondsString;
    if (tWhoseTurn->text != text) tWhoseTurn->text = text;
}

void PeerGameController::Update() {
    if (loaded) {
        rules().Tick(*this, runtime().time().deltaTime());
        ShowWhoseTurn();
        return;
    }
    if (sPlayers.size() < 2 || !seatPlayers) return;
    seatPlayers();
    loaded = true;
    rules().Begin(*this);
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
    const int mine = rules().Side();
    for (auto [label, side] : {std::pair{tYou1, 1}, std::pair{tYou2, 2}}) {
        if (!label) continue;
        label->text = youString;
        label->gameObject().SetActive(side == mine);
    }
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
    flicksSent = 0;
    rules().LayOutPawns(*this);
    StartSequence(StartRound(Mark()));
}

void PeerGameController::SetTurnFlag(bool& field, bool value, const TurnMark& mark) {
    const std::size_t i = &field == &p1Turn ? 0 : &field == &p2Turn ? 1 : 2;
    if (!rules().MaySetTurnFlag(*this, i, mark)) return;
    Set(field, value);
}

void PeerGameController::TurnOpened(int side, const TurnMark& mark) {
    if (!rules().MayOpenTurn(*this, mark)) return;
    lastOpening_ = mark.serial;
    turnGranted = side == rules().Side();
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
    rules().OpenTurn(*this, 1);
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

void PeerGameController::PawnFell(int side) {
    // The opponent of the side that fell has the turn: a point for them, and a pawn of their
    // combo. A side's own fallen pawns only raise its fall flag (a fault).
    const bool opponentsTurn = side == 1 ? p2Turn : p1Turn;
    if (opponentsTurn) {
        rules().ScoreAFall(*this, side);
        SetCombo(maxCombo + 1);
    }
    (side == 1 ? p1Collide : p2Collide) = true;
    rules().DecideIfASideIsEmpty(*this, "A side's last pawn fell after the board came to rest");
}

// GetPawnByName searches the list built here, so this has to run again after new pawns are laid
// out, or flicks of them would be refused as unknown.
void PeerGameController::CollectPawns() {
    Pawns.clear();
    for (PeerPawn* p : world().FindObjectsOfType<PeerPawn>()) Pawns.push_back(p);
}

// Goes by the current tag rather than by pawn type. A pawn that no longer has its side's tag
// counts as off the board, and Calc judges a side by the size of these lists.
void PeerGameController::CollectSides() {
    p1Array = world().FindGameObjectsWithTag("Player");
    p2Array = world().FindGameObjectsWithTag("Enemy");
}

platform::GameObject* PeerGameController::GetPawnByName(const std::string& pawnName) const {
    for (PeerPawn* p : Pawns)
        if (p && p->pawnName == pawnName) return &p->gameObject();
    return nullptr;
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

void PeerGameController::FlickTurnedAway(const std::string& pawnName) {
    // The host answers only while this side's turn is open there, and everything that closes
    // it reaches this device after the answer: a turn that is still ours here is that turn.
    if (turnGranted || !nextTurn || !OwnTurn()) return;
    plog::Info("The host turned away our flick of " + pawnName + ": pick again");
    turnGranted = true;
}

// ---- what every device shows ----------------------------------------------------------------

void PeerGameController::RpcComboCheck(std::int32_t mCombo) {
    plog::Info("ClientRpc - RpcComboCheck");
    TableHud::ShowCombo(tCombo, mCombo, comboString, superCombo);
}

// loseTeam is the side that lost the round, so the text shown is the other side's win. This is the
// opposite of RpcEndRound, whose argument is the side that leads next.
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
    // Closing first gives the mark taken on the next line a higher serial. Any sequence still
    // running from before is then too old to open a turn on a client.
    TurnClosed();
    StartSequence(EndRound(team, Mark()));
}

platform::Sequence PeerGameController::EndRound(int team, TurnMark mark) {
    CollectPawns();
    rules().ClearTheBoard(*this);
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
    rules().OpenTurn(*this, team == 1 || team == 2 ? team : 0);
    TurnOpened(team, mark);
    CollectSides();
}

void PeerGameController::RpcPlayAnimation(std::int32_t num) {
    plog::Info("ClientRpc - RpcPlayAnimation: " + std::to_string(num));
    StartSequence(PlayAnimation(num, Mark()));
}

void PeerGameController::RpcPlayAnimationOthers(std::int32_t num) {
    plog::Info("ClientRpc - RpcPlayAnimationOthers: " + std::to_string(num));
    if (rules().ShowsTheOthersBanner()) StartSequence(PlayAnimation(num, Mark()));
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
        rules().OpenTurn(*this, first ? 2 : 1);
        TurnOpened(first ? 2 : 1, mark);
        TableHud::SetActive(tRound, false);
        p1Fault = p2Fault = false;
        // The board was judged 2.2 s ago: a side's last pawn may have tipped over the edge
        // since.
        rules().DecideIfASideIsEmpty(*this,
                                     "As the turn opens, a side has no pawn left on the board");
    }
}

void PeerGameController::RpcEndGame(std::int32_t winTeam, std::int32_t score1,
                                    std::int32_t score2) {
    p1TotalScore = score1;
    p2TotalScore = score2;
    p1Win = winTeam == 1;
    // Any value other than 1 counts as a win for player 2, so there is always exactly one winner.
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
    // seconds: closing first could cut off a result still on its way over a lossy link. The
    // client goes at once.
    for (double waited = 0; waited < kResultGrace && rules().WaitsBeforeLeaving(*this);
         waited += 0.1)
        co_await platform::WaitSeconds(0.1);
    if (backToMenu) backToMenu();
}
