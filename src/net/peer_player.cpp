#include "net/peer_player.h"

#include <algorithm>
#include <vector>

#include "core/layout.h"
#include "net/peer_game_controller.h"
#include "net/peer_pawn.h"
#include "platform/log.h"
#include "platform/net/session.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/graphic.h"

namespace plog = platform::log;

// ---- PeerPlayer -------------------------------------------------------------------------------

void PeerPlayer::NetMessages(platform::net::MessageTable<PeerPlayer>& t) {
    t.Add(netmsg::kRpcPlacePawn, &PeerPlayer::RpcPlacePawn);
}

void PeerPlayer::RemapRefs(const platform::RefMap& map) {
    map(player1Pawn);
    map(player2Pawn);
    map(tScore);
}

// The host answers by connection, the client by elimination: with one player object per device,
// the one a client does not own is the host's. On the host, an object owned by its local client
// connection counts as well as one owned by kHostConnection.
bool PeerPlayer::hostsPlayer() const {
    const platform::net::NetworkIdentity* id = identity();
    if (!id) return false;
    if (!isServer()) return !isOwned();
    const auto* s = platform::net::NetSession::Of(runtime());
    return id->owner() == platform::net::kHostConnection ||
           (s && s->isLocalConnection(id->owner()));
}

void PeerPlayer::Awake() {
    NetBehaviour::Awake();
    PeerGameController::sPlayers.push_back(this);
    PeerGameController::seatPlayers = &PeerPlayer::SeatPlayers;
    PeerGameController::letGoOfPawn = &PeerPlayer::LetAllGoOf;
}

void PeerPlayer::SeatPlayers() {
    // Player 1 is the host's player object, player 2 the client's, whatever the order in
    // which their objects arrived on this device.
    std::vector<PeerPlayer*> ordered = PeerGameController::sPlayers;
    std::stable_sort(ordered.begin(), ordered.end(), [](PeerPlayer* a, PeerPlayer* b) {
        return a->hostsPlayer() && !b->hostsPlayer();
    });
    int n = 1;
    for (PeerPlayer* p : ordered) p->Init(n++);
}

void PeerPlayer::LetAllGoOf(const platform::GameObject& pawn) {
    for (PeerPlayer* p : PeerGameController::sPlayers)
        if (auto* aim = p->gameObject().GetComponent<PeerTouchControls>()) aim->LetGoOf(pawn);
}

void PeerPlayer::OnDestroy() {
    auto& players = PeerGameController::sPlayers;
    players.erase(std::remove(players.begin(), players.end(), this), players.end());
}

// Binds tScore to the label for player `num`: 1 looks for a direct child named "P1Score" under the
// object tagged GameController. If nothing matches, tScore stays as it was, and UpdateScoreText
// skips a null label.
void PeerPlayer::Init(int num) {
    platform::GameObject* holder = world().FindWithTag("GameController");
    if (!holder) return;
    const std::string name = "P" + std::to_string(num) + "Score";
    for (platform::Transform* child : holder->transform().children())
        if (child->gameObject().name == name)
            tScore = child->gameObject().GetComponent<platform::Text>();
}

void PeerPlayer::AddScore() {
    SetSyncVar(score, score + 10);
}

void PeerPlayer::OnScoreChanged(int newValue) {
    // Stored before the redraw because UpdateScoreText reads the field, and on the host the setter
    // stores the value only after this hook.
    score = newValue;
    UpdateScoreText();
}

void PeerPlayer::UpdateScoreText() {
    if (tScore) tScore->text = std::to_string(score);
}

void PeerPlayer::RpcPlacePawn(std::int32_t num) {
    // Spawning needs the host: on a client this lays out nothing.
    PeerGameController* c = PeerGameController::I;
    auto* session = platform::net::NetSession::Of(runtime());
    const platform::Resources* resources = runtime().services().resources;
    if (!c || !session || !session->isServer() || !resources) return;
    const bool first = num == 1;
    platform::GameObject* pawnTemplate = first ? player1Pawn : player2Pawn;
    const std::string name = first ? "Player" : "Enemy";
    if (!pawnTemplate) return;
    auto layout = SetCoordsXML::ReadLevel(*resources, "XmlFile" + name, name,
                                          first ? c->p1Level : c->p2Level);
    if (!layout) return;
    // The pawns get the same owner as this player object, or the host when it has no identity.
    const auto owner = identity() ? identity()->owner() : platform::net::kHostConnection;
    for (const SetCoordsXML::Entry& e : layout->pawns)
        session->Spawn(
            first ? PeerGameController::kPlayer1Template : PeerGameController::kPlayer2Template,
            e.position, pawnTemplate->transform().rotation(), owner);
}

// ---- PeerTouchControls ------------------------------------------------------------------------

void PeerTouchControls::NetMessages(platform::net::MessageTable<PeerTouchControls>& t) {
    t.Add(netmsg::kCmdPushPawn, &PeerTouchControls::CmdPushPawn);
    t.Add(netmsg::kRpcFlickTurnedAway, &PeerTouchControls::RpcFlickTurnedAway);
}

void PeerTouchControls::RemapRefs(const platform::RefMap& map) {
    RemapGesture(map);
    map(radar);
    map(m_Camera);
}

