// Achievements: numbers to identifiers, the one instance across scenes, the local client's
// record and its list screen.
#include "services/achievements.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include "fixtures/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "l10n/localization.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_system.h"

namespace {
namespace fs = std::filesystem;
using platform::GameObject;

constexpr double kFrame = 1.0 / 60.0;

// A client that only remembers what it was asked.
class RecordingClient : public IGameServices {
  public:
    // Succeeds inside the call itself, so a test sees the outcome without running another frame.
    // The callback may be empty.
    void Authenticate(SignInMode mode, ResultCallback done) override {
        signIns.push_back(mode);
        if (done) done(true);
    }
    // The recorded sign-ins double as the signed-in state: one call to Authenticate is enough, and
    // nothing signs out again.
    bool IsAuthenticated() const override { return !signIns.empty(); }
    void ReportProgress(const std::string& id, double progress, ResultCallback done) override {
        reports.emplace_back(id, progress);
        if (done) done(true);
    }
    void ShowAchievementsUI() override { ++shown; }

    std::vector<SignInMode> signIns;
    // Pairs in the order of the calls, so after unlocking 1 to 19 in turn, number n sits at index
    // n - 1.
    std::vector<std::pair<std::string, double>> reports;
    int shown = 0;
};

// Counts lines, not occurrences: a line holding the text twice adds one. The match is a plain
// substring search, so a short text also counts longer messages that contain it.
int LogLinesWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : platform::log::Recent())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

class AchievementsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works in a directory
        // that was not made.
        ASSERT_TRUE(temp.ok());
        // The directory has to exist before a test writes into it, since std::ofstream does not
        // create missing directories.
        fs::create_directories(dir / "mods");
        // The game's own assets (the string table), with a dir to swap files in.
        resources = std::make_unique<platform::Resources>(platform::Resources::DefaultAssetsDir(),
                                                          dir / "mods");
        rt.services().resources = resources.get();
        rt.services().store = &store;
        rt.services().system = &system;
        system.SetLanguageOverride("en");
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
    void TearDown() override { platform::log::SetEcho(true); }
    // An Achievements on a new object of the running scene, reporting to `client` if given.
    Achievements* Add(std::shared_ptr<IGameServices> client = nullptr,
                      const std::string& name = "Services") {
        GameObject* o = rt.world().CreateObject(name);
        // The object is switched off while the component is added, so that client is already in
        // place when the object becomes active. Activating first would let the component start
        // without the client the test meant it to use.
        o->SetActive(false);
        Achievements* a = o->AddComponent<Achievements>();
        a->client = std::move(client);
        o->SetActive(true);
        return a;
    }

    fixtures::TempDir temp{"ach"};
    // A reference into temp, which is why temp has to be declared before it.
    const fs::path& dir = temp.path();
    platform::Store store;
    platform::System system;
    std::unique_ptr<platform::Resources> resources;
    // Declared last and so destroyed first: the services hold raw pointers to resources, store and
    // system, which must outlive the runtime and the components in its world.
    platform::Runtime rt;
};

TEST_F(AchievementsTest, NumbersOutsideOneToNineteenAreLoggedAndNotReported) {
    auto client = std::make_shared<RecordingClient>();
    Achievements* a = Add(client);
    rt.RunFrame(kFrame);
    // 0 and 20 are the nearest numbers on either side of the valid range 1 to 19; -1 covers
    // negative input.
    for (int n : {0, 20, -1}) a->Unlock(n);
    EXPECT_EQ(LogLinesWith("Achievement not found: 0"), 1);
    EXPECT_EQ(LogLinesWith("Achievement not found: 20"), 1);
    EXPECT_EQ(LogLinesWith("Achievement not found: -1"), 1);
    EXPECT_TRUE(client->reports.empty());
}

TEST_F(AchievementsTest, EachNumberReportsItsIdentifierInFullEveryTime) {
    auto client = std::make_shared<RecordingClient>();
    Achievements* a = Add(client);
    rt.RunFrame(kFrame);
    // Comparing the whole vector checks two things at once: a single sign-in took place, and it
    // used the mode that may prompt.
    EXPECT_EQ(client->signIns, (std::vector<SignInMode>{SignInMode::CanPromptOnce}));
    EXPECT_EQ(Achievements::I, a);

    std::set<std::string> ids;
    for (int n = 1; n <= 19; ++n) a->Unlock(n);
    ASSERT_EQ(client->reports.size(), 19u);
    for (const auto& [id, progress] : client->reports) {
        ids.insert(id);
        EXPECT_EQ(progress, 100.0);
    }
    // A set drops duplicates, so 19 entries from 19 reports prove that no two numbers share an
    // identifier.
    EXPECT_EQ(ids.size(), 19u);
    EXPECT_EQ(client->reports[0].first, "achievement01_classic");
    EXPECT_EQ(client->reports[8].first, "achievement09_so_why_do_we_need_points");
    EXPECT_EQ(client->reports[18].first, "achievement19_master_finger");

    // The service keeps nothing: a condition that holds again reports again.
    Achievements::Report(9);
    Achievements::Report(9);
    // 19 reports from the loop plus the two static calls for number 9 make 21.
    EXPECT_EQ(client->reports.size(), 21u);
    EXPECT_EQ(client->signIns.size(), 1u);  // signed in once per run
}

