/*
 * Checks an XML text for well-formedness, then hands it out node by node as a forward-only reader
 * over a pugixml tree. The Reader constructor does all the parsing: it brings the input to UTF-8,
 * scans the raw text for faults the parser tolerates, parses it and checks the tree. The first
 * fault is logged and kept as the error, and such a reader is at its end from the beginning.
 * Otherwise Read() moves a cursor in Impl that the accessors look at, so it must be called once
 * before the first node shows. The converted text stays beside the tree because positions are
 * worked out from offsets into it.
 */
#include "platform/xml.h"

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace platform::xml {
namespace {

// Everything the walk needs: comments, PIs, the declaration and the doctype are nodes of the
// walk, and white-space-only text is kept so that it shows up as Whitespace nodes.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata;

// Exactly the four characters XML counts as white space; std::isspace accepts more and depends on
// the locale.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Offsets of the first byte of every line, for line and column lookups by binary search.
std::vector<std::size_t> LineStarts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        starts.push_back(i + 1);
    return starts;
}

std::pair<int, int> PositionAt(const std::vector<std::size_t>& starts, std::size_t offset) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - starts.begin());  // 1-based
    return {static_cast<int>(line), static_cast<int>(offset - starts[line - 1]) + 1};
}

// A character XML allows in a document.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point at `i` (advancing `i`), or nullopt on a malformed, overlong or surrogate
// sequence.
std::optional<std::uint32_t> DecodeUtf8(std::string_view text, std::size_t& i) {
    // Through unsigned char, since a plain char may be negative for bytes from 0x80 up and would
    // upset the masks below. The caller must pass an `i` inside the text.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    // `least` is the smallest code point that needs the sequence's length. The bytes C0 80 decode
    // to 0, below the 0x80 a two-byte form must reach, so they are refused as overlong.
    std::uint32_t c = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte or a lead of F8 and above cannot begin a character.
        return std::nullopt;
    }
    if (i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 * 64 + 0x29 makes 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    // Moved only on success, so after a failure `i` still points at the bad sequence.
    i += static_cast<std::size_t>(length);
    return c;
}

// Writes one to four bytes by size: 0x20AC becomes E2 82 AC. It checks nothing, so the caller must
// rule out surrogates and values above 0x10FFFF, as FromUtf16 does.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A fault as the checks find it, by offset alone; the Reader constructor adds source, line and
// column to make a ParseError.
struct Fault {
    std::size_t offset = 0;  // into the (converted) text
    std::string message;
};

