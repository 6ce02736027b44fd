// The relay and the game's matchmaker client together, over UDP on 127.0.0.1: who may do
// what to a match, what a listing shows, the limits, the idle timeout, a host that dies, and
// a match's traffic passing through whole even over a bad link.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/log.h"
#include "relay_fixture.h"

namespace {

using namespace relaytest;
using net::Event;
using net::MatchmakerClient;

// What a request's callback reported. `done` tells an answer from none, since the starting status
// is itself a value a callback can deliver.
struct Outcome {
    bool done = false;
    Status status = Status::Unreachable;
    std::uint64_t matchId = 0;
    std::vector<wire::MatchListing> matches;
};

// The returned callback keeps a reference, so the Outcome must stay alive and in place until the
// answer comes. Setting `done` with the result is what lets a second call be noticed.
MatchmakerClient::MatchDone Into(Outcome& o) {
    return [&o](Status s, std::uint64_t id) {
        EXPECT_FALSE(o.done) << "a callback ran twice";
        o = {true, s, id, {}};
    };
}
// The list is copied into the Outcome, so the test can read it after the callback has returned.
MatchmakerClient::ListDone ListInto(Outcome& o) {
    return [&o](Status s, const std::vector<wire::MatchListing>& m) {
        EXPECT_FALSE(o.done) << "a callback ran twice";
        o = {true, s, 0, m};
    };
}
MatchmakerClient::Done DoneInto(Outcome& o) {
    return [&o](Status s) {
        EXPECT_FALSE(o.done) << "a callback ran twice";
        o = {true, s, 0, {}};
    };
}

/// Drains a match link into a list of events.
struct LinkBox {
    // Borrowed from a client or a link the test holds, which must outlive the box.
    net::Transport* link;
    std::vector<Event> events;
    // Has to be called inside the wait conditions, because Until polls the clients but does not
    // collect a link's events. The events pile up in arrival order, so back() is the latest one.
    void Drain() {
        Event e;
        while (link->Poll(e)) events.push_back(std::move(e));
    }
    // Counts since the box was made or last cleared, not since the last Drain. A second connection
    // on the same box therefore shows as 2.
    int Count(Event::Type t) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [t](const Event& e) { return e.type == t; }));
    }
};

class RelayTest : public ::testing::Test {
  protected:
    // Sends the request and then drives relay and clients until the callback has run. Only the
    // clients in the list are polled, so a client left out learns of the result in a later Until.
    // On a timeout the test is marked failed and the Outcome comes back with `done` false.
    Outcome Do(std::vector<MatchmakerClient*> clients, const std::function<void(Outcome&)>& ask,
               RelayUnderTest& relay) {
        Outcome o;
        ask(o);
        EXPECT_TRUE(relay.Until(clients, [&] { return o.done; }));
        return o;
    }
    Outcome Create(RelayUnderTest& relay, MatchmakerClient& c, wire::CreateRequest r) {
        return Do(
            {&c}, [&](Outcome& o) { c.CreateMatch(r, Into(o)); }, relay);
    }
    Outcome Join(RelayUnderTest& relay, MatchmakerClient& c, std::uint64_t id,
                 std::string password = "") {
        // The designated fields leave the rest of the request at its defaults; an empty password
        // is what the tests send for an open match.
        return Do(
            {&c}, [&](Outcome& o) { c.JoinMatch({.matchId = id, .password = password}, Into(o)); },
            relay);
    }
    Outcome List(RelayUnderTest& relay, MatchmakerClient& c, wire::ListRequest r = {}) {
        return Do(
            {&c}, [&](Outcome& o) { c.ListMatches(r, ListInto(o)); }, relay);
    }
    Outcome Destroy(RelayUnderTest& relay, MatchmakerClient& c, std::uint64_t id) {
        return Do(
            {&c}, [&](Outcome& o) { c.DestroyMatch(id, 0, DoneInto(o)); }, relay);
    }

    // Matches the start of a line only. The relay runs in the test's own process, so its log lines
    // can be read back here.
    static bool Logged(const std::string& start) {
        for (const std::string& line : platform::log::Recent())
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }

