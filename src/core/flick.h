#pragma once
// The flick, one piece for every control that shoots a pawn: the table modes' touch control,
// the quest's aim, the computer opponent and the networked match's aim.
//
// `AimControl` is the gesture: a finger goes down over a pawn that the control may pick, drags
// away (the indicator lies under the pawn, turns to the finger, grows and changes tint with the
// strength) and lets go. Each control says what it may pick, how its indicator looks, and what
// the release does; the gesture itself is written once here.
//
// `Flick::Apply` is the one place that gives a pawn its shot: an instant change of momentum
// and the pawn's flick sound. Every flick of the game goes through it, so a flick does the
// same whoever makes it, bit for bit (stored level solutions replay through it).
//
// Main thread only, from Update; the impulse takes effect at the next physics step.
#include <optional>

#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {
class AudioSourceComponent;
class Camera;
class GameObject;
class MeshRenderer;
class Runtime;
class Transform;
}  // namespace platform

struct Flick {
    /// Impulse of a full-strength flick (mass x units per second).
    static constexpr float kMaxImpulse = 130.0f;

    /// Gives `pawn` the shot `impulse` (wakes its body first) and plays its own sound source,
    /// at `volume` when one is given, else at the volume it has.
    static void Apply(platform::GameObject& pawn, const glm::vec3& impulse,
                      std::optional<float> volume = std::nullopt);
    /// The flick sound's volume for a shot of strength `v` (length 0..1): its larger
    /// horizontal component.
    static float Volume(const glm::vec3& v);
};

/// The aim gesture. Fields are the state the rules name; `indicator` is what turns and grows
/// (the control's own object, or a separate "radar"). A plain class, so that a control of any
/// component family (a networked one too) can be a gesture: AimControl below is the plain
/// component form.
class AimGesture {
  public:
    virtual ~AimGesture() = default;
    /// Where the indicator waits while nobody aims: out of sight beside the table.
    static constexpr float kParkedX = -50.0f;

    /// Half a fingertip (44 CSS pixels across) in window points: a touch this close to a
    /// pawn's middle picks it even where the pawn is drawn smaller.
    static constexpr float kFingerReach = 22.0f;

    platform::GameObject* pawnObj = nullptr;
    glm::vec3 vView{0.0f};        ///< world point under the finger at the pawn's depth
    glm::vec3 screenSpace{0.0f};  ///< the pawn in screen coordinates when it was picked
    glm::vec3 startPos{0.0f};     ///< world point under the finger when it was picked
    float distance = 0.0f;        ///< drag length in world units
    bool selected = false;
    float minScale = 2.0f;
    float maxScale = 3.0f;
    float scale = 0.0f;
    platform::AudioSourceComponent* audioSource = nullptr;  ///< the indicator's sound
    platform::MeshRenderer* m_Renderer = nullptr;           ///< the indicator's renderer

  protected:
    AimGesture() = default;
    AimGesture(const AimGesture&) = default;
    AimGesture& operator=(const AimGesture&) = delete;

    /// Points the gesture's references into a copied tree.
    void RemapGesture(const platform::RefMap& map);

    /// How a control's gesture differs from the others'.
    struct Feel {
        float strengthOffset = 2.0f;   ///< strength = scale - this
        bool scaleAllAxes = false;     ///< the indicator grows in height too
        bool repickWhileHeld = false;  ///< every held frame over a pawn picks it afresh
        /// The finger reaches the first pawn it may pick along its ray, through what it may
        /// not pick: a pawn that came to rest under another one is still in reach.
        bool pickThroughOthers = false;
    };

    /// One frame of the gesture: picks, drags, and calls Released at the release. `rayCamera`
    /// casts the pick ray, `viewCamera` converts between screen and world; `indicator` may not
    /// be null.
    void AimFrame(platform::Runtime& runtime, platform::Camera& rayCamera,
                  platform::Camera& viewCamera, platform::Transform& indicator, const Feel& feel);

    /// The pawn to aim when the finger is over `hit`, or null when this control may not pick
    /// it now (wrong side, not its turn).
    virtual platform::GameObject* Pickable(platform::GameObject& hit) = 0;
    /// Lets go of the pick without a flick (the indicator parks, as at a release): for a
    /// control whose pick can go bad under the finger, e.g. the pawn left the board.
    void Drop(platform::Transform& indicator);

    /// Called once the pawn is picked.
    virtual void Picked() {}
    /// The indicator's tint at `s` (default: green at nil strength to red at full).
    virtual glm::vec4 Tint(float s) const;
    /// The finger let go: `v` is the shot's direction times its strength (length 0..1), the
    /// indicator is already parked and white. Apply the flick, or send it.
    virtual void Released(const glm::vec3& v) = 0;

  private:
    /// The nearest pawn this control may pick whose middle is within kFingerReach of
    /// `pointer` on screen, or null.
    platform::GameObject* PawnNear(platform::Runtime& runtime, platform::Camera& camera,
                                   const glm::vec2& pointer);
    /// What the finger at `pointer` picks, if anything: the pawn under it, else PawnNear.
    platform::GameObject* PawnUnder(platform::Runtime& runtime, platform::Camera& rayCamera,
                                    const glm::vec2& pointer, const Feel& feel);
    void Pick(platform::GameObject& pawn, const glm::vec2& pointer, platform::Camera& viewCamera,
              platform::Transform& indicator);
    void Drag(const glm::vec2& pointer, platform::Camera& viewCamera,
              platform::Transform& indicator, const Feel& feel);
    void Release(platform::Transform& indicator, const Feel& feel);
    void Park(platform::Transform& indicator);
};

/// The gesture as a plain component (the table modes' and the quest's controls).
class AimControl : public platform::Component, public AimGesture {
  public:
    void RemapRefs(const platform::RefMap& map) override { RemapGesture(map); }
};
