/*
 * Checks a pull-style XML reader and the parsers that turn attribute text into floats and ints. A
 * Reader gets the whole document when built, so Ok() and Error() can be asked before the first
 * Read(); each successful Read() then moves to the next node, which Type(), Name(), Value() and
 * GetAttribute() describe. The number cases sit in two tables that one checker runs twice, the
 * second time under a locale with a decimal comma. Log echo and the C locale outlast a single
 * test, so code that changes them sets them back.
 */
#include "platform/xml.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/log.h"
#include "platform/numbers.h"

namespace platform::xml {
namespace {

// The labels end up in the strings Walk() returns, so renaming one breaks the expected list. A
// value outside the listed ones leaves the switch and gives "?".
const char* TypeName(NodeType t) {
    switch (t) {
        case NodeType::None:
            return "None";
        case NodeType::Element:
            return "Element";
        case NodeType::EndElement:
            return "EndElement";
        case NodeType::Text:
            return "Text";
        case NodeType::CData:
            return "CData";
        case NodeType::Whitespace:
            return "Whitespace";
        case NodeType::Comment:
            return "Comment";
        case NodeType::ProcessingInstruction:
            return "PI";
        case NodeType::Declaration:
            return "Declaration";
        case NodeType::DocumentType:
            return "DocumentType";
    }
    return "?";
}

// One line per node: depth, type, name, value (escaped), "/" for an empty element.
std::vector<std::string> Walk(std::string_view text) {
    Reader r(text, "walk");
    std::vector<std::string> out;
    while (r.Read()) {
        std::string value;
        // A newline becomes a backslash and an n, which keeps each node on one line in the
        // expected list. Both branches are std::string so that the conditional has one type.
        for (char c : r.Value()) value += c == '\n' ? std::string("\\n") : std::string(1, c);
        out.push_back(std::to_string(r.Depth()) + " " + TypeName(r.Type()) + " " +
                      std::string(r.Name()) + " [" + value + "]" +
                      (r.IsEmptyElement() ? " /" : ""));
    }
    EXPECT_EQ(r.Type(), NodeType::None);
    EXPECT_FALSE(r.Read()) << "stays at the end";
    return out;
}

TEST(XmlWalkTest, WalksEveryNodeInDocumentOrder) {
    const char* doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE levels>\n"
        "<!-- head -->\n"
        "<levels>\n"
        "  <Level1><Pawn x=\"1\"/></Level1>\n"
        "  <Level2></Level2>\n"
        "  <t>a &amp; b<![CDATA[<raw>]]>&#x41;</t>\n"
        "  <?hint go?>\n"
        "</levels>";
    // Line breaks between top-level nodes give no entry, while those inside levels are Whitespace
    // nodes. An end tag has the depth of its start tag: Level1 is at 1, its Pawn at 2, the Level1
    // end at 1 again. The content of t comes as three nodes because the CDATA section stands on
    // its own, with entities already decoded around it.
    const std::vector<std::string> expected = {
        "0 Declaration xml [version=\"1.0\" encoding=\"utf-8\"]",
        "0 DocumentType levels []",
        "0 Comment  [ head ]",
        "0 Element levels []",
        "1 Whitespace  [\\n  ]",
        "1 Element Level1 []",
        "2 Element Pawn [] /",  // <Pawn/>: no end element follows
        "1 EndElement Level1 []",
        "1 Whitespace  [\\n  ]",
        "1 Element Level2 []",  // <Level2></Level2>: not empty, its end tag is a node
        "1 EndElement Level2 []",
        "1 Whitespace  [\\n  ]",
        "1 Element t []",
        "2 Text  [a & b]",
        "2 CData  [<raw>]",
        "2 Text  [A]",
        "1 EndElement t []",
        "1 Whitespace  [\\n  ]",
        "1 PI hint [go]",
        "1 Whitespace  [\\n]",
        "0 EndElement levels []",
    };
    EXPECT_EQ(Walk(doc), expected);
}

TEST(XmlWalkTest, AttributesBelongToStartTagsOnly) {
    // '>' and "/>" inside attribute values must not end the tag early.
    Reader r("<r><a k=\"x &lt; &#65;\" g='/>'></a><b v=\">\"/></r>", "attrs");
    // The first Read() lands on r, the second on a. ASSERT stops the test here, since the checks
    // below mean nothing on another node.
    ASSERT_TRUE(r.Read() && r.Read());
    EXPECT_EQ(r.Name(), "a");
    EXPECT_EQ(r.GetAttribute("k"), "x < A");
    EXPECT_EQ(r.GetAttribute("g"), "/>");
    EXPECT_EQ(r.GetAttribute("K"), std::nullopt);  // exact names
    EXPECT_FALSE(r.IsEmptyElement());
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Type(), NodeType::EndElement);
    EXPECT_EQ(r.Name(), "a");
    EXPECT_EQ(r.GetAttribute("k"), std::nullopt);  // end tags carry no attributes
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Name(), "b");
    // No end tag follows an empty element, so the next Read() goes straight to the end of r.
    EXPECT_TRUE(r.IsEmptyElement());
    EXPECT_EQ(r.GetAttribute("v"), ">");
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Type(), NodeType::EndElement);
    EXPECT_EQ(r.Name(), "r");
    EXPECT_FALSE(r.Read());
}