    // The log is shared by the whole process; without clearing it, a line from an earlier test
    // could satisfy Logged.
    void SetUp() override {
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
};

TEST_F(RelayTest, CreateListJoinPlayAndDestroy) {
    RelayUnderTest relay;
    auto host = relay.Client(), guest = relay.Client(), third = relay.Client();

    const Outcome created = Create(relay, *host, {.name = "player #123"});
    ASSERT_EQ(created.status, Status::Ok);
    ASSERT_NE(created.matchId, 0u);
    EXPECT_TRUE(host->IsHosting());
    EXPECT_TRUE(Logged("create match "));

    const Outcome listed = List(relay, *guest);
    ASSERT_EQ(listed.status, Status::Ok);
    ASSERT_EQ(listed.matches.size(), 1u);
    EXPECT_EQ(listed.matches[0].matchId, created.matchId);
    EXPECT_EQ(listed.matches[0].name, "player #123");
    EXPECT_EQ(listed.matches[0].currentSize, 1u);
    EXPECT_EQ(listed.matches[0].maxSize, 2u);

    LinkBox hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    EXPECT_TRUE(Logged("join match "));
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        guestLink.Drain();
        return hostLink.Count(Event::Type::Connected) == 1 &&
               guestLink.Count(Event::Type::Connected) == 1;
    }));

    // The match's own bytes pass through untouched, both ways; the match link carries its
    // unreliable channel reliably too (the game sends nothing on it).
    const std::vector<std::uint8_t> ping = {2, 0, 0, 5, 0xFF, 0x00, 0x7F};
    ASSERT_TRUE(guest->Match().Send(guestLink.events[0].peer, net::Channel::Reliable, ping));
    ASSERT_TRUE(
        host->Match().Send(hostLink.events[0].peer, net::Channel::Unreliable, {ping.data(), 3}));
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        guestLink.Drain();
        return hostLink.Count(Event::Type::Message) == 1 &&
               guestLink.Count(Event::Type::Message) == 1;
    }));
    EXPECT_EQ(hostLink.events.back().data, ping);
    EXPECT_EQ(hostLink.events.back().channel, net::Channel::Reliable);
    EXPECT_EQ(guestLink.events.back().data,
              std::vector<std::uint8_t>(ping.begin(), ping.begin() + 3));

    EXPECT_EQ(List(relay, *third).matches.at(0).currentSize, 2u);
    EXPECT_EQ(Join(relay, *third, created.matchId).status, Status::Full);
    // Nobody but the creator destroys it: not a stranger, not its own guest.
    EXPECT_EQ(Destroy(relay, *third, created.matchId).status, Status::NotOwner);
    EXPECT_EQ(Destroy(relay, *guest, created.matchId).status, Status::NotOwner);
    EXPECT_EQ(relay.server->MatchCount(), 1u);

    EXPECT_EQ(Destroy(relay, *host, created.matchId).status, Status::Ok);
    EXPECT_TRUE(Logged("destroy match "));
    EXPECT_FALSE(host->IsHosting());
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return guestLink.Count(Event::Type::Disconnected) == 1;
    }));
    EXPECT_EQ(guestLink.events.back().reason, net::DisconnectReason::Closed);
    EXPECT_EQ(guestLink.events.back().code, static_cast<std::uint32_t>(wire::EndReason::Destroyed));
    EXPECT_TRUE(List(relay, *third).matches.empty());
    EXPECT_EQ(Join(relay, *third, created.matchId).status, Status::NotFound);
}

TEST_F(RelayTest, ListingsShowOnlyWhatTheyShould) {
    // The limit is raised because this host creates exactly ten matches: four special ones and six
    // bulk ones.
    RelayUnderTest relay({.matchesPerConnection = 10});
    auto host = relay.Client(), looker = relay.Client();
    ASSERT_EQ(Create(relay, *host, {.name = "open one"}).status, Status::Ok);
    ASSERT_EQ(Create(relay, *host, {.name = "locked", .password = "pw"}).status, Status::Ok);
    const auto hidden = Create(relay, *host, {.name = "hidden", .advertise = false});
    ASSERT_EQ(hidden.status, Status::Ok);
    ASSERT_EQ(Create(relay, *host, {.name = "other domain", .domain = 3}).status, Status::Ok);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Create(relay, *host, {.name = "bulk " + std::to_string(i)}).status, Status::Ok);

    // Checks for Ok inside, so an empty result below means an empty page and not a refused
    // request.
    auto names = [&](wire::ListRequest r) {
        std::vector<std::string> out;
        const Outcome o = List(relay, *looker, r);
        EXPECT_EQ(o.status, Status::Ok);
        for (const auto& m : o.matches) out.push_back(m.name);
        return out;
    };
    EXPECT_EQ(names({.pageSize = 20}).size(), 7u);  // not the locked, hidden or other-domain one
    // Letting private matches in adds the locked one. The hidden and the other-domain match stay
    // out, hence 8 of 10.
    EXPECT_EQ(names({.pageSize = 20, .filterOutPrivate = false}).size(), 8u);
    EXPECT_EQ(names({.pageSize = 20, .nameFilter = "open"}), std::vector<std::string>{"open one"});
    // A request for another domain finds that domain's match and none of the default one's.
    EXPECT_EQ(names({.pageSize = 20, .domain = 3}), std::vector<std::string>{"other domain"});
    // Seven matches at five per page give 5, then 2, then an empty page. A page past the end is
    // answered Ok, not with an error.
    EXPECT_EQ(names({.page = 0, .pageSize = 5}).size(), 5u);
    EXPECT_EQ(names({.page = 1, .pageSize = 5}).size(), 2u);
    EXPECT_TRUE(names({.page = 2, .pageSize = 5}).empty());
    // Twenty was accepted above, so 21 is just over the limit, and 0 is just below the smallest
    // size that makes sense.
    EXPECT_EQ(List(relay, *looker, {.pageSize = 21}).status, Status::BadRequest);
    EXPECT_EQ(List(relay, *looker, {.pageSize = 0}).status, Status::BadRequest);

    // Unlisted is not unjoinable; locked needs its password.
    EXPECT_EQ(Join(relay, *looker, hidden.matchId).status, Status::Ok);
    // The first looker is now a guest in the hidden match, so a fresh client tries the locked one.
    auto second = relay.Client();
    const auto locked =
        List(relay, *second, {.pageSize = 20, .nameFilter = "locked", .filterOutPrivate = false});
    ASSERT_EQ(locked.matches.size(), 1u);
    EXPECT_TRUE(locked.matches[0].isPrivate);
    // A wrong password does not shut the client out; the same client gets in with the right one
    // next.
    EXPECT_EQ(Join(relay, *second, locked.matches[0].matchId, "nope").status,
              Status::WrongPassword);
    EXPECT_EQ(Join(relay, *second, locked.matches[0].matchId, "pw").status, Status::Ok);
    // The temporary client lives until the end of the full expression, long enough for Join to
    // finish.
    EXPECT_EQ(Join(relay, *relay.Client(), 12345).status, Status::NotFound);
}

