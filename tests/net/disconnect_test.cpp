// A device that vanishes (kill -9) at any moment of the lobby or the match: the other one is
// back in the menu within 6 s (in a match: says within 6 s that it waits for the other, and is
// back once the 30 s to come back have passed), with no winner flag, the note that the other
// player left, no crash and no stuck clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bots/net_match.h"
#include "fixtures/temp_dir.h"

namespace {

using platform::Json;

const Json* At(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = &j;
    for (const char* k : path)
        if (!(p = p->Get(k))) return nullptr;
    return p;
}

std::string Text(const Json* j) {
    return j ? j->Dump() : "null";
}

bool LogHas(const Json& state, const std::string& what) {
    const Json* log = state.Get("log");
    if (!log) return false;
    for (const Json& l : log->array())
        if (l.string().find(what) != std::string::npos) return true;
    return false;
}

struct Case {
    const char* moment;
    bool killHost;  // else the client
    // Brings the two devices to the moment (after they met in the lobby when `meet`).
    bool meet;
    std::function<bool(net_match::Device& host, net_match::Device& client)> reach;
};

bool Until(net_match::Device& a, net_match::Device& b, double seconds,
           const std::function<bool()>& done) {
    return net_match::StepBoth(a, b, seconds, done);
}

bool HostLogHas(net_match::Device& host, const std::string& what) {
    return LogHas(host.Command("state"), what);
}

bool HostMayFlick(net_match::Device& host) {
    const Json a = host.Command("wait-turn 0");
    const Json* r = a.Get("reason");
    return r && r->string() == "turn";
}

bool Shows(const Json& state, const std::string& text) {
    const Json* ui = state.Get("ui");
    if (!ui) return false;
    for (const Json& e : ui->array())
        if (const Json* t = e.Get("text"); t && t->string() == text) return true;
    return false;
}

// Steps `alive` until it is back in the menu out of any match, then checks what it shows:
// within 6 s, no winner flag, the note that the other player left (when `left`), the
// caption `note` (when given), and a clock that runs. Returns the seconds it took.
double BackInTheMenu(net_match::Device& alive, bool left, const std::string& note = "") {
    const auto start = std::chrono::steady_clock::now();
    double waited = 0;
    Json s;
    bool back = false;
    while (waited < 8.0) {
        alive.Command("run 0.05");
        s = alive.Command("state");
        const Json* scene = s.Get("scene");
        const Json* lobby = At(s, {"net", "lobby", "state"});
        back = scene && scene->string() == "MainMenu" && lobby && lobby->string() != "in-match" &&
               lobby->string() != "hosting" && lobby->string() != "connected" &&
               lobby->string() != "joining";
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (back) break;
        usleep(10000);
    }
    EXPECT_TRUE(back) << s.Dump().substr(0, 600);
    EXPECT_LT(waited, 6.0);
    const Json* winner = At(s, {"net", "lobby", "winnerFlag"});
    EXPECT_TRUE(winner && !winner->boolean());
    if (left) {
        EXPECT_TRUE(LogHas(s, "The other player left"));
        EXPECT_TRUE(Shows(s, "The other player left")) << Text(s.Get("ui"));
    }
    if (!note.empty()) {
        EXPECT_TRUE(Shows(s, note)) << Text(s.Get("ui"));
    }
    // The clock runs: a second later the game is a second further on.
    const double t0 = s.Get("time") ? s.Get("time")->number() : 0;
    alive.Command("run 1");
    const Json later = alive.Command("state");
    EXPECT_NEAR(later.Get("time") ? later.Get("time")->number() - t0 : 0, 1.0, 0.1);
    return waited;
}

// In a match the other device first waits for the vanished one to come back: within 6 s it
// says so, with the seconds left. Returns the seconds it took.
double WaitsForTheOther(net_match::Device& alive) {
    const auto start = std::chrono::steady_clock::now();
    double waited = 0;
    Json s;
    bool waiting = false;
    while (waited < 8.0) {
        alive.Command("run 0.05");
        s = alive.Command("state");
        const Json* away = At(s, {"net", "lobby", "awaySeconds"});
        waiting = away && away->number() > 0;
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waiting) break;
        usleep(10000);
    }
    EXPECT_TRUE(waiting) << s.Dump().substr(0, 600);
    EXPECT_LT(waited, 6.0);
    bool shown = false;
    if (const Json* ui = s.Get("ui"))
        for (const Json& e : ui->array())
            if (const Json* t = e.Get("text"))
                shown |= t->string().rfind("Waiting for the other player… ", 0) == 0;
    EXPECT_TRUE(shown) << Text(s.Get("ui"));
    return waited;
}

