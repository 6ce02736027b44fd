// The host's snapshot of its match: what it holds reads back whole, anything damaged or cut
// reads as none, it is too old once the window has passed since the match was last seen, and
// a host killed while writing it leaves the one before, never half of one.
#include "net/match_snapshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "fixtures/temp_dir.h"
#include "platform/store.h"

namespace {

using comeback::MatchSnapshot;

MatchSnapshot Sample(int pawns = 20) {
    MatchSnapshot s;
    s.savedAt = 1'800'000'000;
    s.route = MatchSnapshot::Route::Relay;
    s.matchId = 0x7EDCBA9876543210ull;
    s.domain = -3;
    for (int i = 0; i < 16; ++i) s.ownerToken[i] = static_cast<std::uint8_t>(0xF0 + i);
    s.clientToken = "0123456789abcdef00000001deadbeef";
    s.p1Score = 4300;
    s.p2Score = 2100;
    s.round = 7;
    s.p1Level = 3;
    s.p2Level = 5;
    s.turn = 2;
    for (int i = 0; i < pawns; ++i)
        s.pawns.push_back({.side = 1 + i % 2,
                           .number = 1 + i / 2,
                           .position = {-5.5f + 0.5f * i, 0.1f, 5.9f - 0.6f * i},
                           .rotation = glm::angleAxis(0.1f * i, glm::vec3(0, 1, 0)) *
                                       glm::quat(glm::vec3(-1.5707964f, 0, 0))});
    return s;
}

TEST(MatchSnapshotTest, ReadsBackWhatItHolds) {
    const MatchSnapshot s = Sample();
    const auto words = comeback::EncodeSnapshot(s);
    ASSERT_FALSE(words.empty());
    const auto back = comeback::DecodeSnapshot(words);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->savedAt, s.savedAt);
    EXPECT_EQ(back->route, s.route);
    EXPECT_EQ(back->matchId, s.matchId);
    EXPECT_EQ(back->domain, s.domain);
    EXPECT_EQ(back->ownerToken, s.ownerToken);
    EXPECT_EQ(back->clientToken, s.clientToken);
    EXPECT_EQ(back->p1Score, 4300);
    EXPECT_EQ(back->p2Score, 2100);
    EXPECT_EQ(back->round, 7);
    EXPECT_EQ(back->p1Level, 3);
    EXPECT_EQ(back->p2Level, 5);
    EXPECT_EQ(back->turn, 2);
    ASSERT_EQ(back->pawns.size(), s.pawns.size());
    for (std::size_t i = 0; i < s.pawns.size(); ++i) {
        EXPECT_EQ(back->pawns[i].side, s.pawns[i].side);
        EXPECT_EQ(back->pawns[i].number, s.pawns[i].number);
        EXPECT_LT(glm::length(back->pawns[i].position - s.pawns[i].position), 1e-4f);
        // The same orientation (a quaternion and its negative are one).
        EXPECT_GT(std::fabs(glm::dot(back->pawns[i].rotation, s.pawns[i].rotation)), 0.9999f);
    }
    // By address: the port instead of the relay's match.
    MatchSnapshot direct = Sample(0);
    direct.route = MatchSnapshot::Route::Address;
    direct.port = 47123;
    const auto d = comeback::DecodeSnapshot(comeback::EncodeSnapshot(direct));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->port, 47123);
    EXPECT_TRUE(d->pawns.empty());
    std::printf("snapshot of %zu pawns: %zu words (%zu bytes)\n", s.pawns.size(), words.size(),
                words.size() * 4);
}