TEST_F(RelayTest, LimitsAreAnsweredWithErrorsAndHurtNobodyElse) {
    // Two matches fill the relay. The limit of one match per connection is the default, which the
    // second request from `a` runs into.
    RelayUnderTest relay({.maxMatches = 2, .requestsPerSecond = 5});
    auto a = relay.Client(), b = relay.Client(), c = relay.Client();
    ASSERT_EQ(Create(relay, *a, {.name = "a"}).status, Status::Ok);
    EXPECT_EQ(Create(relay, *a, {.name = "a again"}).status, Status::TooManyMatches);
    ASSERT_EQ(Create(relay, *b, {.name = "b"}).status, Status::Ok);
    // This client has no match of its own, so it is the relay's total that refuses it, not the
    // limit per connection.
    EXPECT_EQ(Create(relay, *c, {.name = "c"}).status, Status::RelayFull);
    // Values the relay will not take.
    EXPECT_EQ(Create(relay, *c, {.name = "three", .size = 3}).status, Status::BadRequest);
    EXPECT_EQ(Create(relay, *c, {.name = ""}).status, Status::BadRequest);
    EXPECT_EQ(Create(relay, *c, {.name = "bell\a"}).status, Status::BadRequest);
    // The relay is still full at this point, so these BadRequest answers also show that a
    // request's values are judged before the free space. With this one, `c` has sent five
    // requests, the number allowed per second.
    EXPECT_EQ(Create(relay, *c, {.name = std::string(25, 'x')}).status, Status::BadRequest);

    // A burst over the rate: the excess is refused, this connection stays, others are served.
    std::vector<Outcome> burst(12);
    // The vector has its full size before the first request, because each callback holds a
    // reference to its element and growing the vector would move them.
    for (auto& o : burst) c->ListMatches({}, ListInto(o));
    ASSERT_TRUE(relay.Until({c.get()}, [&] {
        return std::all_of(burst.begin(), burst.end(), [](const Outcome& o) { return o.done; });
    }));
    // The bounds are loose because the result depends on timing. At least 6 refused leaves room
    // for up to six served, five plus one regained on the way; all 12 may be refused when the
    // earlier creates have used up the allowance.
    const auto limited = std::count_if(burst.begin(), burst.end(), [](const Outcome& o) {
        return o.status == Status::RateLimited;
    });
    EXPECT_GE(limited, 6);
    EXPECT_LE(limited, 12);
    // The limit belongs to the connection: `b` is served right after `c` was refused.
    EXPECT_EQ(List(relay, *b).status, Status::Ok);
    // Still three, so the relay answered the burst with errors and did not drop the connection.
    EXPECT_EQ(relay.server->ConnectionCount(), 3u);
    EXPECT_EQ(relay.server->MatchCount(), 2u);
}

TEST_F(RelayTest, AnIdleMatchTimesOutAndBothSidesAreTold) {
    RelayUnderTest relay({.idleTimeout = std::chrono::milliseconds(400)});
    auto host = relay.Client(), guest = relay.Client();
    std::optional<wire::EndReason> ended;
    // Set before the match exists, so its end can't be missed. The host hears through this
    // callback, while the guest hears through its link.
    host->SetOnMatchEnded([&](std::uint64_t, wire::EndReason r) { ended = r; });
    const auto created = Create(relay, *host, {.name = "sleepy"});
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    LinkBox guestLink{&guest->Match(), {}};
    const auto start = std::chrono::steady_clock::now();
    // Waits for both notices, since either side may be told first.
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return guestLink.Count(Event::Type::Disconnected) == 1 && ended.has_value();
    }));
    const auto took = std::chrono::steady_clock::now() - start;
    // The clock starts once the join has been answered, a little after the match's last activity,
    // so the wait may look shorter than 400 ms. The upper bound leaves room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LE(took, std::chrono::milliseconds(900));
    EXPECT_EQ(*ended, wire::EndReason::TimedOut);
    EXPECT_EQ(guestLink.events.back().code, static_cast<std::uint32_t>(wire::EndReason::TimedOut));
    EXPECT_EQ(relay.server->MatchCount(), 0u);
    EXPECT_TRUE(Logged("timeout match "));
    // Both clients have to drop their own idea of being in a match, not only the relay.
    EXPECT_FALSE(host->IsHosting());
    EXPECT_FALSE(guest->IsGuest());
}

