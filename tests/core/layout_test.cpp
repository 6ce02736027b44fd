// Level layouts: which pawn elements belong to a level, how they are numbered, what is switched
// off, and what bad data does to a level.
#include "core/layout.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "fixtures/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/resources.h"
#include "platform/runtime/runtime.h"

namespace {
namespace fs = std::filesystem;
using platform::GameObject;

const glm::vec3 kHome(100.0f, 0.0f, 100.0f);  // where the set's pawns stand before layout

bool LogHas(std::initializer_list<std::string> parts) {
    for (const std::string& line : platform::log::Recent()) {
        bool all = true;
        for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        fs::create_directories(dir / "assets");
        resources = std::make_unique<platform::Resources>(dir / "assets", dir / "mods");
        rt.services().resources = resources.get();
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
    void TearDown() override { platform::log::SetEcho(true); }
    void WriteResource(const std::string& name, const std::string& text) {
        fs::create_directories(dir / "mods");
        std::ofstream(dir / "mods" / (name + ".xml"), std::ios::binary) << text;
    }
    // A pawn set "Blacks" with children prefix1..prefixCount, all at kHome.
    GameObject* MakeSet(const std::string& prefix, int count) {
        GameObject* set = rt.world().CreateObject("Blacks");
        for (int i = 1; i <= count; ++i) {
            GameObject* pawn = rt.world().CreateObject(prefix + std::to_string(i), set);
            pawn->transform().SetPosition(kHome);
        }
        return set;
    }
    GameObject* Pawn(GameObject* set, const std::string& name) {
        platform::Transform* t = set->transform().Find(name);
        return t ? &t->gameObject() : nullptr;
    }
    // For each numbered pawn: "off", "home" (untouched) or "x" of where it was moved.
    std::vector<std::string> StatesOf(GameObject* set, const std::string& prefix, int count) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i) {
            GameObject* p = Pawn(set, prefix + std::to_string(i));
            if (!p->activeSelf())
                out.push_back("off");
            else if (p->transform().position() == kHome)
                out.push_back("home");
            else
                out.push_back(std::to_string(static_cast<int>(p->transform().position().x)));
        }
        return out;
    }

    fixtures::TempDir temp{"layout"};
    const fs::path& dir = temp.path();
    platform::Runtime rt;
    std::unique_ptr<platform::Resources> resources;
};

using States = std::vector<std::string>;

std::string PawnsAt(int from, int to, const std::string& element = "Pawn") {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "<" + element + " x=\"" + std::to_string(i) + "\" y=\"0\" z=\"0\"/>\n";
    return out;
}

TEST_F(LayoutTest, LevelTakesItsPawnsInOrderAndSwitchesOffTheRestUpToFifteen) {
    // Level3 is written in two pieces, with comments, text and end tags among its pawns, and
    // sits between levels whose pawns must not leak into it.
    WriteResource(
        "XmlFile",
        "<?xml version=\"1.0\"?>\n<levels>\n"
        "  <Level2>" +
            PawnsAt(90, 99) +
            "</Level2>\n"
            "  <group><Level3>\n"
            "    <Pawn x=\"1\" y=\"0\" z=\"0\"></Pawn> <!-- a comment -->\n"
            "    stray text <Pawn x=\"2\" y=\"0\" z=\"0\" note=\"ignored\">ignored</Pawn>\n"
            "    " +
            PawnsAt(3, 4) +
            "</Level3></group>\n"
            "  <Level4>" +
            PawnsAt(80, 89) +
            "</Level4>\n"
            "  <Level3>" +
            PawnsAt(5, 6) +
            "</Level3>\n"
            "</levels>\n");
    GameObject* set = MakeSet("Pawn", 16);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(3, *set));
    EXPECT_EQ(StatesOf(set, "Pawn", 16),
              (States{"1", "2", "3", "4", "5", "6", "off", "off", "off", "off", "off", "off", "off",
                      "off", "off", "home"}));
    EXPECT_TRUE(platform::log::Recent().empty());
}

