#include "progress/settings.h"

#include <string>

#include "platform/store.h"

namespace progress {
namespace {

// A flag is set when its key holds exactly 1; an absent key reads as `absent`.
bool Flag(const platform::Store* store, std::string_view key, bool absent) {
    if (!store) return absent;
    return store->GetInt(std::string(key), absent ? 1 : 0) == 1;
}

void Write(platform::Store* store, std::string_view key, bool set) {
    if (store) store->SetInt(std::string(key), set ? 1 : 0);
}

}  // namespace

Settings Settings::Read(const platform::Store* store) {
    Settings s;
    s.sfxInMenus = Flag(store, kSfxOnKey, true);
    s.sfxInGame = Flag(store, kSfxOnKey, false);
    s.music = Flag(store, kMusicOnKey, true);
    s.shadows = !Flag(store, kShadowsOffKey, false);
    return s;
}

Settings Settings::Normalise(platform::Store* store) {
    const Settings read = Read(store);
    StoreSfx(store, read.sfxInMenus);
    StoreMusic(store, read.music);
    return Read(store);
}

void Settings::StoreSfx(platform::Store* store, bool on) {
    Write(store, kSfxOnKey, on);
}

void Settings::StoreMusic(platform::Store* store, bool on) {
    Write(store, kMusicOnKey, on);
}

void Settings::StoreShadows(platform::Store* store, bool on) {
    Write(store, kShadowsOffKey, !on);
}

}  // namespace progress
