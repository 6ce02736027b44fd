#include "platform/net/relay_wire.h"

#include <bit>

namespace platform::net::relay {

std::string_view StatusName(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::Full:
            return "full";
        case Status::NotFound:
            return "not found";
        case Status::WrongPassword:
            return "wrong password";
        case Status::NotOwner:
            return "not the creator";
        case Status::BadRequest:
            return "bad request";
        case Status::TooManyMatches:
            return "too many matches for this connection";
        case Status::RelayFull:
            return "relay full";
        case Status::RateLimited:
            return "too many requests";
        case Status::AlreadyInMatch:
            return "already in a match";
        case Status::TooLarge:
            return "request too large";
        case Status::Outdated:
            return "another version of the game";
        case Status::Unreachable:
            return "relay unreachable";
    }
    return "unknown";
}

// Writes the low byte first whatever the machine's own byte order: 0x0102 in two bytes goes out as
// 02 01.
bool WriteStream::Unsigned(std::uint64_t& v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return true;
}

// No length is written, so both ends must already know the size, as they do for the token.
bool WriteStream::Bytes(std::uint8_t* data, std::size_t size) {
    out_.insert(out_.end(), data, data + size);
    return true;
}

bool WriteStream::Text(std::string& s, std::size_t maxBytes, bool /*isName*/) {
    // Writers hold to the same limits as readers, so a bad value is never sent to be refused.
    if (s.size() > maxBytes) return false;
    // The length travels in a single byte, so maxBytes must never be above 255.
    out_.push_back(static_cast<std::uint8_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    return true;
}

bool ReadStream::Unsigned(std::uint64_t& v, int bytes) {
    // pos_ moves only after a check like this one, so it stays within in_ and the subtraction
    // cannot wrap. On failure neither v nor pos_ has changed.
    if (in_.size() - pos_ < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{in_[pos_ + i]} << (8 * i);
    pos_ += bytes;
    return true;
}

bool ReadStream::Bytes(std::uint8_t* data, std::size_t size) {
    if (in_.size() - pos_ < size) return false;
    std::copy(in_.begin() + pos_, in_.begin() + pos_ + size, data);
    pos_ += size;
    return true;
}

bool ReadStream::Text(std::string& s, std::size_t maxBytes, bool isName) {
    if (pos_ >= in_.size()) return false;
    const std::size_t length = in_[pos_];
    // The first check guarantees that the length byte exists, so taking off 1 for it cannot wrap.
    // A length of 3 with only two bytes after it fails here.
    if (length > maxBytes || in_.size() - pos_ - 1 < length) return false;
    s.assign(reinterpret_cast<const char*>(in_.data() + pos_ + 1), length);
    pos_ += 1 + length;
    // For a bad name, s and pos_ have already changed, so a caller must give up the whole message
    // on false.
    return !isName || IsValidName(s);
}

// Decodes the text as strict UTF-8 and counts code points, not bytes, against kMaxNameChars. An
// empty string passes.
bool IsValidName(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        // The lead byte gives the sequence length and the top bits of the code point. For C3 A9, n
        // is 2 and cp starts at 3; the loop below then makes it 3 << 6 | 0x29 = 0xE9.
        if (c < 0x80) {
            n = 1, cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < n) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // The smallest code point that needs n bytes. It refuses overlong forms, so each character
        // has one spelling: C0 AF decodes to 0x2F, which is below 0x80. Surrogates and values past
        // 0x10FFFF are refused as well.
        static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;  // controls
        i += n;
        ++chars;
    }
    return chars <= kMaxNameChars;
}

namespace {

template <class S, class T>
bool Uint(S& s, T& v, int bytes) {
    // Every integer goes through 64 bits so that the streams need one method only. The byte count
    // given must fit in T, or the cast back would cut the value.
    std::uint64_t x = static_cast<std::uint64_t>(v);
    if (!s.Unsigned(x, bytes)) return false;
    if constexpr (S::kReading) v = static_cast<T>(x);
    return true;
}

template <class S>
bool Int32(S& s, std::int32_t& v) {
    // Copies the bit pattern, so negative values survive: -1 travels as FF FF FF FF.
    std::uint32_t u = __builtin_bit_cast(std::uint32_t, v);
    if (!Uint(s, u, 4)) return false;
    if constexpr (S::kReading) v = __builtin_bit_cast(std::int32_t, u);
    return true;
}

template <class S>
bool Bool(S& s, bool& b) {
    std::uint8_t x = b ? 1 : 0;
    // Only 0 and 1 are accepted, so a byte of 2 fails the message instead of counting as true.
    if (!Uint(s, x, 1) || x > 1) return false;
    if constexpr (S::kReading) b = x == 1;
    return true;
}

/// An enum stored in one byte, read back only if it is one of `valid`.
template <class S, class E, std::size_t N>
bool Enum8(S& s, E& e, const E (&valid)[N]) {
    std::uint8_t x = static_cast<std::uint8_t>(e);
    if (!Uint(s, x, 1)) return false;
    // The list is checked when writing too. By then the byte is already in the output, which
    // Encode clears on failure.
    for (E v : valid)
        if (static_cast<std::uint8_t>(v) == x) {
            if constexpr (S::kReading) e = v;
            return true;
        }
    return false;
}

constexpr Op kOps[] = {Op::List,  Op::Create, Op::Join,   Op::Destroy,
                       Op::Leave, Op::Kick,   Op::Reclaim};
constexpr Status kStatuses[] = {
    Status::Ok,          Status::Full,           Status::NotFound,       Status::WrongPassword,
    Status::NotOwner,    Status::BadRequest,     Status::TooManyMatches, Status::RelayFull,
    Status::RateLimited, Status::AlreadyInMatch, Status::TooLarge,       Status::Outdated};
constexpr NoticeType kNotices[] = {NoticeType::GuestJoined, NoticeType::GuestLeft,
                                   NoticeType::MatchEnded,  NoticeType::Kicked,
                                   NoticeType::HostAway,    NoticeType::HostBack};

template <class S>
bool Serialize(S& s, ListRequest& r) {
    // pageSize is not compared with kMaxPageSize here, so whoever answers must cap it: an answer
    // with more listings than that does not encode.
    return Uint(s, r.page, 4) && Uint(s, r.pageSize, 1) &&
           s.Text(r.nameFilter, kMaxNameBytes, false) && Bool(s, r.filterOutPrivate) &&
           Int32(s, r.eloTarget) && Int32(s, r.domain);
}

template <class S>
bool Serialize(S& s, CreateRequest& r) {
    return s.Text(r.name, kMaxNameBytes, false) && Uint(s, r.size, 1) && Bool(s, r.advertise) &&
           s.Text(r.password, kMaxPasswordBytes, false) &&
           s.Text(r.publicAddress, kMaxAddressBytes, false) &&
           s.Text(r.privateAddress, kMaxAddressBytes, false) && Int32(s, r.elo) &&
           Int32(s, r.domain) && Uint(s, r.dataVersion, 1);
}

template <class S>
bool Serialize(S& s, JoinRequest& r) {
    return Uint(s, r.matchId, 8) && s.Text(r.password, kMaxPasswordBytes, false) &&
           s.Text(r.publicAddress, kMaxAddressBytes, false) &&
           s.Text(r.privateAddress, kMaxAddressBytes, false) && Int32(s, r.elo) &&
           Int32(s, r.domain) && Uint(s, r.dataVersion, 1);
}

template <class S>
bool Serialize(S& s, MatchRequest& r) {
    // Destroy, Leave and Kick share this layout, and all four fields travel whichever of them it
    // is.
    return Uint(s, r.matchId, 8) && s.Bytes(r.token.data(), r.token.size()) && Uint(s, r.code, 4) &&
           Int32(s, r.domain);
}

template <class S>
bool SerializeHeader(S& s, Kind kind, std::uint32_t& requestId, Op& op) {
    Kind k = kind;
    constexpr Kind kKinds[] = {Kind::Request, Kind::Answer, Kind::Notice, Kind::Data};
    // The header takes six bytes: kind, four for the request id, and op. A known but different
    // kind fails here, so an answer is never read as a request.
    if (!Enum8(s, k, kKinds) || k != kind) return false;
    return Uint(s, requestId, 4) && Enum8(s, op, kOps);
}

template <class S>
bool Serialize(S& s, Request& r) {
    if (!SerializeHeader(s, Kind::Request, r.requestId, r.op)) return false;
    switch (r.op) {
        case Op::List:
            return Serialize(s, r.list);
        case Op::Create:
            return Serialize(s, r.create);
        case Op::Join:
            return Serialize(s, r.join);
        case Op::Destroy:
        case Op::Leave:
        case Op::Kick:
        case Op::Reclaim:
            return Serialize(s, r.match);
    }
    return false;
}

template <class S>
bool Serialize(S& s, MatchListing& m) {
    return Uint(s, m.matchId, 8) && s.Text(m.name, kMaxNameBytes, true) &&
           Uint(s, m.currentSize, 1) && Uint(s, m.maxSize, 1) && Bool(s, m.isPrivate) &&
           Int32(s, m.elo);
}

template <class S>
bool Serialize(S& s, Answer& a) {
    if (!SerializeHeader(s, Kind::Answer, a.requestId, a.op) || !Enum8(s, a.status, kStatuses))
        return false;
    if (a.status != Status::Ok) return true;
    switch (a.op) {
        case Op::List: {
            std::uint8_t count = static_cast<std::uint8_t>(a.matches.size());
            if (a.matches.size() > kMaxPageSize || !Uint(s, count, 1) || count > kMaxPageSize)
                return false;
            if constexpr (S::kReading) a.matches.resize(count);
            for (MatchListing& m : a.matches)
                if (!Serialize(s, m)) return false;
            return true;
        }
        case Op::Create:
            return Uint(s, a.matchId, 8) && s.Bytes(a.token.data(), a.token.size()) &&
                   Uint(s, a.slot, 4) && Uint(s, a.dataKey, 8);
        case Op::Join:
        case Op::Reclaim:
            return Uint(s, a.matchId, 8) && Uint(s, a.slot, 4) && Uint(s, a.epoch, 4) &&
                   Uint(s, a.dataKey, 8);
        case Op::Destroy:
        case Op::Leave:
        case Op::Kick:
            return true;
    }
    return false;
}

template <class S>
bool Serialize(S& s, Notice& n) {
    // A notice answers no request, so it has no request id and does not use SerializeHeader.
    Kind k = Kind::Notice;
    constexpr Kind kKinds[] = {Kind::Notice};
    return Enum8(s, k, kKinds) && Enum8(s, n.type, kNotices) && Uint(s, n.matchId, 8) &&
           Uint(s, n.code, 4);
}

template <class T>
std::vector<std::uint8_t> Encode(const T& value) {
    std::vector<std::uint8_t> out;
    WriteStream w(out);
    T copy = value;  // Serialize takes references for reading; writing leaves it alone
    // Drops a partly written message. A valid one starts with its kind byte, so an empty result
    // can only mean failure.
    if (!Serialize(w, copy)) out.clear();
    return out;
}

template <class T>
std::optional<T> Decode(std::span<const std::uint8_t> message) {
    T value;
    ReadStream r(message);
    // Bytes left over after the last field also make the message invalid, so adding a field breaks
    // decoding at an end that does not know it.
    if (!Serialize(r, value) || !r.AtEnd()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::uint8_t> EncodeRequest(const Request& r) {
    return Encode(r);
}
std::vector<std::uint8_t> EncodeAnswer(const Answer& a) {
    return Encode(a);
}
std::vector<std::uint8_t> EncodeNotice(const Notice& n) {
    return Encode(n);
}
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> message) {
    return Decode<Request>(message);
}
std::optional<Answer> DecodeAnswer(std::span<const std::uint8_t> message) {
    return Decode<Answer>(message);
}
std::optional<Notice> DecodeNotice(std::span<const std::uint8_t> message) {
    return Decode<Notice>(message);
}

// Reads the header alone and ignores what follows, so the id and op can be had even from a request
// whose body does not decode.
std::optional<RequestHeader> PeekRequestHeader(std::span<const std::uint8_t> message) {
    RequestHeader h;
    ReadStream r(message);
    if (!SerializeHeader(r, Kind::Request, h.requestId, h.op)) return std::nullopt;
    return h;
}

void WriteDatagramHeader(const DatagramHeader& h, std::uint8_t* out) {
    out[0] = kDatagramMark;
    out[1] = kDataVersion;
    out[2] = static_cast<std::uint8_t>(h.side);
    out[3] = 0;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(h.slot >> (8 * i));
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(h.epoch >> (8 * i));
    for (int i = 0; i < 8; ++i) out[12 + i] = static_cast<std::uint8_t>(h.key >> (8 * i));
}

std::optional<DatagramHeader> ReadDatagramHeader(std::span<const std::uint8_t> d) {
    if (d.size() < kDatagramHeaderBytes || d[0] != kDatagramMark || d[1] != kDataVersion ||
        d[2] > 1 || d[3] != 0)
        return std::nullopt;
    DatagramHeader h;
    h.side = static_cast<Side>(d[2]);
    for (int i = 0; i < 4; ++i) h.slot |= std::uint32_t{d[4 + i]} << (8 * i);
    for (int i = 0; i < 4; ++i) h.epoch |= std::uint32_t{d[8 + i]} << (8 * i);
    for (int i = 0; i < 8; ++i) h.key |= std::uint64_t{d[12 + i]} << (8 * i);
    return h;
}

std::optional<Kind> KindOf(std::span<const std::uint8_t> message) {
    if (message.empty()) return std::nullopt;
    // These numbers must stay equal to the values of Kind, since the serializers write the enum's
    // own number. Only the first byte is looked at, so the rest of the message may still be
    // invalid.
    switch (message[0]) {
        case 1:
            return Kind::Request;
        case 2:
            return Kind::Answer;
        case 3:
            return Kind::Notice;
        case 4:
            return Kind::Data;
    }
    return std::nullopt;
}

}  // namespace platform::net::relay
