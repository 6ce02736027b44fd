#include "platform/net/matchmaker.h"

#include <chrono>
#include <deque>

#include "platform/log.h"

namespace platform::net {

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<Address> ResolveRelayAddress(const std::optional<std::string>& flag,
                                           const StoredRelay& stored, std::string* error) {
    if (flag) {
        auto address = ParseAddress(*flag);
        if (!address && error) *error = "--relay needs HOST:PORT, not '" + *flag + "'";
        return address;
    }
    Address address{"127.0.0.1", relay::kDefaultPort};
    if (stored.host) {
        const std::uint32_t ip = *stored.host;
        address.host = std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 255) + "." +
                       std::to_string(ip >> 8 & 255) + "." + std::to_string(ip & 255);
    }
    if (stored.port) {
        const int port = *stored.port;
        if (port > 0 && port <= 65535) address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

/// The match link: a Transport view of the one other device of the current match.
class MatchmakerClient::Link final : public Transport {
  public:
    explicit Link(MatchmakerClient& owner) : owner_(owner) {}

    bool Listen(std::uint16_t, std::string* error) override {
        if (owner_.hosting_ != 0) return true;  // guests arrive as they join
        if (error) *error = "a match through the relay is hosted with CreateMatch";
        return false;
    }
    std::uint16_t LocalPort() const override { return 0; }
    PeerId Connect(const Address&, std::string* error) override {
        if (owner_.joined_ != 0 && owner_.matchPeer_ != kNoPeer) return owner_.matchPeer_;
        if (error) *error = "a match through the relay is joined with JoinMatch";
        return kNoPeer;
    }
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override {
        // Both channels go reliably: the game sends everything on the reliable one anyway.
        (void)channel;
        if (peer == kNoPeer || peer != owner_.matchPeer_ || !owner_.relayUp_) return false;
        return owner_.channel_.Send(data);
    }
    void Disconnect(PeerId peer, std::uint32_t code) override {
        // While the relay keeps the match for a host that vanished, the guest may still leave
        // it (by the host's last peer id).
        const bool hostAway = owner_.joined_ != 0 && owner_.matchPeer_ == kNoPeer;
        if (peer == kNoPeer || (peer != owner_.matchPeer_ && !hostAway)) return;
        owner_.LeaveOrKick(code);
    }
    bool Poll(Event& out) override {
        if (queue_.empty()) owner_.Poll();
        if (queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    void Flush() override {
        owner_.FlushChannel();
        owner_.link_->Flush();
    }
    std::string PeerName(PeerId peer) const override {
        if (peer == kNoPeer || peer != owner_.matchPeer_) return {};
        return "relay match " + std::to_string(owner_.CurrentMatch());
    }

    void Push(Event e) { queue_.push_back(std::move(e)); }
    // Drops the events still queued for a peer, so that whoever closed it gets no messages or
    // Disconnected from it afterwards.
    void Forget(PeerId peer) {
        std::erase_if(queue_, [peer](const Event& e) { return e.peer == peer; });
    }

  private:
    MatchmakerClient& owner_;
    std::deque<Event> queue_;
};

namespace {

/// Forwards to a match link that may go away before it does.
class LinkHandle final : public Transport {
  public:
    // Holds no share of the link, which dies with the client; after that lock() gives null and
    // each call returns its failure value (false, 0, kNoPeer or an empty name) or does nothing.
    explicit LinkHandle(std::weak_ptr<Transport> link) : link_(std::move(link)) {}
    bool Listen(std::uint16_t port, std::string* error) override {
        auto l = link_.lock();
        return l && l->Listen(port, error);
    }
    std::uint16_t LocalPort() const override {
        auto l = link_.lock();
        return l ? l->LocalPort() : 0;
    }
    PeerId Connect(const Address& address, std::string* error) override {
        auto l = link_.lock();
        return l ? l->Connect(address, error) : kNoPeer;
    }
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override {
        auto l = link_.lock();
        return l && l->Send(peer, channel, data);
    }
    void Disconnect(PeerId peer, std::uint32_t code) override {
        if (auto l = link_.lock()) l->Disconnect(peer, code);
    }
    bool Poll(Event& out) override {
        auto l = link_.lock();
        return l && l->Poll(out);
    }
    void Flush() override {
        if (auto l = link_.lock()) l->Flush();
    }
    std::string PeerName(PeerId peer) const override {
        auto l = link_.lock();
        return l ? l->PeerName(peer) : std::string();
    }

  private:
    std::weak_ptr<Transport> link_;
};

}  // namespace

MatchmakerClient::MatchmakerClient(std::unique_ptr<Transport> link, Address relay)
    : link_(std::move(link)), relay_(std::move(relay)), matchLink_(std::make_shared<Link>(*this)) {
    link_->SetDatagramHandler([this](const Endpoint& from, std::span<std::uint8_t> datagram) {
        OnDatagram(from, datagram);
    });
}

void MatchmakerClient::StartChannel(relay::Side side, std::uint32_t epoch) {
    channel_.Reset({.side = side, .slot = dataSlot_, .epoch = epoch, .key = dataKey_});
}

void MatchmakerClient::FlushChannel() {
    if (matchPeer_ == kNoPeer || !relayUp_ || !relayEndpoint_) return;
    channel_.Flush(MatchChannel::Clock::now(), [this](std::span<const std::uint8_t> datagram) {
        link_->SendDatagram(*relayEndpoint_, datagram);
    });
}

void MatchmakerClient::OnDatagram(const Endpoint& from, std::span<std::uint8_t> datagram) {
    // Only our relay's, for this match, this epoch and this device: the relay wrote our key.
    if (matchPeer_ == kNoPeer || !relayEndpoint_ || from != *relayEndpoint_) return;
    const auto header = relay::ReadDatagramHeader(datagram);
    const relay::DatagramHeader& mine = channel_.Header();
    if (!header || header->side != mine.side || header->slot != mine.slot ||
        header->epoch != mine.epoch || header->key != mine.key)
        return;
    link_->Heard(relayPeer_);
    const PeerId peer = matchPeer_;
    channel_.Receive(datagram.subspan(relay::kDatagramHeaderBytes), MatchChannel::Clock::now(),
                     [&](std::vector<std::uint8_t>&& message) {
                         MatchEvent(Event{.type = Event::Type::Message,
                                          .peer = peer,
                                          .channel = Channel::Reliable,
                                          .data = std::move(message)});
                     });
}

MatchmakerClient::~MatchmakerClient() {
    if (relayPeer_ != kNoPeer) {
        link_->Disconnect(relayPeer_, 0);
        link_->Flush();
    }
}

Transport& MatchmakerClient::Match() {
    return *matchLink_;
}

std::unique_ptr<Transport> MatchmakerClient::MatchLink() {
    return std::make_unique<LinkHandle>(std::weak_ptr<Transport>(matchLink_));
}

void MatchmakerClient::ListMatches(const relay::ListRequest& request, ListDone done) {
    Send({.op = relay::Op::List, .list = request},
         Pending{.op = relay::Op::List, .list = std::move(done)});
}

void MatchmakerClient::CreateMatch(const relay::CreateRequest& request, MatchDone done) {
    // Two steps, not one designated initializer: GCC 12 at -O3 warns that the untouched list
    // member's string may be used uninitialized (it is default-constructed; a false positive).
    relay::Request create{.op = relay::Op::Create};
    create.create = request;
    Send(std::move(create), Pending{.op = relay::Op::Create, .match = std::move(done)});
}

void MatchmakerClient::JoinMatch(const relay::JoinRequest& request, MatchDone done) {
    Send({.op = relay::Op::Join, .join = request},
         Pending{.op = relay::Op::Join, .match = std::move(done)});
}

void MatchmakerClient::DestroyMatch(std::uint64_t matchId, std::int32_t domain, Done done) {
    relay::MatchRequest m{.matchId = matchId, .domain = domain};
    if (matchId == hosting_) m.token = token_;  // any other id is refused by the relay
    Send({.op = relay::Op::Destroy, .match = m},
         Pending{.op = relay::Op::Destroy, .done = std::move(done)});
}

void MatchmakerClient::ReclaimMatch(std::uint64_t matchId, const relay::OwnerToken& token,
                                    std::int32_t domain, MatchDone done) {
    Send(
        {.op = relay::Op::Reclaim, .match = {.matchId = matchId, .token = token, .domain = domain}},
        Pending{
            .op = relay::Op::Reclaim, .match = std::move(done), .token = token, .domain = domain});
}

// Ends the link from this side without waiting for the relay: with matchPeer_ cleared, data still
// on its way is dropped and no Disconnected is queued. A host keeps hosting_ and can take another
// guest; a guest clears joined_. Neither request has a callback.
void MatchmakerClient::LeaveOrKick(std::uint32_t code) {
    const PeerId peer = matchPeer_;
    matchPeer_ = kNoPeer;
    matchLink_->Forget(peer);
    if (hosting_ != 0) {
        Send({.op = relay::Op::Kick,
              .match =
                  {.matchId = hosting_, .token = token_, .code = code, .domain = hostingDomain_}},
             Pending{.op = relay::Op::Kick});
    } else if (joined_ != 0) {
        Send({.op = relay::Op::Leave, .match = {.matchId = joined_, .code = code}},
             Pending{.op = relay::Op::Leave});
        joined_ = 0;
    }
}

void MatchmakerClient::Send(relay::Request request, Pending pending) {
    // Ids start at 1 and skip 0 on overflow: after 4294967295 the counter becomes 0 and is set to
    // 1.
    request.requestId = nextRequest_++;
    if (nextRequest_ == 0) nextRequest_ = 1;
    auto bytes = relay::EncodeRequest(request);
    if (bytes.empty()) {  // a value out of the wire's range (a name too long, ...)
        Fail(pending, Status::BadRequest);
        return;
    }
    // The first request, or the first after a loss, opens the connection. An id from Connect does
    // not mean the relay has answered; relayUp_ stays false until Connected arrives in Poll.
    if (relayPeer_ == kNoPeer) {
        std::string error;
        relayPeer_ = link_->Connect(relay_, &error);
        relayUp_ = false;
        if (relayPeer_ == kNoPeer) {
            platform::log::Warning("matchmaker: cannot reach the relay at " + relay_.ToString() +
                                   ": " + error);
            Fail(pending, Status::Unreachable);
            return;
        }
    }
    // The clock starts here even when the bytes only go to unsent_, so time spent connecting
    // counts towards kAnswerTimeoutMs.
    pending.sentAtMs = NowMs();
    pending_.emplace(request.requestId, std::move(pending));
    if (relayUp_) {
        link_->Send(relayPeer_, Channel::Reliable, bytes);
    } else {
        unsent_.push_back(std::move(bytes));
    }
}

void MatchmakerClient::Fail(Pending& p, Status status) {
    // Completed at the next Poll: callbacks never run inside the call that asked.
    p.failure = status;
    failed_.push_back(std::move(p));
}

void MatchmakerClient::Complete(Pending& p, const relay::Answer& a) {
    switch (p.op) {
        case relay::Op::List:
            if (p.list) p.list(a.status, a.matches);
            break;
        case relay::Op::Create:
        case relay::Op::Join:
        case relay::Op::Reclaim:
            if (p.match) p.match(a.status, a.status == Status::Ok ? a.matchId : 0);
            break;
        default:
            if (p.done) p.done(a.status);
            break;
    }
}

void MatchmakerClient::Poll() {
    if (polling_) return;  // a callback polling the match link must not recurse
    polling_ = true;
    Event e;
    while (link_->Poll(e)) {
        if (e.peer != relayPeer_ || relayPeer_ == kNoPeer) continue;
        switch (e.type) {
            case Event::Type::Connected:
                relayUp_ = true;
                relayEndpoint_ = link_->PeerEndpoint(relayPeer_);
                outageLogged_ = false;
                for (auto& bytes : unsent_) link_->Send(relayPeer_, Channel::Reliable, bytes);
                unsent_.clear();
                break;
            case Event::Type::Disconnected:
                OnRelayLost(e.reason, e.code);
                break;
            case Event::Type::Message:
                OnRelayMessage(e);
                break;
        }
    }
    FlushChannel();  // acknowledgements and resends come due without any traffic
    if (matchPeer_ != kNoPeer && channel_.Broken()) {
        // The other device has taken nothing for a long time (or sent what no game sends):
        // it is gone as far as this match goes.
        platform::log::Warning("matchmaker: the match's data channel broke; leaving the match");
        const PeerId peer = matchPeer_;
        LeaveOrKick(0);
        MatchEvent(Event{
            .type = Event::Type::Disconnected, .peer = peer, .reason = DisconnectReason::TimedOut});
    }
    const std::int64_t now = NowMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (now - it->second.sentAtMs < kAnswerTimeoutMs) {
            ++it;
            continue;
        }
        Pending p = std::move(it->second);
        it = pending_.erase(it);
        Fail(p, Status::Unreachable);
    }
    auto failed = std::move(failed_);
    failed_.clear();
    for (Pending& p : failed) Complete(p, relay::Answer{.op = p.op, .status = p.failure});
    polling_ = false;
}

void MatchmakerClient::OnRelayLost(DisconnectReason reason, std::uint32_t code) {
    // A relay that turned the connection away for want of room says so: that is what the
    // player is told, not that it cannot be reached.
    const bool full = reason == DisconnectReason::Refused && code == kRefusedServerFull;
    // Once per outage: while no relay answers, every retry of the scan fails the same way.
    if (!outageLogged_)
        platform::log::Warning("matchmaker: " +
                               std::string(full ? "the relay at " + relay_.ToString() + " is full"
                                                : "lost the relay at " + relay_.ToString() + " (" +
                                                      std::string(DisconnectReasonName(reason)) +
                                                      ")"));
    outageLogged_ = true;
    relayPeer_ = kNoPeer;
    relayUp_ = false;
    relayEndpoint_.reset();
    unsent_.clear();
    for (auto& [id, p] : pending_) Fail(p, full ? Status::RelayFull : Status::Unreachable);
    pending_.clear();
    const std::uint64_t hosted = hosting_;
    hosting_ = joined_ = 0;
    const PeerId said = matchPeer_ != kNoPeer ? matchPeer_ : awayPeer_;
    if (said != kNoPeer && onMatchLinkLost_) onMatchLinkLost_();
    if (said != kNoPeer)
        MatchEvent(Event{
            .type = Event::Type::Disconnected, .peer = said, .reason = DisconnectReason::TimedOut});
    matchPeer_ = awayPeer_ = kNoPeer;
    if (hosted != 0 && onMatchEnded_) onMatchEnded_(hosted, relay::EndReason::HostLeft);
}

void MatchmakerClient::MatchEvent(Event e) {
    matchLink_->Push(std::move(e));
}

void MatchmakerClient::OnRelayMessage(const Event& e) {
    const auto kind = relay::KindOf(e.data);
    if (kind == relay::Kind::Answer) {
        auto a = relay::DecodeAnswer(e.data);
        if (!a) {
            platform::log::Warning("matchmaker: dropped a malformed answer from the relay");
            return;
        }
        auto it = pending_.find(a->requestId);
        if (it == pending_.end() || it->second.op != a->op) return;
        Pending p = std::move(it->second);
        pending_.erase(it);
        if (a->status == Status::Ok) {
            if (a->op == relay::Op::Create) {
                hosting_ = a->matchId;
                token_ = a->token;
                dataSlot_ = a->slot;
                dataKey_ = a->dataKey;
            } else if (a->op == relay::Op::Reclaim) {
                hosting_ = a->matchId;
                token_ = p.token;
                hostingDomain_ = p.domain;
                dataSlot_ = a->slot;
                dataKey_ = a->dataKey;
            } else if (a->op == relay::Op::Join) {
                joined_ = a->matchId;
                dataSlot_ = a->slot;
                dataKey_ = a->dataKey;
                StartChannel(relay::Side::Guest, a->epoch);
                matchPeer_ = nextMatchPeer_++;
                MatchEvent(Event{.type = Event::Type::Connected, .peer = matchPeer_});
            } else if (a->op == relay::Op::Destroy && hosting_ != 0) {
                hosting_ = 0;
                matchLink_->Forget(matchPeer_);
                matchPeer_ = kNoPeer;  // we ended it ourselves: nothing more is said
            }
        }
        Complete(p, *a);
        return;
    }
    if (kind == relay::Kind::Notice) {
        auto n = relay::DecodeNotice(e.data);
        if (!n) {
            platform::log::Warning("matchmaker: dropped a malformed notice from the relay");
            return;
        }
        switch (n->type) {
            case relay::NoticeType::GuestJoined:
                if (n->matchId != hosting_) return;
                if (matchPeer_ != kNoPeer)
                    MatchEvent(Event{.type = Event::Type::Disconnected, .peer = matchPeer_});
                StartChannel(relay::Side::Host, n->code);
                matchPeer_ = nextMatchPeer_++;
                MatchEvent(Event{.type = Event::Type::Connected, .peer = matchPeer_});
                break;
            case relay::NoticeType::GuestLeft:
                if (n->matchId != hosting_ || matchPeer_ == kNoPeer) return;
                MatchEvent(Event{.type = Event::Type::Disconnected,
                                 .peer = matchPeer_,
                                 .reason = DisconnectReason::Closed,
                                 .code = n->code});
                matchPeer_ = kNoPeer;
                break;
            case relay::NoticeType::HostAway:
                if (n->matchId != joined_ || matchPeer_ == kNoPeer) return;
                MatchEvent(Event{.type = Event::Type::Disconnected,
                                 .peer = matchPeer_,
                                 .reason = DisconnectReason::TimedOut,
                                 .code = kPeerAwayCode});
                awayPeer_ = matchPeer_;
                matchPeer_ = kNoPeer;
                break;
            case relay::NoticeType::HostBack:
                if (n->matchId != joined_) return;
                // A new epoch: the channel starts afresh with the host's new connection.
                StartChannel(relay::Side::Guest, n->code);
                // Back before the relay saw the old connection go: that one is gone all the same.
                if (matchPeer_ != kNoPeer)
                    MatchEvent(Event{.type = Event::Type::Disconnected,
                                     .peer = matchPeer_,
                                     .reason = DisconnectReason::TimedOut,
                                     .code = kPeerAwayCode});
                awayPeer_ = kNoPeer;
                matchPeer_ = nextMatchPeer_++;
                MatchEvent(Event{.type = Event::Type::Connected, .peer = matchPeer_});
                break;
            case relay::NoticeType::MatchEnded:
            case relay::NoticeType::Kicked: {
                const bool mine = n->matchId == hosting_;
                if (!mine && n->matchId != joined_) return;
                // A host that never came back: said of the peer it was.
                const PeerId said = matchPeer_ != kNoPeer ? matchPeer_ : awayPeer_;
                if (said != kNoPeer)
                    MatchEvent(Event{.type = Event::Type::Disconnected,
                                     .peer = said,
                                     .reason = DisconnectReason::Closed,
                                     .code = n->code});
                matchPeer_ = awayPeer_ = kNoPeer;
                if (mine) {
                    hosting_ = 0;
                    if (onMatchEnded_)
                        onMatchEnded_(n->matchId, static_cast<relay::EndReason>(n->code));
                } else {
                    joined_ = 0;
                }
                break;
            }
        }
    }
}

}  // namespace platform::net
