// The networked match's small pieces that need no network: the address keypad, the lobby's
// countdown window, the plain names shown from another device and the name this device
// plays under.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/headless_game.h"
#include "bots/net_match.h"
#include "net/keypad.h"
#include "net/lobby.h"
#include "net/lobby_windows.h"
#include "net/plain_text.h"
#include "platform/json.h"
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

using namespace std::chrono_literals;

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

// A connection that cannot start says why where the address was; the next key begins a new
// address, which connects as any other.
TEST(KeyPadTest, AnErrorTakesTheAddressLineUntilTheNextKey) {
    KeyPad k;
    k.pad->ShowError("a match is already running on this device");
    EXPECT_EQ(k.pad->text(), "a match is already running on this device");
    EXPECT_TRUE(k.pad->iText->wrap);
    EXPECT_FALSE(k.connect->interactable);
    std::vector<std::string> connected;
    k.pad->onConnect.AddListener([&](std::string a) { connected.push_back(a); });
    k.Type("127.0.0.2");
    EXPECT_EQ(k.pad->text(), "127.0.0.2");
    EXPECT_FALSE(k.pad->iText->wrap);
    EXPECT_TRUE(k.connect->interactable);
    k.pad->ButtonConnect();
    EXPECT_EQ(connected, std::vector<std::string>{"127.0.0.2"});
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
    EXPECT_EQ(w->tTimer->text, ": 20");  // no string table here: the caption is empty
    // Halves go to the even neighbour: 0.5 s left still shows 0.
    EXPECT_EQ(WaitWindow::Shown(19.5f), 20);
    EXPECT_EQ(WaitWindow::Shown(0.5f), 0);
    EXPECT_EQ(WaitWindow::Shown(0.51f), 1);
    EXPECT_EQ(WaitWindow::Shown(1.5f), 2);

    double t = 0;
    while (t < 10.0) rt.RunFrame(kFrame), t += kFrame;
    EXPECT_EQ(w->tTimer->text, ": 10");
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

// The networked-match page played by presses on one device: every window that closes
// (Cancel, its countdown, the back key) leaves the player on the panel with its buttons, the
// keypad is reached by Join, and what is typed is read as an address or refused, saying so.
class LobbyPage {
  public:
    static constexpr const char* kDirect =
        "Menu/mMultiplayer/Viewport/rootMenu/menuWifiDirect/rootWiFiDirect/";
    app::HeadlessGame game{scenes::DescribeGame()};
    LobbyPage() {
        platform::log::SetEcho(false);
        game.Command("load MainMenu");
        game.Command("set DirectPort " + std::to_string(net_match::TestPort(16)));
        game.Command("run 2.5");
        Press("ADSManager/AdCards/AdInterstitial/Card/bAdClose");
        game.Command("run 0.5");
        Press("Menu/Main/bMultiplayer");
        game.Command("run 0.5");
        Press("Menu/mMultiplayer/Viewport/rootMenu/Choice/bWiFiDirect");
        game.Command("run 0.5");
    }
    // A press as a player's: the driver refuses one on a button that is hidden, covered or
    // off the screen.
    ::testing::AssertionResult Press(const std::string& path) {
        const platform::Json a = platform::Json::Parse(game.Command("press " + path)).value();
        if (const platform::Json* ok = a.Get("ok"); ok && ok->boolean())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.Dump();
    }
    LobbyController& lobby() { return *LobbyController::I; }
};

TEST(LobbyPageTest, EveryWayOutOfTheHostsWindowLeavesThePanelToPlayOn) {
    const struct {
        const char* way;
        std::function<void(LobbyPage&)> close;
    } cases[] = {
        {"Cancel",
         [](LobbyPage& p) {
             EXPECT_TRUE(p.Press("Menu/mMultiplayer/LobbyWindows/waitWindow/bCancel"));
         }},
        {"the countdown", [](LobbyPage& p) { p.game.Command("run 20"); }},
        {"the back key", [](LobbyPage& p) { p.game.Command("back"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        LobbyPage p;
        ASSERT_TRUE(p.Press(std::string(LobbyPage::kDirect) + "HostPage/bHostMatch"));
        p.game.Command("run 0.1");
        ASSERT_TRUE(p.lobby().WindowShown());
        // The address the other player must type is in the window, where it can be read.
        EXPECT_NE(
            p.lobby().waitWindow->tInfo->text.find(":" + std::to_string(net_match::TestPort(16))),
            std::string::npos)
            << p.lobby().waitWindow->tInfo->text;
        c.close(p);
        p.game.Command("run 0.5");
        EXPECT_FALSE(p.lobby().WindowShown());
        EXPECT_EQ(p.lobby().hostPort(), 0);
        // The panel is still there to play on: host again, or go back.
        EXPECT_TRUE(p.Press(std::string(LobbyPage::kDirect) + "HostPage/bHostMatch"));
        EXPECT_TRUE(p.Press("Menu/mMultiplayer/LobbyWindows/waitWindow/bCancel"));
        EXPECT_TRUE(p.Press("Menu/mMultiplayer/bMenuBack"));
    }
}

TEST(LobbyPageTest, JoinSlidesToTheKeypadWhoseAddressIsReadByOurOwnRules) {
    LobbyPage p;
    const std::string pad = std::string(LobbyPage::kDirect) + "KeyPadPage/";
    EXPECT_FALSE(p.Press(pad + "Key1")) << "the keypad is on the screen before Join";
    ASSERT_TRUE(p.Press(std::string(LobbyPage::kDirect) + "bJoin"));
    p.game.Command("run 0.5");
    for (char k : std::string(12, '<') + "127.0.0.010") ASSERT_TRUE(p.Press(pad + "Key" + k));
    ASSERT_TRUE(p.Press(pad + "bConnect"));
    p.game.Command("run 0.1");
    ASSERT_TRUE(p.lobby().WindowShown());
    EXPECT_NE(p.lobby().joinWindow->tInfo->text.find("127.0.0.10:"), std::string::npos)
        << p.lobby().joinWindow->tInfo->text;
    // Nobody hosts there: the window goes by itself, and the note says where nobody answered.
    // (Kept near real time: the transport gives up on its own clock, the window on the game's.)
    const auto start = std::chrono::steady_clock::now();
    while (p.lobby().WindowShown() && std::chrono::steady_clock::now() - start < 10s) {
        p.game.Command("run 0.05");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(p.lobby().WindowShown());
    EXPECT_NE(p.lobby().leftNote->text.find("127.0.0.10:"), std::string::npos)
        << p.lobby().leftNote->text;
    // Back walks the pages: the keypad, then the panel.
    p.game.Command("back");
    p.game.Command("run 0.5");
    EXPECT_TRUE(p.Press(std::string(LobbyPage::kDirect) + "HostPage/bHostMatch"));
    EXPECT_TRUE(p.Press("Menu/mMultiplayer/LobbyWindows/waitWindow/bCancel"));

    // What the keypad cannot type (the driver's connect can) is refused, and says why, in
    // the game's language: the keypad shows it to the player.
    const struct {
        const char* lang;
        const char* says;
        const char* form;
    } langs[] = {{"en", "not an address: '", "' (a.b.c.d, each 0-255)"},
                 {"ru", "это не адрес: '", "' (a.b.c.d, каждое от 0 до 255)"}};
    for (const auto& l : langs) {
        ASSERT_TRUE(p.game.runtime().services().system->SetLanguageOverride(l.lang));
        for (const char* bad : {"localhost", "1.2.3", "256.0.0.1", "1.2.3.4:0", "1.2.3.4:x"}) {
            std::string error;
            EXPECT_FALSE(p.lobby().ConnectDirect(bad, &error)) << bad;
            EXPECT_EQ(error, l.says + std::string(bad) + l.form) << l.lang;
        }
    }
}

}  // namespace