TEST_F(LayoutTest, ListEndsAtTheFirstOtherStartElement) {
    WriteResource("XmlFile", "<l><Level1>" + PawnsAt(1, 2) + "<Marker/>" + PawnsAt(7, 7) +
                                 "</Level1>"
                                 // a level written empty, its pawns beside it
                                 "<Level2/>" +
                                 PawnsAt(4, 5) + "<Level3/></l>");
    GameObject* set = MakeSet("Pawn", 4);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(1, *set));
    EXPECT_EQ(StatesOf(set, "Pawn", 4), (States{"1", "2", "off", "off"}));

    GameObject* other = MakeSet("Pawn", 3);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(2, *other));
    EXPECT_EQ(StatesOf(other, "Pawn", 3), (States{"4", "5", "off"}));

    // The element that ends a list is itself looked at: a piece of the same level right
    // after goes on with the numbering.
    const auto pieces = SetCoordsXML::ReadLevel(
        "<l><Level3>" + PawnsAt(1, 1) + "</Level3><Level3>" + PawnsAt(2, 2) + "</Level3></l>",
        "fixture", "Pawn", 3);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->pawns.size(), 2u);
    EXPECT_EQ(pieces->pawns[1].number, 2);
    EXPECT_EQ(pieces->pawns[1].position.x, 2.0f);
}

TEST_F(LayoutTest, NamedSideUsesItsOwnFileAndSwitchesOffUpToSixteen) {
    WriteResource("XmlFileEnemy", "<l><Level1>" + PawnsAt(1, 16, "Enemy") + "</Level1><Level2>" +
                                      PawnsAt(1, 14, "Enemy") + "</Level2></l>");
    GameObject* full = MakeSet("Enemy", 16);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(1, "Enemy", *full));
    for (const std::string& s : StatesOf(full, "Enemy", 16)) EXPECT_NE(s, "off");

    GameObject* partial = MakeSet("Enemy", 17);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(2, "Enemy", *partial));
    const States s = StatesOf(partial, "Enemy", 17);
    EXPECT_EQ(s[13], "14");
    EXPECT_EQ((States{s[14], s[15], s[16]}), (States{"off", "off", "home"}));
}

TEST_F(LayoutTest, PawnsAreFoundAmongActiveDescendantsOnly) {
    WriteResource("XmlFile", "<l><Level1>" + PawnsAt(1, 3) + "</Level1></l>");
    GameObject* set = MakeSet("Pawn", 0);
    GameObject* row = rt.world().CreateObject("Row", set);
    GameObject* deep = rt.world().CreateObject("Pawn1", row);  // any depth under the set
    GameObject* asleep = rt.world().CreateObject("Pawn2", set);
    asleep->SetActive(false);
    asleep->transform().SetPosition(kHome);
    GameObject* outside = rt.world().CreateObject("Pawn3");  // not in this set
    outside->transform().SetPosition(kHome);

    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(1, *set));
    EXPECT_EQ(deep->transform().position(), glm::vec3(1, 0, 0));
    EXPECT_EQ(asleep->transform().position(), kHome);
    EXPECT_EQ(outside->transform().position(), kHome);
}

TEST_F(LayoutTest, NumbersReadWithADecimalPointSignAndExponent) {
    const auto level = SetCoordsXML::ReadLevel(
        "<l><Level1><Pawn x=\"1.5\" y=\"-0.25\" z=\"2e-1\"/><Pawn x=\"+3\" y=\" 4.\" "
        "z=\"-.5E+1\"/></Level1></l>",
        "fixture", "Pawn", 1);
    ASSERT_TRUE(level);
    ASSERT_EQ(level->pawns.size(), 2u);
    EXPECT_EQ(level->pawns[0].position, glm::vec3(1.5f, -0.25f, 0.2f));
    EXPECT_EQ(level->pawns[1].position, glm::vec3(3.0f, 4.0f, -5.0f));
    EXPECT_EQ(level->nextNumber, 3);
}

