/*
 * Reads a quest level's XML into a QuestLevelFile: the number of turns from the root and a flat
 * list of pieces from its children, each with its position and raw attributes. QuestAttributes
 * converts a piece's attributes on request, logging a bad value with the piece's position and
 * remembering that one occurred. A document that doesn't parse or has another root gives nullopt;
 * a bad turns value doesn't stop the reading.
 */
#include "quest/level_file.h"

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/xml.h"

namespace {

// Formats a bound for messages. std::to_string writes six decimals, so 2.5 comes as "2.500000" and
// is cut to "2.5"; 10 becomes "10." and then "10", the point keeping the zeros before it from
// being stripped.
std::string Number(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

std::optional<QuestLevelFile> QuestLevelFile::Read(std::string_view text,
                                                   const std::string& source) {
    using platform::xml::NodeType;
    platform::xml::Reader reader(text, source);
    if (!reader.Ok()) return std::nullopt;  // the reader has said why, with the position
    while (reader.Read() && reader.Type() != NodeType::Element) {
    }
    if (reader.Type() != NodeType::Element || reader.Name() != "quest") {
        platform::log::Error(reader.Where() + ": the root element is not <quest>");
        return std::nullopt;
    }
    QuestLevelFile file;
    {
        Piece root{"quest", reader.Where(), reader.Attributes()};
        QuestAttributes a(root);
        file.turns = a.Int("turns", 1, 1, kMaxTurns);
        if (!a.ok()) file.turns = 1;
    }
    int refused = 0;
    std::string firstRefused;
    while (reader.Read()) {
        // End elements share their start tag's depth, so both tests are needed; elements nested
        // deeper are passed over.
        if (reader.Type() != NodeType::Element || reader.Depth() != 1) continue;
        if (static_cast<int>(file.pieces.size()) >= kMaxPieces) {
            // The walk goes on to count the rest, so an overfull file gives one message with the
            // first refused position and the total.
            if (refused++ == 0) firstRefused = reader.Where();
            continue;
        }
        file.pieces.push_back({std::string(reader.Name()), reader.Where(), reader.Attributes()});
    }
    if (refused > 0)
        platform::log::Error(firstRefused + ": " + std::to_string(refused) +
                             " more pieces refused: a quest level places at most " +
                             std::to_string(kMaxPieces));
    return file;
}

const std::string* QuestAttributes::Find(const char* name) const {
    for (const auto& [key, value] : piece_.attributes)
        if (key == name) return &value;
    return nullptr;
}

// An absent attribute gives the fallback silently; a malformed or out-of-range one gives it too,
// but is logged and clears ok_. Both bounds themselves are accepted.
float QuestAttributes::Float(const char* name, float fallback, float min, float max) {
    const std::string* text = Find(name);
    if (!text) return fallback;
    const std::optional<float> v = platform::ParseFloat(*text);
    if (!v) {
        Bad(std::string("\"") + name + "\" is not a number: " + platform::log::Quote(*text));
        return fallback;
    }
    if (*v < min || *v > max) {
        Bad(std::string("\"") + name + "\" is out of range [" + Number(min) + ", " + Number(max) +
            "]: " + platform::log::Quote(*text));
        return fallback;
    }
    return *v;
}

// Gives 0 on failure even where min is above 0, so the caller must look at ok() before using the
// number.
float QuestAttributes::Required(const char* name, float min, float max) {
    if (!Find(name)) {
        Bad(std::string("lacks \"") + name + "\"");
        return 0.0f;
    }
    return Float(name, 0.0f, min, max);
}

int QuestAttributes::Int(const char* name, int fallback, int min, int max) {
    const std::string* text = Find(name);
    if (!text) return fallback;
    const std::optional<int> v = platform::ParseInt(*text);
    if (!v || *v < min || *v > max) {
        Bad(std::string("\"") + name + "\" is not a whole number from " + std::to_string(min) +
            " to " + std::to_string(max) + ": " + platform::log::Quote(*text));
        return fallback;
    }
    return *v;
}

bool QuestAttributes::Bool(const char* name, bool fallback) {
    const std::string* text = Find(name);
    if (!text) return fallback;
    if (*text == "true" || *text == "1") return true;
    if (*text == "false" || *text == "0") return false;
    Bad(std::string("\"") + name + "\" is not true or false: " + platform::log::Quote(*text));
    return fallback;
}

std::string QuestAttributes::String(const char* name) const {
    const std::string* text = Find(name);
    return text ? *text : std::string();
}

// Nothing here sets ok_ back, so one failure marks the whole piece while later attributes can
// still be checked and logged.
void QuestAttributes::Bad(const std::string& what) {
    ok_ = false;
    platform::log::Error(Where() + " " + what);
}

std::string QuestAttributes::Where() const {
    return piece_.where + ": <" + piece_.name + ">";
}
