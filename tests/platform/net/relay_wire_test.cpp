// The relay's wire format: every message reads back as written, and a reader refuses every
// cut, every extra byte and every out-of-range value rather than guessing.
#include <gtest/gtest.h>

#include "platform/net/relay_wire.h"

namespace {

using namespace platform::net::relay;

std::vector<std::vector<std::uint8_t>> SampleRequests() {
    OwnerToken token{};
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(i * 17);
    return {
        EncodeRequest({.requestId = 1,
                       .op = Op::List,
                       .list = {.page = 3,
                                .pageSize = 20,
                                .nameFilter = "pl",
                                .filterOutPrivate = false,
                                .eloTarget = -5,
                                .domain = 2}}),
        EncodeRequest({.requestId = 0xFFFFFFFF,
                       .op = Op::Create,
                       .create = {.name = "игрок #123",
                                  .password = "secret",
                                  .publicAddress = "a",
                                  .privateAddress = "b",
                                  .elo = -2147483647 - 1,
                                  .domain = 2147483647}}),
        EncodeRequest({.requestId = 7,
                       .op = Op::Join,
                       .join = {.matchId = 0xFEDCBA9876543210ull, .password = "pw"}}),
        EncodeRequest({.requestId = 8, .op = Op::Destroy, .match = {.matchId = 1, .token = token}}),
        EncodeRequest(
            {.requestId = 9, .op = Op::Kick, .match = {.matchId = 2, .token = token, .code = 77}}),
        EncodeRequest({.requestId = 10, .op = Op::Leave, .match = {.matchId = 3, .code = 1}}),
        EncodeRequest(
            {.requestId = 11, .op = Op::Reclaim, .match = {.matchId = 4, .token = token}}),
    };
}

TEST(RelayWire, RequestsReadBackAsWritten) {
    for (const auto& bytes : SampleRequests()) {
        ASSERT_FALSE(bytes.empty());
        const auto r = DecodeRequest(bytes);
        ASSERT_TRUE(r);
        // Encoding the decoded request again compares every field on the wire without an equality
        // operator for the structs.
        EXPECT_EQ(EncodeRequest(*r), bytes);
    }
    // The round trip cannot notice a field that both encoder and decoder treat wrongly in the same
    // way, so a few values are also compared with what was put in: multi-byte text, the smallest
    // int, an id using all 64 bits.
    const auto create = DecodeRequest(SampleRequests()[1]);
    EXPECT_EQ(create->create.name, "игрок #123");
    EXPECT_EQ(create->create.elo, -2147483647 - 1);
    EXPECT_EQ(DecodeRequest(SampleRequests()[2])->join.matchId, 0xFEDCBA9876543210ull);
    EXPECT_EQ(DecodeRequest(SampleRequests()[4])->match.code, 77u);
}

TEST(RelayWire, AnswersAndNoticesReadBackAsWritten) {
    Answer list{.requestId = 5, .op = Op::List};
    for (int i = 0; i < 20; ++i)
        list.matches.push_back({.matchId = 100u + i,
                                .name = "m" + std::to_string(i),
                                .currentSize = 1,
                                .isPrivate = i % 2 == 1,
                                .elo = -i});
    Answer created{.requestId = 6, .op = Op::Create, .matchId = 42};
    created.token[3] = 9;
    const Answer refused{.requestId = 7, .op = Op::Join, .status = Status::Full};
    for (const Answer& a : {list, created, refused}) {
        const auto bytes = EncodeAnswer(a);
        const auto back = DecodeAnswer(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(EncodeAnswer(*back), bytes);
        EXPECT_EQ(back->status, a.status);
        EXPECT_EQ(back->matches.size(), a.matches.size());
    }
    EXPECT_EQ(DecodeAnswer(EncodeAnswer(created))->token, created.token);
    const Answer reclaimed{.requestId = 8, .op = Op::Reclaim, .matchId = 43};
    EXPECT_EQ(DecodeAnswer(EncodeAnswer(reclaimed))->matchId, 43u);
    for (const Notice& n : {Notice{.type = NoticeType::Kicked, .matchId = 9, .code = 0xABCDEF01},
                            Notice{.type = NoticeType::HostAway, .matchId = 9, .code = 30},
                            Notice{.type = NoticeType::HostBack, .matchId = 9}}) {
        const auto back = DecodeNotice(EncodeNotice(n));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, n.type);
        EXPECT_EQ(back->code, n.code);
    }
    // A writer never produces what a reader would refuse.
    Answer tooMany = list;
    tooMany.matches.push_back({});
    EXPECT_TRUE(EncodeAnswer(tooMany).empty());
    EXPECT_TRUE(
        EncodeRequest({.op = Op::Create, .create = {.name = std::string(97, 'x')}}).empty());
}

TEST(RelayWire, EveryCutAndEveryExtraByteIsRefused) {
    auto messages = SampleRequests();
    for (const auto& bytes : messages) {
        // Starts at 0, so the empty message is covered too, and stops one short of the full size,
        // which is valid. The braces pass a pointer and a length, so a cut needs no copy.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(DecodeRequest({bytes.data(), cut})) << "cut at " << cut;
        auto longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(DecodeRequest(longer));
        EXPECT_FALSE(DecodeAnswer(bytes));  // a request is not an answer
    }
    // Holds one listing, so the cuts also fall inside a listing and its name, not just in the
    // header.
    Answer list{.requestId = 5, .op = Op::List, .matches = {{.matchId = 1, .name = "x"}}};
    const auto answer = EncodeAnswer(list);
    for (std::size_t cut = 0; cut < answer.size(); ++cut)
        EXPECT_FALSE(DecodeAnswer({answer.data(), cut})) << "cut at " << cut;
}

TEST(RelayWire, OutOfRangeValuesAreRefused) {
    auto create = SampleRequests()[1];
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Takes the message by value, so each case spoils one byte of a fresh copy. at() throws if the
    // offset lies past the end, which keeps a shorter layout from turning into a stray write.
    auto with = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
        b.at(at) = v;
        return b;
    };
    // With the two-letter filter "pl" the length byte is at 11, the text at 12 and 13 and the flag
    // at 14. In the create request the name's length comes right after the op, at 6. A change to
    // the samples or the layout moves these offsets.
    const auto list = SampleRequests()[0];
    // List layout: kind, id(4), op, page(4), size, filter(1+2), private flag ...
    const std::vector<Case> cases = {
        {"unknown kind", with(list, 0, 9)},
        {"unknown op", with(list, 5, 42)},
        {"a flag that is neither 0 nor 1", with(list, 14, 2)},
        {"a string longer than its limit", with(create, 6, 200)},
        {"a string longer than the message", with(list, 11, 50)},
    };
    for (const Case& c : cases) EXPECT_FALSE(DecodeRequest(c.bytes)) << c.what;

