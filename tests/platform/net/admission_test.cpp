#include "platform/net/admission.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

using Verdict = Admission::Verdict;
using Clock = Admission::Clock;
using std::chrono::seconds;

constexpr std::uint32_t kA = 0x0100007f;  // 127.0.0.1
constexpr std::uint32_t kB = 0x0200007f;  // 127.0.0.2
constexpr std::uint32_t kC = 0x0300007f;  // 127.0.0.3

// One address's handshakes and connections count against that address only; resends are
// not new requests; a handshake that never finishes stops counting; a connection that goes
// frees its place; the server's own limit holds for everyone.
TEST(AdmissionTest, LimitsHoldPerAddressAndForTheServer) {
    Admission a({.connectionsPerAddress = 3,
                 .handshakesPerAddress = 2,
                 .connections = 5,
                 .handshakeTimeout = std::chrono::milliseconds(6000)});
    const auto t0 = Clock::now();
    EXPECT_EQ(a.OnRequest(kA, 1, 11, t0), Verdict::Admit);
    EXPECT_EQ(a.OnRequest(kA, 1, 11, t0), Verdict::Again);  // its resend
    EXPECT_EQ(a.OnRequest(kA, 2, 12, t0), Verdict::Admit);
    EXPECT_EQ(a.OnRequest(kA, 3, 13, t0), Verdict::AddressFull);  // two handshakes at once
    EXPECT_EQ(a.OnRequest(kB, 1, 11, t0), Verdict::Admit);        // another address is not
    a.OnConnected(kA, 1, 11);
    EXPECT_EQ(a.OnRequest(kA, 3, 13, t0), Verdict::Admit);
    a.OnConnected(kA, 2, 12);
    a.OnConnected(kA, 3, 13);
    EXPECT_EQ(a.ConnectionsOf(kA), 3u);
    EXPECT_EQ(a.OnRequest(kA, 4, 14, t0), Verdict::AddressFull);  // three connections
    a.OnGone(kA);
    EXPECT_EQ(a.OnRequest(kA, 4, 14, t0), Verdict::Admit);
    EXPECT_EQ(a.OnRequest(kB, 2, 12, t0), Verdict::Admit);
    // Two connections and three handshakes: the server's five.
    EXPECT_EQ(a.OnRequest(kC, 1, 11, t0), Verdict::ServerFull);

    // Handshakes that never finish stop counting after the timeout.
    const auto later = t0 + seconds(7);
    EXPECT_EQ(a.Handshakes(), 3u);
    EXPECT_EQ(a.OnRequest(kC, 1, 11, later), Verdict::Admit);
    EXPECT_EQ(a.Handshakes(), 1u);
    EXPECT_EQ(a.Connections(), 2u);
}

// Refusals are summed up: one line per address at once, then at most one a minute, with the
// count since the last.
TEST(AdmissionTest, RefusalsAreOneLinePerAddressPerMinute) {
    Admission a({.connectionsPerAddress = 1});
    const auto t0 = Clock::now();
    ASSERT_EQ(a.OnRequest(kA, 1, 1, t0), Verdict::Admit);
    a.OnConnected(kA, 1, 1);
    for (std::uint32_t i = 2; i < 1002; ++i) a.OnRequest(kA, 2, i, t0);
    a.OnRequest(kB, 1, 1, t0);  // admitted: no line for B
    auto lines = a.Summaries(t0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("refused 1000 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("127.0.0.1"), std::string::npos) << lines[0];
    for (std::uint32_t i = 0; i < 500; ++i) a.OnRequest(kA, 3, i, t0 + seconds(10));
    EXPECT_TRUE(a.Summaries(t0 + seconds(30)).empty());
    lines = a.Summaries(t0 + seconds(61));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("refused 500 "), std::string::npos) << lines[0];
    EXPECT_TRUE(a.Summaries(t0 + seconds(200)).empty());
}

// Requests from ever new (forged) addresses do not grow what is kept without bound, and do
// not keep a real newcomer out: addresses that hold nothing are forgotten first.
TEST(AdmissionTest, AFloodOfAddressesIsForgottenAndOthersStillGetIn) {
    Admission a({.connectionsPerAddress = 1, .connections = 10});
    const auto t0 = Clock::now();
    for (std::uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(a.OnRequest(0x0a000000 + i, 1, 1, t0), Verdict::Admit);
        a.OnConnected(0x0a000000 + i, 1, 1);
    }
    for (std::uint32_t i = 0; i < 300000; ++i)  // refused: the server is full
        EXPECT_EQ(a.OnRequest(0x0b000000 + i, 1, 1, t0), Verdict::ServerFull);
    a.OnGone(0x0a000000);
    EXPECT_EQ(a.OnRequest(kB, 1, 1, t0), Verdict::Admit);
    const auto lines = a.Summaries(t0);
    EXPECT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 22u);  // a few addresses named, the rest summed
}

}  // namespace
}  // namespace platform::net