// A text that starts with a UTF-16 byte-order mark, as UTF-8 (the mark dropped); `fault`
// set when it holds an unpaired surrogate or an odd byte.
std::string FromUtf16(std::string_view text, bool bigEndian, std::optional<Fault>& fault) {
    std::string out;
    out.reserve(text.size() / 2);
    // One 16-bit unit starting at byte `k`; both `k` and `k + 1` must lie inside the text.
    const auto unit = [&](std::size_t k) {
        const auto hi = static_cast<unsigned char>(text[bigEndian ? k : k + 1]);
        const auto lo = static_cast<unsigned char>(text[bigEndian ? k + 1 : k]);
        return static_cast<std::uint32_t>(hi << 8 | lo);
    };
    // Starts at 2 to step over the byte-order mark.
    for (std::size_t i = 2; i < text.size(); i += 2) {
        if (i + 1 >= text.size()) {
            // The offset is the length of the output so far, since positions are counted in the
            // converted text and not in the UTF-16 input.
            fault = Fault{out.size(), "UTF-16 text ends in half a character"};
            return out;
        }
        std::uint32_t c = unit(i);
        // The length test makes sure a whole second unit follows before it is read.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < text.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra step then skips the second unit.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A pair has been joined by now, so a value still in this range is a low half on its own
        // or a high half without its partner.
        if (c >= 0xD800 && c <= 0xDFFF) {
            fault = Fault{out.size(), "invalid UTF-16 (an unpaired surrogate)"};
            return out;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// substr clips at the end of the text, so a remainder shorter than the prefix simply compares
// unequal. `at` may equal the text's size but not exceed it.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// A reference at `at` (text[at] == '&') is one of the five predefined entities or a
// character reference to a character XML allows.
bool IsValidReference(std::string_view text, std::size_t at) {
    const std::size_t end = text.find(';', at);
    // At most 11 characters may stand between '&' and ';', so a semicolon far along the text is
    // not taken for the end of this reference.
    if (end == std::string_view::npos || end - at > 12) return false;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return true;
    if (name.size() < 2 || name[0] != '#') return false;
    // Only a lower-case x marks a hexadecimal reference; with "#X41" the X is read as a decimal
    // digit and refused.
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t c = 0;
    for (char d : digits) {
        // Stays -1 for anything that is not a digit of the chosen base, such as the 'A' in "#1A".
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return false;
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // Tested after each digit, so `c` cannot overflow however many digits follow: the largest
        // value kept, times 16 plus 15, still fits 32 bits.
        if (c > 0x10FFFF) return false;
    }
    return IsXmlChar(c);
}

// What the parser lets through but XML calls malformed, found on the raw text: bad UTF-8 and
// disallowed characters, "--" in comments, '<' in attribute values, bad references, "]]>" in
// text. Structure the parser checks itself (tags, nesting) is only skipped over here; where
// this scan loses its way, the parser reports the fault.
std::optional<Fault> LexicalFault(std::string_view text) {
    // The whole text is decoded first. After that the second pass can compare single bytes,
    // because no byte of a multi-byte character equals an ASCII one.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const std::optional<std::uint32_t> c = DecodeUtf8(text, i);
        if (!c) return Fault{at, "invalid UTF-8"};
        if (!IsXmlChar(*c)) return Fault{at, "a character XML does not allow"};
    }
    bool checkReferences = true;  // a document type with its own declarations may add entities
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            if (checkReferences && !IsValidReference(text, i))
                return Fault{i, "an undeclared entity or a bare '&'"};
            ++i;
        } else if (c == ']' && StartsWith(text, i, "]]>")) {
            // Reached only in text between tags: comments, CDATA sections, instructions and tags
            // are each jumped over whole by the branches below.
            return Fault{i, "\"]]>\" in text"};
        } else if (c != '<') {
            ++i;
        } else if (StartsWith(text, i, "<!--")) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) return std::nullopt;
            const std::size_t dashes = text.substr(i + 4, end - i - 4).find("--");
            if (dashes != std::string_view::npos)
                return Fault{i + 4 + dashes, "\"--\" inside a comment"};
            // In "<!-- a --->" the body ends in a dash that forms "--" with the closing mark,
            // which the search within the body cannot see. The length test spares the empty
            // comment "<!---->", where the byte before the end belongs to the opening.
            if (end > i + 4 && text[end - 1] == '-')
                return Fault{end - 1, "\"--\" inside a comment"};
            i = end + 3;
        } else if (StartsWith(text, i, "<![CDATA[")) {
            const std::size_t end = text.find("]]>", i + 9);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
        } else if (StartsWith(text, i, "<?")) {
            const std::size_t end = text.find("?>", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (StartsWith(text, i, "<!")) {
            // Whichever comes first decides: '>' ends a plain <!DOCTYPE a>, while '[' opens
            // declarations of its own.
            std::size_t end = text.find_first_of("[>", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            if (text[end] == '[') {
                checkReferences = false;
                end = text.find("]", end);
                if (end == std::string_view::npos) return std::nullopt;
                end = text.find('>', end);
                if (end == std::string_view::npos) return std::nullopt;
            }
            i = end + 1;
        } else {  // a start or end tag
            // Holds the quote that opened the current value, or 0 outside one. A '>' or the other
            // kind of quote inside a value is therefore ordinary text and does not end the tag.
            char quote = 0;
            for (++i; i < text.size(); ++i) {
                const char t = text[i];
                if (quote) {
                    if (t == quote) {
                        quote = 0;
                    } else if (t == '<') {
                        return Fault{i, "'<' inside an attribute value"};
                    } else if (t == '&' && checkReferences && !IsValidReference(text, i)) {
                        return Fault{i, "an undeclared entity or a bare '&'"};
                    }
                } else if (t == '"' || t == '\'') {
                    quote = t;
                } else if (t == '>') {
                    break;
                }
            }
            ++i;
        }
    }
    return std::nullopt;
}

// Where a node starts in `text`: the parser records where its name or value begins, which for
// a tag is just after its '<' (or "<?", "<!--", "<![CDATA[").
std::size_t OffsetOf(pugi::xml_node node, std::string_view text) {
    // pugixml reports a negative offset when it has none; that becomes the start of the text.
    std::size_t offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(node.offset_debug(), 0));
    offset = std::min(offset, text.size());
    // Text has no opening mark, so its recorded offset is already its start.
    if (node.type() == pugi::node_pcdata) return offset;
    const std::size_t open = text.rfind('<', offset);
    // The longest opening mark, "<![CDATA[", has nine characters, so a '<' farther back belongs to
    // something else. In "<a><b/>" the name b is at 4 and its '<' at 3, so 3 is returned.
    if (open != std::string_view::npos && offset - open <= 9) offset = open;
    return offset;
}

