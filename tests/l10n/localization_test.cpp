// The string table walk, the language choice, and the shipped table.
#include "l10n/localization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "l10n/table_fixture.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/runtime.h"
#include "platform/system.h"

namespace {
using l10n_test::kTable;
using l10n_test::LocalizationTest;

// Runs the walk straight on the in-memory kTable, so these cases need no runtime, resources or
// temp dir.
std::string Look(std::string_view group, std::string_view item, std::string_view lang) {
    return Localization::SwitchLangInText(kTable, "fixture", group, item, lang);
}

// The expected texts follow from one pass that opens an item on a matching id inside the group or
// after it, and closes it at the first text in the language. For Menu/tRound/en, "menu round" is
// taken, then the Misc string opens the item again and "misc round" replaces it; the later "First
// entry" does not, because the item is closed by then. In Russian the Misc string has no text to
// offer, so "menu раунд" stays.
TEST(LocalizationWalkTest, FollowsTheForwardScan) {
    const struct {
        const char* group;
        const char* item;
        const char* lang;
        const char* expected;
        // Printed only when the row fails, to name the rule it stands for.
        const char* why;
    } cases[] = {
        {"Menu", "onlyInMenu", "en", "menu only", "plain match"},
        {"Menu", "tRound", "ru", "menu раунд", "the language picks the text"},
        {"Menu", "tRound", "en", "misc round", "a later string of the id, in another group, wins"},
        {"Misc", "tRound", "en", "misc round", "the Misc entry itself"},
        {"Misc", "onlyInMenu", "en", "", "an item before the requested group is not seen"},
        {"Menu", "early", "en", "", "strings before the group open nothing"},
        {"Menu", "noRussian", "ru", "русский текст следующей строки",
         "a missing language takes the next text in it, of a later string"},
        {"Achievements", "entry1", "ru", "", "no Russian text follows"},
        {"Menu", "marked", "en", "A & B! <raw> end", "entities, CDATA, up to the first child"},
        {"Menu", "spaced", "en", " Score: ", "texts are not trimmed"},
        {"Menu", "empty", "en", "", "an empty text"},
        {"Menu", "commented", "en", "", "comments hold no strings"},
        {"menu", "onlyInMenu", "en", "", "group ids are case-sensitive"},
        {"Menu", "OnlyInMenu", "en", "", "item ids are case-sensitive"},
        {"Menu", "onlyInMenu", "EN", "", "language codes are case-sensitive"},
        {"Nope", "onlyInMenu", "en", "", "an unknown group"},
        {"Achievements", "entry1", "en", "First entry", "the last group"},
        {"Menu", "onlyInMenu", "de", "", "a language the table lacks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Look(c.group, c.item, c.lang), c.expected)
            << c.group << "/" << c.item << "/" << c.lang << ": " << c.why;
}

// The wanted text is complete, but the group and the root are never closed. The empty result shows
// that a table that fails to parse yields nothing, not even what came before the error.
TEST(LocalizationWalkTest, MalformedTableGivesEmptyTexts) {
    // Echo is a global switch and this test has no fixture to restore it, so it is turned back on
    // below. EXPECT does not leave the test on failure, so that line is still reached.
    platform::log::SetEcho(false);
    EXPECT_EQ(Localization::SwitchLangInText("<strings><group id=\"Menu\"><string id=\"a\">"
                                             "<text lang=\"en\">A</text></string>",
                                             "broken", "Menu", "a", "en"),
              "");
    platform::log::SetEcho(true);
}

// The fixture creates its directories but no table, and clears the recent log, so the count below
// starts from zero.
TEST_F(LocalizationTest, MissingTableGivesEmptyTextsAndSaysSoOnce) {
    EXPECT_EQ(Localization::SwitchLang(rt, "Misc", "tRound", "en"), "");
    EXPECT_EQ(Localization::SwitchLang(rt, "Menu", "tRank", "ru"), "");
    int lines = 0;
    // The two lookups differ in group, item and language, yet together they may leave one line
    // naming the table.
    for (const std::string& line : platform::log::Recent())
        if (line.find("\"Languages\"") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);

    // The resources object was built before this file existed, so the earlier miss must not be
    // remembered.
    WriteTable(kTable);  // read afresh on each call: the table now shows
    EXPECT_EQ(Localization::SwitchLang(rt, "Misc", "tRound", "en"), "misc round");
}

// The runtime reaches `system` through the services pointer set in SetUp, so each override shows
// in the next call.
TEST_F(LocalizationTest, LanguageIsRussianOnlyForARussianDevice) {
    ASSERT_TRUE(system.SetLanguageOverride("ru"));
    EXPECT_EQ(Localization::Language(rt), "ru");
    EXPECT_TRUE(Localization::IsRussian(rt));
    ASSERT_TRUE(system.SetLanguageOverride("en"));
    EXPECT_EQ(Localization::Language(rt), "en");
    // The cast selects the overload taking a System pointer; with no system at all the language
    // falls back to English.
    EXPECT_EQ(Localization::Language(static_cast<const platform::System*>(nullptr)), "en");
}

// The texts the game's code composes must exist in both languages in the shipped table.
TEST(ShippedStringTableTest, HoldsEveryCaptionTheCodeLooksUp) {
    const platform::Resources resources(platform::Resources::DefaultAssetsDir());
    const struct {
        const char* group;
        std::vector<const char*> items;
    } lookups[] = {
        {"Menu", {"tRank"}},
        {"Misc", {"tScore",      "tStart",      "tCombo",        "tSuperCombo",  "tRound",
                  "tTime",       "tTurns",      "tChallenge",    "tQuest",       "tYourTurn",
                  "tCPUTurn",    "tPlayerFail", "tCPUFail",      "tPlayerWin",   "t1Score",
                  "t2Score",     "t1PTurn",     "t2PTurn",       "tPlayer1Fail", "tPlayer2Fail",
                  "tPlayer1Win", "tPlayer2Win", "tInvite",       "tInviteFrom",  "tFoundPlayer",
                  "tWaitPlayer", "tWait",       "tPlayerNumber", "tYou",         "tTheirTurn",
                  "tNoAnswer",   "tRelayLost",  "tPlayerLeft",   "tHosting",     "tMatchRunning",
                  "tNotAddress", "tAddressForm"}},
    };
    for (const auto& l : lookups)
        for (const char* item : l.items) {
            const std::string en = Localization::SwitchLang(resources, l.group, item, "en");
            const std::string ru = Localization::SwitchLang(resources, l.group, item, "ru");
            EXPECT_FALSE(en.empty()) << l.group << "/" << item;
            EXPECT_FALSE(ru.empty()) << l.group << "/" << item;
            EXPECT_NE(en, ru) << l.group << "/" << item << " is not translated";
        }
    // A caption the game follows directly with a number needs its own separator.
    EXPECT_EQ(Localization::SwitchLang(resources, "Misc", "tRound", "en"), "Round ");
}

}  // namespace
