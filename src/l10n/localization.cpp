#include "l10n/localization.h"

#include <set>
#include <utility>

#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/runtime.h"
#include "platform/system.h"
#include "platform/xml.h"

namespace {

using platform::xml::NodeType;
using platform::xml::Reader;

bool AttributeIs(const Reader& reader, std::string_view attribute, std::string_view value) {
    const std::optional<std::string> actual = reader.GetAttribute(attribute);
    return actual && *actual == value;
}

// A scene with forty labels would otherwise say forty times that the table is missing. The
// set is keyed by where the resources are served from, so a second game (a test) with other
// dirs is told again. Main thread only, like every lookup.
void NoteMissingTable(const platform::Resources& resources) {
    static std::set<std::pair<std::string, std::string>> told;
    if (told.emplace(resources.AssetsDir().string(), resources.OverrideDir().string()).second)
        platform::log::Error(std::string("string table \"") + Localization::kResource +
                             "\" is missing: every localised text is empty");
}

}  // namespace

std::string Localization::SwitchLangInText(std::string_view table, std::string_view sourceName,
                                           std::string_view group, std::string_view item,
                                           std::string_view lang) {
    std::string result;
    Reader reader(table, std::string(sourceName));

    // Stage 1: the group only opens the search.
    for (;;) {
        if (!reader.Read()) return result;
        if (reader.Type() == NodeType::Element && reader.Name() == "group" &&
            AttributeIs(reader, "id", group))
            break;
    }
    // Stage 2: every string of the item, to the end of the document. End tags carry no
    // attributes, so only start tags can match.
    while (reader.Read()) {
        if (reader.Name() != "string" || !AttributeIs(reader, "id", item)) continue;
        // Stage 3: the next text in the language, wherever it stands.
        for (;;) {
            if (!reader.Read()) return result;
            if (reader.Name() == "text" && AttributeIs(reader, "lang", lang)) {
                result = reader.ReadString();
                break;
            }
        }
    }
    return result;
}

std::string Localization::SwitchLang(const platform::Resources& resources, std::string_view group,
                                     std::string_view item, std::string_view lang) {
    if (!resources.PathOf(kResource)) {
        NoteMissingTable(resources);
        return {};
    }
    const std::optional<std::string> table = resources.LoadText(kResource);
    if (!table) return {};
    return SwitchLangInText(*table, kResource, group, item, lang);
}

std::string Localization::SwitchLang(platform::Runtime& runtime, std::string_view group,
                                     std::string_view item, std::string_view lang) {
    const platform::Resources* resources = runtime.services().resources;
    return resources ? SwitchLang(*resources, group, item, lang) : std::string();
}

std::string Localization::Language(const platform::System* system) {
    return system && system->Language() == kRussian ? kRussian : kEnglish;
}

std::string Localization::Language(platform::Runtime& runtime) {
    return Language(runtime.services().system);
}

bool Localization::IsRussian(platform::Runtime& runtime) {
    return Language(runtime) == kRussian;
}

std::string Localization::Caption(platform::Runtime& runtime, std::string_view item) {
    return SwitchLang(runtime, kMisc, item, Language(runtime));
}
