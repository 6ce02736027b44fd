#include "relay/relay_server.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/net/net_sim.h"
#include "platform/numbers.h"

namespace relay {

namespace net = platform::net;
namespace wire = platform::net::relay;
using net::PeerId;

namespace {

// Refused bytes are logged, but at most this many lines a second: a flood must not turn into
// a flood of log lines.
constexpr int kMalformedLinesPerSecond = 5;

// Sixteen digits and the terminator fill the 17 bytes; the padding gives ids one width, so 255
// prints as 00000000000000ff.
std::string Hex(std::uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(id));
    return text;
}

// "a.b.c.d" of a peer name "a.b.c.d:port".
std::string AddressOf(const std::string& peerName) {
    return peerName.substr(0, peerName.rfind(':'));
}

bool SameToken(const wire::OwnerToken& a, const wire::OwnerToken& b) {
    // Constant time, so that a wrong token does not tell how much of it was right.
    std::uint8_t diff = 0;
    // A differing bit stays set in diff, since OR never clears one: 0x12 against 0x13 leaves 1.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

namespace {
// The worker whose loop this thread is turning, if any.
thread_local const void* turning = nullptr;
}  // namespace

RelayServer::RelayServer(std::unique_ptr<net::Transport> transport, const RelayConfig& config,
                         std::function<void(int)> wait)
    : RelayServer(
          [&] {
              std::vector<RelayWorker> one(1);
              one[0].transport = std::move(transport);
              if (wait) one[0].wait = [wait](int ms, int) { wait(ms); };
              return one;
          }(),
          config) {}

RelayServer::RelayServer(std::vector<RelayWorker> workers, const RelayConfig& config)
    : config_(config) {
    for (RelayWorker& rw : workers) {
        auto w = std::make_unique<Worker>();
        w->transport = std::move(rw.transport);
        w->wait = std::move(rw.wait);
        if (workers.size() > 1) w->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        workers_.push_back(std::move(w));
    }
    std::random_device seed;
    ids_.seed((std::uint64_t{seed()} << 32) ^ seed());
    now_ = lastIdleCheck_ = malformedWindow_ = lastStatus_ = Clock::now();
    chunkCount_ = (config_.maxMatches + kSlotsPerChunk - 1) / kSlotsPerChunk;
    chunks_ = std::make_unique<std::atomic<Slot*>[]>(chunkCount_);
    for (auto& w : workers_) {
        Worker* worker = w.get();
        w->transport->SetDatagramHandler(
            [this, worker](const net::Endpoint& from, std::span<std::uint8_t> datagram) {
                OnDatagram(*worker, from, datagram);
            });
    }
}

RelayServer::~RelayServer() {
    for (auto& w : workers_) {
        w->transport->SetDatagramHandler({});
        if (w->wakeFd >= 0) ::close(w->wakeFd);
    }
}

bool RelayServer::Step(std::size_t index, int waitMs) {
    Worker& w = *workers_[index];
    turning = &w;
    if (w.wait) w.wait(waitMs, w.wakeFd);
    w.now = Clock::now();
    bool traffic = DrainInbox(w);
    net::Event e;
    while (w.transport->Poll(e)) {
        traffic = true;
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, w.now);
        switch (e.type) {
            case net::Event::Type::Connected: {
                Connection& c = connections_[e.peer];
                c.tokens = config_.requestsPerSecond;
                c.refilled = now_;
                c.address = AddressOf(w.transport->PeerName(e.peer));
                w.newcomers.emplace_back(now_, e.peer);
                break;
            }
            case net::Event::Type::Disconnected:
                OnDisconnect(e.peer, e.reason == net::DisconnectReason::TimedOut);
                break;
            case net::Event::Type::Message:
                OnMessage(e.peer, e.channel, e.data, e.tooLarge);
                break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, w.now);
        DropSilentNewcomers(w);
        if (index == 0) {
            ExpireIdle();
            TickStop();
            TickStatus();
        }
    }
    FlushCurrent();
    turning = nullptr;
    return traffic;
}

void RelayServer::Loop(std::size_t worker, const std::function<bool()>& stop) {
    constexpr int kIdleWaitMs = 100;
    Clock::time_point lastTraffic{};
    while (!stop()) {
        const bool polling =
            config_.busyPoll.count() > 0 && Clock::now() - lastTraffic < config_.busyPoll;
        if (Step(worker, polling ? 0 : kIdleWaitMs)) lastTraffic = Clock::now();
    }
}

void RelayServer::Serve(const std::function<bool()>& stop) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers_.size(); ++i)
        threads.emplace_back([this, i, &done] { Loop(i, [&done] { return done.load(); }); });
    Loop(0, stop);
    done = true;
    for (auto& t : threads) t.join();
    // What the last turns left in inboxes (the stop's notices) still goes out.
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        turning = workers_[i].get();
        DrainInbox(*workers_[i]);
        workers_[i]->transport->Flush();
    }
    turning = nullptr;
}

RelayServer::Slot* RelayServer::FindSlot(std::uint32_t index) const {
    const std::size_t chunk = index / kSlotsPerChunk;
    if (chunk >= chunkCount_) return nullptr;
    Slot* slots = chunks_[chunk].load(std::memory_order_acquire);
    return slots == nullptr ? nullptr : &slots[index % kSlotsPerChunk];
}