TEST_F(LayoutTest, BadPawnIsLoggedAndSwitchedOffAndLaterPawnsKeepTheirNumbers) {
    const std::string longValue(500, '9');
    WriteResource("XmlFile",
                  "<l>\n<Level2>\n"
                  "<Pawn x=\"1\" y=\"0\" z=\"0\"/>\n"
                  "<Pawn x=\"2\" z=\"0\"/>\n"
                  "  <Pawn x=\"1,5\" y=\"0\" z=\"0\"/>\n"
                  "<Pawn x=\"4\" y=\"0\" z=\"0\"/>\n"
                  "<Pawn x=\"5\" y=\"1e30\" z=\"0\"/>\n"
                  "<Pawn x=\"" +
                      longValue +
                      "\" y=\"0\" z=\"0\"/>\n"
                      "</Level2>\n</l>");
    GameObject* set = MakeSet("Pawn", 7);
    EXPECT_TRUE(SetCoordsXML::SetCoordsFromXML(2, *set));
    // A bad entry's pawn goes off rather than stay where the set parked it.
    EXPECT_EQ(StatesOf(set, "Pawn", 7), (States{"1", "off", "off", "4", "off", "off", "off"}));
    EXPECT_TRUE(LogHas({"XmlFile:4:1", "Level2", "Pawn 2", "\"y\"", "missing"}));
    EXPECT_TRUE(LogHas({"XmlFile:5:3", "Level2", "Pawn 3", "\"x\"", "\"1,5\""}));
    EXPECT_TRUE(LogHas({"XmlFile:7:1", "Pawn 5", "\"y\"", "beyond the table", "\"1e30\""}));
    // At most ~80 characters of a bad value reach the log.
    EXPECT_TRUE(LogHas({"XmlFile:8:1", "Pawn 6", "\"" + longValue.substr(0, 80) + "\"..."}));
    EXPECT_FALSE(LogHas({longValue.substr(0, 81)}));
}

TEST_F(LayoutTest, ALevelPlacesAtMostItsCapAndLogsTheRest) {
    const int over = SetCoordsXML::kMaxPawns + 8;
    const auto level = SetCoordsXML::ReadLevel("<l><Level1>\n" + PawnsAt(1, over) + "</Level1></l>",
                                               "XmlFile", "Pawn", 1);
    ASSERT_TRUE(level);
    EXPECT_EQ(static_cast<int>(level->pawns.size()), SetCoordsXML::kMaxPawns);
    EXPECT_EQ(level->nextNumber, SetCoordsXML::kMaxPawns + 1);
    EXPECT_TRUE(LogHas({"XmlFile:" + std::to_string(SetCoordsXML::kMaxPawns + 2) + ":1",
                        "8 more Pawn elements refused", "at most 32"}));
}

// A level without layout data is not laid out at all: the caller is told and does not play
// it. Before, a missing file left the parked pawns beside the board (never cleared) and a file
// without the level switched every pawn off (cleared at the first flick).
TEST_F(LayoutTest, LevelWithoutLayoutDataIsNotLaidOut) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no resource at all
        const char* logged;
    };
    const Case cases[] = {
        {"no file", nullptr, "cannot be read"},
        {"malformed", "<l><Level1><Pawn x=\"1\" y=\"0\" z=\"0\"/></l>", "malformed"},
        {"two roots", "<l/><Level1><Pawn x=\"1\" y=\"0\" z=\"0\"/></Level1>", "malformed"},
        {"no such level", "<Levels/>", "no usable Pawn element for Level1"},
        {"no pawns", "<l><Level1/><Level2><Pawn x=\"1\" y=\"0\" z=\"0\"/></Level2></l>",
         "no usable Pawn element for Level1"},
        {"only bad pawns", "<l><Level1><Pawn x=\"a\" y=\"0\" z=\"0\"/></Level1></l>",
         "no usable Pawn element for Level1"},
    };
    for (const Case& c : cases) {
        platform::log::ClearRecent();
        fs::remove_all(dir / "mods");
        if (c.file) WriteResource("XmlFile", c.file);
        GameObject* set = MakeSet("Pawn", 3);
        EXPECT_FALSE(SetCoordsXML::SetCoordsFromXML(1, *set)) << c.what;
        EXPECT_EQ(StatesOf(set, "Pawn", 3), (States{"home", "home", "home"})) << c.what;
        EXPECT_TRUE(LogHas({"XmlFile", c.logged})) << c.what;
        rt.world().DestroyImmediate(set);
    }
}