TEST(XmlWalkTest, ReadStringTakesCharacterContentUpToTheFirstChildOrEndTag) {
    const struct {
        const char* doc;
        const char* text;
        NodeType after;  // where the reader is left
        const char* afterName;
    } cases[] = {
        {"<text>Hi &amp; <![CDATA[<b>]]> you</text>", "Hi & <b> you", NodeType::EndElement, "text"},
        {"<text>one<!-- note -->two<i/>three</text>", "onetwo", NodeType::Element, "i"},
        {"<text>  </text>", "  ", NodeType::EndElement, "text"},
        {"<text></text>", "", NodeType::EndElement, "text"},
        {"<text/>", "", NodeType::Element, "text"},
    };
    // A comment does not interrupt the string, so "one" and "two" join, but the child i does and
    // the reader stops on it, leaving "three" unread. For <text/> the reader must stay on the
    // element itself: there is no end tag to move to, and reading on would swallow the next node.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        Reader r(c.doc, "case");
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(r.ReadString(), c.text);
        EXPECT_EQ(r.Type(), c.after);
        EXPECT_EQ(r.Name(), c.afterName);
    }
}

TEST(XmlWalkTest, MalformedDocumentReadsNothingAndIsReportedWithPosition) {
    log::SetEcho(false);
    // Emptying the recent lines first ensures that the last one, checked below, comes from this
    // reader.
    log::ClearRecent();
    Reader r("<levels>\n  <Level1>\n    <Pawn x=\"1\">\n</levels>", "XmlFile.xml");
    // Echo comes back on before the first ASSERT, which could otherwise leave the test early with
    // echo still off.
    log::SetEcho(true);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Read());
    ASSERT_TRUE(r.Error().has_value());
    EXPECT_EQ(r.Error()->source, "XmlFile.xml");
    EXPECT_EQ(r.Error()->line, 4);
    EXPECT_FALSE(r.Error()->message.empty());
    const std::vector<std::string> lines = log::Recent();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("XmlFile.xml:4:"), std::string::npos) << lines.back();

    // No root element is no document either.
    log::SetEcho(false);
    EXPECT_FALSE(Reader(" \n", "blank").Ok());
    log::SetEcho(true);
}

