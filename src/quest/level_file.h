#pragma once
// The data file of one quest level, the text resource "QuestLevel<n>": its allowance of flicks
// and the pieces it places, read through the game's XML reader (so a malformed file is refused
// with its line and column, like every other resource). What each piece means is the scene
// builder's business (scenes/quest_scene.h lists the elements); this file only reads them and
// gives their attributes as checked numbers.
//
//   <quest turns="3">            the allowance: a whole number from 1 to kMaxTurns
//     <board .../> <player .../> <target .../> ...   the pieces, children of <quest>
//   </quest>
//
// Bad data never stops the game, and never lets a bad number through: a value that is not a
// number or lies outside its range is logged (file:line:column, the element, the attribute
// and at most ~80 characters of the value) and the piece is left out; a bad allowance is
// logged and the default of 1 used. A level places at most kMaxPieces pieces; the rest are
// logged as refused.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct QuestLevelFile {
    static constexpr int kMaxTurns = 99;
    /// What one level may place: a board, a pawn, targets, rails and mechanisms. The shipped
    /// levels use up to 20; more would only slow the table down.
    static constexpr int kMaxPieces = 48;

    /// One child element of <quest>.
    struct Piece {
        std::string name;   ///< the element name ("target", "door", ...)
        std::string where;  ///< "file:line:column", for messages
        std::vector<std::pair<std::string, std::string>> attributes;  ///< decoded, in order
    };

    int turns = 1;
    std::vector<Piece> pieces;

    /// Reads `text` (named `source` in log lines). nullopt, logged, when the document is
    /// malformed or its root is not <quest>.
    static std::optional<QuestLevelFile> Read(std::string_view text, const std::string& source);
};

/// Checked reads of one piece's attributes. Each failed read logs one line and marks the piece
/// bad (ok() false); the caller then leaves the piece out.
class QuestAttributes {
  public:
    explicit QuestAttributes(const QuestLevelFile::Piece& piece) : piece_(piece) {}

    /// The attribute as a number in [min, max], or `fallback` when it is absent.
    float Float(const char* name, float fallback, float min, float max);
    /// The same for an attribute the piece must have.
    float Required(const char* name, float min, float max);
    /// A whole number in [min, max], or `fallback` when absent.
    int Int(const char* name, int fallback, int min, int max);
    /// "true"/"1" or "false"/"0", or `fallback` when absent.
    bool Bool(const char* name, bool fallback);
    /// The attribute's text, "" when absent.
    std::string String(const char* name) const;

    /// Logs "file:line:column: <name> `what`" and marks the piece bad.
    void Bad(const std::string& what);
    /// "file:line:column: <name>".
    std::string Where() const;
    bool ok() const { return ok_; }

  private:
    const std::string* Find(const char* name) const;
    const QuestLevelFile::Piece& piece_;
    bool ok_ = true;
};

/// The ranges the quest's pieces are read in: positions and lengths in world units (the
/// camera frames a board of 12 x 12; nothing useful lies far beyond), angles in degrees.
namespace quest_ranges {
inline constexpr float kPosition = 50.0f;  ///< |x|, |z| at most this
inline constexpr float kMinSize = 0.01f;   ///< widths, depths, heights, lengths at least this
inline constexpr float kMaxSize = 50.0f;   ///< and at most this
inline constexpr float kAngle = 3600.0f;   ///< |yaw| and the baffle's angles at most this
}  // namespace quest_ranges
