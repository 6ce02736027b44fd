// The networked match's aim reaches as far as a solo game's: on a phone's smallest screen,
// where a pawn is drawn smaller than a fingertip, a finger that lands beside it within half a
// fingertip of its middle picks it and flicks it, and one further out picks nothing. Two game
// processes meet by address on the loopback address and the finger is the driver's touch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bots/net_match.h"
#include "core/flick.h"
#include "fixtures/temp_dir.h"

namespace {

using platform::Json;

struct Point {
    double x = 0, y = 0;
};

Point PointOf(const Json& answer, const char* key) {
    const Json* p = answer.Get(key);
    if (!p || p->array().size() != 2) return {-1e9, -1e9};
    return {p->array()[0].number(), p->array()[1].number()};
}

int FlicksSent(net_match::Device& d) {
    const Json s = d.Command("state");
    const Json* c = s.Get("controller");
    const Json* device = c ? c->Get("device") : nullptr;
    const Json* sent = device ? device->Get("flicksSent") : nullptr;
    return sent ? static_cast<int>(sent->number()) : -1;
}

TEST(PeerAimTest, AFingertipBesideASmallPawnPicksItAndOneFurtherOutNothing) {
    fixtures::TempDir hostDir{"aim-host"}, clientDir{"aim-client"};
    const std::vector<std::string> phone = {"--window", "360x640"};
    net_match::Device host(PAWNFLICK_BINARY, hostDir.path().string(), 1, phone);
    net_match::Device client(PAWNFLICK_BINARY, clientDir.path().string(), 2, phone);
    std::string why;
    ASSERT_TRUE(net_match::Meet(host, client, net_match::TestPort(34), &why)) << why;

    net_match::Device* turn = nullptr;
    const char* mine = nullptr;
    for (int i = 0; i < 600 && !turn; ++i) {
        for (auto [d, tag] : {std::pair{&host, "Player"}, std::pair{&client, "Enemy"}}) {
            const Json answer = d->Command("wait-turn 0.05");  // kept: `reason` points into it
            const Json* reason = answer.Get("reason");
            if (reason && reason->string() == "turn") {
                turn = d;
                mine = tag;
                break;
            }
        }
    }
    ASSERT_NE(turn, nullptr) << "no turn opened";
    net_match::Device& other = turn == &host ? client : host;

    // Where this device draws its own pawns, and how large: the drag of a pawn's radius
    // sideways, on the plane the aim reads the finger on.
    struct Drawn {
        std::string name;
        Point middle;
        double radius;
    };
    std::vector<Drawn> pawns;
    for (const battle_bot::PawnAt& p : net_match::Side(turn->Command("state"), mine)) {
        const Json a = turn->Command("aim " + p.name + " 0.5 0");
        const Point from = PointOf(a, "from"), to = PointOf(a, "to");
        pawns.push_back({p.name, from, std::hypot(to.x - from.x, to.y - from.y)});
    }
    ASSERT_FALSE(pawns.empty());
    const double reach = AimGesture::kFingerReach;
    // A pawn with room beside it (left or right): no other pawn of this side within reach of
    // either touch.
    const Drawn* pawn = nullptr;
    double side = 0;
    for (const Drawn& p : pawns) {
        for (double s : {1.0, -1.0}) {
            const double x = p.middle.x + s * (reach + 6);
            bool clear = x > 10 && x < 350;
            for (const Drawn& q : pawns)
                if (&q != &p && std::hypot(q.middle.x - x, q.middle.y - p.middle.y) < 2 * reach + 6)
                    clear = false;
            if (clear && !pawn) pawn = &p, side = s;
        }
    }
    ASSERT_NE(pawn, nullptr) << "no pawn with room beside it";
    ASSERT_LT(pawn->radius, reach - 6) << pawn->name << " must be drawn small here";

    const Json shot =
        turn->Command("aim " + pawn->name + " 0 -1");  // a fair drag towards the far side
    const Point from = PointOf(shot, "from"), to = PointOf(shot, "to");
    auto flickFrom = [&](double offset) {
        const double x = pawn->middle.x + side * offset, y = pawn->middle.y;
        turn->Command("touch down " + std::to_string(x) + " " + std::to_string(y));
        for (int i = 1; i <= 6; ++i)
            turn->Command("touch move " + std::to_string(x + (to.x - from.x) * i / 6) + " " +
                          std::to_string(y + (to.y - from.y) * i / 6));
        turn->Command("touch up");
        other.Command("run 0.05");
        turn->Command("run 0.05");
    };
    const int before = FlicksSent(*turn);
    ASSERT_GE(before, 0);
    flickFrom(reach + 4);
    EXPECT_EQ(FlicksSent(*turn), before) << "a touch out of reach flicked";
    EXPECT_EQ(turn->LogLinesWith("OnSelected"), 0);
    flickFrom((pawn->radius + reach) * 0.5);
    EXPECT_EQ(FlicksSent(*turn), before + 1)
        << "a touch beside " << pawn->name << " flicked nothing";
    EXPECT_EQ(turn->LogLinesWith("OnSelected: "), 1);
}

}  // namespace