TEST_F(RelayTest, TrafficKeepsAMatchAlive) {
    RelayUnderTest relay({.idleTimeout = std::chrono::milliseconds(400)});
    auto host = relay.Client(), guest = relay.Client();
    const auto created = Create(relay, *host, {.name = "busy"});
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    LinkBox guestLink{&guest->Match(), {}};
    // Any event will do here; the first one supplies the peer id for the sends below.
    relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return !guestLink.events.empty();
    });
    const std::uint8_t beat[1] = {1};
    // Ten beats 100 ms apart last about one second, two and a half times the idle timeout. Each
    // gap is well under 400 ms, so the match survives only if traffic restarts the timer.
    for (int i = 0; i < 10; ++i) {
        guest->Match().Send(guestLink.events[0].peer, net::Channel::Reliable, beat);
        relay.For({host.get(), guest.get()}, 100);
    }
    EXPECT_EQ(relay.server->MatchCount(), 1u);
}

// A host in a process of its own: it creates a match, tells the test its id and owner
// token through a pipe (the store a game started again reads them from), and keeps its
// connection going until it is killed without a word.
struct DoomedHost {
    pid_t pid = -1;
    std::uint64_t id = 0;
    wire::OwnerToken token{};

    explicit DoomedHost(RelayUnderTest& relay) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            auto host = relay.Client();
            bool told = false;
            host->CreateMatch({.name = "doomed"}, [&](Status s, std::uint64_t matchId) {
                if (s != Status::Ok) return;
                const wire::OwnerToken t = host->HostedToken();
                told = write(fds[1], &matchId, sizeof matchId) == sizeof matchId &&
                       write(fds[1], t.data(), t.size()) == static_cast<ssize_t>(t.size());
            });
            for (int i = 0; i < 20000; ++i) {  // bounded; the parent kills us long before
                host->Poll();
                usleep(1000);
            }
            _exit(told ? 0 : 1);
        }
        close(fds[1]);
        // The relay is stepped by the parent only: step it until the child has its answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        pollfd p{fds[0], POLLIN, 0};
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 0) == 0) {
            relay.server->Step(1);
        }
        if (read(fds[0], &id, sizeof id) != sizeof id ||
            read(fds[0], token.data(), token.size()) != static_cast<ssize_t>(token.size()))
            id = 0;
        close(fds[0]);
    }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~DoomedHost() { Kill(); }
};

// A host killed without a word: with no hold its match ends at once, its guest told; with a
// hold the guest is told the host is away and for how long, the match stays (full, not
// listed as joinable), and ends when nobody came back for it.
TEST_F(RelayTest, AHostKilledWithoutAWordEndsItsMatchOrHasItHeld) {
    struct Case {
        int holdMs;
    };
    for (const Case& c : {Case{0}, Case{1500}}) {
        SCOPED_TRACE("hold " + std::to_string(c.holdMs) + " ms");
        platform::log::ClearRecent();
        RelayUnderTest relay({.hostHold = std::chrono::milliseconds(c.holdMs)});
        DoomedHost host(relay);
        ASSERT_NE(host.id, 0u);
        auto guest = relay.Client();
        ASSERT_EQ(Join(relay, *guest, host.id).status, Status::Ok);
        host.Kill();

        LinkBox guestLink{&guest->Match(), {}};
        const auto killedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(relay.Until(
            {guest.get()},
            [&] {
                guestLink.Drain();
                return guestLink.Count(Event::Type::Disconnected) == 1;
            },
            6000));
        EXPECT_LE(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(5));
        const Event& told = guestLink.events.back();
        if (c.holdMs == 0) {
            EXPECT_EQ(told.code, static_cast<std::uint32_t>(wire::EndReason::HostLeft));
            EXPECT_EQ(relay.server->MatchCount(), 0u);
            EXPECT_TRUE(Logged("destroy match "));
            continue;
        }
        EXPECT_EQ(told.reason, net::DisconnectReason::TimedOut);
        EXPECT_EQ(told.code, net::kPeerAwayCode);
        EXPECT_TRUE(Logged("hold match "));
        EXPECT_EQ(relay.server->MatchCount(), 1u);
        EXPECT_TRUE(guest->IsGuest());
        auto other = relay.Client();
        EXPECT_EQ(Join(relay, *other, host.id).status, Status::Full);
        // Nobody came back: the match ends with the hold, and the guest is told.
        ASSERT_TRUE(relay.Until(
            {guest.get()},
            [&] {
                guestLink.Drain();
                return guestLink.Count(Event::Type::Disconnected) == 2;
            },
            c.holdMs + 3000));
        EXPECT_EQ(guestLink.events.back().code,
                  static_cast<std::uint32_t>(wire::EndReason::HostLeft));
        EXPECT_EQ(relay.server->MatchCount(), 0u);
        EXPECT_FALSE(guest->IsGuest());
    }
}