// What the parser would let through but XML calls malformed is refused too, at the right
// place; what is well-formed stays readable.
TEST(XmlWalkTest, RefusesWhatXmlCallsMalformedWithLineAndColumn) {
    struct Case {
        const char* what;
        std::string text;
        // Both count from 1, and columns count bytes: in the first case the two-byte \xC3\xA9
        // fills columns 5 and 6, which puts \xFF at 8.
        int line, column;
        const char* message;  // part of the error message
    };
    // Most positions point at the offending characters, but a repeated attribute is reported at
    // the start of its tag, column 3 here. A missing root is reported just past the end: the
    // declaration takes 21 bytes and the comment 18, hence column 40.
    const Case bad[] = {
        {"invalid UTF-8", "<a>\n ok \xC3\xA9 \xFF</a>", 2, 8, "UTF-8"},
        {"overlong UTF-8", "<a>\xC0\xAF</a>", 1, 4, "UTF-8"},
        {"a control character", "<a>\x01</a>", 1, 4, "character"},
        {"an attribute twice", "<a>\n  <b x=\"1\" y=\"2\" x=\"3\"/></a>", 2, 3,
         "\"x\" given twice"},
        {"two roots", "<a/>\n<b/>", 2, 1, "second root"},
        {"no root", "<?xml version=\"1.0\"?><!-- only this -->", 1, 40, "element"},
        {"-- in a comment", "<a>\n<!-- one -- two --></a>", 2, 10, "--"},
        {"comment ending in ---", "<a><!-- one ---></a>", 1, 13, "--"},
        {"< in an attribute value", "<a x=\"1<2\"/>", 1, 8, "'<'"},
        {"an undeclared entity", "<a>&nbsp;</a>", 1, 4, "entity"},
        {"a bare &", "<a x=\"fish & chips\"/>", 1, 12, "'&'"},
        {"a reference to NUL", "<a>&#0;</a>", 1, 4, "entity"},
        {"]]> in text", "<a>x ]]> y</a>", 1, 6, "]]>"},
        {"a late declaration", "<a/><?xml version=\"1.0\"?>", 1, 5, "declaration"},
    };
    log::SetEcho(false);
    for (const Case& c : bad) {
        Reader r(c.text, "f.xml");
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_FALSE(r.Read()) << c.what;
        // Without an error there is nothing to dereference, so the loop goes on to the next case.
        if (!r.Error()) continue;
        EXPECT_EQ(r.Error()->line, c.line) << c.what;
        EXPECT_EQ(r.Error()->column, c.column) << c.what;
        EXPECT_NE(r.Error()->message.find(c.message), std::string::npos)
            << c.what << ": " << r.Error()->message;
    }
    log::SetEcho(true);
    // Near misses of the refused cases: single dashes in a comment, "&" and "<" inside CDATA, "]]
    // >" with a space, "--" in plain text, an entity the DOCTYPE declares, and each kind of quote
    // inside the other.
    const std::string good[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- a - b -->\n<a x=\"&lt;&#x41;&#65;\"/>\n",
        "<a>&amp;&quot;&apos;&gt;<![CDATA[ & < ]]> ]] > - -- in CDATA</a>",
        "\xEF\xBB\xBF<a>\xD0\xA0\xD0\xB0\xD1\x83\xD0\xBD\xD0\xB4 \xF0\x9F\x8E\xB2</a>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<a x='\"' y=\"'\"/>",
    };
    for (const std::string& g : good) EXPECT_TRUE(Reader(g, "g.xml").Ok()) << g;
}

// A UTF-16 file reads as its UTF-8 equivalent, with the file's own line numbers.
TEST(XmlWalkTest, ReadsUtf16WithItsByteOrderMark) {
    // U+0420 needs two bytes in UTF-8 and has a nonzero high byte in UTF-16, so the text cannot
    // pass by merely dropping zero bytes.
    const std::u16string text = u"<a>\n<b x=\"\u0420\"/>\n\n<c/></a>";
    for (bool big : {false, true}) {
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : text) {
            // Each unit is split by hand, which makes the bytes independent of the host's byte
            // order: U+0420 is written 04 20 for big-endian and 20 04 for little-endian.
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
        }
        Reader r(bytes, "u16.xml");
        ASSERT_TRUE(r.Ok()) << big;
        std::vector<std::pair<std::string, int>> seen;
        while (r.Read())
            if (r.Type() == NodeType::Element)
                seen.emplace_back(std::string(r.Name()), r.LineNumber());
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 4}}));
    }
    log::SetEcho(false);
    EXPECT_FALSE(
        Reader(std::string("\xFF\xFE<\0a\0>\0\x00\xD8", 9), "odd.xml").Ok());  // lone surrogate
    log::SetEcho(true);
}

