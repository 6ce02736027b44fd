// The title screen and the settings it writes, played through the driver as a player would:
// touches on the buttons, the scenes that follow, what is heard and lit there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/headless_game.h"
#include "frontend/title.h"
#include "frontend/widgets.h"
#include "platform/audio/audio_source.h"
#include "platform/render/light.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

class TitleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame());
        Ok("load Title");
    }
    void Ok(const std::string& command) {
        const std::string r = game->Command(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    platform::Runtime& rt() { return game->runtime(); }
    std::string scene() { return rt().activeScene().name; }
    int Stored(const char* key) { return game->app().store().GetInt(key, -1); }
    // A tap on the middle of the named object, as a finger would: down, then up a frame later.
    void Tap(const std::string& path) {
        platform::GameObject* o = rt().world().Find(path);
        ASSERT_NE(o, nullptr) << path;
        const glm::vec2 at = o->GetComponent<platform::RectTransform>()->ScreenCenter();
        Ok("touch down " + std::to_string(at.x) + " " + std::to_string(at.y));
        Ok("touch up");
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) game->app().Frame();
    }
    ButtonsTitle* title() { return rt().world().FindObjectOfType<ButtonsTitle>(); }

    std::unique_ptr<app::HeadlessGame> game;
};

TEST_F(TitleTest, FirstStartStoresSoundSettingsAndShowsEveryToggleOn) {
    EXPECT_EQ(Stored("SFX_ON"), 1);
    EXPECT_EQ(Stored("Music_ON"), 1);
    EXPECT_EQ(Stored("Shadows_OFF"), -1);  // only read
    ButtonsTitle* t = title();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->tSFX->isOn());
    EXPECT_TRUE(t->tSMusic->isOn());
    EXPECT_TRUE(t->tShadows->isOn());
    EXPECT_EQ(t->version->text, "v " PAWNFLICK_VERSION);
}

TEST_F(TitleTest, StoredValuesOtherThanOneAreOffAndRewritten) {
    Ok("set SFX_ON 5");
    Ok("set Music_ON 0");
    Ok("set Shadows_OFF 1");
    Ok("load Title");
    EXPECT_EQ(Stored("SFX_ON"), 0);
    EXPECT_EQ(Stored("Music_ON"), 0);
    EXPECT_FALSE(title()->tSFX->isOn());
    EXPECT_FALSE(title()->tSMusic->isOn());
    EXPECT_FALSE(title()->tShadows->isOn());
}

TEST_F(TitleTest, StartFadesForTwentyFramesAndOpensTheMenuOnTheTwentyFirst) {
    platform::Image* fade = title()->fade;
    Tap("TitleCanvas/Panel/bStart");  // the click lands in the frame of the release: frame 1
    EXPECT_FLOAT_EQ(fade->color.a, 0.05f);
    Tap("TitleCanvas/Panel/bStart");  // a second press changes nothing (frames 2 and 3)
    Frames(16);                       // frame 19
    EXPECT_EQ(scene(), "Title");
    EXPECT_LT(fade->color.a, 1.0f);
    Frames(1);  // frame 20: black
    EXPECT_EQ(scene(), "Title");
    EXPECT_GE(fade->color.a, 1.0f);
    EXPECT_EQ(fade->color.r + fade->color.g + fade->color.b, 0.0f);
    Frames(1);  // frame 21
    EXPECT_EQ(scene(), "MainMenu");
}

TEST_F(TitleTest, TogglesStoreTheirKeysAndEveryButtonSounds) {
    platform::audio::ClearRecentPlays();
    Tap("TitleCanvas/Panel/ToggleShadows");
    EXPECT_EQ(Stored("Shadows_OFF"), 1);
    EXPECT_FALSE(rt().world().FindObjectOfType<platform::Light>()->shadows);  // seen at once
    Tap("TitleCanvas/Panel/ToggleMusic");
    EXPECT_EQ(Stored("Music_ON"), 0);
    const int heard = static_cast<int>(platform::audio::RecentPlays().size());
    EXPECT_EQ(heard, 2);
    for (const auto& play : platform::audio::RecentPlays()) EXPECT_FALSE(play.muted);
    Tap("TitleCanvas/Panel/ToggleSFX");
    EXPECT_EQ(Stored("SFX_ON"), 0);
    ASSERT_EQ(platform::audio::RecentPlays().size(), 3u);
    EXPECT_TRUE(platform::audio::RecentPlays().back().muted);  // the click of "off" is silent
    Tap("TitleCanvas/Panel/ToggleShadows");
    Tap("TitleCanvas/Panel/ToggleMusic");
    Tap("TitleCanvas/Panel/ToggleSFX");
    EXPECT_EQ(Stored("Shadows_OFF"), 0);
    EXPECT_EQ(Stored("Music_ON"), 1);
    EXPECT_EQ(Stored("SFX_ON"), 1);
    EXPECT_FALSE(platform::audio::RecentPlays().back().muted);
}