// The host started again takes its match back by the token it was given (never by its name
// or address): the guest's link says the host is back, and the match's data passes again.
// A stranger with another token is refused, before and after.
TEST_F(RelayTest, AHostStartedAgainTakesItsMatchBackByItsTokenAndNoStrangerCan) {
    RelayUnderTest relay({.hostHold = std::chrono::seconds(30)});
    DoomedHost host(relay);
    ASSERT_NE(host.id, 0u);
    auto guest = relay.Client();
    ASSERT_EQ(Join(relay, *guest, host.id).status, Status::Ok);
    host.Kill();
    LinkBox guestLink{&guest->Match(), {}};
    ASSERT_TRUE(relay.Until(
        {guest.get()},
        [&] {
            guestLink.Drain();
            return guestLink.Count(Event::Type::Disconnected) == 1;
        },
        6000));

    auto reclaim = [&](MatchmakerClient& c, const wire::OwnerToken& token) {
        return Do(
            {&c, guest.get()}, [&](Outcome& o) { c.ReclaimMatch(host.id, token, 0, Into(o)); },
            relay);
    };
    auto stranger = relay.Client();
    wire::OwnerToken wrong = host.token;
    wrong[0] ^= 1;
    EXPECT_EQ(reclaim(*stranger, wrong).status, Status::NotOwner);
    EXPECT_EQ(guestLink.Count(Event::Type::Connected), 1);  // its first, at the join

    auto again = relay.Client();
    const Outcome back = reclaim(*again, host.token);
    ASSERT_EQ(back.status, Status::Ok);
    EXPECT_EQ(back.matchId, host.id);
    EXPECT_TRUE(again->IsHosting());
    EXPECT_TRUE(Logged("reclaim match "));
    LinkBox hostLink{&again->Match(), {}};
    ASSERT_TRUE(relay.Until(
        {again.get(), guest.get()},
        [&] {
            guestLink.Drain();
            hostLink.Drain();
            return guestLink.Count(Event::Type::Connected) == 2 &&
                   hostLink.Count(Event::Type::Connected) == 1;
        },
        3000));
    // The data of the match passes both ways again.
    const std::vector<std::uint8_t> hello = {1, 2, 3}, welcome = {4, 5};
    again->Match().Send(hostLink.events.back().peer, net::Channel::Reliable, welcome);
    guest->Match().Send(guestLink.events.back().peer, net::Channel::Reliable, hello);
    ASSERT_TRUE(relay.Until(
        {again.get(), guest.get()},
        [&] {
            guestLink.Drain();
            hostLink.Drain();
            return guestLink.Count(Event::Type::Message) == 1 &&
                   hostLink.Count(Event::Type::Message) == 1;
        },
        3000));
    EXPECT_EQ(guestLink.events.back().data, welcome);
    EXPECT_EQ(hostLink.events.back().data, hello);
    // Nor can a stranger take it from the host that has it now.
    EXPECT_EQ(reclaim(*stranger, wrong).status, Status::NotOwner);
    EXPECT_EQ(relay.server->MatchCount(), 1u);
}

TEST_F(RelayTest, AGuestThatLeavesWhileTheHostIsAwayEndsTheMatch) {
    RelayUnderTest relay({.hostHold = std::chrono::seconds(30)});
    DoomedHost host(relay);
    ASSERT_NE(host.id, 0u);
    auto guest = relay.Client();
    ASSERT_EQ(Join(relay, *guest, host.id).status, Status::Ok);
    host.Kill();
    LinkBox guestLink{&guest->Match(), {}};
    ASSERT_TRUE(relay.Until(
        {guest.get()},
        [&] {
            guestLink.Drain();
            return guestLink.Count(Event::Type::Disconnected) == 1;
        },
        6000));
    ASSERT_EQ(relay.server->MatchCount(), 1u);
    guest->Match().Disconnect(guestLink.events.front().peer, 7);
    ASSERT_TRUE(relay.Until({guest.get()}, [&] { return relay.server->MatchCount() == 0; }));
    auto again = relay.Client();
    const Outcome late = Do(
        {again.get()}, [&](Outcome& o) { again->ReclaimMatch(host.id, host.token, 0, Into(o)); },
        relay);
    EXPECT_EQ(late.status, Status::NotFound);
}

