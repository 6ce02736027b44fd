#pragma once
// SetCoordsXML: lays out the pawns of a numbered level from a level layout file.
//
// A layout file is an XML text resource walked node by node from the start:
//   - a level is an element named "Level" + the level number ("Level1".."Level12") at any
//     depth; the root's name is free;
//   - its pawns are the start elements that follow it in document order and bear the file's
//     pawn element name ("Pawn", "Player" or "Enemy"); the list ends at the first start
//     element of any other name (as a rule the next level) or at the end of the document.
//     Comments, text, white space and end tags in between are passed over;
//   - each pawn element has attributes "x", "y", "z": a world position, with "." as the
//     decimal point whatever the device language, optionally signed, optionally with an
//     exponent. Other attributes and content are ignored;
//   - the n-th pawn element of the level (from 1) is pawn n. A second element of the same
//     level further on continues the numbering, so one level may be written in pieces.
//
// Resources: "XmlFile" for the solo modes (pawn element "Pawn"), "XmlFile" + name for the two
// sides of a battle ("XmlFilePlayer", "XmlFileEnemy").
//
// Bad data never stops the game, and never hands the player a level that cannot be cleared or
// that counts as cleared at once. A pawn element that lacks one of x/y/z, or holds a value that
// is not a number or lies beyond kMaxCoordinate, is logged (file:line:column, level, pawn
// number, the attribute and at most ~80 characters of the value) and its pawn is switched off
// like an unused one; its number still counts, so the pawns after it keep theirs. A level
// lists at most kMaxPawns pawn elements; the rest are logged as refused. A level without
// layout data (the resource missing or unreadable, the file malformed, the level absent from
// it, or not one usable pawn element) is not laid out at all: the placing forms say so by
// returning false, and the caller does not play it.
//
// Placed pawns may stand anywhere, also above the board: Settle lets them come to rest before
// the round opens, so no pawn hovers where it was put.
//
// All of this runs on the main thread, when a level is built; it reads and parses the
// resource on every call (the files are a few kilobytes).
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class GameObject;
class Resources;
class Runtime;
}  // namespace platform

class SetCoordsXML {
  public:
    /// The solo modes' file and pawn element.
    static constexpr const char* kSoloResource = "XmlFile";
    static constexpr const char* kSoloElement = "Pawn";
    /// The highest pawn number that each placing form switches off when a level uses fewer:
    /// the solo sets hold 15 numbered pawns, a battle side 16.
    static constexpr int kSoloLastPawn = 15;
    static constexpr int kNamedLastPawn = 16;
    /// The most pawn elements one level may list: a side has 16 pawns, the networked forms
    /// create one pawn per element, and nothing fits on a board beyond a few dozen.
    static constexpr int kMaxPawns = 32;
    /// A coordinate further out than this is refused (the board spans -6..6; the table, where
    /// fallen pawns lie, a little more).
    static constexpr float kMaxCoordinate = 100.0f;

    /// One pawn element of a level.
    struct Entry {
        int number = 0;        ///< 1-based position among the level's pawn elements
        glm::vec3 position{};  ///< world coordinates
    };
    /// What a level lists: the usable entries in file order and the number after the last
    /// pawn element (bad elements are not in `pawns` but count here).
    struct Level {
        std::vector<Entry> pawns;
        int nextNumber = 1;
        /// The level has layout data: at least one usable pawn element.
        bool playable() const { return !pawns.empty(); }
    };

    /// Walks `text` (named `sourceName` in log lines) for level `lvl` with pawn element
    /// `element`. nullopt when the document does not parse (logged by the reader).
    static std::optional<Level> ReadLevel(std::string_view text, const std::string& sourceName,
                                          const std::string& element, int lvl);
    /// The same over the resource `resourceName`; nullopt (logged) when the resource is
    /// missing or does not parse.
    static std::optional<Level> ReadLevel(const platform::Resources& resources,
                                          const std::string& resourceName,
                                          const std::string& element, int lvl);

    /// Solo modes: moves the active pawns "Pawn"1.. under `pawnSet` to level `lvl` of
    /// "XmlFile" and switches off the active ones numbered after the level's last up to 15,
    /// and those whose element was bad. Pawns are found by name among `pawnSet`'s
    /// descendants (the set itself included) that are active; a number that no active pawn
    /// bears is skipped. The resources come from the set's runtime. False, with the set left
    /// as it was, when the level has no layout data (logged): it must not be played.
    [[nodiscard]] static bool SetCoordsFromXML(int lvl, platform::GameObject& pawnSet);
    /// The same from the solo layout file `resource` of a mode with layouts of its own
    /// ("XmlFileTimeAttack").
    [[nodiscard]] static bool SetCoordsFromXML(int lvl, platform::GameObject& pawnSet,
                                               const std::string& resource);
    /// A battle side: the same with file "XmlFile" + `name`, elements and pawns named `name`
    /// ("Enemy"1.., "Player"1..), switching off up to 16.
    [[nodiscard]] static bool SetCoordsFromXML(int lvl, const std::string& name,
                                               platform::GameObject& pawnSet);

    /// The networked forms: for each pawn of level `lvl` in "XmlFile" + `name`, a copy of
    /// `pawnTemplate` in the scene at the listed position, rotation Euler (-90, 0, 0), tag
    /// `name`, object name "Pawn" + `name` + number; `onCreated` (may be empty) then gets each
    /// copy in order, to name and spawn it on the network. Returns the copies; nothing is
    /// switched off.
    static std::vector<platform::GameObject*> SetCoordsFromXML(
        platform::Runtime& runtime, int lvl, const platform::GameObject& pawnTemplate,
        const std::string& name,
        const std::function<void(platform::GameObject& copy)>& onCreated = {});

    /// Moves the pawns of `level` under `pawnSet` and switches off the rest up to
    /// `lastPawn`, bad entries' pawns included (the placing forms, without the file).
    static void Place(const Level& level, const std::string& prefix, int lastPawn,
                      platform::GameObject& pawnSet);

    /// Lets the placed pawns of `sets` come to rest: steps the physics world until every body
    /// under them is asleep or has hardly moved for half a second (at most
    /// kMaxSettleSeconds), keeps the placed pose of each that did not move by more than a
    /// millimetre (it stood already), then starts a fresh physics world with every body where
    /// it rests, asleep. Runs no game code but the contact callbacks, which ignore contacts
    /// while no level is in play. The same placement always settles the same way, and the
    /// level opens in a fresh world, so a flick gives the same result however the level was
    /// reached; a level whose pawns all stand starts exactly as placed. Returns the physics
    /// steps taken (0 without physics).
    static int Settle(platform::Runtime& runtime, const std::vector<platform::GameObject*>& sets);
    static constexpr double kMaxSettleSeconds = 10.0;

    /// The active descendant of `root` (or `root` itself) named `name`, depth first; null
    /// when none.
    static platform::GameObject* FindActive(platform::GameObject& root, std::string_view name);
};
