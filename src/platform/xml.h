#pragma once
// A forward-only XML node reader. The level layouts and the string table are read by walking
// the document node by node from the start, the way a pull reader does, and the game's rules
// for them (which pawn elements belong to a level, which text wins in the string table) are
// defined by that walk. This reader gives exactly that walk over a document parsed up front.
//
// The walk, in document order:
//   - an element gives an Element node; unless it was written <a/> (IsEmptyElement()), its
//     content follows and then an EndElement node of the same Name() and Depth();
//   - text gives Text, white-space-only text gives Whitespace, <![CDATA[..]]> gives CData,
//     comments, processing instructions, the <?xml?> declaration and <!DOCTYPE> give their own
//     nodes. Adjacent text and CDATA are separate nodes, as they stand in the file.
//   - Depth() is 0 for the root element (and nodes beside it), 1 for its children, and so on.
// White space outside the root element is not reported (no game walk looks there). Entities
// and character references are decoded in values and attributes.
//
// Input is UTF-8 (a UTF-16 text that starts with its byte-order mark is converted first; line
// numbers stay those of the file). Only a well-formed document is walked: besides what the
// parser itself refuses, invalid UTF-8, characters XML does not allow (most control
// characters), an attribute given twice, a second root element, "--" inside a comment, a '<'
// inside an attribute value, an undeclared entity or a bare '&', and "]]>" in text are all
// refused with their line and column.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::xml {

enum class NodeType {
    None,  ///< before the first Read(), at the end, or on a document that did not parse
    Element,
    EndElement,
    Text,
    CData,
    Whitespace,
    Comment,
    ProcessingInstruction,
    Declaration,
    DocumentType,
};

/// Why a document could not be read, and where.
struct ParseError {
    std::string source;      ///< the name the reader was given (a file or resource name)
    std::size_t offset = 0;  ///< byte offset into the text
    int line = 1;            ///< 1-based
    int column = 1;          ///< 1-based, in bytes
    std::string message;
    /// "source:line:column: message (offset N)".
    std::string ToString() const;
};

class Reader {
  public:
    /// Parses `text` at once (the text is copied; the caller may drop it). A malformed
    /// document logs one error line naming `sourceName`, line and column; Read() then returns
    /// false at once and Error() tells why. No part of a malformed document is walked, so a
    /// caller never acts on half a file.
    Reader(std::string_view text, std::string sourceName);
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;

    bool Ok() const;
    const std::optional<ParseError>& Error() const;
    const std::string& SourceName() const;

    /// Moves to the next node. False at the end of the document (and from then on).
    bool Read();
    bool Eof() const;

    NodeType Type() const;
    /// Element and end element: the tag name; processing instruction: its target;
    /// declaration: "xml"; document type: its name; other nodes: "". Valid until the next
    /// Read().
    std::string_view Name() const;
    /// Text, white space, CDATA, comment: the content; processing instruction and document
    /// type: the text after the name; declaration: its attributes as written; elements: "".
    /// Valid until the next Read().
    std::string_view Value() const;
    /// The decoded value of an attribute of the current element (or declaration); nullopt
    /// when absent, and always on end elements and other nodes.
    std::optional<std::string> GetAttribute(std::string_view name) const;
    /// True on an Element written as <name/>: no content and no EndElement follow.
    bool IsEmptyElement() const;
    int Depth() const;

    /// The character content at the reader: on an Element, its text, white space and CDATA
    /// concatenated (comments and processing instructions passed over) up to its first child
    /// element or its end tag, leaving the reader on that node; on an empty element "" and
    /// the reader stays; on a text node, from there on the same way; elsewhere "" and the
    /// reader stays.
    std::string ReadString();

    /// The current element's (or declaration's) attributes in file order, decoded; empty on
    /// other nodes.
    std::vector<std::pair<std::string, std::string>> Attributes() const;

    /// 1-based line of the current node's start (an end element reports its start tag's
    /// line); 0 when there is no current node. A lookup in a table of line starts built once
    /// per document, so a message per element stays cheap in a large file.
    int LineNumber() const;
    /// 1-based column, in bytes, of the current node's start; 0 when there is no current node.
    int ColumnNumber() const;
    /// "source:line:column" of the current node, for data-error messages.
    std::string Where() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xml
