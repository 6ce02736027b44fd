/*
 * Checks how Resources turns a bare name into a file and its text. The fixture builds a small tree
 * in a temporary directory before each of its tests, and each test then makes its own Resources
 * over that tree, with or without the override directory. LoadText and PathOf are asked about the
 * same names, since they must agree on what exists. Warnings are checked through the log's recent
 * lines, which all tests in the process share, so they are cleared before the lookups that are
 * judged by them.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "fixtures/temp_dir.h"
#include "platform/log.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Parent folders come first because ofstream does not create them. The stream is a temporary,
// closed at the end of its statement, so the text can be read back as soon as this returns.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

bool LogMentions(const std::string& text) {
    for (const std::string& line : log::Recent())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// root/assets/...   the game's tree, sorted into folders
// root/mods/...     an override dir
// root/secret.xml   a file beside them that no name may reach
class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here leaves SetUp early and gtest skips the test body, so no files are
        // written under an unusable path.
        ASSERT_TRUE(temp.ok());
        root = temp.path();
        assets = root / "assets";
        mods = root / "mods";
        WriteFile(assets / "levels" / "XmlFile.xml", "<levels/>");
        WriteFile(assets / "levels" / "XmlFileEnemy.xml", "<enemy/>");
        WriteFile(assets / "strings" / "Languages.xml", "\xEF\xBB\xBF<strings/>");
        WriteFile(assets / "deep" / "a" / "b" / "Notes.txt", "plain text");
        WriteFile(assets / "levels" / "Layout.json", "{}");
        WriteFile(assets / "both" / "Twice.txt", "txt");
        WriteFile(assets / "both" / "Twice.xml", "<xml/>");
        WriteFile(mods / "XmlFile.xml", "<modded/>");
        WriteFile(root / "secret.xml", "<secret/>");
        log::SetEcho(false);
        log::ClearRecent();
    }
    void TearDown() override { log::SetEcho(true); }
    fixtures::TempDir temp{"res"};
    fs::path root, assets, mods;
};

TEST_F(ResourcesTest, NamesAreFileStemsAnywhereUnderTheAssetsDir) {
    const Resources resources(assets);
    const struct {
        const char* name;
        std::optional<std::string> text;
    } cases[] = {
        {"XmlFile", "<levels/>"},
        {"XmlFileEnemy", "<enemy/>"},
        {"Languages", "<strings/>"},  // byte-order mark dropped
        {"Notes", "plain text"},      // .txt, three folders down
        {"Twice", "<xml/>"},          // .xml preferred over .txt
        {"Layout", std::nullopt},     // other extensions are not resources
        {"XmlFilePlayer", std::nullopt},
        {"xmlfile", std::nullopt},  // names are exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resources.LoadText(c.name), c.text);
        // A name without a resource must give nullopt from both calls, not an empty string or a
        // path to a missing file.
        EXPECT_EQ(resources.PathOf(c.name).has_value(), c.text.has_value());
    }
    EXPECT_EQ(resources.PathOf("Languages"), assets / "strings" / "Languages.xml");
    EXPECT_TRUE(LogMentions("Twice")) << "a name given by two files should be reported";
}

TEST_F(ResourcesTest, OverrideDirReplacesByNameOnly) {
    const Resources resources(assets, mods);
    EXPECT_EQ(resources.LoadText("XmlFile"), "<modded/>");
    EXPECT_EQ(resources.PathOf("XmlFile"), mods / "XmlFile.xml");
    EXPECT_EQ(resources.LoadText("Languages"), "<strings/>");  // not overridden: the tree's

    // Looked up on every call, so a file dropped in while the game runs counts.
    WriteFile(mods / "Languages.txt", "new");
    // The same Resources object now answers from mods. The new file is a .txt and still beats the
    // tree's .xml, so the directory is decided before the extension.
    EXPECT_EQ(resources.LoadText("Languages"), "new");
}

TEST_F(ResourcesTest, NamesThatCouldLeaveTheDirsAreRefused) {
    const Resources resources(assets, mods);
    // The last entry needs its explicit length of 12 (7 letters, the NUL, 4 more); built from a
    // plain literal it would end at the NUL and become the valid name XmlFile.
    const std::string refused[] = {
        "../secret",  // would be mods/../secret.xml, which exists
        "..",
        "levels/XmlFile",  // a name is not a path, even inside the tree
        "/etc/passwd",
        "..\\secret",
        "a..b",
        "",
        std::string("XmlFile\0.txt", 12),
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        // Cleared for each name, so a refusal logged for an earlier one cannot satisfy the check
        // below.
        log::ClearRecent();
        EXPECT_EQ(resources.LoadText(name), std::nullopt);
        EXPECT_EQ(resources.PathOf(name), std::nullopt);
        EXPECT_TRUE(LogMentions("refusing resource name"));
    }
}

TEST(DefaultAssetsDirTest, FindsTheSourceTreeAssetsInADevelopmentBuild) {
    if (!fs::is_directory(PAWNFLICK_DEFAULT_ASSETS)) GTEST_SKIP() << "no assets in this tree";
    const fs::path dir = Resources::DefaultAssetsDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(dir));
    // Both sides are normalised, so two spellings of one directory, through ".." or a symlink,
    // compare equal.
    EXPECT_EQ(fs::weakly_canonical(dir), fs::weakly_canonical(PAWNFLICK_DEFAULT_ASSETS));
}

}  // namespace
}  // namespace platform
