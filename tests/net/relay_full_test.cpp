// A relay with no room left: the player who asks it for a match is told so on the screen,
// at once, instead of waiting out the countdown of a match that never comes.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bots/net_match.h"
#include "fixtures/temp_dir.h"
#include "platform/net/relay_wire.h"

namespace {

TEST(RelayFullTest, APlayerIsToldTheMatchServerIsFull) {
    const std::uint16_t port = net_match::TestPort(33);
    net_match::Relay relay(PAWNFLICK_RELAY_BINARY, port, {"--connections-per-socket", "16"});
    ASSERT_EQ(enet_initialize(), 0);
    // Sixteen players from as many addresses hold every connection the relay has.
    std::vector<ENetHost*> crowd;
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    for (int i = 0; i < 16; ++i) {
        ENetAddress from{};
        enet_address_set_host_ip(&from, ("127.0.2." + std::to_string(10 + i)).c_str());
        ENetHost* h = enet_host_create(&from, 1, 3, 0, 0);
        ASSERT_NE(h, nullptr);
        enet_host_connect(h, &to, 3, 0);
        crowd.push_back(h);
    }
    const auto list = platform::net::relay::EncodeRequest({.requestId = 1});
    auto pump = [&] {
        for (ENetHost* h : crowd) {
            ENetEvent ev;
            while (enet_host_service(h, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT)
                    enet_peer_send(
                        ev.peer, 0,
                        enet_packet_create(list.data(), list.size(), ENET_PACKET_FLAG_RELIABLE));
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            }
        }
    };
    for (auto t = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - t < std::chrono::seconds(1);) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    fixtures::TempDir temp{"relay-full"};
    net_match::Device player(PAWNFLICK_BINARY, temp.path().string(), 1,
                             {"--relay", "127.0.0.1:" + std::to_string(port)});
    player.Command("run 0.1");
    std::string why;
    ASSERT_TRUE(net_match::CreateMatch(player, &why)) << why;
    bool told = false;
    std::string seen;
    const auto start = std::chrono::steady_clock::now();
    while (!told && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        pump();
        player.Command("run 0.05");
        seen = player.Command("state").Dump();
        told = seen.find("The match server is full, try again later") != std::string::npos;
    }
    EXPECT_TRUE(told) << seen.substr(0, 800);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (ENetHost* h : crowd) enet_host_destroy(h);
}

}  // namespace