    Answer a{.requestId = 1, .op = Op::List, .matches = {{.matchId = 1, .name = "ok"}}};
    auto bytes = EncodeAnswer(a);
    // Offset 7 holds the number of listings.
    bytes[7] = 21;  // more listings than a page holds
    EXPECT_FALSE(DecodeAnswer(bytes));
    // Encoded afresh, or the count spoiled above would cause the refusal and hide what the name
    // check does.
    bytes = EncodeAnswer(a);
    // From the count at 7, skip the count itself, the 8-byte match id and the name's length byte:
    // offset 17 is the 'o' of "ok".
    bytes[7 + 1 + 8 + 1] = '\n';  // a listed name with a control character
    EXPECT_FALSE(DecodeAnswer(bytes));
    EXPECT_TRUE(PeekRequestHeader(list));
    // Five bytes hold the kind and the id but stop just before the op at offset 5, so there is no
    // whole header to read.
    EXPECT_FALSE(PeekRequestHeader({list.data(), 5}));
}

// The limit counts characters, not bytes: 24 letters pass and 25 do not, yet the long row of
// two-byte letters passes with more bytes than the refused 25. Well-formed text can still fail:
// "\xC2\x85" is valid UTF-8 for a control character.
TEST(RelayWire, NamesAreShortPrintableUtf8) {
    struct Case {
        std::string name;
        bool ok;
    };
    for (const Case& c :
         {Case{"player #123", true}, Case{"игрок", true}, Case{std::string(24, 'a'), true},
          Case{std::string(25, 'a'), false}, Case{"ёёёёёёёёёёёёёёёёёёёёёёёё", true},
          Case{"tab\there", false}, Case{"\x7f", false}, Case{"\xC2\x85", false},
          Case{"\xC3", false}, Case{"\xC0\xAF", false}, Case{"\xED\xA0\x80", false},
          Case{"\xF4\x90\x80\x80", false}, Case{"\xFF", false}, Case{"😀", true}}) {
        EXPECT_EQ(IsValidName(c.name), c.ok) << c.name;
    }
}

}  // namespace
