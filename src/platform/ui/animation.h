#pragma once
// Keyframed animation: clips are data (tracks of keyframes on an object's scale, alpha,
// position, rotation or active flag, plus named events), built by the scene builders.
//
// Two players, as the scenes use them:
//   Animator         named states, one clip each; Play("DrawAnimation") restarts a state from
//                    its beginning. Banners, the combo caption and the menu fade use it.
//   LegacyAnimation  named clips with their own speed and time; Play() does not rewind a clip
//                    that is playing, and a clip can be run backwards by setting its time to
//                    its length and its speed to -1 (a gate that opens and closes again).
//
// Both advance in Update on scaled time (so a paused game freezes them), unless told to use
// unscaled time, and apply the sampled values at once, so what Play shows is visible in the
// same frame. A track's path names a descendant ("Label", "Panel/Icon"); empty is the
// animated object itself.
#include <functional>
#include <glm/glm.hpp>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/component.h"

namespace platform {

struct Keyframe {
    float time = 0.0f;  ///< seconds
    float value = 0.0f;
};

enum class Interpolation {
    Linear,
    Smooth,  ///< eases in and out of every key (smoothstep between neighbours)
    Step,    ///< holds each key's value until the next key
};

/// Values over time. Before the first key it is the first key's value, after the last the
/// last's.
struct AnimationCurve {
    std::vector<Keyframe> keys;  ///< in time order
    Interpolation interpolation = Interpolation::Linear;
    float Evaluate(float time) const;
    float length() const { return keys.empty() ? 0.0f : keys.back().time; }
};

enum class AnimProperty {
    PositionX,  ///< RectTransform.anchoredPosition on UI objects, else Transform.localPosition
    PositionY,
    PositionZ,  ///< localPosition.z (3D objects only)
    RotationX,  ///< local Euler angles, degrees
    RotationY,
    RotationZ,
    ScaleX,
    ScaleY,
    ScaleZ,
    Scale,   ///< all three scale axes together
    Alpha,   ///< the object's CanvasGroup alpha if it has one, else its graphics' colour alpha
    Active,  ///< above 0.5: active
};

struct AnimationTrack {
    std::string path;
    AnimProperty property;
    AnimationCurve curve;
};

/// Reaching `time` while playing forwards calls the player's handler for `function` with the
/// event (a sound name, say, in `argument`).
struct AnimationEvent {
    float time = 0.0f;
    std::string function;
    std::string argument;
};

enum class WrapMode {
    Once,          ///< play to the end and stop there
    Loop,          ///< start over at the end
    PingPong,      ///< forwards, backwards, forwards...
    ClampForever,  ///< hold the last frame and keep "playing"
};

struct AnimationClip {
    std::string name;
    /// Seconds; 0 takes the end of the longest track.
    float length = 0.0f;
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;

    /// Adds a track of keys; returns the clip for chaining.
    AnimationClip& Key(AnimProperty property, std::initializer_list<Keyframe> keys,
                       std::string path = {}, Interpolation interpolation = Interpolation::Linear);
    AnimationClip& Event(float time, std::string function, std::string argument = {});
    float Length() const;
    /// Writes every track's value at `time` (clip seconds) to `root` and its descendants.
    void Sample(GameObject& root, float time) const;
};

/// Handlers for clip events, by function name.
using AnimationEventHandler = std::function<void(const AnimationEvent&)>;

class Animator : public Behaviour<Animator> {
  public:
    /// Played whenever the animator is enabled (and so when its object is switched on);
    /// empty: the object keeps whatever pose it has.
    std::string defaultState;
    float speed = 1.0f;
    bool unscaledTime = false;

    const char* TypeName() const override { return "Animator"; }

    /// Adds (or replaces) the state named clip.name.
    void AddState(AnimationClip clip);
    bool HasState(const std::string& state) const;
    /// Restarts `state` from its beginning. An unknown name is logged and changes nothing.
    void Play(const std::string& state);
    const std::string& currentState() const { return current_; }
    /// Seconds into the current state.
    float stateTime() const { return time_; }
    /// The current state has not reached its end (looping states never do).
    bool isPlaying() const;

    void SetEventHandler(const std::string& function, AnimationEventHandler handler);

    void OnEnable() override;
    void Update() override;

  private:
    const AnimationClip* Current() const;
    std::unordered_map<std::string, AnimationClip> states_;
    std::unordered_map<std::string, AnimationEventHandler> handlers_;
    std::string current_;
    float time_ = 0.0f;
    float eventsDoneTo_ = -1.0f;  // clip time up to which events have fired
    int plays_ = 0;               // counts Play calls, so Update notices a handler's Play
    bool finished_ = true;
};

class LegacyAnimation : public Behaviour<LegacyAnimation> {
  public:
    struct State {
        AnimationClip clip;
        float speed = 1.0f;
        float time = 0.0f;  ///< seconds into the clip
        bool playing = false;
        float length() const { return clip.Length(); }
    };

    /// The clip Play() plays; empty: the first clip added.
    std::string defaultClip;
    /// Play the default clip when enabled.
    bool playAutomatically = false;
    bool unscaledTime = false;

    const char* TypeName() const override { return "LegacyAnimation"; }

    void AddClip(AnimationClip clip);
    /// The clip's state (speed, time), or null.
    State* state(const std::string& name);
    const State* state(const std::string& name) const;

    /// Plays the default clip. False when there is none.
    bool Play();
    /// Plays `name` and stops the others. A clip already playing goes on from where it is; a
    /// stopped one starts from its current time. False for an unknown name.
    bool Play(const std::string& name);
    void Stop();
    bool isPlaying() const;
    bool IsPlaying(const std::string& name) const;

    void SetEventHandler(const std::string& function, AnimationEventHandler handler);

    void OnEnable() override;
    void Update() override;

  private:
    std::vector<State> states_;
    std::unordered_map<std::string, AnimationEventHandler> handlers_;
};

}  // namespace platform