TEST_F(AchievementsTest, AReportBeforeTheFirstFrameIsNotLost) {
    auto client = std::make_shared<RecordingClient>();
    Add(client);
    // No frame has run yet, so this relies on Add alone having set the instance. The frame below
    // must then leave one sign-in in total, not add a second for the early report.
    Achievements::I->Unlock(5);
    ASSERT_EQ(client->reports.size(), 1u);
    EXPECT_EQ(client->reports[0].first, "achievement05_combo_x4");
    rt.RunFrame(kFrame);
    EXPECT_EQ(client->signIns.size(), 1u);
}

TEST_F(AchievementsTest, OneInstanceSurvivesAcrossScenesThatBothHoldIt) {
    auto first = std::make_shared<RecordingClient>();
    auto second = std::make_shared<RecordingClient>();
    // Each scene brings its own component with its own client, so the client that receives a call
    // tells which component made it. The lambdas capture by reference and run only when their
    // scene loads, within this test.
    rt.scenes().Register("Title", 0, [&](platform::Runtime&) { Add(first, "Title services"); });
    rt.scenes().Register("MainMenu", 1, [&](platform::Runtime&) { Add(second, "Menu services"); });
    ASSERT_TRUE(rt.LoadSceneNow("Title"));
    rt.RunFrame(kFrame);
    Achievements* survivor = Achievements::I;
    ASSERT_NE(survivor, nullptr);

    rt.LoadScene("MainMenu");
    rt.RunFrame(kFrame);  // the load, and the copy's destruction
    rt.RunFrame(kFrame);
    const auto all = rt.world().FindObjectsOfType<Achievements>(true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], survivor);
    EXPECT_EQ(Achievements::I, survivor);
    EXPECT_EQ(rt.world().Find("Menu services"), nullptr);
    EXPECT_TRUE(second->signIns.empty());  // the copy never set itself up

    // The surviving component must still use the client from the title scene: the report lands in
    // first, and second stays empty.
    survivor->Unlock(17);
    EXPECT_EQ(first->reports.size(), 1u);
    EXPECT_TRUE(second->reports.empty());
}

TEST_F(AchievementsTest, NoInstanceAfterTheRuntimeIsGone) {
    {
        platform::Runtime other;
        other.world().CreateObject("Services")->AddComponent<Achievements>();
        ASSERT_NE(Achievements::I, nullptr);
    }
    EXPECT_EQ(Achievements::I, nullptr);
    // Report is static and can be called with no instance, so callers need no null check of their
    // own.
    Achievements::Report(3);  // logged, not a crash
    EXPECT_EQ(LogLinesWith("achievement 3 not reported"), 1);
}

TEST_F(AchievementsTest, IdentifiersCanBeReplacedFromAResource) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Load reads it. Its second line replaces an identifier, the third names an unknown key, and
    // the fourth has an empty id: the last two are logged, and number 4 keeps its default.
    std::ofstream(dir / "mods" / "AchievementIds.xml")
        << "<achievementIds>\n"
           "  <achievement key=\"achievement03_combo_x3\" id=\"acct.combo3\"/>\n"
           "  <achievement key=\"achievement99_nothing\" id=\"x\"/>\n"
           "  <achievement key=\"achievement04_bad_day\" id=\"\"/>\n"
           "</achievementIds>\n";
    const auto ids = AchievementIds::Load(resources.get());
    // The unknown key adds no entry, so the map still holds 19 identifiers, looked up by
    // achievement number.
    ASSERT_EQ(ids.size(), 19u);
    EXPECT_EQ(ids.at(3), "acct.combo3");
    EXPECT_EQ(ids.at(4), "achievement04_bad_day");
    EXPECT_EQ(LogLinesWith("achievement99_nothing"), 1);
    EXPECT_EQ(LogLinesWith("line 4"), 1);

    auto client = std::make_shared<RecordingClient>();
    // The component picks up the replacement through the runtime's resources, without being handed
    // the map loaded above.
    Add(client)->Unlock(3);
    ASSERT_EQ(client->reports.size(), 1u);
    EXPECT_EQ(client->reports[0].first, "acct.combo3");
}

