#include "platform/net/match_channel.h"
#include "platform/net/transport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace net = platform::net;
namespace wire = platform::net::relay;
using Clock = net::MatchChannel::Clock;
using namespace std::chrono_literals;

struct LinkFaults {
    const char* name;
    double loss = 0;  // per datagram, each way
    double dup = 0;
    int delayMs = 10;  // one way
    int jitterMs = 0;  // uniform ±, which reorders
};

/// Two channels joined by a simulated link, on a clock of its own stepped 5 ms at a time
/// (a device's frame is longer: this is the finer of the two).
struct Pair {
    net::MatchChannel a, b;
    LinkFaults faults;
    std::mt19937_64 random{42};
    Clock::time_point now{std::chrono::seconds(1000)};
    struct InFlight {
        Clock::time_point at;
        bool toB;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<InFlight> flight;
    std::vector<std::vector<std::uint8_t>> gotA, gotB;  // what each side was delivered
    std::size_t datagramsAB = 0, datagramsBA = 0, ackOnly = 0;
    bool malformed = false;
    /// Datagrams from A that carry this unit are lost, this many times.
    std::uint32_t dropSeq = 0;
    int dropTimes = 0;

    explicit Pair(LinkFaults f) : faults(f) {
        a.Reset({.side = wire::Side::Host, .slot = 7, .epoch = 1, .key = 11});
        b.Reset({.side = wire::Side::Guest, .slot = 7, .epoch = 1, .key = 22});
    }
    bool Chance(double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; }
    void Put(bool toB, std::span<const std::uint8_t> d) {
        EXPECT_LE(d.size(), wire::kMaxDatagramBytes);
        (toB ? datagramsAB : datagramsBA)++;
        if (d.size() == wire::kDatagramHeaderBytes + net::MatchChannel::kPayloadHeaderBytes)
            ++ackOnly;
        const auto header = wire::ReadDatagramHeader(d);
        EXPECT_TRUE(header);
        if (header) {
            EXPECT_EQ(header->key, toB ? 11u : 22u);  // each sends under its own
        }
        int copies = Chance(faults.loss) ? 0 : Chance(faults.dup) ? 2 : 1;
        const std::size_t unitAt =
            wire::kDatagramHeaderBytes + net::MatchChannel::kPayloadHeaderBytes;
        if (toB && dropTimes > 0 && d.size() > unitAt + 4) {
            std::uint32_t seq = 0;
            for (int i = 0; i < 4; ++i) seq |= std::uint32_t{d[unitAt + i]} << (8 * i);
            if (seq == dropSeq) {
                --dropTimes;
                copies = 0;
            }
        }
        for (int i = 0; i < copies; ++i) {
            const int jitter =
                faults.jitterMs == 0
                    ? 0
                    : std::uniform_int_distribution<>(-faults.jitterMs, faults.jitterMs)(random);
            flight.push_back({now + std::chrono::milliseconds(faults.delayMs + jitter),
                              toB,
                              {d.begin(), d.end()}});
        }
    }
    void Step() {
        now += 5ms;
        std::stable_sort(flight.begin(), flight.end(),
                         [](const InFlight& x, const InFlight& y) { return x.at < y.at; });
        while (!flight.empty() && flight.front().at <= now) {
            InFlight f = std::move(flight.front());
            flight.erase(flight.begin());
            auto& to = f.toB ? b : a;
            auto& got = f.toB ? gotB : gotA;
            const auto payload =
                std::span<const std::uint8_t>(f.bytes).subspan(wire::kDatagramHeaderBytes);
            if (!to.Receive(payload, now,
                            [&](std::vector<std::uint8_t>&& m) { got.push_back(std::move(m)); }))
                malformed = true;
        }
        a.Flush(now, [&](auto d) { Put(true, d); });
        b.Flush(now, [&](auto d) { Put(false, d); });
    }
};

std::vector<std::uint8_t> Numbered(std::uint32_t n, std::size_t size) {
    std::vector<std::uint8_t> m(size);
    for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(n * 31 + i);
    m[0] = static_cast<std::uint8_t>(n);
    return m;
}

TEST(MatchChannel, EveryMessageArrivesOnceAndInOrderOverABadLink) {
    const LinkFaults links[] = {
        {.name = "clean"},
        {.name = "loss 20%", .loss = 0.2},
        {.name = "dup 10%, reordered", .dup = 0.1, .delayMs = 40, .jitterMs = 30},
        {.name = "loss 10%, dup 5%, slow, reordered",
         .loss = 0.1,
         .dup = 0.05,
         .delayMs = 100,
         .jitterMs = 60},
    };
    for (const LinkFaults& link : links) {
        SCOPED_TRACE(link.name);
        Pair p(link);
        // Sizes from one byte to a message of many units; both sides send every 50 ms.
        const std::size_t sizes[] = {1,
                                     32,
                                     600,
                                     net::MatchChannel::kMaxUnitBytes,
                                     net::MatchChannel::kMaxUnitBytes + 1,
                                     5000,
                                     64 * 1024};
        std::vector<std::vector<std::uint8_t>> sentA, sentB;
        for (std::uint32_t n = 0; n < 200; ++n) {
            sentA.push_back(Numbered(n, sizes[n % std::size(sizes)]));
            sentB.push_back(Numbered(n + 1000, sizes[(n + 3) % std::size(sizes)]));
            ASSERT_TRUE(p.a.Send(sentA.back()));
            ASSERT_TRUE(p.b.Send(sentB.back()));
            for (int i = 0; i < 10; ++i) p.Step();
        }
        for (int i = 0; i < 4000 && (p.gotA.size() < 200 || p.gotB.size() < 200); ++i) p.Step();
        EXPECT_FALSE(p.malformed);
        EXPECT_EQ(p.gotB, sentA);
        EXPECT_EQ(p.gotA, sentB);
        EXPECT_FALSE(p.a.Broken() || p.b.Broken());
        for (int i = 0; i < 400; ++i) p.Step();
        EXPECT_EQ(p.a.QueuedBytes(), 0u);  // everything acknowledged in the end
        EXPECT_EQ(p.b.QueuedBytes(), 0u);
        if (link.loss == 0 && link.dup == 0 && link.jitterMs == 0) {
            EXPECT_EQ(p.a.Resends(), 0u);
        }
    }
}

TEST(MatchChannel, AcknowledgementsRideOnTheOtherSidesMessages) {
    // Both sides in play, a small message every 50 ms each: one datagram per message, and no
    // acknowledgement alone.
    Pair p({.name = "clean", .delayMs = 10});
    for (std::uint32_t n = 0; n < 100; ++n) {
        ASSERT_TRUE(p.a.Send(Numbered(n, 32)));
        for (int i = 0; i < 5; ++i) p.Step();
        ASSERT_TRUE(p.b.Send(Numbered(n, 32)));
        for (int i = 0; i < 5; ++i) p.Step();
    }
    for (int i = 0; i < 100; ++i) p.Step();
    ASSERT_EQ(p.gotA.size(), 100u);
    ASSERT_EQ(p.gotB.size(), 100u);
    // One datagram per message; only the acknowledgement of each side's last message, with
    // nothing left to ride on, goes alone.
    EXPECT_LE(p.datagramsAB, 101u);
    EXPECT_LE(p.datagramsBA, 101u);
    EXPECT_LE(p.ackOnly, 2u);
    EXPECT_EQ(p.a.QueuedBytes(), 0u);

    // Only one side sends, every 50 ms: the other acknowledges at most once per kAckDelay.
    Pair q({.name = "clean", .delayMs = 10});
    for (std::uint32_t n = 0; n < 100; ++n) {
        ASSERT_TRUE(q.a.Send(Numbered(n, 32)));
        for (int i = 0; i < 10; ++i) q.Step();
    }
    EXPECT_EQ(q.gotB.size(), 100u);
    EXPECT_LE(q.datagramsBA, 5000ms / net::MatchChannel::kAckDelay + 1);
    EXPECT_GE(q.datagramsBA, 5000ms / net::MatchChannel::kAckDelay / 2);
    EXPECT_EQ(q.a.Resends(), 0u);
}

TEST(MatchChannel, ABurstBeyondTheWindowDoesNotWaitOnTheAcknowledgementDelay) {
    // A round's spawns: thousands of messages at once, from a side whose peer sends nothing.
    Pair p({.name = "clean", .delayMs = 10});
    constexpr std::uint32_t kBurst = 3 * net::MatchChannel::kWindow;
    for (std::uint32_t n = 0; n < kBurst; ++n) ASSERT_TRUE(p.a.Send(Numbered(n, 32)));
    const auto start = p.now;
    while (p.gotB.size() < kBurst && p.now - start < 5s) p.Step();
    ASSERT_EQ(p.gotB.size(), kBurst);
    // Three windows, each opened by acknowledgements that come at once: a few round trips
    // (20 ms each). Waiting on the delay, each window would take 100 ms more.
    EXPECT_LT(p.now - start, 150ms);
    EXPECT_EQ(p.a.Resends(), 0u);
}

TEST(MatchChannel, ALostUnitIsRepairedWithinAboutARoundTripAndATick) {
    // 20 ms each way. A sends every 50 ms, or only once while B sends every 50 ms; the unit
    // of message 20 is lost, once or also its first resend.
    const struct {
        const char* what;
        bool aSteady;
        int lostTries;
        std::chrono::milliseconds within;
    } cases[] = {
        // The next message shows the gap 50 ms later; the resend goes a round trip after.
        {"in a steady stream", true, 1, 50ms + 40ms + 40ms + 15ms},
        // The resend is lost too: the next message shows that as well, with no doubled wait.
        {"in a steady stream, and its resend", true, 2, 100ms + 2 * 40ms + 80ms},
        // Alone, while the other side sends: its datagrams say the unit has not arrived, once
        // a round trip and its variation have passed.
        {"alone, the other side sending", false, 1, 250ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p({.name = "clean", .delayMs = 20});
        for (std::uint32_t n = 0; n < 20; ++n) {  // round trips to learn from
            ASSERT_TRUE(p.a.Send(Numbered(n, 32)));
            ASSERT_TRUE(p.b.Send(Numbered(n, 32)));
            for (int i = 0; i < 10; ++i) p.Step();
        }
        ASSERT_EQ(p.gotB.size(), 20u);
        p.dropSeq = 21;  // message 20's unit
        p.dropTimes = c.lostTries;
        ASSERT_TRUE(p.a.Send(Numbered(20, 32)));
        ASSERT_TRUE(p.b.Send(Numbered(20, 32)));
        const auto lostAt = p.now;
        for (int i = 0; i < 10; ++i) p.Step();
        for (std::uint32_t n = 21; p.gotB.size() < 21 && p.now - lostAt < 3s; ++n) {
            if (c.aSteady) {
                ASSERT_TRUE(p.a.Send(Numbered(n, 32)));
            }
            ASSERT_TRUE(p.b.Send(Numbered(n, 32)));
            for (int i = 0; i < 10 && p.gotB.size() < 21; ++i) p.Step();
        }
        ASSERT_GE(p.gotB.size(), 21u);
        EXPECT_EQ(p.gotB[20], Numbered(20, 32));
        EXPECT_LE(p.now - lostAt, c.within);
        EXPECT_EQ(p.dropTimes, 0);
        EXPECT_EQ(p.a.Resends(), static_cast<std::uint64_t>(c.lostTries));
    }
}

TEST(MatchChannel, MalformedOrHostilePayloadsChangeNothing) {
    net::MatchChannel c;
    c.Reset({.side = wire::Side::Guest, .slot = 1, .epoch = 1, .key = 5});
    const Clock::time_point now{std::chrono::seconds(5)};
    std::vector<std::vector<std::uint8_t>> got;
    auto deliver = [&](std::vector<std::uint8_t>&& m) { got.push_back(std::move(m)); };
    auto unit = [](std::uint32_t seq, std::uint16_t lengthFlags, std::size_t bytes) {
        std::vector<std::uint8_t> u = {static_cast<std::uint8_t>(seq),
                                       static_cast<std::uint8_t>(seq >> 8),
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(lengthFlags),
                                       static_cast<std::uint8_t>(lengthFlags >> 8)};
        u.resize(u.size() + bytes, 0xAB);
        return u;
    };
    auto payload = [](std::uint32_t ack, std::vector<std::vector<std::uint8_t>> units) {
        std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(ack), 0, 0, 0, 0, 0, 0, 0};
        for (auto& u : units) p.insert(p.end(), u.begin(), u.end());
        return p;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"shorter than its header", {1, 0, 0}},
        {"acknowledges a unit never sent", payload(2, {})},
        {"acknowledges sequence 0", payload(0, {})},
        {"a unit's header cut short",
         [&] {
             auto p = payload(1, {unit(1, 3, 3)});
             p.resize(p.size() - 6);
             p.push_back(2);
             return p;
         }()},
        {"a unit longer than what is left",
         [&] {
             auto p = payload(1, {unit(1, 10, 10)});
             p.pop_back();
             return p;
         }()},
        {"an empty unit", payload(1, {unit(1, 0, 0)})},
        {"a unit over the largest", payload(1, {unit(1, net::MatchChannel::kMaxUnitBytes + 1,
                                                     net::MatchChannel::kMaxUnitBytes + 1)})},
        {"sequence 0", payload(1, {unit(0, 4, 4)})},
        // A good unit before a bad one is not taken either.
        {"good then bad",
         [&] {
             auto p = payload(1, {unit(1, 4, 4)});
             p.push_back(9);
             return p;
         }()},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(c.Receive(b.bytes, now, deliver));
        EXPECT_TRUE(got.empty());
    }
    // Still waiting for unit 1: a good one is taken, and a second copy is not delivered.
    const auto good = payload(1, {unit(1, 4, 4)});
    EXPECT_TRUE(c.Receive(good, now, deliver));
    EXPECT_TRUE(c.Receive(good, now, deliver));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::uint8_t>(4, 0xAB));

    // A unit far beyond the window is not kept.
    EXPECT_TRUE(
        c.Receive(payload(1, {unit(2 + net::MatchChannel::kWindow + 5, 4, 4)}), now, deliver));
    // A peer that never ends its message (more and more pieces) breaks the channel at
    // kMaxMessageBytes instead of growing without end.
    std::uint32_t seq = 2;
    while (!c.Broken() && seq < 200) {
        const std::uint16_t more = 0x8000 | static_cast<std::uint16_t>(1000);
        EXPECT_TRUE(c.Receive(payload(1, {unit(seq++, more, 1000)}), now, deliver));
    }
    EXPECT_TRUE(c.Broken());
    EXPECT_EQ(got.size(), 1u);
}

