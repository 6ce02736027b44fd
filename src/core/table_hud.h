#pragma once
// The table's banners and captions, shared by every mode that plays on the board (the solo
// modes, Battle, Quest and the networked match): the round caption, the combo caption, the
// banners with their animator state and sound, the particle bursts and the next-turn picture.
//
// Each takes the HUD pieces it touches (any may be null: a scene without that piece shows
// nothing), so a controller of any family can use them. None waits; main thread only.
#include <string>

namespace platform {
class Component;
class GameObject;
class ParticleSystem;
class Runtime;
class Text;
}  // namespace platform

struct TableHud {
    /// `caption` followed by `number` in `tRound`, switched on.
    static void ShowRound(platform::Text* tRound, const std::string& caption, int number);
    /// Shows the combo caption for `maxCombo` pawns knocked off in one flick (nothing below
    /// 2): `comboString` + " x2" green, " x3" cyan, " x4" yellow, `superCombo` red from 5.
    /// Returns the achievement that combo earns in Classic, 0 for none; the other modes show
    /// the caption without it.
    static int ShowCombo(platform::Text* tCombo, int maxCombo, const std::string& comboString,
                         const std::string& superCombo);
    /// Plays a banner's animator state and its sound.
    static void PlayBanner(platform::GameObject* banner, const char* state);
    /// The fault banner: `tFault` switched on, its "DrawAnimation" and its sound.
    static void ShowFault(platform::Text* tFault);
    /// The level-cleared banner: `tGreat`'s "DrawAnimation" and its sound, and the stars.
    static void Celebrate(platform::GameObject* tGreat, platform::ParticleSystem* starsFX);
    /// Plays a particle object's particles and sound.
    static void PlayParticles(platform::GameObject* fx);
    /// After a clean flick: one of the first four pictures of `tNextTurn`'s strip, drawn at
    /// random (texture offset 0, 0.2, 0.4 or 0.6), pops up with `particleFX` and its sound.
    static void ShowNextTurn(platform::Runtime& runtime, platform::GameObject* tNextTurn,
                             platform::GameObject* particleFX);
    /// Switches a HUD piece's object on or off (nothing for null).
    static void SetActive(platform::Component* c, bool on);
};