// Positions for messages stay cheap in a big file: every element of 150,000 asks for its line.
TEST(XmlWalkTest, LineNumbersOfEveryElementOfABigFileAreCheap) {
    constexpr int kElements = 150000;
    std::string text = "<Levels>\n";
    for (int i = 0; i < kElements; ++i) text += "  <Pawn x=\"1\" y=\"2\" z=\"3\"/>\n";
    text += "</Levels>\n";
    Reader r(text, "big.xml");
    // The clock starts after the Reader is built, so only the walk and its position queries are
    // timed.
    const auto start = std::chrono::steady_clock::now();
    long sum = 0, last = 0;
    while (r.Read())
        if (r.Type() == NodeType::Element && r.Name() == "Pawn") {
            last = r.LineNumber();
            sum += r.ColumnNumber();
        }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(last, kElements + 1);
    EXPECT_EQ(sum, 3L * kElements);  // each at column 3
    EXPECT_LT(seconds, 2.0);         // a scan from the start per element took half a minute
}

// The level layout walk: from a "Level<n>" element, the pawn elements that follow in
// document order up to the first other start element, whatever stands between them.
TEST(XmlWalkTest, ServesTheLevelLayoutWalk) {
    // The declaration follows the opening parenthesis directly because it is only accepted at the
    // very start of the document.
    const char* doc = R"(<?xml version="1.0"?>
<root>
  <Level3>
    <Pawn x="1.5" y="-0.25" z="2e-1"/>
    <!-- second pawn -->
    <Pawn x="+2" y="0" z=" 3 "></Pawn>
  </Level3>
  <Level4><Pawn x="9" y="9" z="9"/></Level4>
</root>)";
    Reader r(doc, "XmlFile");
    std::vector<std::vector<float>> pawns;
    while (r.Read()) {
        if (r.Type() != NodeType::Element || r.Name() != "Level3") continue;
        // The inner loop advances the same reader. End tags and comments are passed over, so
        // leaving Level3 does not end the run; the Level4 start tag does. That tag is then already
        // consumed, and the outer loop continues behind it, where the remaining Pawn does not
        // match "Level3".
        while (r.Read()) {
            if (r.Type() != NodeType::Element) continue;
            if (r.Name() != "Pawn") break;
            std::vector<float> p;
            // Both dereferences rely on every Pawn in the run having x, y and z with valid
            // numbers, as the document above does.
            for (const char* a : {"x", "y", "z"}) p.push_back(*ParseFloat(*r.GetAttribute(a)));
            pawns.push_back(p);
        }
    }
    const std::vector<std::vector<float>> expected = {{1.5f, -0.25f, 0.2f}, {2.0f, 0.0f, 3.0f}};
    EXPECT_EQ(pawns, expected);
}

// ---- numbers: attribute values are parsed the same whatever the C locale says ----

struct FloatCase {
    const char* text;
    std::optional<float> value;
};
// Surrounding whitespace and one leading sign are accepted, and a digit may be missing on one side
// of the point but not on both. Anything left over makes the whole text fail, so "1,5" gives no
// value instead of 1. "1e39" is refused because it exceeds the largest float, about 3.4e38.
const FloatCase kFloats[] = {
    {"1.5", 1.5f},         {"-0.25", -0.25f},      {"2e-1", 0.2f},         {"2.5E+2", 250.0f},
    {"1e-3", 0.001f},      {"+3", 3.0f},           {"  7\t\n", 7.0f},      {".5", 0.5f},
    {"5.", 5.0f},          {"-0", -0.0f},          {"0012.50", 12.5f},     {"", std::nullopt},
    {"  ", std::nullopt},  {"1,5", std::nullopt},  {"1.5x", std::nullopt}, {"1 5", std::nullopt},
    {"+-1", std::nullopt}, {"-+1", std::nullopt},  {"--1", std::nullopt},  {"+", std::nullopt},
    {".", std::nullopt},   {"1e", std::nullopt},   {"1e+", std::nullopt},  {"1.2.3", std::nullopt},
    {"inf", std::nullopt}, {"-nan", std::nullopt}, {"0x10", std::nullopt}, {"1e39", std::nullopt},
};