std::uint32_t RelayServer::TakeSlot() {
    if (!freeSlots_.empty()) {
        const std::uint32_t index = freeSlots_.back();
        freeSlots_.pop_back();
        return index;
    }
    const std::uint32_t index = nextSlot_++;
    const std::size_t chunk = index / kSlotsPerChunk;
    if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
        ownedChunks_.push_back(std::make_unique<Slot[]>(kSlotsPerChunk));
        chunks_[chunk].store(ownedChunks_.back().get(), std::memory_order_release);
    }
    return index;
}

std::uint64_t RelayServer::NewKey() {
    std::uint64_t key = 0;
    while (key == 0) key = ids_();
    return key;
}

std::uint32_t RelayServer::SetSide(const Match& m, wire::Side side, PeerId peer,
                                   std::uint64_t key) {
    Slot* slot = FindSlot(m.slot);
    if (slot == nullptr) return 0;
    // The side's address is its connection's: datagrams come from the same socket.
    std::optional<net::Endpoint> at;
    if (peer != net::kNoPeer) at = OwnerOf(peer).transport->PeerEndpoint(peer);
    std::lock_guard lock(slot->mutex);
    DataSide& s = slot->side[static_cast<int>(side)];
    s = DataSide{
        .key = peer != net::kNoPeer ? key : 0, .at = at.value_or(net::Endpoint{}), .peer = peer};
    // A new epoch: nothing sent under the old one (to a guest gone) passes any more.
    ++slot->epoch;
    slot->live = true;
    slot->inPlay = slot->side[0].peer != net::kNoPeer && slot->side[1].peer != net::kNoPeer &&
                   slot->side[0].at.port != 0 && slot->side[1].at.port != 0;
    return slot->epoch;
}