// Placed pawns come to rest before play: one put above the board lands and sleeps there, one
// put on it stays; and the same placement settles to the same positions in a fresh world.
TEST(LayoutSettleTest, PlacedPawnsComeToRestAndSleep) {
    namespace tn = platform::tuning;
    auto settle = [](int& steps) {
        platform::Runtime rt;
        platform::Physics physics;
        physics.Attach(rt);
        GameObject* board = rt.world().CreateObject("Board");
        board->transform().localPosition = {0.0f, tn::kBoardTop - tn::kBoardThickness * 0.5f, 0.0f};
        board
            ->AddComponent<platform::BoxCollider>(
                glm::vec3(tn::kBoardSize, tn::kBoardThickness, tn::kBoardSize))
            ->material = tn::kBoardMaterial;
        GameObject* set = rt.world().CreateObject("Blacks");
        std::vector<platform::Rigidbody*> bodies;
        for (glm::vec3 at : {glm::vec3(0.0f, tn::kPawnRestY, 0.0f),
                             glm::vec3(2.0f, tn::kPawnRestY + 2.0f, 1.0f)}) {
            GameObject* pawn = rt.world().CreateObject("Pawn", set);
            pawn->transform().localPosition = at;
            pawn->AddComponent<platform::CylinderCollider>()->material = tn::kPawnMaterial;
            bodies.push_back(pawn->AddComponent<platform::Rigidbody>(tn::kPawnMass));
        }
        steps = SetCoordsXML::Settle(rt, {set, nullptr});
        std::vector<glm::vec3> at;
        for (platform::Rigidbody* b : bodies) {
            EXPECT_TRUE(b->IsSleeping());
            at.push_back(b->transform().position());
        }
        return at;
    };
    int steps = 0, again = 0;
    const std::vector<glm::vec3> first = settle(steps);
    EXPECT_GT(steps, 30);  // a fall of 2 units takes over half a second
    EXPECT_LT(steps, static_cast<int>(SetCoordsXML::kMaxSettleSeconds * 60));
    EXPECT_NEAR(first[0].y, tn::kPawnRestY, 0.01f);
    // On the board, not in the air (it may lean a few degrees, as a pawn the physics put to
    // sleep after a fall does in play).
    EXPECT_NEAR(first[1].y, tn::kPawnRestY, 0.05f);
    EXPECT_NEAR(first[1].x, 2.0f, 0.1f);
    EXPECT_EQ(settle(again), first);
    EXPECT_EQ(again, steps);
}

TEST_F(LayoutTest, NetworkedFormCreatesNamedUprightCopies) {
    WriteResource("XmlFilePlayer", "<l><Level5>" + PawnsAt(1, 2, "Player") + "</Level5></l>");
    GameObject* pawnTemplate = rt.world().CreateTemplate("PeerPawn");
    std::vector<std::string> spawned;
    const auto copies = SetCoordsXML::SetCoordsFromXML(
        rt, 5, *pawnTemplate, "Player", [&](GameObject& copy) { spawned.push_back(copy.name); });
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(spawned, (std::vector<std::string>{"PawnPlayer1", "PawnPlayer2"}));
    EXPECT_EQ(copies[1]->tag, "Player");
    EXPECT_EQ(copies[1]->transform().position(), glm::vec3(2, 0, 0));
    const glm::vec3 up = copies[0]->transform().rotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(up.y, 1.0f, 1e-5f);  // -90 about x turns local +z to world +y
    EXPECT_FALSE(copies[0]->isTemplate());
}

}  // namespace
