// The networked match's small pieces that need no network: the address keypad, the lobby's
// countdown window, the plain names shown from another device and the name this device
// plays under.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "net/keypad.h"
#include "net/lobby.h"
#include "net/lobby_windows.h"
#include "net/plain_text.h"
#include "platform/log.h"
#include "platform/net/relay_wire.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct KeyPad {
    platform::Runtime rt;
    ButtonsKeyPad* pad = nullptr;
    platform::Button* connect = nullptr;
    platform::Text* caption = nullptr;
    KeyPad() {
        platform::GameObject* o = rt.world().CreateObject("KeyPad");
        o->SetActive(false);
        pad = o->AddComponent<ButtonsKeyPad>();
        pad->iText = rt.world().CreateObject("iText")->AddComponent<platform::Text>();
        platform::GameObject* b = rt.world().CreateObject("bConnect");
        connect = b->AddComponent<platform::Button>();
        caption = b->AddComponent<platform::Text>();
        pad->bConnect = connect;
        pad->bText = caption;
        o->SetActive(true);
        rt.RunFrame(kFrame);
    }
    // Keys as typed: digits, '.' the dot key, '<' delete.
    void Type(const std::string& keys) {
        for (char k : keys)
            pad->PressKey(k == '.'   ? ButtonsKeyPad::kDot
                          : k == '<' ? ButtonsKeyPad::kDelete
                                     : k - '0');
    }
    void Clear() { Type(std::string(20, '<')); }
};

TEST(KeyPadTest, KeepsTheAddressWellFormedWhileItIsTyped) {
    struct Case {
        const char* keys;  // typed after clearing the start address (or after it, with '+')
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"192.168.", "192.168.", false},
        {"192.168.300", "192.168.300", false},       // clamped only when the group closes
        {"192.168.3001", "192.168.255.1", true},     // ... here, by the dot it puts in itself
        {"192.168.49.999", "192.168.49.255", true},  // the last group clamps at its third digit
        {"192.168.49.", "192.168.49.", false},
        {"192.168.49.7", "192.168.49.7", true},
        {"192.168.<4", "192.168.4", false},    // delete the dot: the group is 3 long again,
        {"192.168.<4.", "192.168.4.", false},  // so the next digit put a dot in first
        {"1..2", "1.2", false},                // two dots in a row make one
        {".1", "1", false},                    // a dot at the start is ignored
        {"255.255.255.2559", "255.255.255.255", true},  // 15 characters: nothing but delete
        {"255.255.255.255<<1", "255.255.255.21", true},
        // After a full last group, deleting back and typing longer groups elsewhere still
        // reaches a whole 15-character address.
        {"1.2.3.456<<<<<<<<00.100.100.100", "100.100.100.100", true},
        {"1.2.3.4.5", "1.2.3.45", true},  // no fourth dot
    };
    for (const Case& c : cases) {
        KeyPad k;
        k.Clear();
        EXPECT_EQ(k.pad->text(), "");
        k.Type(c.keys);
        EXPECT_EQ(k.pad->text(), c.text) << c.keys;
        EXPECT_EQ(k.pad->ipOk, c.ok) << c.keys;
        EXPECT_EQ(k.connect->interactable, c.ok) << c.keys;
    }
}

