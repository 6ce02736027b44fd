#pragma once
// A small string table and a game whose resources serve it from a temp dir, shared by the
// localisation tests.
#include <gtest/gtest.h>
#include <unistd.h>
#include "fixtures/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/runtime.h"
#include "platform/system.h"

namespace l10n_test {
namespace fs = std::filesystem;

// Each case of the walk is written into this one table, so that the cases also show that
// they do not disturb each other.
inline constexpr const char* kTable = R"(<?xml version="1.0"?>
<strings>
  <string id="early"><text lang="en">before any group</text></string>
  <group id="Menu">
    <string id="tRound"><text lang="en">menu round</text><text lang="ru">menu раунд</text></string>
    <string id="onlyInMenu"><text lang="en">menu only</text></string>
    <string id="noRussian"><text lang="en">english only</text></string>
    <string id="later"><text lang="ru">русский текст следующей строки</text></string>
    <string id="marked"><text lang="en">A &amp; B&#33;<![CDATA[ <raw>]]><!-- not text --> end<b>bold</b>after</text></string>
    <string id="spaced"><text lang="en"> Score: </text></string>
    <string id="empty"><text lang="en"/></string>
    <!-- <string id="commented"><text lang="en">no</text></string> -->
  </group>
  <group id="Misc">
    <string id="tRound"><text lang="en">misc round</text></string>
  </group>
  <group id="Achievements">
    <string id="entry1"><text lang="en">First entry</text></string>
  </group>
</strings>
)";

class LocalizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        fs::create_directories(dir / "assets");
        fs::create_directories(dir / "mods");
        resources = std::make_unique<platform::Resources>(dir / "assets", dir / "mods");
        rt.services().resources = resources.get();
        rt.services().system = &system;
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
    void TearDown() override { platform::log::SetEcho(true); }
    void WriteTable(const std::string& text) {
        std::ofstream(dir / "mods" / "Languages.xml", std::ios::binary) << text;
    }
    fixtures::TempDir temp{"l10n"};
    const fs::path& dir = temp.path();
    platform::System system;
    std::unique_ptr<platform::Resources> resources;
    platform::Runtime rt;
};

}  // namespace l10n_test
