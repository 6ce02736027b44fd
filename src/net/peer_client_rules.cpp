#include "net/peer_client_rules.h"

#include "core/table_hud.h"
#include "net/peer_pawn.h"
#include "platform/log.h"
#include "platform/net/session.h"
#include "platform/render/camera.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/graphic.h"

namespace plog = platform::log;

namespace {
platform::Sequence HideRoundAfter(platform::Text* round, double seconds) {
    co_await platform::WaitSeconds(seconds);
    TableHud::SetActive(round, false);
}
}  // namespace

void PeerClientRules::Start(PeerGameController& c) {
    FaceTheClientSide(c);
}

void PeerClientRules::FaceTheClientSide(PeerGameController& c) {
    // Player 2 sits at the far edge: the camera goes round the board to that edge, so their
    // own pawns are nearest to them. The board is left as it is (it is the same from both
    // sides, and its collider is the host's to simulate); the HUD is a screen canvas and
    // stays upright.
    platform::Camera* cam = platform::Camera::Main(c.world());
    if (!cam) return;
    cam->transform().SetPosition(c.clientCameraPosition);
    cam->transform().LookAt(c.clientCameraTarget);
    // The light goes round with the camera: lit from the same side, the pawns' glossy tops
    // shine the same, and player 2's black pawns do not flash white at their owner.
    if (platform::GameObject* sun = c.world().Find(PeerGameController::kSunName)) {
        const glm::vec3 e = sun->transform().eulerAngles();
        sun->transform().SetEulerAngles({e.x, e.y + 180.0f, e.z});
    }
}

void PeerClientRules::Begin(PeerGameController& c) {
    const platform::net::NetSession* session = platform::net::NetSession::Of(c.runtime());
    if (session && session->rejoined())
        Resume(c);
    else
        c.StartMatch();
}

void PeerClientRules::Resume(PeerGameController& c) {
    plog::Info("Resume: round " + std::to_string(PeerGameController::round));
    c.LookUpTexts();
    c.p1Collide = c.p2Collide = false;
    c.startGame = true;
    c.CollectPawns();
    c.CollectSides();
    c.OnScore1PChanged(c.p1Score);
    c.OnScore2PChanged(c.p2Score);
    TableHud::ShowRound(c.tRound, c.roundString, PeerGameController::round);
    Rejoined(c);
    c.StartSequence(HideRoundAfter(c.tRound, 1.5));
}

void PeerClientRules::Rejoined(PeerGameController& c) {
    // The host's whole state came as spawns, which set the fields without their hooks: what
    // the hooks show is shown now (the scores, and the pawns the host saw fall meanwhile).
    c.OnScore1PChanged(c.p1Score);
    c.OnScore2PChanged(c.p2Score);
    for (PeerPawnMotion* m : c.world().FindObjectsOfType<PeerPawnMotion>())
        if (auto* pawn = m->gameObject().GetComponent<PeerPawn>(); m->fell && pawn)
            pawn->TouchedTable();
    // No sequence begun before the drop may open a turn now; the host's open turn stands.
    c.lastOpening_ = ++c.sequencesStarted_;
    c.turnGranted = c.openTurn == 2;
    if (c.turnGranted) c.Set(c.nextTurn, true);
    plog::Info(std::string("Rejoined: ") +
               (c.turnGranted ? "this device's turn is open" : "the turn is not this device's"));
}

void PeerClientRules::Tick(PeerGameController&, double) {
    // The host counts an idle turn down; its clock arrives with its state.
}

void PeerClientRules::LayOutPawns(PeerGameController&) {
    // The host spawns the pawns; their copies arrive here.
}

void PeerClientRules::ShowStars(PeerGameController&, int) {
    // The host's remote calls light this device's stars.
}

void PeerClientRules::ClearTheBoard(PeerGameController&) {
    // The host removes the pawns; their copies go with them.
}

// ---- the turn -------------------------------------------------------------------------------

void PeerClientRules::StoreTurnFlag(bool& field, bool value) {
    field = value;
}

bool PeerClientRules::MaySetTurnFlag(const PeerGameController& c, std::size_t flag,
                                     const PeerGameController::TurnMark& mark) const {
    // A host value that arrived since the sequence started is newer than what it would set.
    return c.turnUpdates_[flag] == mark.flags[flag];
}

bool PeerClientRules::MayOpenTurn(const PeerGameController& c,
                                  const PeerGameController::TurnMark& mark) const {
    // A sequence that started before the one that opened the last turn is too late.
    return mark.serial >= c.lastOpening_;
}

void PeerClientRules::OpenTurn(PeerGameController&, int) {
    // The host keeps the open turn; this device's aim goes by its own grant (TurnOpened).
}

void PeerClientRules::TurnClosed(PeerGameController&) {}

bool PeerClientRules::OwnTurn(const PeerGameController& c) const {
    return c.p2Turn;
}

// ---- the flick: the host's to take --------------------------------------------------------

platform::GameObject* PeerClientRules::AcceptFlick(PeerGameController&, int side,
                                                   const std::string& pawnName, glm::vec3&,
                                                   bool* repick, bool* early) {
    if (repick) *repick = false;
    if (early) *early = false;
    plog::Warning("CmdPushPawn from player " + std::to_string(side) + " for \"" + pawnName +
                  "\" ignored: not the host");
    return nullptr;
}

void PeerClientRules::ApplyFlick(PeerGameController&, platform::GameObject&, const glm::vec3&) {
    // Never reached: a client accepts no flick. Its pawns move with the host's state.
}

bool PeerClientRules::TakeAnswerDue(PeerGameController&, int) {
    return false;
}

void PeerClientRules::ScoreAFall(PeerGameController&, int) {
    // The host counts the points; its scores arrive here.
}

void PeerClientRules::DecideIfASideIsEmpty(PeerGameController&, const char*) {
    // The host decides the round; its calls arrive here.
}

bool PeerClientRules::WaitsBeforeLeaving(const PeerGameController&) const {
    return false;  // the client has the result: it goes at once, and the host with it
}