// What XML calls malformed in the parsed tree: two root elements, an attribute given twice,
// a declaration that is not at the very start, a document type twice or after the root.
std::optional<Fault> StructuralFault(const pugi::xml_document& doc, std::string_view text) {
    int roots = 0;
    bool doctype = false;
    for (pugi::xml_node n : doc.children()) {
        switch (n.type()) {
            case pugi::node_element:
                if (++roots > 1) return Fault{OffsetOf(n, text), "a second root element"};
                break;
            case pugi::node_declaration:
                // The raw text is tested too, because white space ahead of the declaration makes
                // no node in the tree.
                if (n != doc.first_child() || !StartsWith(text, 0, "<?xml"))
                    return Fault{OffsetOf(n, text), "an XML declaration that is not at the start"};
                break;
            case pugi::node_doctype:
                if (doctype || roots > 0)
                    return Fault{OffsetOf(n, text), "a document type declaration out of place"};
                doctype = true;
                break;
            default:
                break;
        }
    }
    if (roots == 0) return Fault{0, "no root element"};
    // Every element, without recursion (the nesting may be deep).
    std::vector<std::string_view> names;
    // Visits nodes in document order: down to the first child, else on to the next sibling, else
    // up until an ancestor has one. An empty `n` ends the walk.
    for (pugi::xml_node n = doc.document_element(); n;) {
        if (n.type() == pugi::node_element && n.first_attribute()) {
            names.clear();
            for (pugi::xml_attribute a : n.attributes()) names.emplace_back(a.name());
            // Sorting puts equal names side by side, so one pass over neighbours finds a repeat.
            // The views point into the tree, which outlives them.
            std::sort(names.begin(), names.end());
            const auto twice = std::adjacent_find(names.begin(), names.end());
            if (twice != names.end())
                return Fault{OffsetOf(n, text),
                             "attribute \"" + std::string(*twice) + "\" given twice"};
        }
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            // The document node is above the root, so arriving there means that everything has
            // been visited.
            if (n.type() == pugi::node_document) n = pugi::xml_node();
        }
        if (n) n = n.next_sibling();
    }
    return std::nullopt;
}

}  // namespace

// Gives for example "a.xml:1:1: no root element (offset 0)".
std::string ParseError::ToString() const {
    return source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message +
           " (offset " + std::to_string(offset) + ")";
}

