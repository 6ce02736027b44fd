#pragma once
// Localization: the words the game shows, looked up by group, item and language in the string
// table, the XML text resource "Languages":
//
//   <strings>
//     <group id="Misc">
//       <string id="tRound">
//         <text lang="en">Round </text>
//         <text lang="ru">Раунд </text>
//       </string>
//     </group>
//   </strings>
//
// The lookup is a forward walk of the document, and its results are defined by that walk,
// not by the tree:
//   1. find the first element `group` whose id is the group asked for; nothing before it
//      counts;
//   2. from there on, every `string` whose id is the item starts a search for the next `text`
//      whose lang is the language; that text becomes the result and the walk goes on after
//      it. The end of the group or of the string does not stop anything, so
//        - a later `string` of the same id, even in another group, replaces the result: the
//          last match in the document wins;
//        - a `string` without a text in the language takes the next text in that language
//          that follows it, even one of a later string.
// Names and values compare exactly (case-sensitive, untrimmed). A text is its character
// content (text and CDATA, entities decoded) up to its first child element or its end tag.
//
// No lookup fails loudly: a missing table, group, item or language gives "". A missing table
// is said once in the log (per assets location), not once per label.
//
// Stateless: the table is read and walked afresh on every call (it is small, and looked up
// only when scenes start), so an edited override file shows at the next scene load.
#include <string>
#include <string_view>

namespace platform {
class Resources;
class Runtime;
class System;
}  // namespace platform

class Localization {
  public:
    /// The string table's resource name.
    static constexpr const char* kResource = "Languages";
    /// Group names.
    static constexpr const char* kMenu = "Menu";
    static constexpr const char* kAchievements = "Achievements";
    static constexpr const char* kMisc = "Misc";
    /// Language codes.
    static constexpr const char* kRussian = "ru";
    static constexpr const char* kEnglish = "en";

    /// The text of `item` in `group` and `lang`, read from the runtime's resources ("" when the
    /// runtime has none).
    static std::string SwitchLang(platform::Runtime& runtime, std::string_view group,
                                  std::string_view item, std::string_view lang);
    static std::string SwitchLang(const platform::Resources& resources, std::string_view group,
                                  std::string_view item, std::string_view lang);
    /// The walk itself over a table's text (`sourceName` names it in the parser's log line).
    static std::string SwitchLangInText(std::string_view table, std::string_view sourceName,
                                        std::string_view group, std::string_view item,
                                        std::string_view lang);

    /// The language every caller looks up in: "ru" when the device's language is Russian,
    /// otherwise "en" (also without a System). Read afresh on every call, nothing stored.
    static std::string Language(const platform::System* system);
    static std::string Language(platform::Runtime& runtime);
    /// True when Language() is "ru".
    static bool IsRussian(platform::Runtime& runtime);
    /// A caption of group "Misc" in the device's language: what the game's controllers and
    /// screens look up when they start.
    static std::string Caption(platform::Runtime& runtime, std::string_view item);
};
