// What the driver reads of the networked match and the commands it plays it with, on each
// device: `net create | list | join | ready | host PORT | connect ADDR | leave`, the
// controller's fields in `state` and the lobby's and connection's under "net".
#include <charconv>

#include "net/fireworks.h"
#include "net/lobby.h"
#include "net/match_snapshot.h"
#include "net/peer_game_controller.h"
#include "net/peer_player.h"
#include "platform/fields.h"
#include "platform/net/session.h"
#include "platform/render/mesh.h"
#include "platform/runtime/world.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/multiplayer_scene.h"

namespace scenes {

using platform::Json;
namespace pnet = platform::net;

namespace {

// Splits a class's field list into its synchronised fields and this device's own.
class SplitVisitor {
  public:
    // Both start as empty objects, so a group without fields still shows up as an object in the
    // state.
    Json synced = Json::MakeObject();
    Json device = Json::MakeObject();
    // Extra arguments after the field, such as change hooks, are accepted and ignored: reading the
    // state never calls them.
    template <class T, class... Hook>
    void Sync(const char* name, T& field, Hook&&...) {
        synced.Set(name, platform::FieldJson(field));
    }
    template <class T>
    void Local(const char* name, const T& field) {
        device.Set(name, platform::FieldJson(field));
    }
    // The value is computed during the visit, so the result is a snapshot and is filed with the
    // device's own fields.
    template <class F>
    void View(const char* name, F&& compute) {
        device.Set(name, platform::FieldJson(compute()));
    }
};

Json Error(const std::string& text) {
    return Json::MakeObject().Set("error", text);
}

}  // namespace

// Returns an empty object while no match controller exists, so the driver can ask at any time.
Json MultiplayerState() {
    PeerGameController* c = PeerGameController::I;
    if (!c) return Json::MakeObject();
    SplitVisitor v;
    // The controller hands each of its fields to the visitor, so a field added to that list
    // appears here without a change to this function.
    c->Fields(v);
    // A missing label is reported as a null value, which keeps it distinct from a label with empty
    // text.
    auto text = [](const platform::Text* t) { return t ? Json(t->text) : Json(); };
    // The stars each side shows: the rounds that side has won, as this device sees them.
    auto lit = [](const std::vector<platform::GameObject*>& stars) {
        // A star counts when its MeshRenderer is enabled; unlit stars exist in the scene with
        // theirs disabled.
        int n = 0;
        for (const platform::GameObject* s : stars)
            if (const auto* r = s->GetComponent<platform::MeshRenderer>(); r && r->enabled()) ++n;
        return n;
    };
    return Json::MakeObject()
        .Set("synced", std::move(v.synced))
        .Set("stars", Json::MakeObject().Set("p1", lit(c->p1Stars)).Set("p2", lit(c->p2Stars)))
        .Set("device", std::move(v.device))
        .Set("t1Score", text(c->t1Score))
        .Set("t2Score", text(c->t2Score))
        .Set("isServer", c->isServer())
        .Set("players", static_cast<int>(PeerGameController::sPlayers.size()));
}

bool MultiplayerMayFlick(platform::Runtime&) {
    const PeerGameController* c = PeerGameController::I;
    // Each flag can veto the flick, and a missing controller means no.
    if (!c || !c->loaded || !c->startGame || !c->nextTurn || !c->turnGranted) return false;
    // Only the player object this device owns matters: a pawn already being aimed here blocks a
    // new flick, while the other side's aim does not.
    for (const PeerPlayer* p : PeerGameController::sPlayers)
        if (p->isOwned())
            if (const auto* aim = p->gameObject().GetComponent<PeerTouchControls>();
                aim && aim->selected)
                return false;
    // The sides are judged differently: the host needs player 1's turn and `openTurn` equal to 1,
    // while the client needs only player 2's turn.
    if (c->isServer()) return c->p1Turn && c->openTurn == 1;
    return c->p2Turn;
}

// Runs one command and returns the network state read right after it, or an object with "error".
// Work that finishes later has to be followed by polling the state.
Json MultiplayerCommand(platform::Runtime& rt, const std::vector<std::string>& args) {
    LobbyController* lobby = LobbyController::I;
    // Has to come before args[0] is read.
    if (args.empty())
        return Error("usage: net create|list|join|ready|host PORT|connect ADDR|leave|drop PAWN");
    if (!lobby) return Error("no lobby on this device yet: load MainMenu first");
    const std::string& what = args[0];
    // Counts the arguments after the command word. A known word with the wrong number, such as
    // "join x", matches no branch and ends at the usage error.
    auto arity = [&](std::size_t n) { return args.size() == n + 1; };
    std::string error;
    if (what == "create" && arity(0)) {
        if (!lobby->matchmaker) return Error("no relay matchmaker on this device");
        lobby->ButtonCreateMM();
    } else if (what == "list" && arity(0)) {
        if (!lobby->matchmaker) return Error("no relay matchmaker on this device");
        lobby->FindMM();
    } else if (what == "join" && arity(0)) {
        // An invitation must already have been received, which the state shows under "invitation".
        if (!lobby->selectedMatch) return Error("no invitation to accept");
        lobby->ButtonJoinMatch();
    } else if (what == "ready" && arity(0)) {
        if (!lobby->PressReady()) return Error("the ready button is not shown");
    } else if (what == "host" && arity(1)) {
        int port = 0;
        const std::string& p = args[1];
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        // The whole text has to be a number: "80x" stops early at the "x" and is refused. The
        // range is checked before the cast, since 65536 would wrap to 0 in 16 bits. Port 0 itself
        // is accepted.
        if (ec != std::errc() || end != p.data() + p.size() || port < 0 || port > 65535)
            return Error("usage: net host PORT (0..65535)");
        if (!lobby->HostDirect(static_cast<std::uint16_t>(port), &error)) return Error(error);
    } else if (what == "connect" && arity(1)) {
        if (!lobby->ConnectDirect(args[1], &error)) return Error(error);
    } else if (what == "leave" && arity(0)) {
        lobby->ButtonDestroyMM();
    } else if (what == "drop" && arity(1)) {
        // For tests: the pawn tips over the board's edge on the host, as one left balanced
        // on it does; the client learns of it as of any fall.
        PeerGameController* c = PeerGameController::I;
        // The lobby check above applies to this command too, so a match controller alone is not
        // enough.
        if (!c || !c->isServer()) return Error("only the host's pawns can be dropped");
        platform::GameObject* pawn = c->GetPawnByName(args[1]);
        if (!pawn) return Error("no pawn named " + args[1]);
        const glm::vec3 p = pawn->transform().position();
        // The pawn leaves by the side it stands on and keeps its z: x = -2 moves to -9, while x =
        // 0 or 3 moves to 9.
        pawn->transform().SetPosition({p.x < 0.0f ? -9.0f : 9.0f, 0.6f, p.z});
    } else {
        return Error("usage: net create|list|join|ready|host PORT|connect ADDR|leave|drop PAWN");
    }
    return MultiplayerNetState(rt);
}

Json MultiplayerNetState(platform::Runtime& rt) {
    Json j = Json::MakeObject();
    if (LobbyController* lobby = LobbyController::I) {
        Json invitation;
        if (lobby->selectedMatch)
            invitation = Json::MakeObject()
                             .Set("name", lobby->selectedMatch->name)
                             .Set("currentSize", lobby->selectedMatch->currentSize)
                             .Set("maxSize", lobby->selectedMatch->maxSize);
        j.Set("lobby",
              Json::MakeObject()
                  .Set("state", lobby->State())
                  .Set("winnerFlag", PeerGameController::p1Win || PeerGameController::p2Win)
                  .Set("playerName", lobby->playerName)
                  .Set("otherPlayer", lobby->otherPlayerName())
                  .Set("invitation", std::move(invitation))
                  .Set("isServer", lobby->isServer)
                  .Set("hostPort", lobby->hostPort())
                  .Set("awaySeconds", lobby->awaySecondsLeft())
                  .Set("snapshots", Json::MakeObject()
                                        .Set("saves", comeback::SnapshotCosts().saves)
                                        .Set("lastBytes", comeback::SnapshotCosts().lastBytes)
                                        .Set("lastMicros", comeback::SnapshotCosts().lastMicros)
                                        .Set("totalMicros", comeback::SnapshotCosts().totalMicros)
                                        .Set("mostMicros", comeback::SnapshotCosts().mostMicros))
                  .Set("readyShown",
                       lobby->bPlayerReady && lobby->bPlayerReady->gameObject().activeSelf()));
    }
    if (const auto* screen = rt.world().FindObjectOfType<FireworksMultiplayer>()) {
        auto text = [](const platform::Text* t) { return t ? Json(t->text) : Json(); };
        j.Set("result", Json::MakeObject()
                            .Set("t1Score", text(screen->t1Score))
                            .Set("t2Score", text(screen->t2Score))
                            .Set("wText", text(screen->wText)));
    }
    if (const pnet::NetSession* s = pnet::NetSession::Of(rt))
        j.Set("connection", Json::MakeObject()
                                .Set("server", s->isServer())
                                .Set("client", s->isClient())
                                .Set("connections", static_cast<int>(s->connections().size()))
                                .Set("objects", static_cast<int>(s->objectCount()))
                                .Set("lastError", s->lastClientError()));
    return j;
}

}  // namespace scenes
