#include "platform/xml.h"

#include <algorithm>
#include <pugixml.hpp>
#include <utility>

#include "platform/log.h"

namespace platform::xml {
namespace {

// Everything the walk needs: comments, PIs, the declaration and the doctype are nodes of the
// walk, and white-space-only text is kept so that it shows up as Whitespace nodes.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata;

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int LineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

int ColumnAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    if (offset == 0 || lineStart == std::string_view::npos) return static_cast<int>(offset) + 1;
    return static_cast<int>(offset - lineStart);
}

}  // namespace

std::string ParseError::ToString() const {
    return source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message +
           " (offset " + std::to_string(offset) + ")";
}

struct Reader::Impl {
    std::string text;  // kept to tell <a/> from <a></a>, which the DOM does not record
    std::string source;
    pugi::xml_document doc;
    std::optional<ParseError> error;
    pugi::xml_node node;  // the current node; empty before the start and at the end
    bool atEnd = false;   // the current node is the EndElement of `node`
    bool started = false;
    bool eof = false;
    int depth = 0;
    std::string builtValue;  // Value() of a declaration, assembled from its attributes

    // True when the element's start tag ends in "/>". Attribute values are always quoted and
    // '>' may stand inside them, so the scan skips quoted runs.
    bool WrittenEmpty(pugi::xml_node element) const {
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
                return i > 0 && text[i - 1] == '/';
            }
        }
        return true;
    }

    NodeType Type() const {
        if (!node) return NodeType::None;
        if (atEnd) return NodeType::EndElement;
        switch (node.type()) {
            case pugi::node_element:
                return NodeType::Element;
            case pugi::node_pcdata: {
                const std::string_view v = node.value();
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

    void Enter(pugi::xml_node next) {
        node = next;
        atEnd = false;
        builtValue.clear();
        if (node.type() == pugi::node_declaration) {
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
    impl_->text.assign(text);
    impl_->source = std::move(sourceName);
    // UTF-8 stated outright: offsets then index our own copy of the text, which the
    // empty-element check and the error position rely on.
    const pugi::xml_parse_result result = impl_->doc.load_buffer(
        impl_->text.data(), impl_->text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        ParseError e;
        e.source = impl_->source;
        e.offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
        e.line = LineAt(impl_->text, e.offset);
        e.column = ColumnAt(impl_->text, e.offset);
        e.message = result.description();
        log::Error("xml: " + e.ToString());
        impl_->error = std::move(e);
        impl_->doc.reset();
        impl_->eof = true;
    }
}

Reader::~Reader() = default;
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
int Reader::Depth() const {
    return impl_->node ? impl_->depth : 0;
}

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
    if (pugi::xml_node next = s.node.next_sibling()) {
        s.Enter(next);
        return true;
    }
    pugi::xml_node parent = s.node.parent();
    if (!parent || parent.type() == pugi::node_document) {
        s.node = pugi::xml_node();
        s.atEnd = false;
        s.eof = true;
        return false;
    }
    s.node = parent;
    s.atEnd = true;
    --s.depth;
    return true;
}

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
            return s.builtValue;
        case NodeType::DocumentType: {
            std::string_view v = s.node.value();
            std::size_t start = v.find_first_of(" \t\r\n[");
            if (start == std::string_view::npos) return {};
            while (start < v.size() && IsXmlSpace(v[start])) ++start;
            return v.substr(start);
        }
        default:
            return {};
    }
}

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

std::string Reader::ReadString() {
    if (Type() == NodeType::Element) {
        if (IsEmptyElement() || !Read()) return {};
    }
    std::string out;
    for (;;) {
        switch (Type()) {
            case NodeType::Text:
            case NodeType::Whitespace:
            case NodeType::CData:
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

int Reader::LineNumber() const {
    if (!impl_->node) return 0;
    const std::ptrdiff_t offset = impl_->node.offset_debug();
    return offset < 0 ? 0 : LineAt(impl_->text, static_cast<std::size_t>(offset));
}

}  // namespace platform::xml