// The parsed document and the cursor over it. `node` and `atEnd` together make the position: an
// element with content is visited twice on the same node, first as its start tag and then as its
// end tag. Reader holds this by pointer, so moving a Reader leaves the tree and the views into it
// where they are.
struct Reader::Impl {
    std::string text;  // kept to tell <a/> from <a></a>, which the DOM does not record
    std::string source;
    pugi::xml_document doc;
    std::optional<ParseError> error;
    pugi::xml_node node;  // the current node; empty before the start and at the end
    bool atEnd = false;   // the current node is the EndElement of `node`
    // Tells the empty `node` before the first Read() from the empty `node` at the end.
    bool started = false;
    bool eof = false;
    // 0 for the root and its siblings; an end tag has the same depth as its start tag.
    int depth = 0;
    std::string builtValue;  // Value() of a declaration, assembled from its attributes
    mutable std::vector<std::size_t> lineStarts;  // built on the first position asked for

    // Fills the line table on first use although it is const. `text` must be complete by then,
    // since the table is not rebuilt. An offset past the end counts as the end.
    std::pair<int, int> Position(std::size_t offset) const {
        if (lineStarts.empty()) lineStarts = LineStarts(text);
        return PositionAt(lineStarts, std::min(offset, text.size()));
    }

    // True when the element's start tag ends in "/>". Attribute values are always quoted and
    // '>' may stand inside them, so the scan skips quoted runs.
    bool WrittenEmpty(pugi::xml_node element) const {
        // Anything inside the element proves a separate end tag, so the text need not be scanned.
        if (element.first_child()) return false;
        const std::ptrdiff_t start = element.offset_debug();
        if (start < 0) return true;
        char quote = 0;
        for (std::size_t i = static_cast<std::size_t>(start); i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // In <a b="/"> the character before '>' is a quote, so the tag is not empty; in <a
                // b="1"/> it is the slash.
                return i > 0 && text[i - 1] == '/';
            }
        }
        return true;
    }

    NodeType Type() const {
        if (!node) return NodeType::None;
        // Asked before the node's own type, because at an end tag `node` is still the element.
        if (atEnd) return NodeType::EndElement;
        switch (node.type()) {
            case pugi::node_element:
                return NodeType::Element;
            case pugi::node_pcdata: {
                const std::string_view v = node.value();
                // Judged by the decoded value, so a text of only "&#32;" is Whitespace too. CDATA
                // made of blanks stays CData.
                return std::all_of(v.begin(), v.end(), IsXmlSpace) ? NodeType::Whitespace
                                                                   : NodeType::Text;
            }
            case pugi::node_cdata:
                return NodeType::CData;
            case pugi::node_comment:
                return NodeType::Comment;
            case pugi::node_pi:
                return NodeType::ProcessingInstruction;
            case pugi::node_declaration:
                return NodeType::Declaration;
            case pugi::node_doctype:
                return NodeType::DocumentType;
            case pugi::node_null:
            case pugi::node_document:
                break;
        }
        return NodeType::None;
    }

    // Moves onto a node seen for the first time and drops what belonged to the previous one.
    // Arriving at an end tag does not pass through here: Read() sets `atEnd` itself.
    void Enter(pugi::xml_node next) {
        node = next;
        atEnd = false;
        builtValue.clear();
        if (node.type() == pugi::node_declaration) {
            // Rebuilds the inside of the declaration, such as version="1.0" encoding="UTF-8", with
            // one space between attributes and double quotes whatever the source used.
            for (pugi::xml_attribute a : node.attributes()) {
                if (!builtValue.empty()) builtValue += ' ';
                builtValue += a.name();
                builtValue += "=\"";
                builtValue += a.value();
                builtValue += '"';
            }
        }
    }
};