TEST(MatchSnapshotTest, WhatCannotBeHeldOrReadWholeIsNone) {
    struct Bad {
        const char* what;
        void (*spoil)(MatchSnapshot&);
    };
    for (const Bad& b : std::initializer_list<Bad>{
             {"a token that is not 32 hex digits", [](MatchSnapshot& s) { s.clientToken = "x"; }},
             {"a level past 10", [](MatchSnapshot& s) { s.p2Level = 11; }},
             {"a third player's turn", [](MatchSnapshot& s) { s.turn = 3; }},
             {"too many pawns", [](MatchSnapshot& s) { s = Sample(65); }},
             {"a pawn far out of the room", [](MatchSnapshot& s) { s.pawns[0].position.x = 1e6f; }},
             {"a relay match without an id", [](MatchSnapshot& s) { s.matchId = 0; }},
         }) {
        MatchSnapshot s = Sample();
        b.spoil(s);
        EXPECT_TRUE(comeback::EncodeSnapshot(s).empty()) << b.what;
    }
    const auto words = comeback::EncodeSnapshot(Sample());
    for (std::size_t cut = 0; cut < words.size(); ++cut)
        EXPECT_FALSE(comeback::DecodeSnapshot(std::span(words).first(cut))) << "cut at " << cut;
    auto longer = words;
    longer.push_back(0);
    EXPECT_FALSE(comeback::DecodeSnapshot(longer));
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto flipped = words;
        flipped[i] ^= 1 << (i % 31);
        EXPECT_FALSE(comeback::DecodeSnapshot(flipped)) << "word " << i;
    }
}

TEST(MatchSnapshotTest, ItIsRecentWhileTheMatchWasSeenWithinTheWindow) {
    platform::Store store;
    MatchSnapshot s = Sample();
    ASSERT_TRUE(comeback::SaveSnapshot(&store, s));
    const std::int64_t t = s.savedAt;
    EXPECT_TRUE(comeback::RecentSnapshot(&store, t + 20));
    EXPECT_FALSE(comeback::RecentSnapshot(&store, t + 36));
    // A long open turn: no rest for a minute, but the match was seen going.
    comeback::SnapshotSeenNow(&store, t + 60);
    EXPECT_TRUE(comeback::RecentSnapshot(&store, t + 80));
    EXPECT_FALSE(comeback::RecentSnapshot(&store, t + 96));
    EXPECT_FALSE(comeback::RecentSnapshot(&store, t - 1));  // the clock went back
    comeback::ForgetSnapshot(&store);
    EXPECT_FALSE(comeback::RecentSnapshot(&store, t + 20));
}

// A host that writes its snapshot at every rest and is killed at any moment leaves a whole
// one in its store file: the last written, or the one before.
TEST(MatchSnapshotTest, AHostKilledMidWriteLeavesAWholeSnapshot) {
    fixtures::TempDir temp{"snapshot-kill"};
    const auto file = temp.path() / "prefs.sqlite";
    {
        platform::Store store = platform::Store::Open(file);
        MatchSnapshot first = Sample();
        first.p1Score = 0;
        first.pawns.resize(4);
        ASSERT_TRUE(comeback::SaveSnapshot(&store, first));
    }
    int written = 0;  // kills that found the child writing (not still opening its store)
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::Store store = platform::Store::Open(file);
            MatchSnapshot s = Sample();
            for (int i = 0;; ++i) {  // until killed
                s.p1Score = i;
                s.pawns.resize(static_cast<std::size_t>(4 + i % 17));
                comeback::SaveSnapshot(&store, s);
            }
        }
        usleep(static_cast<useconds_t>(20000 + attempt * 7000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        platform::Store store = platform::Store::Open(file);
        const auto back = comeback::RecentSnapshot(&store, Sample().savedAt + 1);
        ASSERT_TRUE(back) << "kill " << attempt;
        EXPECT_EQ(back->pawns.size(), static_cast<std::size_t>(4 + back->p1Score % 17));
        written += back->p1Score > 0 ? 1 : 0;
    }
    EXPECT_GT(written, 0);
    // What one costs, at a rest: written in one commit to the store file.
    platform::Store store = platform::Store::Open(file);
    const MatchSnapshot s = Sample(24);
    constexpr int kSaves = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSaves; ++i) ASSERT_TRUE(comeback::SaveSnapshot(&store, s));
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        kSaves;
    std::printf("snapshot of 24 pawns saved in %.0f us (mean of %d, store file, one commit)\n", us,
                kSaves);
}

}  // namespace