TEST(KeyPadTest, StartsWithAWholeAddressAndConnectsOnlyToAWholeOne) {
    KeyPad k;
    EXPECT_EQ(k.pad->text(), "192.168.49.1");
    EXPECT_TRUE(k.pad->ipOk);
    std::vector<std::string> connected;
    k.pad->onConnect.AddListener([&](std::string a) { connected.push_back(a); });
    k.Type("<<<<<<<<<<<<127.0.0.");
    k.pad->ButtonConnect();  // not whole: nothing
    EXPECT_FALSE(k.connect->interactable);
    EXPECT_EQ(k.caption->color, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    k.Type("1");
    EXPECT_EQ(k.caption->color, glm::vec4(0.54509807f, 0.8980392f, 0.25882354f, 1.0f));
    k.pad->ButtonConnect();
    EXPECT_EQ(connected, std::vector<std::string>{"127.0.0.1"});
}

TEST(WaitWindowTest, CountsDownFromTwentyPressesCancelAtZeroAndRestartsOnATitle) {
    platform::Runtime rt;
    platform::GameObject* o = rt.world().CreateObject("waitWindow");
    o->SetActive(false);
    auto* w = o->AddComponent<WaitWindow>();
    w->tInfo = rt.world().CreateObject("tInfo")->AddComponent<platform::Text>();
    w->tTimer = rt.world().CreateObject("tTimer")->AddComponent<platform::Text>();
    w->bCancel = rt.world().CreateObject("bCancel")->AddComponent<platform::Button>();
    int cancels = 0;
    w->bCancel->onClick.AddListener([&] { ++cancels; });
    o->SetActive(true);
    EXPECT_EQ(w->tTimer->text, " : 20");  // no string table here: the caption is empty
    // Halves go to the even neighbour: 0.5 s left still shows 0.
    EXPECT_EQ(WaitWindow::Shown(19.5f), 20);
    EXPECT_EQ(WaitWindow::Shown(0.5f), 0);
    EXPECT_EQ(WaitWindow::Shown(0.51f), 1);
    EXPECT_EQ(WaitWindow::Shown(1.5f), 2);

    double t = 0;
    while (t < 10.0) rt.RunFrame(kFrame), t += kFrame;
    EXPECT_EQ(w->tTimer->text, " : 10");
    w->SetTittle("Player found: player #123");  // the joining player's name arrived
    EXPECT_EQ(w->currentTime, 20.0f);
    t = 0;
    while (cancels == 0 && t < 30.0) rt.RunFrame(kFrame), t += kFrame;
    EXPECT_EQ(cancels, 1);
    EXPECT_NEAR(t, 19.5, 0.05);  // about half a second before the end
    EXPECT_EQ(w->tInfo->text, "Player found: player #123");
    rt.RunFrame(kFrame);
    EXPECT_EQ(cancels, 2);  // every frame at 0, until the window is hidden
    w->Reset();
    EXPECT_EQ(w->tInfo->text, "");  // back to the base title (empty without a table)
}

TEST(PlainNameTest, NamesFromAnotherDeviceShowAsTypedAndNeverAsMarkup) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"player #123", "player #123"},
        {"<b>big</b>", "\u2039b\u203Abig\u2039/b\u203A"},
        {"<color=red>x", "\u2039color=red\u203Ax"},
        {"a\nb\tc\x7f"
         "d\xc2\x85",
         "abcd"},                                      // control characters go
        {"\xff\xfe ok \xc3", " ok "},                  // broken UTF-8 goes
        {"Игрок", "Игрок"},                            // Cyrillic stays
        {std::string(30, 'x'), std::string(24, 'x')},  // 24 characters at most
        {std::string(12, 'x') + std::string(20, '<'), std::string(12, 'x') +
                                                          [] {
                                                              std::string s;
                                                              for (int i = 0; i < 12; ++i)
                                                                  s += "\u2039";
                                                              return s;
                                                          }()},
    };
    for (const Case& c : cases) EXPECT_EQ(PlainName(c.in), c.out) << c.in;
    EXPECT_EQ(PlainName(std::string(10'000'000, 'n')).size(), 24u);
}

// The name a device plays under and advertises its matches by: "player #" and a number from
// 100 to 998, in the device's language, and one the relay takes as a match name.
TEST(LobbyNameTest, TheGeneratedNameIsInTheDevicesLanguage) {
    platform::log::SetEcho(false);
    const struct {
        const char* lang;
        const char* prefix;
    } cases[] = {{"en", "player #"}, {"ru", "игрок #"}};
    for (const auto& c : cases) {
        app::HeadlessGame game{scenes::DescribeGame()};
        ASSERT_TRUE(game.runtime().services().system->SetLanguageOverride(c.lang));
        game.Command("load MainMenu");
        LobbyController* lobby = LobbyController::I;
        ASSERT_NE(lobby, nullptr);
        const std::string name = lobby->GetPlayerName();
        ASSERT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        const std::string number = name.substr(std::strlen(c.prefix));
        ASSERT_EQ(number.size(), 3u) << name;
        EXPECT_GE(std::stoi(number), 100);
        EXPECT_LE(std::stoi(number), 998);
        EXPECT_TRUE(platform::net::relay::IsValidName(name)) << name;
        ASSERT_NE(lobby->m_PlayerName, nullptr);
        EXPECT_EQ(lobby->m_PlayerName->text, name);
        EXPECT_EQ(lobby->GetPlayerName(), name);  // kept for the run
    }
}

}  // namespace