TEST_F(RelayTest, AGuestThatLeavesOrIsSentAwayIsReportedToTheOtherSide) {
    RelayUnderTest relay;
    auto host = relay.Client(), guest = relay.Client();
    const auto created = Create(relay, *host, {.name = "door"});
    // Neither box is cleared in this test, so its counts run on across both visits of the guest.
    LinkBox hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        guestLink.Drain();
        return hostLink.Count(Event::Type::Connected) == 1 &&
               guestLink.Count(Event::Type::Connected) == 1;
    }));
    // The host refuses the guest (say its version differs) with a code the guest sees.
    host->Match().Disconnect(hostLink.events.back().peer, 77);
    // The host's Disconnect removes just this guest; the match itself goes on.
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return guestLink.Count(Event::Type::Disconnected) == 1;
    }));
    EXPECT_EQ(guestLink.events.back().code, 77u);
    // After being sent away the client is free to join again, as it does next.
    EXPECT_FALSE(guest->IsGuest());
    // The match stays open for the next guest, who then leaves by itself.
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    // Two Connected events in total: the first visit and this one.
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        guestLink.Drain();
        return hostLink.Count(Event::Type::Connected) == 2;
    }));
    guest->Match().Disconnect(guestLink.events.back().peer, 5);
    // One Disconnected event in total on the host's side. The refusal earlier was the host's own
    // act, so the event expected here is the guest's leaving, with the guest's code.
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        return hostLink.Count(Event::Type::Disconnected) == 1;
    }));
    EXPECT_EQ(hostLink.events.back().code, 5u);
    // A match outlives its guest.
    EXPECT_EQ(relay.server->MatchCount(), 1u);
}

TEST_F(RelayTest, MalformedBytesAreDroppedAndTheRelayGoesOn) {
    RelayUnderTest relay;
    // A bare transport in place of a MatchmakerClient, because the client could not be made to
    // send malformed bytes.
    auto raw = net::EnetTransport::Create({.maxPeers = 2}, nullptr);
    const net::PeerId peer = raw->Connect({"127.0.0.1", relay.port}, nullptr);
    bool up = false;
    std::vector<Event> got;
    // Everything except the connection itself lands in `got`. A Disconnected event would be
    // counted too, so being thrown out by the relay fails the test.
    auto pumpRaw = [&] {
        Event e;
        while (raw->Poll(e)) {
            if (e.type == Event::Type::Connected)
                up = true;
            else
                got.push_back(e);
        }
    };
    // There are no clients to poll; the condition itself drives the raw transport.
    ASSERT_TRUE(relay.Until({}, [&] {
        pumpRaw();
        return up;
    }));
    const std::vector<std::vector<std::uint8_t>> bad = {
        {0},                 // unknown kind
        {9, 1, 2, 3},        // unknown kind
        {1},                 // a request without its header
        {1, 1, 0, 0},        // a request id cut short
        {2, 1, 0, 0, 0, 1},  // an answer, which only the relay sends
        {3, 1},              // a notice, likewise
        {4, 1, 2, 3},        // match data from a connection in no match
    };
    // None of these may be answered, so anything the relay sent back for them would upset the
    // count of two below.
    for (const auto& bytes : bad) raw->Send(peer, net::Channel::Reliable, bytes);
    // Requests that keep their header but break the rest get an answer saying so.
    auto request =
        wire::EncodeRequest({.requestId = 42, .op = wire::Op::Create, .create = {.name = "x"}});
    // Dropping the last byte cuts the body short and leaves the header whole, so the relay can
    // still address its refusal to request 42.
    request.pop_back();
    raw->Send(peer, net::Channel::Reliable, request);
    request = wire::EncodeRequest({.requestId = 43, .op = wire::Op::List});
    // The opposite fault: a complete request with one byte too many.
    request.push_back(0);
    raw->Send(peer, net::Channel::Reliable, request);
    ASSERT_TRUE(relay.Until({}, [&] {
        pumpRaw();
        return got.size() == 2;
    }));
    // Gives a stray answer time to arrive after the two expected ones.
    relay.For({}, 100);
    pumpRaw();
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto answer = wire::DecodeAnswer(got[i].data);
        ASSERT_TRUE(answer);
        // The answers come in the order the requests were sent, 42 and then 43, because the
        // channel is reliable and ordered.
        EXPECT_EQ(answer->requestId, 42u + i);
        EXPECT_EQ(answer->status, Status::BadRequest);
    }
    auto fine = relay.Client();
    EXPECT_EQ(Create(relay, *fine, {.name = "still here"}).status, Status::Ok);
    // The raw connection and the new client: sending rubbish did not cost the first one its place.
    EXPECT_EQ(relay.server->ConnectionCount(), 2u);
}

