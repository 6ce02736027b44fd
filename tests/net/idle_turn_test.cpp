// A player who does not flick cannot stall a networked match: 45 s into a turn both devices
// show a 15 s countdown, and when it runs out the turn passes to the other player as a miss.
// The clock is the game's, which the driver runs like any other time. Two real game
// processes met by address with the buttons a player presses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bots/net_match.h"
#include "fixtures/temp_dir.h"

namespace {

using platform::Json;

// The line of the shown texts that holds `what`, "" when none does.
std::string ShownWith(const Json& state, const std::string& what) {
    if (const Json* ui = state.Get("ui"))
        for (const Json& e : ui->array())
            if (const Json* t = e.Get("text"); t && t->string().find(what) != std::string::npos)
                return t->string();
    return "";
}

bool MayFlick(net_match::Device& d) {
    const Json a = d.Command("wait-turn 0");
    const Json* r = a.Get("reason");
    return r && r->string() == "turn";
}

bool LogHas(net_match::Device& d, const std::string& what) {
    const Json s = d.Command("state");
    if (const Json* log = s.Get("log"))
        for (const Json& l : log->array())
            if (l.string().find(what) != std::string::npos) return true;
    return false;
}

TEST(IdleTurnTest, ATurnWithNoFlickShowsBothACountdownAndPassesAsAMiss) {
    fixtures::TempDir temp{"net-idle"};
    std::filesystem::create_directories(temp.path() / "h");
    std::filesystem::create_directories(temp.path() / "c");
    net_match::Device host(PAWNFLICK_BINARY, (temp.path() / "h").string(), 1);
    net_match::Device client(PAWNFLICK_BINARY, (temp.path() / "c").string(), 2);
    std::string why;
    ASSERT_TRUE(net_match::Meet(host, client, net_match::TestPort(37), &why)) << why;
    ASSERT_TRUE(net_match::StepBoth(host, client, 10, [&] { return MayFlick(host); }));

    // Player 1 lets its turn run out, then player 2 does the same with the turn it got.
    struct Side {
        const char* who;
        net_match::Device* idle;
        net_match::Device* other;
        const char* missLog;
    };
    const Side sides[] = {{"player 1 idle", &host, &client, "No flick from player 1"},
                          {"player 2 idle", &client, &host, "No flick from player 2"}};
    for (const Side& s : sides) {
        SCOPED_TRACE(s.who);
        // Both devices are stepped in turn: `seconds` of game time from here.
        auto run = [&](double seconds) {
            for (double t = 0; t < seconds - 1e-9; t += 0.25) {
                host.Command("run 0.25");
                client.Command("run 0.25");
            }
        };
        run(44);
        for (net_match::Device* d : {&host, &client})
            EXPECT_EQ(ShownWith(d->Command("state"), "Time to flick"), "") << "not yet at 44 s";
        EXPECT_TRUE(MayFlick(*s.idle)) << "the turn is still open at 44 s";
        run(2);
        const std::string mine = ShownWith(s.idle->Command("state"), "Time to flick");
        const std::string theirs = ShownWith(s.other->Command("state"), "Time to flick");
        // 46 s in, give or take the other device's lag behind the host: 14 or 15 s left.
        auto counts = [](const std::string& line) {
            return line.find("Time to flick: 14 s") != std::string::npos ||
                   line.find("Time to flick: 15 s") != std::string::npos;
        };
        EXPECT_EQ(mine.rfind("Your turn!", 0), 0u) << mine;
        EXPECT_TRUE(counts(mine)) << mine;
        EXPECT_EQ(theirs.rfind("Opponent's turn", 0), 0u) << theirs;
        EXPECT_TRUE(counts(theirs)) << theirs;
        run(15);
        EXPECT_TRUE(LogHas(host, s.missLog));
        // The miss's banner, then the other player's turn.
        ASSERT_TRUE(net_match::StepBoth(host, client, 10, [&] { return MayFlick(*s.other); }));
        EXPECT_FALSE(MayFlick(*s.idle));
        for (net_match::Device* d : {&host, &client})
            EXPECT_EQ(ShownWith(d->Command("state"), "Time to flick"), "");
    }
}

}  // namespace
