// Every screen a player meets, looked at the way a player would, in English and Russian, on a
// landscape window, upright and sideways phones, the smallest screen laid out for and a short,
// wide window: no text runs out of its box or off the screen, every letter has a glyph, no
// text or button lies over another button, and every control the driver's `ui` list shows a
// finger is at least 44 points across with 8 points to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/driver.h"
#include "bots/net_match.h"
#include "core/controller.h"
#include "fixtures/driven_game.h"
#include "fixtures/temp_dir.h"
#include "frontend/menu.h"
#include "net/keypad.h"
#include "net/lobby.h"
#include "platform/json.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/graphic.h"
#include "scenes/achievements_page.h"
#include "scenes/game_scenes.h"
#include "services/achievements.h"

namespace {

using platform::GameObject;

// Screen bounds as (left, top, right, bottom) in pixels.
struct Box {
    float l, t, r, b;
    // Half a pixel or less in either direction counts as empty, and so does the negative size that
    // Intersect gives for boxes that do not meet.
    bool empty() const { return r - l <= 0.5f || b - t <= 0.5f; }
};

// All four corners are mapped, not just two, so the box still encloses the rectangle if the frame
// is turned or if screen y runs against local y.
Box Bounds(const platform::RectFrame& frame, glm::vec2 localMin, glm::vec2 localMax) {
    // The box starts inside out, so the first corner mapped sets all four edges.
    Box box{1e9f, 1e9f, -1e9f, -1e9f};
    for (glm::vec2 c : {localMin, localMax, glm::vec2(localMin.x, localMax.y),
                        glm::vec2(localMax.x, localMin.y)}) {
        const glm::vec2 s = frame.ToScreen(c);
        box = {std::min(box.l, s.x), std::min(box.t, s.y), std::max(box.r, s.x),
               std::max(box.b, s.y)};
    }
    return box;
}

// The result is not clamped: spans 0 to 10 and 20 to 30 give l = 20 and r = 10, a width of -10, so
// callers must test the size before using it.
Box Intersect(const Box& a, const Box& b) {
    return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

std::string PathOf(const GameObject& o) {
    std::string path = o.name;
    for (const platform::Transform* t = o.transform().parent(); t; t = t->parent())
        path = t->gameObject().name + "/" + path;
    return path;
}

// Check compares these roots to tell whether two objects belong to the same canvas.
const GameObject& RootOf(const GameObject& o) {
    const platform::Transform* t = &o.transform();
    while (t->parent()) t = t->parent();
    return t->gameObject();
}

// Strict: an object does not count as its own ancestor, because the walk starts at b's parent.
bool IsAncestor(const GameObject& a, const GameObject& b) {
    for (const platform::Transform* t = b.transform().parent(); t; t = t->parent())
        if (&t->gameObject() == &a) return true;
    return false;
}

// What the player sees of one text or button: where it is drawn, clipped by the masks above.
struct Seen {
    // Points into the live scene, so a Seen is good only while that scene stays loaded; Check
    // gathers a new list on each call.
    const GameObject* object;
    std::string path;
    Box drawn;    // the glyphs of a text, the rectangle of a button
    Box clipped;  // what the masks above leave of it
    bool masked;  // inside a scrolling view
    // Null for a button, which is how Check tells the two kinds apart.
    const platform::Text* text;
};

// Walks the tree depth first and appends what can be seen. An inactive object ends its whole
// branch, but one that merely fails IsShown drops only itself, since its children were visited
// before that test.
void Collect(GameObject& o, std::vector<Seen>& out) {
    if (!o.activeInHierarchy()) return;
    for (platform::Transform* child : o.transform().children()) Collect(child->gameObject(), out);
    if (!platform::ui::IsShown(o) || !o.GetComponent<platform::RectTransform>()) return;
    const auto* text = o.GetComponent<platform::Text>();
    // An object that is both a button and a text is recorded as a button, so its own letters are
    // not examined.
    const bool button = o.GetComponent<platform::Selectable>() != nullptr;
    if (!button && !(text && !text->visibleText().empty())) return;
    const platform::RectFrame frame = platform::ui::FrameOf(o);
    Box drawn = Bounds(frame, frame.Min(), frame.Max());
    if (!button) {
        // The layout measures down from the top left corner while the frame's y grows upward,
        // hence the minus signs. With a frame from (-60, -20) to (60, 20), origin (10, 5) and
        // extent (100, 20), the glyphs span (-50, -5) to (50, 15).
        const platform::TextLayout& l = text->layout();
        const glm::vec2 topLeft(frame.Min().x, frame.Max().y);
        drawn = Bounds(frame, topLeft + glm::vec2(l.origin.x, -l.origin.y - l.extent.y),
                       topLeft + glm::vec2(l.origin.x + l.extent.x, -l.origin.y));
    }
    Box clipped = drawn;
    bool masked = false;
    // Masks can nest, so the walk goes on to the root and each one found narrows the box further.
    // A mask on the object itself is not applied.
    for (const platform::Transform* t = o.transform().parent(); t; t = t->parent()) {
        if (!t->gameObject().GetComponent<platform::RectMask2D>()) continue;
        const platform::RectFrame mask = platform::ui::FrameOf(t->gameObject());
        clipped = Intersect(clipped, Bounds(mask, mask.Min(), mask.Max()));
        masked = true;
    }
    out.push_back({&o, PathOf(o), drawn, clipped, masked, button ? nullptr : text});
}

class ScreenAudit {
  public:
    /// `relay`: the relay the networked lobby plays through ("host:port"), none when empty.
    ScreenAudit(const std::string& lang, int width, int height, const std::string& relay = "")
        : width_(width), height_(height) {
        app::Options options = fixtures::DrivenGameOptions(width, height, lang);
        if (!relay.empty()) options.relay = relay;
        game_ = std::make_unique<app::App>(options, scenes::DescribeGame());
        init_ = game_->Init();
        driver_ = std::make_unique<app::Driver>(*game_);
        where_ = lang + " " + std::to_string(width) + "x" + std::to_string(height);
    }
    const std::string& initError() const { return init_; }
    void Do(const std::string& command) {
        const std::string r = driver_->Handle(command);
        EXPECT_NE(r.find("\"ok\":true"), std::string::npos)
            << where_ << ": " << command << ": " << r;
    }
    platform::Runtime& rt() { return game_->runtime(); }
    /// Holds every big banner of the table at its full size, with the caption it last showed
    /// or its own localised one (a round's, a level's, a miss's, a fault's, a challenge's),
    /// as if each had popped in at once; put back as they were by HideBanners.
    void PopBanners() {
        popped_.clear();
        static const std::vector<std::string> kBanners = {
            "tRound", "tDraw", "tFault", "tLose", "tGreat", "tResult", "tChallenge", "tQuestFault"};
        for (GameObject* o : rt().world().Objects(false)) {
            if (std::find(kBanners.begin(), kBanners.end(), o->name) == kBanners.end() ||
                !o->GetComponent<platform::Text>())
                continue;
            auto* group = o->GetComponent<platform::CanvasGroup>();
            popped_.push_back(
                {o, o->activeSelf(), o->transform().localScale, group ? group->alpha : 1.0f});
            o->SetActive(true);
            o->transform().localScale = glm::vec3(1.0f);
            if (group) group->alpha = 1.0f;
        }
    }
    void HideBanners() {
        for (const Popped& p : popped_) {
            p.object->SetActive(p.active);
            p.object->transform().localScale = p.scale;
            if (auto* group = p.object->GetComponent<platform::CanvasGroup>())
                group->alpha = p.alpha;
        }
        popped_.clear();
    }
    bool Shown(const std::string& path) {
        const GameObject* o = rt().world().Find(path);
        return o && platform::ui::IsShown(*o);
    }
    /// Runs this game and `other` a twentieth of a second at a time, with a little real time
    /// between for the messages to cross, until `done` or `seconds` of game time.
    template <class Done>
    bool RunWith(net_match::Device& other, double seconds, Done done) {
        for (double t = 0; t < seconds && !done(); t += 0.05) {
            other.Command("run 0.05");
            Do("run 0.05");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    /// Everything shown now, checked; `screen` names it in failures. Texts below `readable`
    /// (a path prefix) must also be large enough to read on this screen. With
    /// PAWNFLICK_AUDIT_TABLE set, the smallest control and text (below `readable`) are
    /// printed.
    void Check(const std::string& screen, const std::string& readable = "") {
        std::vector<Seen> seen;
        for (GameObject* root : rt().world().Objects(false))
            if (!root->transform().parent()) Collect(*root, seen);
        const std::string at = where_ + ", " + screen + ": ";
        const platform::Font& font = platform::Font::Shared();
        const Box screenBox{0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
        float smallestText = 1e9f;
        std::string smallestTextPath;
        for (const Seen& s : seen) {
            if (s.clipped.empty()) continue;  // scrolled out of its view
            if (!s.masked) {
                const Box in = Intersect(s.drawn, screenBox);
                EXPECT_TRUE(in.l - s.drawn.l < 1.0f && s.drawn.r - in.r < 1.0f &&
                            in.t - s.drawn.t < 1.0f && s.drawn.b - in.b < 1.0f)
                    << at << s.path << " runs off the screen";
            }
            if (!s.text) continue;
            const float points = TextPoints(*s.text);
            if (points < smallestText && s.path.starts_with(readable)) {
                smallestText = points;
                smallestTextPath = s.path;
            }
            if (!readable.empty() && s.path.starts_with(readable)) {
                EXPECT_GE(points, kReadable - 0.01f)
                    << at << s.path << " \"" << s.text->visibleText() << "\" is drawn " << points
                    << " points high";
            }
            if (!s.masked || s.clipped.t - s.drawn.t < 1.0f) {
                EXPECT_TRUE(s.text->layout().fits)
                    << at << s.path << " \"" << s.text->visibleText() << "\" overflows its box";
                // More lines than words: a word is cut in two ("РЕКЛАМ" over "А").
                EXPECT_LE(s.text->layout().lineCount, Words(s.text->visibleText()))
                    << at << s.path << " \"" << s.text->visibleText() << "\" breaks a word";
            }
            for (char32_t c : platform::DecodeUtf8(s.text->visibleText())) {
                if (c <= U' ') continue;
                EXPECT_TRUE(font.HasGlyph(c, s.text->bold))
                    << at << s.path << " has no glyph for U+" << std::hex
                    << static_cast<unsigned>(c);
            }
        }
        const float smallestControl = CheckFingerSizes(at, readable);
        if (std::getenv("PAWNFLICK_AUDIT_TABLE"))
            std::printf("audit | %s | %s | control %.1f pt | text %.1f pt (%s)\n", where_.c_str(),
                        screen.c_str(), smallestControl, smallestText, smallestTextPath.c_str());
        // Over a button lies nothing else of its canvas but its own caption.
        for (const Seen& a : seen) {
            if (a.text || a.clipped.empty()) continue;
            for (const Seen& b : seen) {
                if (&a == &b || b.clipped.empty() || &RootOf(*a.object) != &RootOf(*b.object))
                    continue;
                if (IsAncestor(*a.object, *b.object) || IsAncestor(*b.object, *a.object)) continue;
                if (!b.text && &a > &b) continue;  // each pair of buttons once
                const Box both = Intersect(a.clipped, b.clipped);
                EXPECT_TRUE(both.r - both.l < 2.0f || both.b - both.t < 2.0f)
                    << at << b.path << " lies over the button " << a.path;
            }
        }
    }

  private:
    // The height of a text's letters on the screen, points.
    static int Words(const std::string& text) {
        int words = 0;
        bool inWord = false;
        for (char c : text) {
            const bool space = c == ' ' || c == '\n' || c == '\t';
            if (!space && !inWord) ++words;
            inWord = !space;
        }
        return words;
    }

    float TextPoints(const platform::Text& text) {
        const platform::Canvas* canvas = platform::ui::CanvasOf(text.gameObject());
        const float pixels = canvas ? canvas->ScaleFactor() : 1.0f;
        return text.layout().size * pixels / std::max(rt().screen().dpiScale, 1.0f);
    }

    // Every control the player can touch (shown, not covered), from the driver's view: a
    // fingertip's 44 points across, 8 points clear of its neighbours. The smallest side of
    // any below `under` (a path prefix), points.
    float CheckFingerSizes(const std::string& at, const std::string& under) {
        const auto state = platform::Json::Parse(driver_->Handle("state"));
        EXPECT_TRUE(state && state->Get("ui")) << at << "no ui list";
        if (!state || !state->Get("ui")) return 0.0f;
        struct Control {
            std::string path;
            float x, y, w, h;
        };
        std::vector<Control> controls;
        const float points = std::max(rt().screen().dpiScale, 1.0f);
        for (const platform::Json& e : state->Get("ui")->array()) {
            const platform::Json* rect = e.Get("rect");
            if (!e.Get("control") || !rect || (e.Get("covered") && e.Get("covered")->boolean()))
                continue;
            const auto& r = rect->array();
            controls.push_back({e.Get("path")->string(), static_cast<float>(r[0].number()) / points,
                                static_cast<float>(r[1].number()) / points,
                                static_cast<float>(r[2].number()) / points,
                                static_cast<float>(r[3].number()) / points});
        }
        float smallest = 1e9f;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Control& a = controls[i];
            if (a.path.starts_with(under)) smallest = std::min({smallest, a.w, a.h});
            EXPECT_GE(std::min(a.w, a.h), kFingertip - 0.5f)
                << at << a.path << " is " << a.w << " x " << a.h << " points";
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const Control& b = controls[j];
                const float gap = std::max(std::max(b.x - (a.x + a.w), a.x - (b.x + b.w)),
                                           std::max(b.y - (a.y + a.h), a.y - (b.y + b.h)));
                EXPECT_GE(gap, kFingerGap - 0.5f)
                    << at << a.path << " and " << b.path << " are " << gap << " points apart";
            }
        }
        return smallest;
    }
    static constexpr float kFingertip = 44.0f;
    // Letters of 12 points, the least a phone's own small print uses.
    static constexpr float kReadable = 12.0f;
    static constexpr float kFingerGap = 8.0f;

    struct Popped {
        GameObject* object;
        bool active;
        glm::vec3 scale;
        float alpha;
    };
    std::vector<Popped> popped_;
    int width_, height_;
    std::string init_, where_;
    // Declared before driver_, which is built on this game, so that the driver is destroyed first.
    std::unique_ptr<app::App> game_;
    std::unique_ptr<app::Driver> driver_;
};

const struct {
    const char* lang;
    int width, height;
} kScreens[] = {{"en", 1280, 720}, {"ru", 1280, 720}, {"en", 540, 960}, {"ru", 540, 960},
                {"en", 1200, 450}, {"ru", 1200, 450}, {"en", 390, 844}, {"ru", 844, 390},
                {"ru", 360, 640},  {"en", 640, 360}};

TEST(ScreenAuditTest, TitleMenusAndPagesFitEveryScreenInBothLanguages) {
    for (const auto& s : kScreens) {
        // The mode is static and outlives each game, so it is cleared to keep one pass from
        // affecting the next.
        MenuController::mode.clear();
        ScreenAudit a(s.lang, s.width, s.height);
        ASSERT_EQ(a.initError(), "");
        a.Do("load Title");
        a.Do("run 0.1");
        a.Check("title");
        a.Do("press TitleCanvas/Panel/bStart");
        // Start fades the title out over a number of frames before the menu opens, so the wait has
        // to outlast the fade.
        a.Do("run 0.6");
        a.Check("the advertising card");
        a.Do("run 2.1");
        a.Check("the advertising card with its close button");
        a.Do("press ADSManager/AdCards/AdInterstitial/Card/bAdClose");
        a.Do("run 0.1");
        a.Check("main screen");
        const struct {
            const char* button;
            const char* page;
            std::vector<const char*> inner;  // buttons pressed on the page in turn; "" is back
        } pages[] = {{"bClassic", "mClassic", {}},
                     {"bTimeAttack", "mTimeAttack", {}},
                     {"bTheOne", "mTheOne", {}},
                     {"bChallenges", "mChallenges", {}},
                     {"bQuest", "mQuest", {}},
                     {"bBattle", "mBattle", {"Standard/bBattleNewGame", "Duel/bBattleNewGame"}},
                     {"bMultiplayer",
                      "mMultiplayer",
                      {"Viewport/rootMenu/Choice/bWiFi", "", "Viewport/rootMenu/Choice/bWiFiDirect",
                       "", "Viewport/rootMenu/Choice/bBluetooth", ""}}};
        // Each pass must end back on the main screen, or the next page's button could not be
        // pressed.
        for (const auto& p : pages) {
            a.Do(std::string("press Menu/Main/") + p.button);
            a.Do("run 0.5");
            a.Check(p.button);
            const std::string page = p.page;
            for (const char* inner : p.inner) {
                if (*inner) {
                    a.Do("press Menu/" + page + "/" + inner);
                } else {
                    a.Do("back");  // the panel slides back to the choice
                }
                a.Do("run 0.5");
                a.Check(std::string(p.button) + " then " + (*inner ? inner : "back"));
            }
            a.Do("back");
            a.Do("run 0.5");
            if (std::string(p.button) == "bBattle") {
                a.Do("back");  // the first closed the open difficulty panel
                a.Do("run 0.5");
            }
        }
        a.Do("press Menu/bAchievements");
        a.Do("run 0.5");
        a.Check("achievements");
    }
}

TEST(ScreenAuditTest, GameScenesTheirPauseMenuAndGameOverFitEveryScreenInBothLanguages) {
    std::vector<std::string> scenes = {"Classic 1",    "TimeAttack 1", "TheOne 1",
                                       "Challenges 6", "Battle 11",    "Battle 21"};
    for (int q = 1; q <= 12; ++q) scenes.push_back("Quest_" + std::to_string(q));
    for (const auto& s : kScreens) {
        ScreenAudit a(s.lang, s.width, s.height);
        ASSERT_EQ(a.initError(), "");
        a.Do("load Classic 1");
        a.Do("run 0.2");
        a.Check("the first-run tutorial");
        a.Do("press Tutorial/Overlay/Panel/bTutorialOk");
        a.Do("set Classic_1 2");  // the tutorial is seen: no more of it
        // Each achievement's unlock notice over the table, one at a time.
        ASSERT_NE(Achievements::I, nullptr);
        for (const auto& row : AchievementIds::Table()) {
            Achievements::I->Unlock(row.number);
            a.Do("run 0.1");
            ASSERT_NE(a.rt().world().Find(scenes::kNoticeName), nullptr) << row.number;
            a.Check("the notice of achievement " + std::to_string(row.number));
            a.Do("run 3.1");
        }
        for (const std::string& scene : scenes) {
            a.Do("load " + scene);
            a.Do("run 1.2");  // the start caption has come and gone
            a.Check(scene);
            a.PopBanners();
            a.Check(scene + " with its banners");
            a.HideBanners();
            a.Do("back");
            a.Do("run 0.1");
            a.Check(scene + " paused", "PauseMenu/Panel/tLeaveEndsBattle");
            a.Do("press PauseMenu/Panel/bResume");
            if (UI::I && UI::I->tGameOver) {
                UI::I->tGameOver->SetActive(true);
                a.Do("run 0.1");
                a.Check(scene + " game over");
            }
        }
        a.Do("load FireworkCPU");  // a battle won
        a.Do("run 1.5");
        a.Check("the battle's result screen");
    }
}

// The networked match's lobby, every panel and window a player meets there, each reached by
// the buttons: the relay panel, an invitation from another device (a second game process
// hosting through a relay on the loopback address), opened, accepted, the joining window
// with Ready; the host's waiting windows through the relay and by address; the keypad, with
// the longest address typed, and the window of a connection under way.
TEST(ScreenAuditTest, TheNetworkedLobbyFitsEveryScreenInBothLanguages) {
    const std::string page = "Menu/mMultiplayer/";
    const std::string panels = page + "Viewport/rootMenu/";
    const std::string relayPanel = panels + "menuWifi/";
    const std::string direct = panels + "menuWifiDirect/rootWiFiDirect/";
    const std::string windows = page + "LobbyWindows/";
    for (const auto& s : kScreens) {
        const std::uint16_t port = net_match::TestPort(38);
        const std::string relayAt = "127.0.0.1:" + std::to_string(port);
        net_match::Relay relay(PAWNFLICK_RELAY_BINARY, port);
        fixtures::TempDir temp{"audit-lobby"};
        net_match::Device other(PAWNFLICK_BINARY, temp.path().string(), 2, {"--relay", relayAt});
        ScreenAudit a(s.lang, s.width, s.height, relayAt);
        ASSERT_EQ(a.initError(), "");
        a.Do("load MainMenu");
        a.Do("run 2.6");  // the advert's close button is up
        if (a.Shown("ADSManager/AdCards/AdInterstitial/Card/bAdClose"))
            a.Do("press ADSManager/AdCards/AdInterstitial/Card/bAdClose");
        a.Do("press Menu/Main/bMultiplayer");
        a.Do("run 0.5");
        a.Do("press " + panels + "Choice/bWiFi");
        a.Do("run 0.5");
        a.Check("the relay panel", page);

        std::string why;
        ASSERT_TRUE(net_match::CreateMatch(other, &why)) << why;
        ASSERT_TRUE(a.RunWith(other, 15.0, [&] {
            return a.Shown(relayPanel + "Invite/bInvitation");
        })) << "no invitation";
        a.Check("the invitation", page);
        a.Do("press " + relayPanel + "Invite/bInvitation");
        a.Do("run 0.1");
        a.Check("the invitation opened", page);
        a.Do("press " + relayPanel + "Invite/PanelInvite/bAccept");
        ASSERT_TRUE(a.RunWith(other, 15.0, [&] {
            return a.Shown(windows + "joinPanel/joinWindow/bReady");
        })) << "the joining window never showed Ready";
        a.Check("the joining window with Ready", page);
        a.Do("press " + windows + "joinPanel/joinWindow/bCancel");
        a.RunWith(other, 0.5, [] { return false; });

        a.Do("press " + relayPanel + "bCreateMatch");
        a.Do("run 0.1");
        a.Check("the host's waiting window", page);
        a.Do("press " + windows + "waitWindow/bCancel");
        a.Do("run 0.2");

        a.Do("back");
        a.Do("run 0.5");
        a.Do("press " + panels + "Choice/bWiFiDirect");
        a.Do("run 0.5");
        a.Check("the direct panel", page);
        a.Do("set DirectPort " + std::to_string(net_match::TestPort(39)));
        a.Do("press " + direct + "HostPage/bHostMatch");
        a.Do("run 0.1");
        a.Check("the host's waiting window, by address", page);
        a.Do("press " + windows + "waitWindow/bCancel");
        a.Do("run 0.2");
        a.Do("press " + direct + "bJoin");
        a.Do("run 0.5");
        a.Check("the keypad", page);
        // Set up as when a match already runs on the device (a come-back under way): Connect's
        // answer takes the address line.
        auto* pad = a.rt().world().Find(direct + "KeyPadPage")->GetComponent<ButtonsKeyPad>();
        ASSERT_NE(pad, nullptr);
        pad->ShowError("a match is already running on this device");
        a.Do("run 0.1");
        a.Check("the keypad saying why it could not connect", page);
        auto type = [&](const std::string& keys) {
            for (char k : std::string(15, '<') + keys)
                a.Do("press " + direct + "KeyPadPage/Key" + k);
        };
        type("255.255.255.255");
        a.Check("the keypad with the longest address", page);
        // Nobody hosts there now: the window of a connection under way, then Cancel.
        type("127.0.0.1");
        a.Do("press " + direct + "KeyPadPage/bConnect");
        a.Do("run 0.1");
        a.Check("the joining window", page);
        a.Do("press " + windows + "joinPanel/joinWindow/bCancel");
    }
}

}  // namespace
