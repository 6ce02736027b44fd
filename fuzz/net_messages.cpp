// The message decoder of the networking layer, on both sides of a running match: the first
// byte says whether the rest is a message from a client to the host (commands, lobby ready,
// scene ready, ...) or from the host to a client (spawns, state, remote calls, destroys,
// scene changes, ...). Both sessions are connected and handshaken once; each input is one
// transport message through the in-process transport, handled as the game handles it.
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "net_fixture.h"
#include "platform/net/loopback.h"
#include "platform/net/session.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;
using namespace platform::net;

void BuildPlay(Runtime& rt) {
    GameObject* board = rt.world().CreateObject("Board");
    board->AddComponent<NetworkIdentity>()->sceneId = 1;
    board->AddComponent<fuzz::Controller>();
    auto spawnable = [&rt](std::uint32_t id, auto* component) {
        GameObject* t = rt.world().CreateTemplate("t" + std::to_string(id));
        t->AddComponent<NetworkIdentity>();
        t->AddComponent<std::remove_pointer_t<decltype(component)>>();
        NetSession::Of(rt)->RegisterSpawnable(id, t);
    };
    spawnable(5, static_cast<fuzz::Pawn*>(nullptr));
    spawnable(6, static_cast<fuzz::Player*>(nullptr));
    spawnable(7, static_cast<fuzz::LobbyPlayer*>(nullptr));
}

std::vector<std::uint8_t> Framed(MessageType type, std::vector<std::uint8_t> body) {
    return FrameMessage(type, body);
}

struct Match {
    std::shared_ptr<LoopbackHub> hub = MakeLoopbackHub();
    Runtime hostRt, clientRt;
    NetSession host{hostRt}, client{clientRt};
    std::unique_ptr<Transport> fakeClient = MakeLoopbackTransport(hub);  // talks to `host`
    std::unique_ptr<Transport> fakeHost = MakeLoopbackTransport(hub);    // `client` talks to it
    PeerId toHost = kNoPeer, toClient = kNoPeer;
    int inputs = 0;

    Match() {
        fuzz::RegisterClasses();
        for (Runtime* rt : {&hostRt, &clientRt}) {
            rt->scenes().Register("Play", 1, BuildPlay);
            rt->LoadSceneNow("Play");
        }
        auto t = MakeLoopbackTransport(hub);
        t->Listen(0, nullptr);
        const std::uint16_t port = t->LocalPort();
        host.StartHost(std::move(t));
        toHost = fakeClient->Connect({"127.0.0.1", port}, nullptr);
        Drain();
        std::vector<std::uint8_t> hello = {1, 0};
        const std::uint64_t hash = NetRegistry::Get().TableHash();
        for (int i = 0; i < 8; ++i) hello.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
        hello.push_back(1);  // version ""
        fakeClient->Send(toHost, Channel::Reliable, Framed(MessageType::Hello, hello));
        Drain();
        fakeClient->Send(toHost, Channel::Reliable,
                         Framed(MessageType::SceneReady, {5, 'P', 'l', 'a', 'y'}));
        Drain();
        // The fake client owns a player object, so its commands have a target of its own.
        const std::vector<ConnectionId> cs = host.connections();
        host.Spawn(6, glm::vec3(0.0f), glm::quat(1, 0, 0, 0), cs.back());
        fakeHost->Listen(0, nullptr);
        ConnectClient();
    }
    void ConnectClient() {
        client.StartClient(MakeLoopbackTransport(hub), {"127.0.0.1", fakeHost->LocalPort()},
                           nullptr);
        Drain();
        fakeHost->Send(toClient, Channel::Reliable,
                       Framed(MessageType::Welcome, {2, 5, 'P', 'l', 'a', 'y'}));
        Drain();
    }
    void Drain() {
        for (int round = 0; round < 2; ++round) {
            host.Poll();
            client.Poll();
            Event e;
            while (fakeClient->Poll(e)) {
            }
            while (fakeHost->Poll(e))
                if (e.type == Event::Type::Connected) toClient = e.peer;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::AsText(data, size);
    static Match* match = new Match;  // lives for the run; a teardown per input is the cost
    if (size < 1) return 0;
    const std::span<const std::uint8_t> message(data + 1, size - 1);
    if (message.empty()) return 0;
    if (data[0] & 1)
        match->fakeHost->Send(match->toClient, Channel::Reliable, message);
    else
        match->fakeClient->Send(match->toHost, Channel::Reliable, message);
    match->Drain();
    if (!match->client.isClient()) match->ConnectClient();  // refused or dropped: again
    // Frames let deferred destroys and scene loads happen, as they would in a game.
    if (++match->inputs % 64 == 0) {
        match->hostRt.RunFrame(1.0 / 60.0);
        match->clientRt.RunFrame(1.0 / 60.0);
    }
    return 0;
}
