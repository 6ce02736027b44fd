// The driver's JSON: strings always come out as valid UTF-8 JSON, whatever bytes went in.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(JsonTest, StringsAreValidUtf8JsonWhateverTheBytes) {
    const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\n\n\t\x01\x7F", "\"q\\\"b\\\\n\\n\\t\\u0001\\u007f\""},
        {"\xD0\xA0\xD0\xB0\xD1\x83\xD0\xBD\xD0\xB4 \xF0\x9F\x8E\xB2",
         "\"\xD0\xA0\xD0\xB0\xD1\x83\xD0\xBD\xD0\xB4 \xF0\x9F\x8E\xB2\""},
        {"\xFF\xFE", "\"" + kBad + kBad + "\""},
        {"a\x80z", "\"a" + kBad + "z\""},                               // a stray continuation byte
        {"\xC0\xAF", "\"" + kBad + kBad + "\""},                        // overlong '/'
        {"\xED\xA0\x80", "\"" + kBad + kBad + kBad + "\""},             // a surrogate
        {"\xE2\x82", "\"" + kBad + kBad + "\""},                        // cut short at the end
        {"\xF4\x90\x80\x80", "\"" + kBad + kBad + kBad + kBad + "\""},  // beyond U+10FFFF
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
    // Keys too.
    EXPECT_EQ(Json::MakeObject().Set("\xFF", 1).Dump(), "{\"" + kBad + "\":1}");
}

}  // namespace
}  // namespace platform
