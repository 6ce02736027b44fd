// The settings as stored: what each stored value, or its absence, reads as, and what the first
// start writes back.
#include "progress/settings.h"

#include <gtest/gtest.h>

#include "platform/store.h"

namespace {

TEST(SettingsTest, EachStoredValueReadsOneWayAndOnlyAnAbsentSoundKeyReadsTwo) {
    struct Case {
        const char* what;
        int sfx, music, shadowsOff;  // -1: the key is absent
        bool sfxInMenus, sfxInGame, musicOn, shadowsOn;
    };
    const Case cases[] = {
        {"nothing stored", -1, -1, -1, true, false, true, true},
        {"all on", 1, 1, 0, true, true, true, true},
        {"all off", 0, 0, 1, false, false, false, false},
        {"odd values are the opposite of 1", 5, 2, 7, false, false, false, true},
    };
    for (const Case& c : cases) {
        platform::Store store;
        if (c.sfx >= 0) store.SetInt("SFX_ON", c.sfx);
        if (c.music >= 0) store.SetInt("Music_ON", c.music);
        if (c.shadowsOff >= 0) store.SetInt("Shadows_OFF", c.shadowsOff);
        const progress::Settings s = progress::Settings::Read(&store);
        EXPECT_EQ(s.sfxInMenus, c.sfxInMenus) << c.what;
        EXPECT_EQ(s.sfxInGame, c.sfxInGame) << c.what;
        EXPECT_EQ(s.music, c.musicOn) << c.what;
        EXPECT_EQ(s.shadows, c.shadowsOn) << c.what;
    }
    const progress::Settings none = progress::Settings::Read(nullptr);
    EXPECT_TRUE(none.sfxInMenus);
    EXPECT_FALSE(none.sfxInGame);
}

// After the first start both sound keys exist as 1 or 0 and both readings agree; shadows are
// left as they were.
TEST(SettingsTest, NormaliseWritesTheSoundKeysAsTheMenusReadThem) {
    platform::Store fresh;
    const progress::Settings s = progress::Settings::Normalise(&fresh);
    EXPECT_EQ(fresh.GetInt("SFX_ON", -1), 1);
    EXPECT_EQ(fresh.GetInt("Music_ON", -1), 1);
    EXPECT_FALSE(fresh.HasKey("Shadows_OFF"));
    EXPECT_TRUE(s.sfxInGame);

    platform::Store odd;
    odd.SetInt("SFX_ON", 5);
    odd.SetInt("Music_ON", 0);
    progress::Settings::Normalise(&odd);
    EXPECT_EQ(odd.GetInt("SFX_ON", -1), 0);
    EXPECT_EQ(odd.GetInt("Music_ON", -1), 0);

    progress::Settings::StoreShadows(&odd, false);
    EXPECT_EQ(odd.GetInt("Shadows_OFF", -1), 1);
    EXPECT_FALSE(progress::Settings::Read(&odd).shadows);
}

}  // namespace