TEST_F(RelayTest, AnUnreachableRelayFailsEveryRequestOnce) {
    std::uint16_t deadPort = 0;
    {
        // Starts a relay just to get a port, then destroys it so that nobody listens there.
        RelayUnderTest gone;
        deadPort = gone.port;
    }
    MatchmakerClient client(net::EnetTransport::Create({}, nullptr), {"127.0.0.1", deadPort});
    Outcome listed, created;
    // Both requests wait at the same time, so the failure has to reach each of them. The callbacks
    // fail the test if one is told twice.
    client.ListMatches({}, ListInto(listed));
    client.CreateMatch({.name = "nobody hears"}, Into(created));
    EXPECT_FALSE(listed.done);  // never inside the call
    // There is no relay to step, so the test polls the client by hand. The limit is generous
    // because the client has to give up on the connection first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (!(listed.done && created.done) && std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(listed.status, Status::Unreachable);
    EXPECT_EQ(created.status, Status::Unreachable);
    EXPECT_FALSE(client.IsHosting());
}

// Through the relay with every hop simulating a bad link (5 % loss, 100 ± 30 ms, 2 %
// duplicates): a match's reliable messages arrive once each and in order, both ways.
TEST_F(RelayTest, ReliableMatchTrafficSurvivesABadLinkThroughTheRelay) {
    const net::NetSimConfig bad{.lossPercent = 5, .dupPercent = 2, .delayMs = 100, .jitterMs = 30};
    RelayUnderTest relay({}, bad);
    // Each client gets its own seed, so the two ends don't drop and delay packets in step, and
    // every run uses the same seeds.
    auto withSeed = [&](std::uint64_t seed) {
        net::NetSimConfig c = bad;
        c.seed = seed;
        return c;
    };
    auto host = relay.Client(withSeed(11)), guest = relay.Client(withSeed(12));
    const auto created = Create(relay, *host, {.name = "stormy"});
    ASSERT_EQ(created.status, Status::Ok);
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    LinkBox hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_TRUE(relay.Until(
        {host.get(), guest.get()},
        [&] {
            hostLink.Drain();
            guestLink.Drain();
            return hostLink.Count(Event::Type::Connected) == 1 &&
                   guestLink.Count(Event::Type::Connected) == 1;
        },
        5000));
    // The peer ids have to be saved before the boxes are cleared. From then on the boxes hold only
    // what arrives during the exchange.
    const net::PeerId toGuest = hostLink.events[0].peer, toHost = guestLink.events[0].peer;
    hostLink.events.clear();
    guestLink.events.clear();

    constexpr int kCount = 1000;
    // The number takes two bytes, low byte first, because 1000 messages don't fit in one: 999
    // becomes 231 and 3. The side byte shows who sent it, so a message returned to its sender
    // would be noticed.
    auto message = [](int i, std::uint8_t side) {
        return std::vector<std::uint8_t>{side, static_cast<std::uint8_t>(i),
                                         static_cast<std::uint8_t>(i >> 8)};
    };
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(host->Match().Send(toGuest, net::Channel::Reliable, message(i, 'H')));
        ASSERT_TRUE(guest->Match().Send(toHost, net::Channel::Reliable, message(i, 'G')));
        // Lets the links move once per 25 messages, 40 times in all, so traffic flows while more
        // is being queued.
        if (i % 25 == 0) relay.For({host.get(), guest.get()}, 1);
    }
    ASSERT_TRUE(relay.Until(
        {host.get(), guest.get()},
        [&] {
            hostLink.Drain();
            guestLink.Drain();
            return hostLink.Count(Event::Type::Message) >= kCount &&
                   guestLink.Count(Event::Type::Message) >= kCount;
        },
        60000))
        << hostLink.Count(Event::Type::Message) << " / " << guestLink.Count(Event::Type::Message);
    // Far longer than the 130 ms a packet can be held back on one hop, so a late duplicate would
    // be in the boxes before they are checked.
    relay.For({host.get(), guest.get()}, 600);
    hostLink.Drain();
    guestLink.Drain();
    // Each box has to hold the other side's messages: 'G' at the host, 'H' at the guest.
    for (auto* box : {&hostLink, &guestLink}) {
        const std::uint8_t from = box == &hostLink ? 'G' : 'H';
        // An exact size rules out duplicates and stray events, and the loop then checks that
        // message i sits at place i.
        ASSERT_EQ(box->events.size(), static_cast<std::size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(box->events[i].type, Event::Type::Message);
            ASSERT_EQ(box->events[i].data, message(i, from)) << "message " << i;
        }
    }
}

