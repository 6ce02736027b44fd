#pragma once
// The player's settings: each stored as an integer under its own key, and read and written
// through this value only, so that what an absent or an odd value means is said here once.
//
//   "SFX_ON"       sound effects: 1 on, any other value off. An absent key has two readings,
//                  both the game's since its first release: on where the menus read it (the
//                  title screen, the sound of every scene's objects), off where a game reads
//                  it (the audio manager's own source, the pause menu's Resume). They differ
//                  only before the first start has written the key: the title writes it as
//                  1 or 0 at every start, and so does a game opened in another scene.
//   "Music_ON"     music: 1 on, any other value off; absent, on. Written as "SFX_ON" is.
//   "Shadows_OFF"  1 shadows off, any other value on; absent, on. Only the title writes it.
#include <string_view>

namespace platform {
class Store;
}

namespace progress {

inline constexpr std::string_view kSfxOnKey = "SFX_ON";
inline constexpr std::string_view kMusicOnKey = "Music_ON";
inline constexpr std::string_view kShadowsOffKey = "Shadows_OFF";

struct Settings {
    bool sfxInMenus = true;  ///< sound effects, as the menus read "SFX_ON"
    bool sfxInGame = false;  ///< sound effects, as a game reads "SFX_ON"
    bool music = true;
    bool shadows = true;

    /// The stored settings; without a store, the defaults above.
    static Settings Read(const platform::Store* store);
    /// The title's first step (and a game's opened in another scene): "SFX_ON" and "Music_ON"
    /// written back as exactly 1 or 0, as the menus read them, so that after the first start
    /// both keys exist and both readings of "SFX_ON" agree. Returns the settings then.
    static Settings Normalise(platform::Store* store);

    /// Each writes its key as the title's toggles do; nothing without a store.
    static void StoreSfx(platform::Store* store, bool on);
    static void StoreMusic(platform::Store* store, bool on);
    static void StoreShadows(platform::Store* store, bool on);
};

}  // namespace progress
