#pragma once
// Builders of what every tabletop scene shares: the room (camera, light, board on a felt
// table), pawn sets as templates, the aim indicator, fall effects and the HUD with its
// `UI` holder. Scene files call these and add the pieces of their mode.
#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "core/controller.h"
#include "platform/runtime/runtime.h"

namespace platform {
class Button;
class Canvas;
class ParticleSystem;
class RectTransform;
class Text;
}  // namespace platform

namespace scenes {

/// Colours and placements of the table, in one place.
namespace look {
inline constexpr glm::vec4 kIvory{0.93f, 0.89f, 0.80f, 1.0f};
inline constexpr glm::vec4 kEbony{0.10f, 0.09f, 0.09f, 1.0f};
inline constexpr glm::vec4 kBannerGold{1.0f, 0.84f, 0.25f, 1.0f};
inline constexpr glm::vec4 kFaultRed{1.0f, 0.32f, 0.25f, 1.0f};
/// The camera stands behind the player's edge of the board and looks down across it.
inline constexpr glm::vec3 kCameraPosition{0.0f, 15.5f, -12.0f};
inline constexpr glm::vec3 kCameraTarget{0.0f, 0.0f, -0.6f};
/// Where the player's pawns wait, along the near edge of the board.
inline constexpr float kPlayerRowZ = -4.6f;
}  // namespace look

/// Makes a pawn (cylinder body, collider, sound source) under `parent`; the caller adds the
/// pawn kind. Templates when `parent` is a template.
platform::GameObject* MakePawn(platform::World& world, platform::GameObject* parent,
                               const std::string& name, const std::string& tag,
                               const glm::vec4& colour, const glm::vec3& position);
/// What makes an object a pawn: the tag, the cylinder body, collider and sound source.
void MakePawnBody(platform::GameObject& pawn, const std::string& tag, const glm::vec4& colour);

/// Camera (tagged "MainCamera", with ZCamera), light, the board "Board" and the table
/// tagged "Table".
void BuildRoom(platform::Runtime& rt);

/// An aim indicator named `name`: a flat arrow lying just above the board, parked out of
/// sight, with a renderer whose "_Color" the aim tints and the flick sound.
platform::GameObject* MakeAimIndicator(platform::Runtime& rt, const std::string& name);
/// The aim indicator with ZTouchControl.
platform::GameObject* BuildAimIndicator(platform::Runtime& rt);

/// The effect left where a fallen pawn is taken out (a template).
platform::GameObject* BuildFallEffect(platform::Runtime& rt);

/// A sound-effect player for the scene's animations (AudioManager).
platform::GameObject* BuildAudioManager(platform::Runtime& rt);

/// The HUD canvas and its `UI` holder with all 21 references (pawn-set templates are the
/// caller's: set ui.player and ui.blacks). `onRestart` runs when a Restart button is pressed.
UI& BuildHud(platform::Runtime& rt, const std::function<void()>& onRestart);

/// A picture of `of` stars in a row, the first `n` lit gold and the rest dim outlines: the
/// rating still reachable (Time Attack, The One) and the stars a limit stands for. Its name
/// is "stars<n>of<of>".
platform::SpritePtr StarsPicture(int n, int of = 3);

/// A star `size` across lying at `at` under `parent`, tinted `colour`: an unlit, see-through
/// plane that casts no shadow, of which the star rows beside the board are made.
platform::GameObject* MakeFlatStar(platform::World& world, platform::GameObject* parent,
                                   const std::string& name, const glm::vec3& at,
                                   const glm::vec4& colour, float size);

/// A label on a canvas: anchored at `anchor` (0..1, y up), offset by `position`, of `size`.
platform::Text* MakeLabel(platform::World& world, platform::GameObject* parent,
                          const std::string& name, glm::vec2 anchor, glm::vec2 position,
                          glm::vec2 size, float fontSize, glm::vec4 colour);

/// Canvas units kept clear at each side of a text that spans the screen.
inline constexpr float kScreenMargin = 24.0f;

/// Stretches `text`'s box across its parent (the canvas) less kScreenMargin at each side,
/// `height` high, keeping its vertical anchor: with best fit, a caption longer than an
/// upright phone is wide shrinks to fit instead of running off the screen.
void SpanScreenWidth(platform::Text& text, float height);

/// A banner over the middle of the screen that pops in and out with the animator state
/// `state` ("DrawAnimation", "ComboAnimation"), rising by `rise` as it goes; its text is
/// localised by its name (group "Misc") when `localised`. It starts at scale 0 (unseen) and
/// spans the screen's width (SpanScreenWidth).
platform::Text* MakeBanner(platform::World& world, platform::GameObject* parent,
                           const std::string& name, glm::vec4 colour, const char* state, float rise,
                           bool localised);

/// Plays the UI click through the scene's AudioManager (which follows the sound setting)
/// whenever `button` is clicked. Add it before the button's own listeners.
void AddClickSound(platform::Button& button);

/// A button with a localised label (group "Misc", item `name`) and a click sound.
platform::Button* MakeButton(platform::World& world, platform::GameObject* parent,
                             const std::string& name, glm::vec2 anchor, glm::vec2 position,
                             glm::vec2 size, const std::function<void()>& onClick);

/// The hidden "cannot be played" notice (core/level_notice.h) on the HUD canvas `root`: a
/// dimmed panel with a localised title, the reason below it and a button back to the main
/// menu. Every scene that lays out a level from data has one.
void BuildLevelNotice(platform::Runtime& rt, platform::GameObject* root);

/// The banner that says why progress cannot be saved (frontend/save_notice.h): a strip along
/// the bottom of the screen over every scene, kept across scene loads for the whole run.
void BuildSaveNotice(platform::Runtime& rt);

/// The gold stars that burst over the board when a level is cleared.
platform::ParticleSystem* BuildStarsFX(platform::World& world);

}  // namespace scenes