// Code written for any transport (the networking session) runs on the match link as on a
// socket: the host "listens", the guest "connects", and a link outliving its client fails
// quietly.
TEST_F(RelayTest, TheMatchLinkBehavesLikeAnyTransport) {
    RelayUnderTest relay;
    auto host = relay.Client(), guest = relay.Client();
    // These links are held by the test itself, unlike the references from Match(), so one can
    // outlive its client at the end.
    auto hostLink = host->MatchLink(), guestLink = guest->MatchLink();
    EXPECT_FALSE(hostLink->Listen(0, nullptr));  // nothing hosted yet
    const auto created = Create(relay, *host, {.name = "any"});
    EXPECT_TRUE(hostLink->Listen(0, nullptr));
    // Even the relay's real address gives no peer here, because the link leads into a match and
    // the guest has not joined one.
    EXPECT_EQ(guestLink->Connect({"127.0.0.1", relay.port}, nullptr), net::kNoPeer);
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    // After the join a made-up address works, so it is the match that decides where the link leads
    // and not the address.
    const net::PeerId toHost = guestLink->Connect({"anything", 1}, nullptr);
    ASSERT_NE(toHost, net::kNoPeer);
    LinkBox h{hostLink.get(), {}}, g{guestLink.get(), {}};
    // No client is polled here. Polling the links has to be enough to move the traffic, since a
    // session knows nothing of the client behind its transport.
    ASSERT_TRUE(relay.Until({}, [&] {
        h.Drain();
        g.Drain();
        return h.Count(Event::Type::Connected) == 1 && g.Count(Event::Type::Connected) == 1;
    }));
    // Connect's return value and the later event must name the same peer, or a session could not
    // match the two.
    EXPECT_EQ(g.events[0].peer, toHost);
    const std::uint8_t hello[2] = {'h', 'i'};
    ASSERT_TRUE(guestLink->Send(toHost, net::Channel::Reliable, hello));
    ASSERT_TRUE(relay.Until({}, [&] {
        h.Drain();
        g.Drain();
        return h.Count(Event::Type::Message) == 1;
    }));
    // The link stays in the test's hands after its client is gone. Poll and Send then have to
    // report failure and not reach for the destroyed client.
    guest.reset();
    Event e;
    EXPECT_FALSE(guestLink->Poll(e));
    EXPECT_FALSE(guestLink->Send(toHost, net::Channel::Reliable, hello));
}

}  // namespace

namespace {

TEST_F(RelayTest, AStoppingRelayLetsMatchesInPlayFinishAndTakesNoNewOnes) {
    RelayUnderTest relay({.stopGrace = std::chrono::milliseconds(700)});
    auto host = relay.Client(), guest = relay.Client(), waiter = relay.Client(),
         late = relay.Client();
    std::optional<wire::EndReason> hostEnded, waiterEnded;
    host->SetOnMatchEnded([&](std::uint64_t, wire::EndReason r) { hostEnded = r; });
    waiter->SetOnMatchEnded([&](std::uint64_t, wire::EndReason r) { waiterEnded = r; });
    const auto playing = Create(relay, *host, {.name = "playing"});
    ASSERT_EQ(Join(relay, *guest, playing.matchId).status, Status::Ok);
    const auto waiting = Create(relay, *waiter, {.name = "waiting"});
    ASSERT_EQ(waiting.status, Status::Ok);
    LinkBox hostLink{&host->Match(), {}}, guestLink{&guest->Match(), {}};
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        hostLink.Drain();
        guestLink.Drain();
        return hostLink.Count(Event::Type::Connected) == 1 &&
               guestLink.Count(Event::Type::Connected) == 1;
    }));

    relay.server->BeginStop();
    const auto stoppedAt = std::chrono::steady_clock::now();
    // The waiting match ends at once and its host is told why; nothing new is made.
    ASSERT_TRUE(relay.Until({waiter.get()}, [&] { return waiterEnded.has_value(); }));
    EXPECT_EQ(*waiterEnded, wire::EndReason::Stopping);
    EXPECT_EQ(Create(relay, *late, {.name = "too late"}).status, Status::RelayFull);
    EXPECT_EQ(Join(relay, *late, waiting.matchId).status, Status::NotFound);
    EXPECT_TRUE(List(relay, *late).matches.empty());

    // The match in play still passes its traffic...
    const std::uint8_t move[3] = {7, 8, 9};
    host->Match().Send(hostLink.events[0].peer, net::Channel::Reliable, move);
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return guestLink.Count(Event::Type::Message) == 1;
    }));
    EXPECT_FALSE(relay.server->Drained());
    // ... until the grace runs out: then both sides are told and the relay may stop.
    ASSERT_TRUE(relay.Until({host.get(), guest.get()}, [&] {
        guestLink.Drain();
        return relay.server->Drained() && hostEnded.has_value() &&
               guestLink.Count(Event::Type::Disconnected) == 1;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::milliseconds(600));
    EXPECT_EQ(*hostEnded, wire::EndReason::Stopping);
    EXPECT_EQ(guestLink.events.back().code, static_cast<std::uint32_t>(wire::EndReason::Stopping));
}

TEST_F(RelayTest, AStoppingRelayIsDrainedAsSoonAsItsLastMatchEnds) {
    RelayUnderTest relay;  // the default grace: minutes
    auto host = relay.Client(), guest = relay.Client();
    const auto created = Create(relay, *host, {.name = "last one"});
    ASSERT_EQ(Join(relay, *guest, created.matchId).status, Status::Ok);
    relay.server->BeginStop();
    relay.For({host.get(), guest.get()}, 100);
    EXPECT_FALSE(relay.server->Drained());
    EXPECT_EQ(Destroy(relay, *host, created.matchId).status, Status::Ok);
    EXPECT_TRUE(relay.server->Drained());
}

}  // namespace