void RelayServer::OnDatagram(Worker& w, const net::Endpoint& from,
                             std::span<std::uint8_t> datagram) {
    // Longer than either end sends: nothing of ours, and it would not be passed on whole.
    const auto header = datagram.size() <= wire::kMaxDatagramBytes
                            ? wire::ReadDatagramHeader(datagram)
                            : std::nullopt;
    Slot* slot = header ? FindSlot(header->slot) : nullptr;
    if (slot == nullptr) {
        w.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int me = static_cast<int>(header->side);
    DataSide to;
    PeerId sender = net::kNoPeer;
    {
        std::lock_guard lock(slot->mutex);
        const DataSide& mine = slot->side[me];
        // Only a side of a match in play, under its own key and epoch, from its own address.
        if (!slot->inPlay || header->epoch != slot->epoch || ((mine.key ^ header->key) != 0) ||
            mine.at != from) {
            w.refused.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        to = slot->side[1 - me];
        sender = mine.peer;
    }
    slot->lastData.store(w.now.time_since_epoch().count(), std::memory_order_relaxed);
    // The receiver checks for its own side and key: rewrite them in place and pass it on.
    wire::DatagramHeader out = *header;
    out.side = static_cast<wire::Side>(1 - me);
    out.key = to.key;
    wire::WriteDatagramHeader(out, datagram.data());
    // Out of the socket the receiver's own connection uses (its worker's; a send is safe from
    // any thread), so that it comes from the address the receiver knows its relay by.
    OwnerOf(to.peer).transport->SendDatagram(to.at, datagram);
    // The sender's datagrams come in on the socket its connection uses, so it is this
    // worker's peer; only this worker's thread may touch it.
    if (&OwnerOf(sender) == &w) w.transport->Heard(sender);
    w.passedOn.fetch_add(1, std::memory_order_relaxed);
}

bool RelayServer::DrainInbox(Worker& w) {
    if (w.wakeFd < 0) return false;
    std::vector<Outgoing> mail;
    {
        std::lock_guard lock(w.inboxMutex);
        mail.swap(w.inbox);
        w.woken = false;
    }
    std::uint64_t count = 0;
    if (::read(w.wakeFd, &count, sizeof(count)) < 0) count = 0;  // nothing to read is fine
    for (Outgoing& o : mail) w.transport->Send(o.to, o.channel, o.data);
    return !mail.empty();
}

void RelayServer::SendTo(PeerId to, net::Channel channel, std::span<const std::uint8_t> data) {
    if (to == net::kNoPeer) return;
    Worker& owner = OwnerOf(to);
    if (workers_.size() == 1 || turning == &owner) {
        owner.transport->Send(to, channel, data);
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(owner.inboxMutex);
        owner.inbox.push_back({to, channel, {data.begin(), data.end()}});
        wake = !owner.woken;
        owner.woken = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        if (::write(owner.wakeFd, &one, sizeof(one)) < 0) {
            // The counter is full only when the owner has a wake-up pending already.
        }
    }
}

void RelayServer::FlushCurrent() {
    for (auto& w : workers_)
        if (workers_.size() == 1 || turning == w.get()) w->transport->Flush();
}

void RelayServer::GuestGone(const Match& m) {
    SetSide(m, wire::Side::Guest, net::kNoPeer, 0);
}

void RelayServer::OnMessage(PeerId from, net::Channel channel, std::vector<std::uint8_t>& data,
                            bool tooLarge) {
    auto conn = connections_.find(from);
    if (conn == connections_.end()) return;
    const auto kind = wire::KindOf(data);
    if (tooLarge) {
        // Only its head arrived: a request is told so (its sender waits for an answer), and
        // anything else is dropped; the connection goes on either way.
        const auto header =
            kind == wire::Kind::Request ? wire::PeekRequestHeader(data) : std::nullopt;
        LogMalformed(from, "a message over 64 KiB");
        if (header)
            SendTo(from, net::Channel::Reliable,
                   wire::EncodeAnswer({.requestId = header->requestId,
                                       .op = header->op,
                                       .status = wire::Status::TooLarge}));
        return;
    }
    (void)channel;
    if (kind == wire::Kind::Data) {
        // Match data over the connection is what devices of an older version send; they are
        // never let into a match (their create and join are refused), so it goes nowhere.
        return;
    }
    if (kind == wire::Kind::Request) {
        OnRequest(from, data);
        return;
    }
    LogMalformed(from, "a message of unknown kind");
}

void RelayServer::OnRequest(PeerId from, std::span<const std::uint8_t> data) {
    Connection& c = connections_[from];
    const auto header = wire::PeekRequestHeader(data);
    if (!header) {
        LogMalformed(from, "a request without a header");
        return;
    }
    wire::Answer answer{.requestId = header->requestId, .op = header->op};
    if (!TakeToken(c)) {
        answer.status = wire::Status::RateLimited;
    } else if (auto r = wire::DecodeRequest(data); !r) {
        // A create or join without the match-data version is a device of an older version:
        // it is told BadRequest, which it reads (it knows no newer answer) and shows at once.
        std::vector<std::uint8_t> withVersion(data.begin(), data.end());
        withVersion.push_back(1);
        const bool older = (header->op == wire::Op::Create || header->op == wire::Op::Join) &&
                           wire::DecodeRequest(withVersion);
        if (older)
            Log(RelayConfig::LogLevel::Info,
                "refused a device of an older version (" + PeerName(from) + ")");
        else
            LogMalformed(from, "a malformed request");
        answer.status = wire::Status::BadRequest;
    } else {
        c.asked = true;
        switch (r->op) {
            case wire::Op::List:
                answer = List(r->list);
                break;
            case wire::Op::Create:
                answer = Create(from, r->create);
                break;
            case wire::Op::Join:
                answer = Join(from, r->join);
                break;
            case wire::Op::Destroy:
            case wire::Op::Kick:
                answer = Owned(from, r->op, r->match);
                break;
            case wire::Op::Leave:
                answer = Leave(from, r->match);
                break;
            case wire::Op::Reclaim:
                answer = Reclaim(from, r->match);
                break;
        }
        answer.requestId = header->requestId;
        answer.op = header->op;
    }
    if (answer.status != wire::Status::Ok)
        Log(RelayConfig::LogLevel::Debug, "refused a request from " + PeerName(from) + ": " +
                                              std::string(wire::StatusName(answer.status)));
    SendTo(from, net::Channel::Reliable, wire::EncodeAnswer(answer));
    // A host that took its match back hears of its guest after the answer, as at a join.
    if (answer.op == wire::Op::Reclaim && answer.status == wire::Status::Ok)
        if (auto m = matches_.find(answer.matchId);
            m != matches_.end() && m->second.guest != net::kNoPeer)
            Notify(from, wire::NoticeType::GuestJoined, m->first, answer.epoch);
}

wire::Answer RelayServer::List(const wire::ListRequest& r) const {
    wire::Answer a{.op = wire::Op::List};
    if (r.pageSize == 0 || r.pageSize > wire::kMaxPageSize) {
        a.status = wire::Status::BadRequest;
        return a;
    }
    if (stopping_) return a;  // nothing here can be joined any more
    std::vector<const Match*> found;
    for (const auto& [id, m] : matches_) {
        if (!m.advertise || m.domain != r.domain) continue;
        if (r.filterOutPrivate && !m.password.empty()) continue;
        if (!r.nameFilter.empty() && m.name.find(r.nameFilter) == std::string::npos) continue;
        found.push_back(&m);
    }
    // Nearest in skill first; among equals, the oldest match (lowest sequence) first.
    auto nearer = [&](const Match* x, const Match* y) {
        const auto dx = std::llabs(std::int64_t{x->elo} - r.eloTarget);
        const auto dy = std::llabs(std::int64_t{y->elo} - r.eloTarget);
        return dx != dy ? dx < dy : x->id < y->id;
    };
    const std::size_t begin = std::size_t{r.page} * r.pageSize;
    if (begin >= found.size()) return a;
    const std::size_t end = std::min(found.size(), begin + r.pageSize);
    std::partial_sort(found.begin(), found.begin() + end, found.end(), nearer);
    for (std::size_t i = begin; i < end; ++i) {
        const Match& m = *found[i];
        a.matches.push_back({.matchId = m.id,
                             .name = m.name,
                             .currentSize = m.guest == net::kNoPeer ? 1u : 2u,
                             .maxSize = wire::kMatchSize,
                             .isPrivate = !m.password.empty(),
                             .elo = m.elo});
    }
    return a;
}

wire::Answer RelayServer::Create(PeerId from, const wire::CreateRequest& r) {
    wire::Answer a{.op = wire::Op::Create};
    Connection& c = connections_[from];
    if (r.size != wire::kMatchSize || !wire::IsValidName(r.name) || r.name.empty()) {
        a.status = wire::Status::BadRequest;
    } else if (r.dataVersion != wire::kDataVersion) {
        a.status = wire::Status::Outdated;
    } else if (c.joined != 0) {
        a.status = wire::Status::AlreadyInMatch;
    } else if (c.hosting.size() >= config_.matchesPerConnection ||
               hostedFrom_[c.address] >= config_.matchesPerAddress) {
        a.status = wire::Status::TooManyMatches;
    } else if (matches_.size() >= config_.maxMatches || stopping_) {
        // A stopping relay is full for good: the device's answer is to try again later,
        // which finds the relay that replaces this one.
        a.status = wire::Status::RelayFull;
    }
    if (a.status != wire::Status::Ok) return a;

    Match m;
    // Ids are large random numbers: nobody can guess an unlisted match's id.
    do m.id = ids_() >> 1;
    while (m.id == 0 || matches_.count(m.id) != 0);
    for (std::uint8_t& b : m.token) b = static_cast<std::uint8_t>(ids_());
    m.name = r.name;
    m.password = r.password;
    m.advertise = r.advertise;
    m.elo = r.elo;
    m.domain = r.domain;
    m.host = from;
    m.hostAddress = c.address;
    m.lastActivity = now_;
    c.hosting.push_back(m.id);
    ++hostedFrom_[c.address];
    m.slot = TakeSlot();
    a.matchId = m.id;
    a.token = m.token;
    a.slot = m.slot;
    a.dataKey = NewKey();
    SetSide(m, wire::Side::Host, from, a.dataKey);
    matches_.emplace(m.id, m);
    Log(RelayConfig::LogLevel::Info, "create " + Describe(matches_.at(a.matchId)) + " by " +
                                         PeerName(from) + " (" + std::to_string(matches_.size()) +
                                         " matches)");
    return a;
}

wire::Answer RelayServer::Join(PeerId from, const wire::JoinRequest& r) {
    wire::Answer a{.op = wire::Op::Join};
    Connection& c = connections_[from];
    auto it = matches_.find(r.matchId);
    if (it == matches_.end() || it->second.domain != r.domain) {
        a.status = wire::Status::NotFound;
        return a;
    }
    Match& m = it->second;
    if (r.dataVersion != wire::kDataVersion) {
        a.status = wire::Status::Outdated;
    } else if (c.joined != 0 || !c.hosting.empty()) {
        a.status = wire::Status::AlreadyInMatch;
    } else if (stopping_) {
        a.status = wire::Status::NotFound;  // every match that could be joined has ended
    } else if (m.guest != net::kNoPeer) {
        a.status = wire::Status::Full;
    } else if (m.password.size() != r.password.size() ||
               !std::equal(m.password.begin(), m.password.end(), r.password.begin())) {
        a.status = wire::Status::WrongPassword;
    }
    if (a.status != wire::Status::Ok) return a;
    m.guest = from;
    m.lastActivity = now_;
    c.joined = m.id;
    a.matchId = m.id;
    a.slot = m.slot;
    a.dataKey = NewKey();
    a.epoch = SetSide(m, wire::Side::Guest, from, a.dataKey);
    Notify(m.host, wire::NoticeType::GuestJoined, m.id, a.epoch);
    Log(RelayConfig::LogLevel::Info, "join " + Describe(m) + " by " + PeerName(from));
    return a;
}

wire::Answer RelayServer::Owned(PeerId from, wire::Op op, const wire::MatchRequest& r) {
    wire::Answer a{.op = op};
    auto it = matches_.find(r.matchId);
    if (it == matches_.end() || it->second.domain != r.domain) {
        a.status = wire::Status::NotFound;
        return a;
    }
    Match& m = it->second;
    if (m.host != from || !SameToken(m.token, r.token)) {
        a.status = wire::Status::NotOwner;
        return a;
    }
    if (op == wire::Op::Destroy) {
        EndMatch(m.id, wire::EndReason::Destroyed);
        return a;
    }
    // Kick: the guest goes, the match stays open for another.
    if (m.guest == net::kNoPeer) {
        a.status = wire::Status::NotFound;
        return a;
    }
    connections_[m.guest].joined = 0;
    GuestGone(m);
    Notify(m.guest, wire::NoticeType::Kicked, m.id, r.code);
    m.guest = net::kNoPeer;
    return a;
}

wire::Answer RelayServer::Leave(PeerId from, const wire::MatchRequest& r) {
    wire::Answer a{.op = wire::Op::Leave};
    Connection& c = connections_[from];
    auto it = matches_.find(r.matchId);
    if (c.joined == 0 || c.joined != r.matchId || it == matches_.end()) {
        a.status = wire::Status::NotFound;
        return a;
    }
    c.joined = 0;
    GuestLeaves(it->second, r.code);
    return a;
}

void RelayServer::GuestLeaves(Match& m, std::uint32_t code) {
    GuestGone(m);
    m.guest = net::kNoPeer;
    if (m.hostAwayUntil) {
        EndMatch(m.id, wire::EndReason::HostLeft);  // nobody left to come back to it
        return;
    }
    Notify(m.host, wire::NoticeType::GuestLeft, m.id, code);
}

wire::Answer RelayServer::Reclaim(PeerId from, const wire::MatchRequest& r) {
    wire::Answer a{.op = wire::Op::Reclaim};
    Connection& c = connections_[from];
    auto it = matches_.find(r.matchId);
    if (it == matches_.end() || it->second.domain != r.domain || stopping_) {
        a.status = wire::Status::NotFound;
        return a;
    }
    Match& m = it->second;
    if (!SameToken(m.token, r.token)) {
        a.status = wire::Status::NotOwner;
        return a;
    }
    if (m.host == from) {
        a.matchId = m.id;  // asked twice: it has it already
        return a;
    }
    if (c.joined != 0) {
        a.status = wire::Status::AlreadyInMatch;
        return a;
    }
    const bool sameAddress = c.address == m.hostAddress;
    if (c.hosting.size() >= config_.matchesPerConnection ||
        (!sameAddress && hostedFrom_[c.address] >= config_.matchesPerAddress)) {
        a.status = wire::Status::TooManyMatches;
        return a;
    }
    // The old connection may not have timed out yet (the program started again at once): it
    // is a ghost, and loses the match now, so that its timeout later ends nothing.
    if (m.host != net::kNoPeer)
        if (auto old = connections_.find(m.host); old != connections_.end())
            std::erase(old->second.hosting, m.id);
    if (!sameAddress) {
        if (auto was = hostedFrom_.find(m.hostAddress);
            was != hostedFrom_.end() && --was->second == 0)
            hostedFrom_.erase(was);
        ++hostedFrom_[c.address];
        m.hostAddress = c.address;
    }
    m.host = from;
    m.hostAwayUntil.reset();
    m.lastActivity = now_;
    c.hosting.push_back(m.id);
    a.matchId = m.id;
    // The host's side of the data path is the new connection's, under a new key and epoch:
    // nothing the old one sent passes any more.
    a.slot = m.slot;
    a.dataKey = NewKey();
    a.epoch = SetSide(m, wire::Side::Host, from, a.dataKey);
    if (m.guest != net::kNoPeer) Notify(m.guest, wire::NoticeType::HostBack, m.id, a.epoch);
    Log(RelayConfig::LogLevel::Info, "reclaim " + Describe(m) + " by " + PeerName(from));
    return a;
}

void RelayServer::HoldForHost(Match& m) {
    SetSide(m, wire::Side::Host, net::kNoPeer, 0);  // the guest's data goes nowhere meanwhile
    m.host = net::kNoPeer;
    m.hostAwayUntil = now_ + config_.hostHold;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.hostHold);
    Notify(m.guest, wire::NoticeType::HostAway, m.id, static_cast<std::uint32_t>(seconds.count()));
    Log(RelayConfig::LogLevel::Info, "hold " + Describe(m) + ": its host vanished; kept " +
                                         std::to_string(seconds.count()) + " s for it");
}

void RelayServer::OnDisconnect(PeerId peer, bool vanished) {
    auto it = connections_.find(peer);
    if (it == connections_.end()) return;
    const Connection c = it->second;
    connections_.erase(it);
    for (std::uint64_t id : c.hosting) {
        auto m = matches_.find(id);
        if (m == matches_.end()) continue;
        // Only a match in play is worth keeping: a waiting one has nobody to wait for it.
        if (vanished && config_.hostHold.count() > 0 && !stopping_ &&
            m->second.guest != net::kNoPeer)
            HoldForHost(m->second);
        else
            EndMatch(id, wire::EndReason::HostLeft);
    }
    if (c.joined != 0) {
        auto m = matches_.find(c.joined);
        if (m != matches_.end() && m->second.guest == peer) GuestLeaves(m->second, 0);
    }
}

void RelayServer::EndMatch(std::uint64_t id, wire::EndReason reason) {
    auto it = matches_.find(id);
    if (it == matches_.end()) return;
    const Match m = it->second;
    matches_.erase(it);
    if (auto from = hostedFrom_.find(m.hostAddress);
        from != hostedFrom_.end() && --from->second == 0)
        hostedFrom_.erase(from);
    if (Slot* slot = FindSlot(m.slot)) {
        std::lock_guard lock(slot->mutex);
        slot->live = slot->inPlay = false;
        slot->side[0] = slot->side[1] = DataSide{};
        ++slot->epoch;
        freeSlots_.push_back(m.slot);
    }
    if (auto host = connections_.find(m.host); host != connections_.end()) {
        std::erase(host->second.hosting, id);
        // The host asked for a destroy and gets its answer; otherwise it is told.
        if (reason == wire::EndReason::TimedOut || reason == wire::EndReason::Stopping)
            Notify(m.host, wire::NoticeType::MatchEnded, id, static_cast<std::uint32_t>(reason));
    }
    if (auto guest = connections_.find(m.guest); guest != connections_.end()) {
        guest->second.joined = 0;
        Notify(m.guest, wire::NoticeType::MatchEnded, id, static_cast<std::uint32_t>(reason));
    }
    switch (reason) {
        case wire::EndReason::TimedOut:
            Log(RelayConfig::LogLevel::Info,
                "timeout " + Describe(m) + " after " +
                    std::to_string(config_.idleTimeout.count() / 1000.0).substr(0, 6) +
                    " s without traffic (" + std::to_string(matches_.size()) + " matches)");
            break;
        case wire::EndReason::Destroyed:
            Log(RelayConfig::LogLevel::Info, "destroy " + Describe(m) + " by its creator (" +
                                                 std::to_string(matches_.size()) + " matches)");
            break;
        case wire::EndReason::HostLeft:
            Log(RelayConfig::LogLevel::Info, "destroy " + Describe(m) + ": its host left (" +
                                                 std::to_string(matches_.size()) + " matches)");
            break;
        case wire::EndReason::Stopping:
            Log(RelayConfig::LogLevel::Info, "end " + Describe(m) + ": the relay is stopping (" +
                                                 std::to_string(matches_.size()) + " matches)");
            break;
    }
}

std::uint64_t RelayServer::PassedOn() const {
    std::uint64_t sum = 0;
    for (const auto& w : workers_) sum += w->passedOn.load(std::memory_order_relaxed);
    return sum;
}

std::uint64_t RelayServer::Refused() const {
    std::uint64_t sum = 0;
    for (const auto& w : workers_) sum += w->refused.load(std::memory_order_relaxed);
    return sum;
}

bool RelayServer::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool RelayServer::Drained() const {
    std::lock_guard lock(mutex_);
    return stopping_ && matches_.empty();
}

std::size_t RelayServer::MatchCount() const {
    std::lock_guard lock(mutex_);
    return matches_.size();
}

std::size_t RelayServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

std::string RelayServer::PeerName(PeerId peer) const {
    // Only for the peer of the event being handled, whose worker this thread turns.
    return workers_[(peer - 1) % workers_.size()]->transport->PeerName(peer);
}

void RelayServer::BeginStop() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    now_ = std::max(now_, Clock::now());
    stopDeadline_ = now_ + config_.stopGrace;
    std::vector<std::uint64_t> waiting;
    for (const auto& [id, m] : matches_)
        if (m.guest == net::kNoPeer) waiting.push_back(id);
    for (std::uint64_t id : waiting) EndMatch(id, wire::EndReason::Stopping);
    Log(RelayConfig::LogLevel::Info,
        "pawnflick-relay " PAWNFLICK_VERSION " stopping: " + std::to_string(waiting.size()) +
            " waiting matches ended, " + std::to_string(matches_.size()) +
            " in play may finish within " + std::to_string(config_.stopGrace.count() / 1000) +
            " s");
    FlushCurrent();
}