// Uses no fixture, so it silences and clears the log itself and turns the echo back on at the end.
TEST(LocalGameServicesTest, UnlocksAreRecordedOnceUnderTheirIdentifier) {
    platform::log::SetEcho(false);
    platform::log::ClearRecent();
    platform::Store store;
    LocalGameServices local(&store, {"a", "b", "c"});
    std::vector<bool> results;
    auto note = [&](bool ok) { results.push_back(ok); };

    local.ReportProgress("a", 100.0, note);  // not signed in yet
    EXPECT_FALSE(store.HasKey("a"));
    local.Authenticate(SignInMode::NoPrompt, note);  // the local profile needs no prompt
    EXPECT_TRUE(local.IsAuthenticated());

    local.ReportProgress("a", 100.0, note);
    local.ReportProgress("a", 100.0, note);
    local.ReportProgress("b", 50.0, note);    // progress is not an unlock
    local.ReportProgress("zz", 100.0, note);  // not an achievement of the game
    // One entry per call, in order: the report before sign-in is refused, sign-in succeeds, a, its
    // repeat and b at half progress are accepted, and the unknown zz is refused.
    EXPECT_EQ(results, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(store.All(), (std::vector<std::pair<std::string, int>>{{"a", 1}}));
    EXPECT_EQ(LogLinesWith("achievement unlocked: a"), 1);  // one record, one write
    // Counts accepted reports, not unlocks: a twice and b once. The two refused ones are left out.
    EXPECT_EQ(local.reportsTaken(), 3);

    std::vector<AchievementEntry> shown;
    local.SetPresenter([&](const std::vector<AchievementEntry>& e) { shown = e; });
    local.ShowAchievementsUI();
    // The list holds every identifier the client was built with, locked ones included, in the
    // order given.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, "a");
    EXPECT_TRUE(shown[0].unlocked);
    EXPECT_FALSE(shown[1].unlocked);
    platform::log::SetEcho(true);
}

TEST_F(AchievementsTest, LocalClientKeepsUnlocksListsThemLocalisedAndTellsNewOnes) {
    system.SetLanguageOverride("ru");
    // With no client passed in, the component works through the local one, which is why the
    // unlocks below appear in the fixture's store.
    Achievements* a = Add();
    std::vector<AchievementRow> listed;
    std::vector<std::string> noticed;
    // Copies the rows into a local, so they can be examined after ShowAchievements returns.
    a->presenter = [&](platform::Runtime&, const std::vector<AchievementRow>& rows) {
        listed = rows;
    };
    a->notifier = [&](platform::Runtime&, const AchievementRow& row) {
        noticed.push_back(row.name);
    };
    rt.RunFrame(kFrame);
    a->Unlock(3);
    a->Unlock(3);  // recorded already: no second notice
    a->Unlock(19);
    EXPECT_EQ(store.GetInt("achievement03_combo_x3"), 1);
    EXPECT_EQ(store.GetInt("achievement19_master_finger"), 1);
    EXPECT_EQ(noticed.size(), 2u);
    EXPECT_EQ(noticed.front(), "Комбо x3");

    a->ShowAchievements();
    ASSERT_EQ(listed.size(), 19u);
    int unlocked = 0;
    for (const AchievementRow& row : listed) {
        EXPECT_NE(row.name, "") << row.id;
        EXPECT_NE(row.description, "") << row.id;
        unlocked += row.unlocked ? 1 : 0;
    }
    EXPECT_EQ(unlocked, 2);
    // Rows follow the achievement numbers, so number 3 is at index 2.
    EXPECT_EQ(listed[2].id, "achievement03_combo_x3");
    EXPECT_EQ(listed[2].name, "Комбо x3");
    EXPECT_TRUE(listed[2].unlocked);
}

TEST_F(AchievementsTest, WithoutAScreenTheLocalClientSaysSo) {
    Achievements* a = Add();
    rt.RunFrame(kFrame);
    // No presenter was set, so the request ends in a log line instead of a list.
    a->ShowAchievements();
    EXPECT_EQ(LogLinesWith("no screen to show the achievements on"), 1);
}

TEST(ShippedAchievementTextsTest, EveryAchievementHasANameAndDescriptionInBothLanguages) {
    // Built from the assets directory alone, with no directory of replacements, so the texts
    // checked are the shipped ones.
    const platform::Resources resources(platform::Resources::DefaultAssetsDir());
    // Four lookups for each table row: the key and the key with _desc appended, in both languages.
    // An empty string counts as a missing text.
    for (const AchievementIds::Row& row : AchievementIds::Table())
        for (const char* lang : {"en", "ru"})
            for (const std::string& item : {std::string(row.key), std::string(row.key) + "_desc"})
                EXPECT_NE(
                    Localization::SwitchLang(resources, Localization::kAchievements, item, lang),
                    "")
                    << item << " " << lang;
}

}  // namespace
