// The on-screen notice that progress cannot be saved: the player is told why, once per
// problem, over whatever scene runs, and what was kept in memory reaches the file once it can.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "frontend/save_notice.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

// The notice's text when it is on screen, "" when it is not.
std::string Shown(app::HeadlessGame& game) {
    platform::GameObject* label = game.Find("SaveNotice/tSaveNotice/tSaveProblem");
    return label ? label->GetComponent<platform::Text>()->text : std::string();
}

std::string Stored(const std::string& file, const std::string& key) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT value FROM prefs WHERE key = '" + key + "'";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Another program holds the file for longer than a write waits: the write is answered not
// ok, the notice says why and goes after a while; further failed tries (the retry from the
// frame loop) do not bring it back. Once the file is free the kept value is written by the
// retry; a new problem later is told afresh, also over a scene loaded meanwhile.
TEST(SaveNoticeTest, ToldOncePerProblemAndTheKeptValueIsSavedWhenTheFileIsFree) {
    platform::log::SetEcho(false);
    const fixtures::TempDir dir("save-notice");
    const std::string file = (dir.path() / "prefs.sqlite").string();
    app::HeadlessGame game(scenes::DescribeGame(), "", dir.path().string());
    ASSERT_EQ(game.initError(), "");
    ASSERT_NE(game.Command("load MainMenu").find("\"ok\":true"), std::string::npos);
    game.Command("run 0.5");
    EXPECT_EQ(Shown(game), "");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string answer = game.Command("set Classic_5 3");
    EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << answer;
    game.Command("run 0.2");
    EXPECT_EQ(game.store().SaveProblemKindNow(), platform::SaveProblemKind::Busy);
    EXPECT_EQ(Shown(game), "Progress cannot be saved: another program holds the progress file");

    // Shown for SaveNotice::kShowSeconds, then gone for good while the same problem lasts,
    // though the frame loop's retry fails meanwhile (it comes every kRetrySeconds).
    game.Command("run " + std::to_string(SaveNotice::kShowSeconds - 1));
    EXPECT_NE(Shown(game), "");
    game.Command("run " + std::to_string(2 * SaveNotice::kRetrySeconds));
    EXPECT_EQ(Shown(game), "");
    EXPECT_EQ(game.store().UnsavedCount(), 1u);
    EXPECT_EQ(game.store().SaveProblemCount(), 1);
    EXPECT_EQ(Stored(file, "Classic_5"), "");

    // The file is free again: the next retry writes the kept value, with no word on screen.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    game.Command("run " + std::to_string(SaveNotice::kRetrySeconds + 0.5));
    EXPECT_EQ(game.store().UnsavedCount(), 0u);
    EXPECT_EQ(game.store().SaveProblem(), "");
    EXPECT_EQ(game.store().SaveProblemKindNow(), platform::SaveProblemKind::None);
    EXPECT_EQ(Stored(file, "Classic_5"), "3");
    EXPECT_EQ(Shown(game), "");

    // A second problem, in another scene and another language: told again, in that language.
    ASSERT_NE(game.Command("load Classic 1").find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(game.runtime().services().system->SetLanguageOverride("ru"));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(game.Command("set Classic_6 2").find("\"ok\":false"), std::string::npos);
    game.Command("run 0.2");
    EXPECT_EQ(Shown(game), "Прогресс не сохраняется: файл прогресса занят другой программой");
    EXPECT_EQ(game.store().SaveProblemCount(), 2);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A store that cannot be opened at all (a FIFO where the file should be) is told as soon as
// the first scene shows.
TEST(SaveNoticeTest, AStoreThatCannotBeOpenedIsToldAtTheFirstScene) {
    platform::log::SetEcho(false);
    const fixtures::TempDir dir("save-notice-fifo");
    ASSERT_EQ(::mkfifo((dir.path() / "prefs.sqlite").c_str(), 0644), 0);
    app::HeadlessGame game(scenes::DescribeGame(), "", dir.path().string());
    game.Command("load Title");
    game.Command("run 0.1");
    EXPECT_EQ(Shown(game), "Progress cannot be saved: the progress file cannot be opened");
    EXPECT_NE(game.store().SaveProblem().find("not a regular file"), std::string::npos);
}

}  // namespace