void RelayServer::TickStop() {
    if (!stopping_ || matches_.empty() || now_ < stopDeadline_) return;
    std::vector<std::uint64_t> left;
    for (const auto& [id, m] : matches_) left.push_back(id);
    for (std::uint64_t id : left) EndMatch(id, wire::EndReason::Stopping);
    Log(RelayConfig::LogLevel::Info,
        std::to_string(left.size()) + " matches still in play ended at the end of the stop grace");
    FlushCurrent();
}

std::string RelayServer::StatusLine() const {
    std::lock_guard lock(mutex_);
    return StatusLineLocked();
}

std::string RelayServer::StatusLineLocked() const {
    std::size_t playing = 0;
    for (const auto& [id, m] : matches_) playing += m.guest != net::kNoPeer ? 1 : 0;
    const double seconds = std::chrono::duration<double>(now_ - lastStatus_).count();
    const double rate = seconds > 0 ? (PassedOn() - passedOnAtStatus_) / seconds : 0;
    std::string line = "pawnflick-relay " PAWNFLICK_VERSION;
    if (!config_.publicAddress.empty()) line += " at " + config_.publicAddress;
    line += std::string(stopping_ ? " (stopping)" : "") + ": " + std::to_string(matches_.size()) +
            " matches (" + std::to_string(playing) + " in play), " +
            std::to_string(connections_.size()) + " connections, " +
            std::to_string(static_cast<long long>(std::llround(rate))) +
            " datagrams/s passed on, " + std::to_string(Refused()) + " refused";
    return line;
}