TEST(DisconnectTest, TheOtherDeviceIsBackInTheMenuWithinSixSecondsWithoutAWinner) {
    const Case cases[] = {
        {"lobby, waiting for the joining player's ready", false, false,
         [](net_match::Device& h, net_match::Device& c) {
             h.Command("run 0.1");
             if (!net_match::JoinByAddress(h, c, net_match::TestPort(31), nullptr)) return false;
             return Until(h, c, 10, [&] {
                 const Json s = h.Command("state");
                 const Json* other = At(s, {"net", "lobby", "otherPlayer"});
                 return other && !other->string().empty();
             });
         }},
        {"lobby, waiting for the joining player's ready", true, false,
         [](net_match::Device& h, net_match::Device& c) {
             h.Command("run 0.1");
             if (!net_match::JoinByAddress(h, c, net_match::TestPort(32), nullptr)) return false;
             return Until(h, c, 10, [&] {
                 const Json s = c.Command("state");
                 const Json* shown = At(s, {"net", "lobby", "readyShown"});
                 return shown && shown->boolean();
             });
         }},
        {"match, player 1's turn open", false, true,
         [](net_match::Device& h, net_match::Device& c) {
             return Until(h, c, 10, [&] { return HostMayFlick(h); });
         }},
        {"match, player 1's turn open", true, true,
         [](net_match::Device& h, net_match::Device& c) {
             return Until(h, c, 10, [&] { return HostMayFlick(h); });
         }},
        {"match, mid-flick", false, true,
         [](net_match::Device& h, net_match::Device& c) {
             if (!Until(h, c, 10, [&] { return HostMayFlick(h); })) return false;
             h.Command("flick PawnPlayer1 0 -2");
             return true;
         }},
        {"match, during the fault banner", true, true,
         [](net_match::Device& h, net_match::Device& c) {
             if (!Until(h, c, 10, [&] { return HostMayFlick(h); })) return false;
             h.Command("flick PawnPlayer1 0 -0.3");  // knocks nothing off: a fault
             return Until(h, c, 20, [&] { return HostLogHas(h, "RpcPlayAnimation: 3"); });
         }},
        {"match, during the fault banner", false, true,
         [](net_match::Device& h, net_match::Device& c) {
             if (!Until(h, c, 10, [&] { return HostMayFlick(h); })) return false;
             h.Command("flick PawnPlayer1 0 -0.3");
             return Until(h, c, 20, [&] { return HostLogHas(h, "RpcPlayAnimation: 3"); });
         }},
    };
    int port = 0;  // TestPort(0) onwards, one per case
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.moment) + (k.killHost ? ", host killed" : ", client killed"));
        fixtures::TempDir temp{"net-drop"};
        std::filesystem::create_directories(temp.path() / "h");
        std::filesystem::create_directories(temp.path() / "c");
        net_match::Device host(PAWNFLICK_BINARY, (temp.path() / "h").string(), 1);
        net_match::Device client(PAWNFLICK_BINARY, (temp.path() / "c").string(), 2);
        if (k.meet) {
            std::string why;
            ASSERT_TRUE(net_match::Meet(host, client, net_match::TestPort(port++), &why)) << why;
        }
        if (k.reach) {
            ASSERT_TRUE(k.reach(host, client));
        }
        net_match::Device& dead = k.killHost ? host : client;
        net_match::Device& alive = k.killHost ? client : host;
        dead.Kill();
        if (k.meet) {
            // In the match: 30 s for the vanished device to come back, which it does not.
            const double noticed = WaitsForTheOther(alive);
            std::printf("%s, %s killed: waiting for it after %.2f s\n", k.moment,
                        k.killHost ? "host" : "client", noticed);
            alive.Command("run 30.5");
        }
        const double waited = BackInTheMenu(alive, true);
        std::printf("%s, %s killed: back in the menu after %.2f s\n", k.moment,
                    k.killHost ? "host" : "client", waited);
    }
}