TEST(MatchChannel, WhatIsQueuedIsBoundedAndAPeerThatNeverAnswersBreaksIt) {
    net::MatchChannel c;
    c.Reset({.side = wire::Side::Host, .slot = 1, .epoch = 1, .key = 5});
    EXPECT_FALSE(c.Send({}));
    EXPECT_FALSE(c.Send(std::vector<std::uint8_t>(net::kMaxMessageBytes + 1)));
    const std::vector<std::uint8_t> big(net::kMaxMessageBytes, 1);
    std::size_t taken = 0;
    while (c.Send(big)) ++taken;
    EXPECT_EQ(taken, net::MatchChannel::kMaxQueuedBytes / net::kMaxMessageBytes);
    EXPECT_LE(c.QueuedBytes(), net::MatchChannel::kMaxQueuedBytes);

    // Nothing ever answers: the window's worth goes out, then only resends, ever further
    // apart, until the channel gives up.
    Clock::time_point now{std::chrono::seconds(5)};
    std::size_t datagrams = 0;
    for (int i = 0; i < 60'000 && !c.Broken(); ++i) {
        c.Flush(now, [&](auto) { ++datagrams; });
        now += 10ms;
    }
    EXPECT_TRUE(c.Broken());
    EXPECT_GT(now - Clock::time_point{std::chrono::seconds(5)}, 20s);
    EXPECT_LT(datagrams,
              std::size_t{net::MatchChannel::kWindow} * (net::MatchChannel::kMaxSends + 2));
}

}  // namespace