void RelayServer::TickStatus() {
    if (config_.statusInterval.count() <= 0 || now_ - lastStatus_ < config_.statusInterval) return;
    Log(RelayConfig::LogLevel::Info, StatusLineLocked());
    lastStatus_ = now_;
    passedOnAtStatus_ = PassedOn();
}

void RelayServer::ExpireIdle() {
    // Often enough that a short test timeout is honoured closely, rarely enough to be free.
    const auto every = std::min<Clock::duration>(std::chrono::seconds(1), config_.idleTimeout / 4);
    if (now_ - lastIdleCheck_ < every) return;
    lastIdleCheck_ = now_;
    std::vector<std::uint64_t> idle, away;
    for (auto& [id, m] : matches_) {
        // Data passes without the lock and leaves its time on the match's slot.
        if (const Slot* slot = FindSlot(m.slot)) {
            const Clock::time_point data{
                Clock::duration(slot->lastData.load(std::memory_order_relaxed))};
            m.lastActivity = std::max(m.lastActivity, data);
        }
        if (now_ - m.lastActivity >= config_.idleTimeout)
            idle.push_back(id);
        else if (m.hostAwayUntil && now_ >= *m.hostAwayUntil)
            away.push_back(id);
    }
    for (std::uint64_t id : idle) EndMatch(id, wire::EndReason::TimedOut);
    for (std::uint64_t id : away) EndMatch(id, wire::EndReason::HostLeft);
}