// The relay vanishes (kill -9) while a host waits in its match, and while two devices play
// through it: each device is back in the menu within 6 s with no winner, and once a relay is
// back on the same port the scan finds matches again.
TEST(DisconnectTest, ARelayThatVanishesTakesBothDevicesBackAndTheScanResumesWhenItIsBack) {
    const std::uint16_t kRelayPort = net_match::TestPort(30);
    const std::vector<std::string> viaRelay = {"--relay",
                                               "127.0.0.1:" + std::to_string(kRelayPort)};
    fixtures::TempDir temp{"net-relay-drop"};
    std::filesystem::create_directories(temp.path() / "h");
    std::filesystem::create_directories(temp.path() / "c");
    net_match::Device host(PAWNFLICK_BINARY, (temp.path() / "h").string(), 1, viaRelay);
    net_match::Device client(PAWNFLICK_BINARY, (temp.path() / "c").string(), 2, viaRelay);
    auto lobbyState = [](net_match::Device& d) {
        const Json s = d.Command("state");
        const Json* l = At(s, {"net", "lobby", "state"});
        return l ? l->string() : std::string();
    };
    {
        SCOPED_TRACE("a host waiting in the relay's match");
        net_match::Relay relay(PAWNFLICK_RELAY_BINARY, kRelayPort);
        host.Command("run 0.5");
        std::string why;
        ASSERT_TRUE(net_match::CreateMatch(host, &why)) << why;
        ASSERT_TRUE(Until(host, client, 10, [&] { return lobbyState(host) == "hosting"; }));
        relay.Kill();
        std::printf("relay killed while the host waited: back after %.2f s\n",
                    BackInTheMenu(host, false, "The connection to the match server was lost"));
    }
    {
        SCOPED_TRACE("a match played through the relay");
        net_match::Relay relay(PAWNFLICK_RELAY_BINARY, kRelayPort);
        // In real time: the client, scanning all along, finds out on the clock that the old
        // relay is gone before it reaches the new one.
        net_match::SetPace(50);
        std::string why;
        const bool met = net_match::MeetThroughRelay(host, client, &why);
        net_match::SetPace(0);
        ASSERT_TRUE(met) << why;
        ASSERT_TRUE(Until(host, client, 10, [&] { return HostMayFlick(host); }));
        ASSERT_EQ(lobbyState(host), "in-match");
        ASSERT_EQ(lobbyState(client), "in-match");
        relay.Kill();
        // Both are stepped in turn while either is still in the match.
        const auto start = std::chrono::steady_clock::now();
        auto out = [&](net_match::Device& d) {
            const Json s = d.Command("state");
            const Json* scene = s.Get("scene");
            return scene && scene->string() == "MainMenu" && lobbyState(d) != "in-match";
        };
        Until(host, client, 10, [&] { return out(host) && out(client); });
        const double both =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(both, 6.0);
        // Both know the match server went, and say so (not that the other player left).
        for (net_match::Device* d : {&host, &client}) {
            SCOPED_TRACE(d == &host ? "host" : "client");
            BackInTheMenu(*d, false, "The connection to the match server was lost");
        }
        std::printf("relay killed mid-match: both back after %.2f s\n", both);
    }
    {
        SCOPED_TRACE("the relay is back");
        net_match::Relay relay(PAWNFLICK_RELAY_BINARY, kRelayPort);
        std::string why;
        net_match::SetPace(50);
        EXPECT_TRUE(net_match::MeetThroughRelay(host, client, &why))
            << why << "\nhost: " << Text(host.Command("state").Get("log"))
            << "\nclient: " << Text(client.Command("state").Get("log"));
        net_match::SetPace(0);
    }
}

}  // namespace
