// The relay against peers that do not play by the game's rules, spoken to in raw ENet over
// 127.0.0.1 so that a test can send what the game's own client never would.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/log.h"
#include "relay_fixture.h"

namespace {

using namespace relaytest;

/// One raw ENet connection to the relay, from `from` (any 127.x.y.z).
struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool up = false;
    bool down = false;
    std::uint32_t downCode = 0;
    std::vector<std::vector<std::uint8_t>> got;  ///< messages on channel 0

    RawPeer(std::uint16_t port, const char* from = "127.0.0.1") {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        host = enet_host_create(&local, 1, 3, 0, 0);
        if (host == nullptr) return;
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        peer = enet_host_connect(host, &to, 3, 0);
    }
    ~RawPeer() {
        if (host) enet_host_destroy(host);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void Pump() {
        if (host == nullptr) return;
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            switch (ev.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    up = true;
                    break;
                case ENET_EVENT_TYPE_DISCONNECT:
                    down = true;
                    downCode = ev.data;
                    break;
                case ENET_EVENT_TYPE_RECEIVE:
                    if (ev.channelID == 0)
                        got.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                    enet_packet_destroy(ev.packet);
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
        }
    }
    void Send(std::vector<std::uint8_t> bytes) {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, 0, p) < 0) enet_packet_destroy(p);
        enet_host_flush(host);
    }
};

std::vector<std::uint8_t> ListRequest(std::uint32_t id, std::size_t paddedTo = 0) {
    auto bytes = wire::EncodeRequest({.requestId = id, .op = wire::Op::List});
    if (bytes.size() < paddedTo) bytes.resize(paddedTo, 0xAB);
    return bytes;
}

class RelayAbuseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
    void TearDown() override { platform::log::SetEcho(true); }
};

// A request over the message limit gets its answer, and the connection goes on answering;
// one too long even to be taken costs its sender the connection, at once and with a reason.
TEST_F(RelayAbuseTest, ARequestOverTheLimitIsAnsweredAndTheConnectionStaysUsable) {
    RelayUnderTest relay;
    RawPeer raw(relay.port);
    ASSERT_TRUE(relay.Until({}, [&] {
        raw.Pump();
        return raw.up;
    }));
    raw.Send(ListRequest(7, net::kMaxMessageBytes + 1));
    raw.Send(ListRequest(8, 300 * 1024));
    raw.Send(ListRequest(9));
    ASSERT_TRUE(relay.Until({},
                            [&] {
                                raw.Pump();
                                return raw.got.size() == 3;
                            }))
        << raw.got.size() << " answers";
    for (std::size_t i = 0; i < 3; ++i) {
        const auto answer = wire::DecodeAnswer(raw.got[i]);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->requestId, 7 + i);
        EXPECT_EQ(answer->status, i < 2 ? Status::TooLarge : Status::Ok);
    }
    EXPECT_EQ(relay.server->ConnectionCount(), 1u);

    const auto start = std::chrono::steady_clock::now();
    raw.Send(ListRequest(10, 2 * net::kMaxTakenMessageBytes));
    ASSERT_TRUE(relay.Until({}, [&] {
        raw.Pump();
        return raw.down;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(raw.downCode, net::kDisconnectTooLarge);
    relay.For({}, 50);
    EXPECT_EQ(relay.server->ConnectionCount(), 0u);
    auto fine = relay.Client();
    bool created = false;
    fine->CreateMatch({.name = "still here"},
                      [&](Status s, std::uint64_t) { created = s == Status::Ok; });
    EXPECT_TRUE(relay.Until({fine.get()}, [&] { return created; }));
}

}  // namespace