void PeerTouchControls::Start() {
    if (platform::GameObject* r = world().Find(kRadarName)) {
        radar = &r->transform();
        audioSource = r->GetComponent<platform::AudioSourceComponent>();
        m_Renderer = r->GetComponent<platform::MeshRenderer>();
    }
    m_Camera = platform::Camera::Main(world());
    // isServer is tested first, so a host that is also a client gets 1. The role belongs to the
    // device, not to the object's owner, which is why Update checks isOwned as well.
    role = isServer() ? 1 : isClient() ? 2 : 0;
}

int PeerTouchControls::Side() const {
    // The host's own object (its local client's) is player 1's, the other device's player 2's.
    const platform::net::NetworkIdentity* id = identity();
    if (!id) return 0;
    const auto* s = platform::net::NetSession::Of(runtime());
    const bool host =
        id->owner() == platform::net::kHostConnection || (s && s->isLocalConnection(id->owner()));
    return host ? 1 : 2;
}

void PeerTouchControls::Update() {
    // Host: a flick of this control's player that came before its turn opened here is
    // answered once the turn is open, so that player may pick again.
    if (isServer())
        if (PeerGameController* c = PeerGameController::I; c && c->TakeAnswerDue(Side()))
            SendRpc(netmsg::kRpcFlickTurnedAway, earlyPawn_);
    if (!isOwned() || !radar || !m_Camera) return;
    if (selected && !PickStillGood()) {
        plog::Info("The pick is let go: its pawn left the board or the turn closed");
        Drop(*radar);
    }
    Feel feel;
    feel.strengthOffset = kStrengthOffset;
    // A match is lost or won on a side's last pawns: one that came to rest under the other
    // side's pawn must still be in reach, or nobody could flick and the match would stop.
    feel.pickThroughOthers = true;
    AimFrame(runtime(), *m_Camera, *m_Camera, *radar, feel);
}

bool PeerTouchControls::PickStillGood() const {
    const PeerGameController* c = PeerGameController::I;
    if (!c || !c->turnGranted || !pawnObj) return false;
    // PeerPawn::Fell retags a fallen pawn "Droped", so the tag test also notices that it left the
    // board.
    return pawnObj->CompareTag(role == 1 ? "Player" : "Enemy");
}

void PeerTouchControls::LetGoOf(const platform::GameObject& pawn) {
    if (selected && pawnObj == &pawn && radar) Drop(*radar);
    // Cleared even when no pick is held, because Picked and Released follow this pointer and the
    // pawn is about to go.
    if (pawnObj == &pawn) pawnObj = nullptr;
}

// Starting a pick asks for more than keeping one: nextTurn must be set too, and the tag, this
// device's role and the turn flag must name the same side. With role 2, an "Enemy" pawn qualifies
// only while p2Turn is set.
platform::GameObject* PeerTouchControls::Pickable(platform::GameObject& hit) {
    const PeerGameController* c = PeerGameController::I;
    if (!c || !c->nextTurn || !c->turnGranted) return nullptr;
    const bool mine = (hit.CompareTag("Player") && role == 1 && c->p1Turn) ||
                      (hit.CompareTag("Enemy") && role == 2 && c->p2Turn);
    return mine ? &hit : nullptr;
}

void PeerTouchControls::Picked() {
    const auto* pawn = pawnObj ? pawnObj->GetComponent<PeerPawn>() : nullptr;
    plog::Info("OnSelected: " + (pawn ? pawn->pawnName : std::string()));
}

glm::vec4 PeerTouchControls::Tint(float s) const {
    const float g = maxScale - s;
    return {1.0f, g, g, 1.0f};
}

void PeerTouchControls::Released(const glm::vec3& v) {
    const float h = Flick::Volume(v);
    if (pawnObj)
        if (auto* sound = pawnObj->GetComponent<platform::AudioSourceComponent>()) {
            sound->SetVolume(h);
            sound->Play();
        }
    if (audioSource) {
        audioSource->SetVolume(h);
        audioSource->Play();
    }
    const auto* pawn = pawnObj ? pawnObj->GetComponent<PeerPawn>() : nullptr;
    // The controller is told before the command goes out: on the host the command runs inside
    // SendCommand, so the verdict would otherwise come ahead of FlickSent.
    if (PeerGameController::I) PeerGameController::I->FlickSent();
    SendCommand(netmsg::kCmdPushPawn, pawn ? pawn->pawnName : std::string(),
                v * Flick::kMaxImpulse);
}

void PeerTouchControls::CmdPushPawn(std::string pawnName, glm::vec3 force) {
    PeerGameController* c = PeerGameController::I;
    if (!c || !identity()) return;
    // The layer runs a command only for the object's owner: this object's owner is the
    // sender.
    bool repick = false, early = false;
    if (platform::GameObject* pawn = c->AcceptFlick(Side(), pawnName, force, &repick, &early))
        c->ApplyFlick(*pawn, force);
    else if (repick)
        SendRpc(netmsg::kRpcFlickTurnedAway, pawnName);
    else if (early)
        earlyPawn_ = pawnName;
}

void PeerTouchControls::RpcFlickTurnedAway(std::string pawnName) {
    // Every device hears it; it is meant for the one whose player flicked.
    if (!isOwned()) return;
    if (PeerGameController* c = PeerGameController::I) c->FlickTurnedAway(pawnName);
}
