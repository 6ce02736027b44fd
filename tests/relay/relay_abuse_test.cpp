// The relay against peers that do not play by the game's rules, spoken to in raw ENet over
// 127.0.0.1 so that a test can send what the game's own client never would.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "platform/log.h"
#include "relay_fixture.h"

namespace {

using namespace relaytest;

/// One raw ENet connection to the relay, from `from` (any 127.x.y.z).
struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    ENetAddress relay{};
    bool up = false;
    bool down = false;
    std::uint32_t downCode = 0;
    std::vector<std::vector<std::uint8_t>> got;        ///< messages on channel 0
    std::vector<std::vector<std::uint8_t>> datagrams;  ///< match data, from the relay
    std::size_t enetFromRelay = 0;                     ///< ENet's own datagrams from it

    RawPeer(std::uint16_t port, const char* from = "127.0.0.1") {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        host = enet_host_create(&local, 1, 3, 0, 0);
        if (host == nullptr) return;
        host->intercept = &Intercept;
        enet_address_set_host_ip(&relay, "127.0.0.1");
        relay.port = port;
        peer = enet_host_connect(host, &relay, 3, 0);
    }
    static RawPeer*& Pumping() {
        static thread_local RawPeer* pumping = nullptr;
        return pumping;
    }
    static int ENET_CALLBACK Intercept(ENetHost* h, ENetEvent*) {
        RawPeer* self = Pumping();
        const bool fromRelay = self != nullptr && h->receivedAddress.port == self->relay.port;
        if (h->receivedDataLength == 0 || h->receivedData[0] != wire::kDatagramMark) {
            if (fromRelay) ++self->enetFromRelay;
            return 0;
        }
        if (fromRelay) {
            self->datagrams.emplace_back(h->receivedData, h->receivedData + h->receivedDataLength);
            // As a device does: word from the relay, so the connection need not ping it.
            if (self->peer != nullptr) self->peer->lastReceiveTime = h->serviceTime;
        }
        return 1;
    }
    /// A match-data datagram from this peer's socket (its connection's address).
    void SendDatagram(const wire::DatagramHeader& header, std::size_t payloadBytes = 8) {
        std::vector<std::uint8_t> d(wire::kDatagramHeaderBytes + payloadBytes, 0);
        wire::WriteDatagramHeader(header, d.data());
        SendRawDatagram(d);
    }
    void SendRawDatagram(std::vector<std::uint8_t> d) {
        ENetBuffer b{};
        b.data = d.data();
        b.dataLength = d.size();
        enet_socket_send(host->socket, &relay, &b, 1);
    }
    ~RawPeer() {
        if (host) enet_host_destroy(host);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void Pump() {
        if (host == nullptr) return;
        Pumping() = this;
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
        Pumping() = nullptr;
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

// A crowd of raw connections from one address.
struct RawCrowd {
    ENetHost* host = nullptr;
    int connected = 0, refused = 0, refusedFull = 0, dropped = 0;
    RawCrowd(std::uint16_t port, const char* from, std::size_t size) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        host = enet_host_create(&local, size, 3, 0, 0);
        if (host == nullptr) return;
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        for (std::size_t i = 0; i < size; ++i) enet_host_connect(host, &to, 3, 0)->data = nullptr;
    }
    ~RawCrowd() {
        if (host) enet_host_destroy(host);
    }
    RawCrowd(const RawCrowd&) = delete;
    RawCrowd& operator=(const RawCrowd&) = delete;
    void Pump() {
        ENetEvent ev;
        while (host && enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                ++connected;
                ev.peer->data = ev.peer;
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                if (ev.peer->data == nullptr) {
                    ++refused;
                    refusedFull += ev.data == net::kRefusedServerFull;
                } else {
                    ++dropped;
                }
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
            }
        }
    }
    int Up() const {
        int n = 0;
        for (std::size_t i = 0; host && i < host->peerCount; ++i)
            n += host->peers[i].state == ENET_PEER_STATE_CONNECTED;
        return n;
    }
};

int LinesStartingWith(const std::string& start) {
    int n = 0;
    for (const std::string& line : platform::log::Recent())
        n += line.find(start) != std::string::npos;
    return n;
}

// One address that opens connection after connection (and never asks for anything) gets its
// own share and no more: the rest are refused with a reason, in one log line; players from
// other addresses connect at once meanwhile; the flood's silent connections are dropped
// after the first-request timeout, and a player's are not.
TEST_F(RelayAbuseTest, AFloodFromOneAddressLeavesRoomForEveryoneElse) {
    RelayUnderTest relay(
        {.firstRequestTimeout = std::chrono::milliseconds(1500)}, std::nullopt,
        {.connectionsPerAddress = 8, .handshakesPerAddress = 4, .connections = 60});
    RawCrowd flood(relay.port, "127.0.0.2", 64);  // every slot the relay has
    ASSERT_NE(flood.host, nullptr);
    relay.For({}, 300);
    relay.Until(
        {},
        [&] {
            flood.Pump();
            return false;
        },
        300);
    EXPECT_LE(relay.server->ConnectionCount(), 8u);

    std::vector<std::unique_ptr<RawPeer>> players;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        players.push_back(std::make_unique<RawPeer>(relay.port, from));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(relay.Until(
        {},
        [&] {
            flood.Pump();
            bool all = true;
            for (auto& p : players) {
                p->Pump();
                all = all && p->up;
            }
            return all;
        },
        1000))
        << "players did not connect within 1 s of the flood";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    for (auto& p : players) p->Send(ListRequest(1));
    auto game = relay.Client();
    bool created = false;
    game->CreateMatch({.name = "meanwhile"},
                      [&](Status s, std::uint64_t) { created = s == Status::Ok; });
    EXPECT_TRUE(relay.Until(
        {game.get()},
        [&] {
            flood.Pump();
            for (auto& p : players) p->Pump();
            return created;
        },
        1000));

    relay.Until(
        {game.get()},
        [&] {
            flood.Pump();
            for (auto& p : players) p->Pump();
            return false;
        },
        1800);
    EXPECT_GT(flood.refusedFull, 0) << "refused without a reason";
    EXPECT_GE(flood.dropped, 8) << "silent connections are kept";
    for (auto& p : players) EXPECT_FALSE(p->down);
    EXPECT_LE(relay.server->ConnectionCount(), players.size() + 1 + 8);
    EXPECT_EQ(LinesStartingWith("connection attempt(s) from 127.0.0.2"), 1);
}

// A relay with no room left says so to the next player, at once: the game reports the relay
// full, not unreachable.
TEST_F(RelayAbuseTest, AFullRelayRefusesANewcomerWithAReason) {
    RelayUnderTest relay({}, std::nullopt, {.connections = 3});
    std::vector<std::unique_ptr<net::MatchmakerClient>> in;
    std::vector<net::MatchmakerClient*> all;
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        in.push_back(relay.Client());
        all.push_back(in.back().get());
        in.back()->ListMatches({},
                               [&](Status, const std::vector<wire::MatchListing>&) { ++answered; });
    }
    ASSERT_TRUE(relay.Until(all, [&] { return answered == 3; }));
    auto late = relay.Client();
    all.push_back(late.get());
    std::optional<Status> told;
    const auto start = std::chrono::steady_clock::now();
    late->CreateMatch({.name = "late"}, [&](Status s, std::uint64_t) { told = s; });
    ASSERT_TRUE(relay.Until(all, [&] { return told.has_value(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(*told, Status::RelayFull);
    EXPECT_EQ(relay.server->ConnectionCount(), 3u);
}

/// Sends all pieces but the last of `count` messages of `pieces` pieces of 1,200 bytes on
/// channel 0, in ENet's own format from the peer's own socket: what a sender that never
/// finishes its messages leaves the relay holding.
void SendHalfMessages(RawPeer& raw, int count, int pieces, std::uint16_t firstSequence,
                      const std::function<void()>& between) {
    constexpr std::size_t kPiece = 1200;
    const std::vector<std::uint8_t> piece(kPiece, 0x5a);
    ENetPeer* p = raw.peer;
    for (int m = 0; m < count; ++m) {
        const auto start = static_cast<std::uint16_t>(firstSequence + m * pieces);
        for (int f = 0; f + 1 < pieces; ++f) {
            struct {
                enet_uint16 peerID;
                ENetProtocolSendFragment fragment;
            } ENET_PACKED head{};
            head.peerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(
                p->outgoingPeerID | (p->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT)));
            head.fragment.header.command =
                static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT |
                                        static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
            head.fragment.header.reliableSequenceNumber =
                ENET_HOST_TO_NET_16(static_cast<enet_uint16>(start + f));
            head.fragment.startSequenceNumber = ENET_HOST_TO_NET_16(start);
            head.fragment.dataLength = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(kPiece));
            head.fragment.fragmentCount = ENET_HOST_TO_NET_32(static_cast<enet_uint32>(pieces));
            head.fragment.fragmentNumber = ENET_HOST_TO_NET_32(static_cast<enet_uint32>(f));
            head.fragment.totalLength =
                ENET_HOST_TO_NET_32(static_cast<enet_uint32>(pieces * kPiece));
            head.fragment.fragmentOffset =
                ENET_HOST_TO_NET_32(static_cast<enet_uint32>(f * kPiece));
            ENetBuffer buffers[2];
            buffers[0].data = &head;
            buffers[0].dataLength = sizeof head;
            buffers[1].data = const_cast<std::uint8_t*>(piece.data());
            buffers[1].dataLength = piece.size();
            enet_socket_send(raw.host->socket, &p->address, buffers, 2);
        }
        between();  // the relay reads them before the socket's buffer overflows
    }
}

// Connections that start messages and never finish them, and one that takes nothing it is
// sent, hold the relay's memory: over the cap the biggest holders go, first of all, and what
// the relay counts as held comes back to nothing once they are gone. Players are not touched.
TEST_F(RelayAbuseTest, MemoryHeldForOthersIsCappedAndGivenBack) {
    constexpr std::size_t kCap = 2 << 20;
    RelayUnderTest relay({}, std::nullopt, {}, kCap);
    auto& udp = dynamic_cast<net::EnetTransport&>(relay.server->GetTransport());
    auto game = relay.Client();
    bool created = false;
    game->CreateMatch({.name = "player"},
                      [&](Status s, std::uint64_t) { created = s == Status::Ok; });
    ASSERT_TRUE(relay.Until({game.get()}, [&] { return created; }));
    const std::size_t idle = udp.HeldBytes();

    // Six senders of 8 unfinished 60 KiB messages each (some 2.8 MiB in all), and one with
    // twice as many: it goes first, then as many others as bring the sum under the cap.
    std::vector<std::unique_ptr<RawPeer>> senders;
    for (int i = 0; i < 7; ++i)
        senders.push_back(std::make_unique<RawPeer>(relay.port, "127.0.0.7"));
    auto pumpAll = [&] {
        for (auto& s : senders) s->Pump();
    };
    ASSERT_TRUE(relay.Until({game.get()}, [&] {
        pumpAll();
        return std::all_of(senders.begin(), senders.end(), [](auto& s) { return s->up; });
    }));
    for (auto& s : senders) s->Send(ListRequest(1));  // as a game would, first
    relay.Until(
        {game.get()},
        [&] {
            pumpAll();
            return false;
        },
        200);
    for (std::size_t i = 0; i < senders.size(); ++i)
        SendHalfMessages(*senders[i], i == 0 ? 16 : 8, 51, 2, [&] {
            relay.Until(
                {game.get()},
                [&] {
                    pumpAll();
                    return false;
                },
                5);
        });
    relay.Until(
        {game.get()},
        [&] {
            pumpAll();
            return false;
        },
        300);
    EXPECT_TRUE(senders[0]->down) << "the biggest holder is kept";
    EXPECT_EQ(senders[0]->downCode, net::kDroppedOverMemory);
    const auto dropped =
        std::count_if(senders.begin(), senders.end(), [](auto& s) { return s->down; });
    EXPECT_GE(dropped, 2);
    EXPECT_LE(dropped, 4);
    EXPECT_LE(udp.HeldBytes(), kCap);
    EXPECT_GT(udp.HeldBytes(), kCap / 2) << "the test held less than it meant to";

    for (auto& s : senders)
        if (!s->down) enet_peer_disconnect_now(s->peer, 0);
    senders.clear();
    EXPECT_TRUE(relay.Until(
        {game.get()}, [&] { return udp.HeldBytes() <= idle; }, 2000))
        << udp.HeldBytes() << " bytes still held";
}

/// A host and a guest of one match made over raw connections, with what each was told.
struct RawMatch {
    RawPeer host, guest;
    wire::DatagramHeader hostSends, guestSends;  ///< each side's own header
    bool made = false;

    RawMatch(RelayUnderTest& relay, const char* hostFrom, const char* guestFrom)
        : host(relay.port, hostFrom), guest(relay.port, guestFrom) {
        if (!relay.Until({}, [&] {
                host.Pump();
                guest.Pump();
                return host.up && guest.up;
            }))
            return;
        host.Send(wire::EncodeRequest(
            {.requestId = 1, .op = wire::Op::Create, .create = {.name = "raw"}}));
        if (!relay.Until({}, [&] {
                host.Pump();
                return !host.got.empty();
            }))
            return;
        const auto created = wire::DecodeAnswer(host.got[0]);
        if (!created || created->status != Status::Ok) return;
        guest.Send(wire::EncodeRequest(
            {.requestId = 2, .op = wire::Op::Join, .join = {.matchId = created->matchId}}));
        std::optional<wire::Notice> joined;
        if (!relay.Until({}, [&] {
                guest.Pump();
                host.Pump();
                for (const auto& m : host.got)
                    if (auto n = wire::DecodeNotice(m)) joined = n;
                return !guest.got.empty() && joined;
            }))
            return;
        const auto join = wire::DecodeAnswer(guest.got[0]);
        if (!join || join->status != Status::Ok || join->slot != created->slot ||
            joined->code != join->epoch)
            return;
        hostSends = {.side = wire::Side::Host,
                     .slot = created->slot,
                     .epoch = join->epoch,
                     .key = created->dataKey};
        guestSends = {.side = wire::Side::Guest,
                      .slot = join->slot,
                      .epoch = join->epoch,
                      .key = join->dataKey};
        made = true;
    }
};

// Match data passes only between the two sides of a match in play, each under its own key
// and epoch and from its own connection's address; everything else is refused, and the
// match plays on.
TEST_F(RelayAbuseTest, OnlyAMatchsOwnTwoSidesGetDatagramsThrough) {
    RelayUnderTest relay;
    RawMatch m(relay, "127.0.0.8", "127.0.0.9");
    ASSERT_TRUE(m.made);
    RawPeer stranger(relay.port, "127.0.0.10");
    ASSERT_TRUE(relay.Until({}, [&] {
        stranger.Pump();
        return stranger.up;
    }));
    auto pumpAll = [&](int ms) {
        relay.Until(
            {},
            [&] {
                m.host.Pump();
                m.guest.Pump();
                stranger.Pump();
                return false;
            },
            ms);
    };

    // The real thing passes, rewritten for its receiver.
    m.host.SendDatagram(m.hostSends, 12);
    m.guest.SendDatagram(m.guestSends, 9);
    pumpAll(100);
    ASSERT_EQ(m.guest.datagrams.size(), 1u);
    ASSERT_EQ(m.host.datagrams.size(), 1u);
    const auto toGuest = wire::ReadDatagramHeader(m.guest.datagrams[0]);
    ASSERT_TRUE(toGuest);
    EXPECT_EQ(toGuest->side, wire::Side::Guest);
    EXPECT_EQ(toGuest->key, m.guestSends.key);
    EXPECT_EQ(m.guest.datagrams[0].size(), wire::kDatagramHeaderBytes + 12);
    EXPECT_EQ(wire::ReadDatagramHeader(m.host.datagrams[0])->key, m.hostSends.key);

    auto with = [](wire::DatagramHeader h, auto change) {
        change(h);
        return h;
    };
    const struct {
        const char* what;
        RawPeer* from;
        wire::DatagramHeader header;
    } forged[] = {
        {"a stranger with the host's whole header", &stranger, m.hostSends},
        {"a stranger with the guest's whole header", &stranger, m.guestSends},
        {"the host under a wrong key", &m.host, with(m.hostSends, [](auto& h) { h.key ^= 1; })},
        {"the host under the guest's side and key", &m.host, m.guestSends},
        {"the guest under the host's side and key", &m.guest, m.hostSends},
        {"the host under an earlier epoch", &m.host,
         with(m.hostSends, [](auto& h) { h.epoch -= 1; })},
        {"a slot of no match", &m.host, with(m.hostSends, [](auto& h) { h.slot += 1; })},
        {"a slot beyond the table", &m.host,
         with(m.hostSends, [](auto& h) { h.slot = 0xFFFFFFF0u; })},
    };
    for (const auto& f : forged) f.from->SendDatagram(f.header);
    // And bytes with the mark that are no header at all.
    m.host.SendRawDatagram({wire::kDatagramMark, 9, 9});
    std::vector<std::uint8_t> otherVersion(wire::kDatagramHeaderBytes, 0);
    otherVersion[0] = wire::kDatagramMark;
    otherVersion[1] = wire::kDataVersion + 1;
    m.host.SendRawDatagram(otherVersion);
    // A whole header of the host's, in a datagram longer than either end sends.
    std::vector<std::uint8_t> longer(wire::kMaxDatagramBytes + 1, 0);
    wire::WriteDatagramHeader(m.hostSends, longer.data());
    m.host.SendRawDatagram(longer);
    pumpAll(150);
    EXPECT_EQ(m.guest.datagrams.size(), 1u);
    EXPECT_EQ(m.host.datagrams.size(), 1u);
    EXPECT_TRUE(stranger.datagrams.empty());
    EXPECT_NE(relay.server->StatusLine().find(std::to_string(std::size(forged) + 3) + " refused"),
              std::string::npos)
        << relay.server->StatusLine();

    // The match goes on; once its guest leaves, what the host sends goes nowhere.
    m.host.SendDatagram(m.hostSends);
    pumpAll(100);
    EXPECT_EQ(m.guest.datagrams.size(), 2u);
    const auto created = wire::DecodeAnswer(m.host.got[0]);
    m.guest.Send(wire::EncodeRequest(
        {.requestId = 4, .op = wire::Op::Leave, .match = {.matchId = created->matchId}}));
    pumpAll(150);
    m.host.SendDatagram(m.hostSends);
    m.guest.SendDatagram(m.guestSends);
    pumpAll(100);
    EXPECT_EQ(m.guest.datagrams.size(), 2u);
    EXPECT_EQ(m.host.datagrams.size(), 1u);
}

// The relay holds nothing of a match's data: a host that floods its guest, who takes
// nothing, in datagrams and in old-style data over the connection, leaves the relay's held
// memory where it was, and both stay.
TEST_F(RelayAbuseTest, MatchDataFloodingAGuestThatTakesNothingHoldsNothingAtTheRelay) {
    RelayUnderTest relay({}, std::nullopt, {}, 1 << 20);
    auto& udp = dynamic_cast<net::EnetTransport&>(relay.server->GetTransport());
    RawMatch m(relay, "127.0.0.8", "127.0.0.9");
    ASSERT_TRUE(m.made);
    std::vector<std::uint8_t> data(60 * 1024, 0x33);
    data[0] = static_cast<std::uint8_t>(wire::Kind::Data);
    for (int i = 0; i < 20; ++i) {
        m.host.Send(data);
        for (int k = 0; k < 100; ++k) m.host.SendDatagram(m.hostSends, 1000);
        relay.Until(
            {},
            [&] {
                m.host.Pump();
                return false;
            },
            20);
    }
    relay.Until(
        {},
        [&] {
            m.host.Pump();
            return false;
        },
        200);
    EXPECT_LT(udp.HeldBytes(), std::size_t{64} << 10);
    EXPECT_EQ(relay.server->ConnectionCount(), 2u);
    EXPECT_EQ(relay.server->MatchCount(), 1u);
    EXPECT_FALSE(m.host.down);
}

}  // namespace

namespace {

bool LoggedSomewhere(const std::string& part) {
    for (const std::string& line : platform::log::Recent())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A device of another version meets a clear refusal, not garbage: one from before the
// match-data version (its create and join lack it) is answered with a status it reads, and
// one that says another version is told so.
TEST_F(RelayAbuseTest, ADeviceOfAnotherVersionIsRefusedWithAnAnswerItReads) {
    RelayUnderTest relay;
    RawPeer host(relay.port, "127.0.0.8"), guest(relay.port, "127.0.0.9");
    ASSERT_TRUE(relay.Until({}, [&] {
        host.Pump();
        guest.Pump();
        return host.up && guest.up;
    }));
    auto ask = [&](RawPeer& p, wire::Request r, bool older) {
        auto bytes = wire::EncodeRequest(r);
        if (older) bytes.pop_back();  // the layout before the version byte
        p.got.clear();
        p.Send(bytes);
        relay.Until({}, [&] {
            p.Pump();
            return !p.got.empty();
        });
        const auto a = p.got.empty() ? std::nullopt : wire::DecodeAnswer(p.got[0]);
        return a ? a->status : Status::Unreachable;
    };
    wire::Request create{.requestId = 1, .op = wire::Op::Create};
    create.create.name = "versions";
    EXPECT_EQ(ask(host, create, true), Status::BadRequest);
    EXPECT_TRUE(LoggedSomewhere("refused a device of an older version"));
    create.create.dataVersion = wire::kDataVersion + 1;
    EXPECT_EQ(ask(host, create, false), Status::Outdated);
    EXPECT_EQ(relay.server->MatchCount(), 0u);

    create.create.dataVersion = wire::kDataVersion;
    ASSERT_EQ(ask(host, create, false), Status::Ok);
    const std::uint64_t id = wire::DecodeAnswer(host.got[0])->matchId;
    wire::Request join{.requestId = 2, .op = wire::Op::Join, .join = {.matchId = id}};
    EXPECT_EQ(ask(guest, join, true), Status::BadRequest);
    join.join.dataVersion = wire::kDataVersion - 1;
    EXPECT_EQ(ask(guest, join, false), Status::Outdated);
    // Nobody got in: the match still waits for a guest of its own version.
    join.join.dataVersion = wire::kDataVersion;
    EXPECT_EQ(ask(guest, join, false), Status::Ok);
}

// While both devices send match data, the data is word enough that neither their
// connections nor the relay ping (nothing but the datagrams passes); once one vanishes, it is
// noticed gone within the usual bound, and the other device is told.
TEST_F(RelayAbuseTest, MatchDataStandsInForPingsAndItsEndIsNoticed) {
    // No hold for a vanished host: its end is the match's (the hold is relay_test's).
    RelayUnderTest relay({.hostHold = std::chrono::milliseconds(0)});
    RawMatch m(relay, "127.0.0.8", "127.0.0.9");
    ASSERT_TRUE(m.made);
    m.guest.got.clear();
    m.host.enetFromRelay = 0;
    // For longer than the silence bound, both send every 50 ms (as a match in play does).
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4500)) {
        m.host.SendDatagram(m.hostSends);
        m.guest.SendDatagram(m.guestSends);
        relay.Until(
            {},
            [&] {
                m.host.Pump();
                m.guest.Pump();
                return false;
            },
            50);
    }
    EXPECT_EQ(relay.server->ConnectionCount(), 2u);
    EXPECT_EQ(relay.server->MatchCount(), 1u);
    EXPECT_GT(m.guest.datagrams.size(), 60u);
    EXPECT_GT(m.host.datagrams.size(), 60u);
    // A ping every 0.5 s each way would be nine here, and their answers as many.
    EXPECT_LE(m.host.enetFromRelay, 2u);
    // The host vanishes: nothing more from it. The guest keeps sending.
    const auto vanished = std::chrono::steady_clock::now();
    std::optional<wire::Notice> told;
    auto lastSent = vanished;
    ASSERT_TRUE(relay.Until(
        {},
        [&] {
            if (std::chrono::steady_clock::now() - lastSent >= std::chrono::milliseconds(50)) {
                m.guest.SendDatagram(m.guestSends);
                lastSent = std::chrono::steady_clock::now();
            }
            m.guest.Pump();
            for (const auto& g : m.guest.got)
                if (auto n = wire::DecodeNotice(g)) told = n;
            return told.has_value();
        },
        7000));
    EXPECT_LE(std::chrono::steady_clock::now() - vanished, std::chrono::seconds(5));
    EXPECT_EQ(told->type, wire::NoticeType::MatchEnded);
    EXPECT_EQ(told->code, static_cast<std::uint32_t>(wire::EndReason::HostLeft));
    EXPECT_EQ(relay.server->MatchCount(), 0u);
}

}  // namespace