TEST_F(TitleTest, ExitSoundsAndQuitsASecondLater) {
    platform::audio::ClearRecentPlays();
    Tap("TitleCanvas/Panel/bExit");
    EXPECT_EQ(platform::audio::RecentPlays().size(), 1u);
    platform::System* system = rt().services().system;
    Ok("run 0.9");
    EXPECT_FALSE(system->QuitRequested());
    Ok("run 0.2");
    EXPECT_TRUE(system->QuitRequested());
}

// The title is the first screen: the back key leaves the game as Exit does, but not once
// Start is fading into the menu, and pressing it again changes nothing.
TEST_F(TitleTest, BackKeyLeavesLikeExitUnlessStartIsUnderWay) {
    const struct {
        const char* what;
        bool startFirst;
        bool quits;
    } cases[] = {{"back alone", false, true}, {"back after Start", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame());
        Ok("load Title");
        if (c.startFirst) Tap("TitleCanvas/Panel/bStart");
        platform::audio::ClearRecentPlays();
        Ok("back");
        Ok("back");
        EXPECT_EQ(platform::audio::RecentPlays().size(), c.quits ? 1u : 0u);  // one click at most
        platform::System* system = rt().services().system;
        Ok("run 0.9");
        EXPECT_FALSE(system->QuitRequested());
        Ok("run 0.2");
        EXPECT_EQ(system->QuitRequested(), c.quits);
        EXPECT_EQ(scene(), c.quits ? "Title" : "MainMenu");
    }
    // The press that brings the menu back to the title goes no further.
    game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame());
    Ok("load MainMenu");
    Ok("back");
    EXPECT_EQ(scene(), "Title");
    Ok("run 1.5");
    EXPECT_FALSE(rt().services().system->QuitRequested());
}

TEST_F(TitleTest, APauseEndsWithItsScene) {
    Ok("load Classic 1");
    platform::audio::AudioListener::SetPaused(true);  // the pause menu's ShowMenu
    Ok("load MainMenu");                              // its "Menu" button
    EXPECT_FALSE(platform::audio::AudioListener::Paused());
}

TEST_F(TitleTest, MusicPlaysInTheMenusWhileSwitchedOnAndNeverInAGame) {
    ASSERT_NE(MusicPlayer::I, nullptr);
    auto* music = MusicPlayer::I->gameObject().GetComponent<platform::AudioSourceComponent>();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->clipName(), "MusicLoop");
    Ok("load MainMenu");
    EXPECT_TRUE(music->isPlaying());  // the same loop goes on
    Ok("run 2.1");                    // the first arrival's advertising card, closed
    Tap("ADSManager/AdCards/AdInterstitial/Card/bAdClose");
    Ok("load Classic 1");
    EXPECT_FALSE(music->isPlaying());
    Ok("load Title");
    EXPECT_TRUE(music->isPlaying());
    Tap("TitleCanvas/Panel/ToggleMusic");
    EXPECT_FALSE(music->isPlaying());
    Ok("load MainMenu");
    EXPECT_FALSE(music->isPlaying());
}

// What the title stores is what the game scenes do: sound effects off leaves every sound of a
// played level unheard (pawns copied from templates included), shadows off darkens no light.
TEST_F(TitleTest, SettingsOffSilenceAndUnshadowThePlay) {
    struct Case {
        bool sfx, shadows;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        Ok("load Title");
        if (title()->tSFX->isOn() != c.sfx) Tap("TitleCanvas/Panel/ToggleSFX");
        if (title()->tShadows->isOn() != c.shadows) Tap("TitleCanvas/Panel/ToggleShadows");
        Ok("load Classic 1");
        Ok("press Tutorial/Overlay/Panel/bTutorialOk");  // the first-run tutorial
        platform::audio::ClearRecentPlays();
        Ok("wait-turn");
        Ok("flick Player1 0 2");
        Ok("run 3");
        const auto plays = platform::audio::RecentPlays();
        ASSERT_FALSE(plays.empty());
        const bool anyHeard = std::any_of(plays.begin(), plays.end(), [](const auto& p) {
            return !p.muted && p.clip != "MusicLoop";
        });
        EXPECT_EQ(anyHeard, c.sfx);
        for (platform::Light* light : rt().world().FindObjectsOfType<platform::Light>())
            EXPECT_EQ(light->shadows, c.shadows);
    }
}

}  // namespace