void RelayServer::DropSilentNewcomers(Worker& w) {
    // Each worker drops its own: only its thread may touch its transport.
    while (!w.newcomers.empty() &&
           now_ - w.newcomers.front().first >= config_.firstRequestTimeout) {
        const net::PeerId peer = w.newcomers.front().second;
        w.newcomers.pop_front();
        auto it = connections_.find(peer);
        if (it == connections_.end() || it->second.asked) continue;
        Log(RelayConfig::LogLevel::Debug,
            "dropped " + w.transport->PeerName(peer) + ": no request within " +
                std::to_string(config_.firstRequestTimeout.count()) + " ms");
        w.transport->Disconnect(peer, net::kDroppedNoRequest);
        OnDisconnect(peer);
    }
}

// Refills by the time passed, up to one second's worth. At 10 requests a second, an empty bucket
// gains 2.5 tokens in 0.25 s: two requests pass, and the remaining 0.5 is kept towards the next.
bool RelayServer::TakeToken(Connection& c) {
    const double elapsed = std::chrono::duration<double>(now_ - c.refilled).count();
    c.refilled = now_;
    c.tokens = std::min(config_.requestsPerSecond, c.tokens + elapsed * config_.requestsPerSecond);
    if (c.tokens < 1) return false;
    c.tokens -= 1;
    return true;
}