Reader::Reader(std::string_view text, std::string sourceName) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.source = std::move(sourceName);
    std::optional<Fault> fault;
    // FF FE marks little-endian UTF-16 and FE FF big-endian; anything else is taken as UTF-8.
    if (StartsWith(text, 0, "\xFF\xFE") || StartsWith(text, 0, "\xFE\xFF")) {
        s.text = FromUtf16(text, text[0] == '\xFE', fault);
    } else {
        // Dropping the mark puts the first real character at offset 0, where the check for a
        // leading "<?xml" looks for it.
        s.text.assign(StartsWith(text, 0, "\xEF\xBB\xBF") ? text.substr(3) : text);
    }
    // Each check runs only if the ones before found nothing, so the earliest stage to object
    // supplies the message.
    if (!fault) fault = LexicalFault(s.text);
    if (!fault) {
        // UTF-8 stated outright: offsets then index our own copy of the text, which the
        // empty-element check and the positions rely on.
        const pugi::xml_parse_result result =
            s.doc.load_buffer(s.text.data(), s.text.size(), kParseOptions, pugi::encoding_utf8);
        if (!result)
            fault = Fault{static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)),
                          result.description()};
        else
            fault = StructuralFault(s.doc, s.text);
    }
    if (fault) {
        ParseError e;
        e.source = s.source;
        e.offset = std::min(fault->offset, s.text.size());
        // Works only because s.text is already filled, even when the conversion stopped halfway.
        std::tie(e.line, e.column) = s.Position(e.offset);
        e.message = std::move(fault->message);
        log::Error("xml: " + e.ToString());
        s.error = std::move(e);
        // Without a tree and with `eof` set, a failed reader acts like one that has finished:
        // Read() returns false and Type() is None. Ok() tells the two apart.
        s.doc.reset();
        s.eof = true;
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs to destroy it.
Reader::~Reader() = default;
// The reader moved from has no Impl left, so it may only be destroyed or assigned to.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

bool Reader::Ok() const {
    return !impl_->error;
}
const std::optional<ParseError>& Reader::Error() const {
    return impl_->error;
}
const std::string& Reader::SourceName() const {
    return impl_->source;
}
bool Reader::Eof() const {
    return impl_->eof;
}
NodeType Reader::Type() const {
    return impl_->Type();
}
// Also 0 before the first Read() and after the last node.
int Reader::Depth() const {
    return impl_->node ? impl_->depth : 0;
}

// Steps to the next node in document order and returns false at the end, and on each call after
// that. For <a><b/>x</a> it gives Element a (depth 0), Element b (1), Text x (1), EndElement a
// (0), then false. An element written as <b/> gets no EndElement.
bool Reader::Read() {
    Impl& s = *impl_;
    if (s.eof) return false;
    if (!s.started) {
        s.started = true;
        if (pugi::xml_node first = s.doc.first_child()) {
            s.Enter(first);
            s.depth = 0;
            return true;
        }
        s.eof = true;
        return false;
    }
    // Only a start tag leads down; at the end tag the children have been read already.
    if (!s.atEnd && s.node.type() == pugi::node_element) {
        if (pugi::xml_node child = s.node.first_child()) {
            s.Enter(child);
            ++s.depth;
            return true;
        }
        if (!s.WrittenEmpty(s.node)) {  // <a></a>: its end tag is a node of its own
            s.atEnd = true;
            return true;
        }
    }
    // Reached from a leaf, an element written empty or an end tag, all of which are finished.
    if (pugi::xml_node next = s.node.next_sibling()) {
        s.Enter(next);
        return true;
    }
    pugi::xml_node parent = s.node.parent();
    if (!parent || parent.type() == pugi::node_document) {
        // Emptying the node makes the accessors report nothing once the end is reached.
        s.node = pugi::xml_node();
        s.atEnd = false;
        s.eof = true;
        return false;
    }
    // Last child done: back on the parent's node, now as its end tag, so Name() gives the same
    // name as at the start tag.
    s.node = parent;
    s.atEnd = true;
    --s.depth;
    return true;
}

// The view points into the tree and holds as long as the reader's document does. Nodes without a
// name give an empty view.
std::string_view Reader::Name() const {
    const Impl& s = *impl_;
    switch (Type()) {
        case NodeType::Element:
        case NodeType::EndElement:
        case NodeType::ProcessingInstruction:
            return s.node.name();
        case NodeType::Declaration:
            return "xml";
        case NodeType::DocumentType: {
            // pugixml keeps the whole "<!DOCTYPE ...>" body as the value; the name is its
            // first word.
            std::string_view v = s.node.value();
            // When no delimiter is found the search gives npos, and min turns that into the whole
            // value. "note SYSTEM ..." gives "note".
            const std::size_t end = std::min(v.size(), v.find_first_of(" \t\r\n["));
            return v.substr(0, end);
        }
        default:
            return {};
    }
}

std::string_view Reader::Value() const {
    const Impl& s = *impl_;
    switch (Type()) {
        case NodeType::Text:
        case NodeType::Whitespace:
        case NodeType::CData:
        case NodeType::Comment:
        case NodeType::ProcessingInstruction:
            return s.node.value();
        case NodeType::Declaration:
            // Unlike the other values this one lives in a buffer that the next Read() clears, so
            // copy it before moving on.
            return s.builtValue;
        case NodeType::DocumentType: {
            std::string_view v = s.node.value();
            // What follows the name: for "note [...]" the view starts at the bracket. A document
            // type with just a name has an empty value.
            std::size_t start = v.find_first_of(" \t\r\n[");
            if (start == std::string_view::npos) return {};
            while (start < v.size() && IsXmlSpace(v[start])) ++start;
            return v.substr(start);
        }
        default:
            return {};
    }
}

// nullopt means the attribute is absent; one written as a="" gives an empty string. An end tag
// answers nullopt, although its node still holds the attributes.
std::optional<std::string> Reader::GetAttribute(std::string_view name) const {
    const NodeType type = Type();
    if (type != NodeType::Element && type != NodeType::Declaration) return std::nullopt;
    for (pugi::xml_attribute a : impl_->node.attributes()) {
        if (name == a.name()) return std::string(a.value());
    }
    return std::nullopt;
}

bool Reader::IsEmptyElement() const {
    return Type() == NodeType::Element && impl_->WrittenEmpty(impl_->node);
}

// Joins the text from the cursor on and leaves the cursor on the first node that ends the run.
// From <a> in <a>x<!-- c -->y</a> it returns "xy" and stops at the end tag; in <a>x<b/></a> it
// returns "x" and stops on b.
std::string Reader::ReadString() {
    if (Type() == NodeType::Element) {
        // An element written empty has no content to step into, so the cursor stays on it.
        if (IsEmptyElement() || !Read()) return {};
    }
    std::string out;
    for (;;) {
        switch (Type()) {
            case NodeType::Text:
            case NodeType::Whitespace:
            case NodeType::CData:
                // Appended before the next Read() moves the cursor off this node.
                out += Value();
                break;
            case NodeType::Comment:
            case NodeType::ProcessingInstruction:
                break;
            default:
                return out;
        }
        if (!Read()) return out;
    }
}

// A copy in document order, so it survives further reading; empty for nodes other than start tags
// and the declaration.
std::vector<std::pair<std::string, std::string>> Reader::Attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    const NodeType type = Type();
    if (type != NodeType::Element && type != NodeType::Declaration) return out;
    for (pugi::xml_attribute a : impl_->node.attributes()) out.emplace_back(a.name(), a.value());
    return out;
}

// Counted from 1, so 0 can stand for "no current node". An end tag reports the line of its start
// tag, because both are the same node.
int Reader::LineNumber() const {
    if (!impl_->node) return 0;
    return impl_->Position(OffsetOf(impl_->node, impl_->text)).first;
}

// Counts bytes of the UTF-8 text from 1, so a letter of two bytes moves what follows it by two.
int Reader::ColumnNumber() const {
    if (!impl_->node) return 0;
    return impl_->Position(OffsetOf(impl_->node, impl_->text)).second;
}

// Before the first Read() and after the end this gives zeros, as in "a.xml:0:0".
std::string Reader::Where() const {
    return impl_->source + ":" + std::to_string(LineNumber()) + ":" +
           std::to_string(ColumnNumber());
}

}  // namespace platform::xml