struct IntCase {
    const char* text;
    std::optional<int> value;
};
// The limits of a 32-bit int are accepted and one step beyond either gives no value instead of
// wrapping. The minimum is written as a subtraction because 2147483648 does not fit an int
// literal.
const IntCase kInts[] = {
    {"42", 42},
    {"-7", -7},
    {"+8", 8},
    {" 12 ", 12},
    {"007", 7},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"+-1", std::nullopt},
    {"12a", std::nullopt},
    {"0x1", std::nullopt},
    {"1 2", std::nullopt},
};

void CheckNumberTables() {
    for (const FloatCase& c : kFloats) {
        SCOPED_TRACE(std::string("float \"") + c.text + "\"");
        const std::optional<float> got = ParseFloat(c.text);
        EXPECT_EQ(got, c.value);
        // -0.0 equals 0.0 in a comparison, so only the sign bit shows whether "-0" kept its sign.
        if (got && c.value) {
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.value));
        }
    }
    for (const IntCase& c : kInts) {
        SCOPED_TRACE(std::string("int \"") + c.text + "\"");
        EXPECT_EQ(ParseInt(c.text), c.value);
    }
}

TEST(NumbersTest, ParseDecimalNumbersWholeAndStrictly) {
    CheckNumberTables();
}

// A comma-decimal locale: an installed one if there is one, else a tiny one compiled from
// just an LC_NUMERIC section (localedef takes milliseconds for that).
class CommaLocale {
  public:
    CommaLocale() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "fr_FR.UTF-8", "de_DE"}) {
            // A locale that can be set may still use a point, so each candidate must also pass
            // Effective() before the search ends.
            if (std::setlocale(LC_NUMERIC, name) && Effective()) return;
        }
        if (!temp_.ok()) return;
        dir_ = temp_.path();
        // The temporary stream is closed at the end of this statement, so the source is fully
        // written before localedef reads it.
        std::ofstream(dir_ / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\n"
                                             "thousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + (dir_ / "comma.src").string() +
                                    "' -f ANSI_X3.4-1968 '" + (dir_ / "xx_XX").string() +
                                    "' >/dev/null 2>&1";
        // Only a failure to launch is caught here. Whether localedef produced a usable locale is
        // decided by setlocale() and Effective() below.
        if (std::system(command.c_str()) == -1) return;
        // LOCPATH must be set before setlocale(), which searches that directory for xx_XX.
        setenv("LOCPATH", dir_.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "xx_XX")) Effective();
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        // dir_ stays empty when an installed locale served, and LOCPATH is then left alone.
        if (!dir_.empty()) unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

  private:
    // The C library itself must now misread "1.5", or the locale proves nothing.
    bool Effective() {
        // With a decimal comma strtod() stops at the point and returns 1.0; otherwise it returns
        // 1.5.
        active_ = std::strtod("1.5", nullptr) == 1.0;
        return active_;
    }
    fixtures::TempDir temp_{"locale"};
    std::filesystem::path dir_;
    bool active_ = false;
};

TEST(NumbersTest, IgnoreACommaDecimalLocale) {
    // The object must live until the tables have been checked, since its destructor restores the
    // "C" locale.
    CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale can be had here";
    CheckNumberTables();
}

}  // namespace
}  // namespace platform::xml