void RelayServer::Notify(PeerId to, wire::NoticeType type, std::uint64_t matchId,
                         std::uint32_t code) {
    if (to == net::kNoPeer) return;
    SendTo(to, net::Channel::Reliable,
           wire::EncodeNotice({.type = type, .matchId = matchId, .code = code}));
}

void RelayServer::Log(RelayConfig::LogLevel level, const std::string& line) {
    if (level < config_.logLevel) return;
    using L = platform::log::Level;
    // Debug lines are written at the Info level.
    platform::log::Write(level == RelayConfig::LogLevel::Error     ? L::Error
                         : level == RelayConfig::LogLevel::Warning ? L::Warning
                                                                   : L::Info,
                         line);
}

void RelayServer::LogMalformed(PeerId from, const char* what) {
    if (now_ - malformedWindow_ >= std::chrono::seconds(1)) {
        if (malformedInWindow_ > kMalformedLinesPerSecond)
            Log(RelayConfig::LogLevel::Warning,
                std::to_string(malformedInWindow_ - kMalformedLinesPerSecond) +
                    " more malformed messages not logged");
        malformedWindow_ = now_;
        malformedInWindow_ = 0;
    }
    if (++malformedInWindow_ > kMalformedLinesPerSecond) return;
    Log(RelayConfig::LogLevel::Warning, std::string("dropped ") + what + " from " + PeerName(from));
}

std::string RelayServer::Describe(const Match& m) const {
    return "match " + Hex(m.id) + " \"" + m.name + "\"";
}

// ---------------------------------------------------------------------------------------
// Command line

const char* const kRelayUsage =
    "Usage: pawnflick-relay [OPTION]...\n"
    "The Pawnflick " PAWNFLICK_VERSION
    " relay matchmaker: lists, creates, joins and destroys\n"
    "network matches and passes each match's traffic between its two devices.\n"
    "\n"
    "  --port N                    UDP port to serve on (default 7777)\n"
    "  --bind ADDRESS              IPv4 address to serve on (default: every interface)\n"
    "  --max-matches N             matches on the relay at once (default 20000)\n"
    "  --matches-per-connection N  matches one connection may host (default 1)\n"
    "  --matches-per-address N     matches hosted from one address at once (default 256)\n"
    "  --connections-per-address N connections from one address at once (default 512)\n"
    "  --handshakes-per-address N  connections from one address still connecting (default 64)\n"
    "  --first-request-timeout S   a connection that makes no request this long is dropped\n"
    "                              (default 5)\n"
    "  --max-held-mb N             memory all connections may hold in messages arriving and\n"
    "                              data waiting to go out; over it the biggest go (default 64)\n"
    "  --requests-per-second N     requests one connection may make per second (default 10)\n"
    "  --idle-timeout SECONDS      a match without traffic for this long ends (default 600)\n"
    "  --public-address HOST[:PORT] the address players reach this relay at, as its status\n"
    "                              lines show it (default: the address it serves on)\n"
    "  --stop-grace SECONDS        on SIGTERM or SIGINT, matches in play may finish for this\n"
    "                              long (default 600); a second signal stops at once\n"
    "  --status-interval SECONDS   a status line this often, 0 for none (default 60)\n"
    "  --busy-poll MICROSECONDS    after traffic, look for more this long before sleeping\n"
    "                              (default 0); lowers latency under load, costs CPU\n"
    "  --threads N                 loops on threads of their own sharing the port and one\n"
    "                              match table, one core each (default 1)\n"
    "  --sockets N                 UDP sockets sharing the port, per thread (default 1)\n"
    "  --connections-per-socket N  connections each socket takes, 16-4095 (default 4095);\n"
    "                              busy relays run faster on more, smaller sockets\n"
    "  --net-sim LINK              simulate a bad network on what the relay receives, e.g.\n"
    "                              loss=5,delay=100,jitter=30,dup=2 (also reorder=P, seed=N)\n"
    "  --log-level LEVEL           debug, info (default), warning or error\n"
    "  --help                      show this and exit\n"
    "  --version                   show the version and exit\n";

namespace {

// from_chars accepts no leading space or plus sign, and the end test refuses trailing characters,
// so 80x fails. On failure out keeps the value it had.
template <class T>
bool ParseWhole(std::string_view text, T lo, T hi, T& out) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

std::optional<RelayOptions> ParseRelayOptions(int argc, const char* const* argv,
                                              std::string* error) {
    RelayOptions o;
    bool publicWithoutPort = false;  // then it takes --port, wherever that flag stands
    auto fail = [&](const std::string& why) -> std::optional<RelayOptions> {
        if (error) *error = "pawnflick-relay: " + why + " (see --help)";
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto next = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        const std::string name(arg);
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--port") {
            int port = 0;
            if (!next() || !ParseWhole(value, 1, 65535, port))
                return fail("--port needs a number from 1 to 65535");
            o.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--bind") {
            if (!next() || value.empty()) return fail("--bind needs an IPv4 address");
            o.bind = std::string(value);
        } else if (arg == "--max-matches") {
            if (!next() || !ParseWhole<std::size_t>(value, 1, 10'000'000, o.config.maxMatches))
                return fail("--max-matches needs a number from 1 to 10000000");
        } else if (arg == "--matches-per-connection") {
            if (!next() || !ParseWhole<std::size_t>(value, 1, 1000, o.config.matchesPerConnection))
                return fail("--matches-per-connection needs a number from 1 to 1000");
        } else if (arg == "--matches-per-address") {
            if (!next() ||
                !ParseWhole<std::size_t>(value, 1, 1'000'000, o.config.matchesPerAddress))
                return fail("--matches-per-address needs a number from 1 to 1000000");
        } else if (arg == "--connections-per-address") {
            if (!next() || !ParseWhole<std::size_t>(value, 1, 1'000'000, o.connectionsPerAddress))
                return fail("--connections-per-address needs a number from 1 to 1000000");
        } else if (arg == "--handshakes-per-address") {
            if (!next() || !ParseWhole<std::size_t>(value, 1, 1'000'000, o.handshakesPerAddress))
                return fail("--handshakes-per-address needs a number from 1 to 1000000");
        } else if (arg == "--first-request-timeout") {
            const auto seconds = next() ? platform::ParseFloat(value) : std::nullopt;
            if (!seconds || *seconds < 0.1f || *seconds > 3600.0f)
                return fail("--first-request-timeout needs seconds from 0.1 to 3600");
            o.config.firstRequestTimeout =
                std::chrono::milliseconds(std::llround(*seconds * 1000.0));
        } else if (arg == "--max-held-mb") {
            std::size_t mb = 0;
            if (!next() || !ParseWhole<std::size_t>(value, 1, 1'000'000, mb))
                return fail("--max-held-mb needs a number from 1 to 1000000");
            o.maxHeldBytes = mb << 20;
        } else if (arg == "--requests-per-second") {
            int rps = 0;
            if (!next() || !ParseWhole(value, 1, 100000, rps))
                return fail("--requests-per-second needs a number from 1 to 100000");
            o.config.requestsPerSecond = rps;
        } else if (arg == "--idle-timeout") {
            const auto seconds = next() ? platform::ParseFloat(value) : std::nullopt;
            if (!seconds || *seconds < 0.1f || *seconds > 604800.0f)
                return fail("--idle-timeout needs seconds from 0.1 to 604800");
            o.config.idleTimeout = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
        } else if (arg == "--public-address") {
            if (!next()) return fail("--public-address needs HOST or HOST:PORT");
            std::string address(value);
            if (address.find(':') == std::string::npos) address += ":" + std::to_string(o.port);
            const auto parsed = platform::net::ParseAddress(address);
            if (!parsed || address.find_first_of(" \t/") != std::string::npos)
                return fail("--public-address needs HOST or HOST:PORT");
            o.config.publicAddress = parsed->ToString();
            publicWithoutPort = std::string(value).find(':') == std::string::npos;
        } else if (arg == "--stop-grace" || arg == "--status-interval") {
            const bool grace = arg == "--stop-grace";
            const auto seconds = next() ? platform::ParseFloat(value) : std::nullopt;
            if (!seconds || *seconds < 0.0f || *seconds > 86400.0f)
                return fail(name + " needs seconds from 0 to 86400");
            (grace ? o.config.stopGrace : o.config.statusInterval) =
                std::chrono::milliseconds(std::llround(*seconds * 1000.0));
        } else if (arg == "--busy-poll") {
            int us = 0;
            if (!next() || !ParseWhole(value, 0, 1'000'000, us))
                return fail("--busy-poll needs microseconds from 0 to 1000000");
            o.config.busyPoll = std::chrono::microseconds(us);
        } else if (arg == "--threads") {
            if (!next() || !ParseWhole(value, 1, 64, o.threads))
                return fail("--threads needs a number from 1 to 64");
        } else if (arg == "--sockets") {
            if (!next() || !ParseWhole(value, 1, 64, o.sockets))
                return fail("--sockets needs a number from 1 to 64");
        } else if (arg == "--connections-per-socket") {
            if (!next() || !ParseWhole(value, 16, 4095, o.connectionsPerSocket))
                return fail("--connections-per-socket needs a number from 16 to 4095");
        } else if (arg == "--net-sim") {
            std::string why;
            if (!next()) return fail("--net-sim needs a value such as loss=5,delay=100");
            if (!platform::net::ParseNetSim(value, &why)) return fail("--net-sim: " + why);
            o.netSim = std::string(value);
        } else if (arg == "--log-level") {
            if (!next()) return fail("--log-level needs debug, info, warning or error");
            using L = RelayConfig::LogLevel;
            if (value == "debug")
                o.config.logLevel = L::Debug;
            else if (value == "info")
                o.config.logLevel = L::Info;
            else if (value == "warning")
                o.config.logLevel = L::Warning;
            else if (value == "error")
                o.config.logLevel = L::Error;
            else
                return fail("--log-level needs debug, info, warning or error");
        } else {
            return fail("unknown option '" + name + "'");
        }
    }
    if (!o.netSim.empty() && (o.sockets != 1 || o.threads != 1))
        return fail("--net-sim works with one socket and one thread only");
    if (publicWithoutPort) {
        const auto colon = o.config.publicAddress.rfind(':');
        o.config.publicAddress =
            o.config.publicAddress.substr(0, colon) + ":" + std::to_string(o.port);
    }
    return o;
}

}  // namespace relay
