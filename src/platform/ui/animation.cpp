/*
 * Turns keyframed clips into values written onto scene objects, and calls named handlers as
 * playback passes event times. Both players follow the same path: Update advances a clip time,
 * Sample evaluates the curve of each track at that time, Apply writes the number to a component or
 * transform, and FireEvents then reports the events passed. Animator runs one current state and
 * uses a play counter to notice a handler that restarts it. LegacyAnimation keeps time, speed and
 * a playing flag for each clip, so a stopped clip can resume or run backwards.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/text_mesh.h"

namespace platform {

// ---- curves and clips ----------------------------------------------------------------------

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The two guards above leave time strictly between the first and last key, so the first key
    // later than time has a neighbour on its left and is never end(). This relies on the keys
    // being in time order.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    float span = b.time - a.time;
    // For keys 0 s = 0 and 1 s = 10, time 0.25 gives u = 0.25: Linear returns 2.5, Smooth turns u
    // into about 0.156 and returns about 1.56, and Step returns 0.
    float u = span > 0.0f ? (time - a.time) / span : 1.0f;
    switch (interpolation) {
        case Interpolation::Step:
            return a.value;
        case Interpolation::Smooth:
            u = u * u * (3.0f - 2.0f * u);
            break;
        case Interpolation::Linear:
            break;
    }
    return a.value + (b.value - a.value) * u;
}

AnimationClip& AnimationClip::Key(AnimProperty property, std::initializer_list<Keyframe> keys,
                                  std::string path, Interpolation interpolation) {
    AnimationTrack t{std::move(path), property, {std::vector<Keyframe>(keys), interpolation}};
    // Evaluate's binary search and the curve's length(), which reads the last key, both need time
    // order; sorting here lets callers list keys in any order.
    std::sort(t.curve.keys.begin(), t.curve.keys.end(),
              [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    tracks.push_back(std::move(t));
    return *this;
}

AnimationClip& AnimationClip::Event(float time, std::string function, std::string argument) {
    events.push_back({time, std::move(function), std::move(argument)});
    return *this;
}

float AnimationClip::Length() const {
    // An explicit length wins even when it is shorter than the tracks. Otherwise events count as
    // well as keys, so an event placed after the last key lengthens the clip and is still reached.
    if (length > 0.0f) return length;
    float l = 0.0f;
    for (const auto& t : tracks) l = std::max(l, t.curve.length());
    for (const auto& e : events) l = std::max(l, e.time);
    return l;
}

namespace {

void Apply(GameObject& target, AnimProperty property, float v) {
    Transform& t = target.transform();
    switch (property) {
        case AnimProperty::PositionX:
        case AnimProperty::PositionY: {
            int axis = property == AnimProperty::PositionX ? 0 : 1;
            // On a UI object the layout places the pivot from anchoredPosition, so x and y go
            // there; localPosition is the fallback for objects without a RectTransform.
            if (auto* rt = target.GetComponent<RectTransform>())
                rt->anchoredPosition[axis] = v;
            else
                t.localPosition[axis] = v;
            break;
        }
        case AnimProperty::PositionZ:
            t.localPosition.z = v;
            break;
        case AnimProperty::RotationX:
        case AnimProperty::RotationY:
        case AnimProperty::RotationZ: {
            // One axis can't be set alone, so the angles are read together, one is replaced and
            // all are written back. The index depends on RotationX, RotationY and RotationZ
            // staying adjacent and in this order in AnimProperty; the scale cases below depend on
            // the same.
            glm::vec3 e = t.localEulerAngles();
            e[static_cast<int>(property) - static_cast<int>(AnimProperty::RotationX)] = v;
            t.SetLocalEulerAngles(e);
            break;
        }
        case AnimProperty::ScaleX:
        case AnimProperty::ScaleY:
        case AnimProperty::ScaleZ:
            t.localScale[static_cast<int>(property) - static_cast<int>(AnimProperty::ScaleX)] = v;
            break;
        case AnimProperty::Scale:
            t.localScale = glm::vec3(v);
            break;
        case AnimProperty::Alpha:
            // A group fades its whole subtree through GroupAlpha. Without one, only the graphics
            // and text meshes on this very object change, not those of its children.
            if (auto* g = target.GetComponent<CanvasGroup>()) {
                g->alpha = v;
            } else {
                for (Graphic* gr : target.GetComponents<Graphic>()) gr->color.a = v;
                for (TextMesh* tm : target.GetComponents<TextMesh>()) tm->color.a = v;
            }
            break;
        case AnimProperty::Active:
            // SetActive is called only on a change, so a track that holds its value does not
            // switch the object again on every sample.
            if ((v > 0.5f) != target.activeSelf()) target.SetActive(v > 0.5f);
            break;
    }
}

// Folds a growing time into a triangle wave between 0 and length. With length 2, time 3 gives 4 -
// 3 = 1 on the way back, and time 5 gives 1 on the next way forward.
float PingPong(float t, float length) {
    if (length <= 0.0f) return 0.0f;
    float m = std::fmod(std::abs(t), 2.0f * length);
    return m <= length ? m : 2.0f * length - m;
}

// Fires the events in (from, to]; returns false when a handler switched the player to other
// work (the caller then stops touching this clip).
template <class StillSame>
bool FireEvents(const AnimationClip& clip, float from, float to,
                const std::unordered_map<std::string, AnimationEventHandler>& handlers,
                StillSame stillSame) {
    // Copies: a handler may replace the clip or its handlers while we walk them.
    std::vector<AnimationEvent> events = clip.events;
    std::string clipName = clip.name;
    // Events go off in the order they stand in the clip, which is the order they were added, not
    // sorted by time.
    for (const AnimationEvent& e : events) {
        // Open at the start and closed at the end, so consecutive frames share no event: one at
        // 0.5 fires in the step 0.4 to 0.5 and not again in 0.5 to 0.6.
        if (!(e.time > from && e.time <= to)) continue;
        auto it = handlers.find(e.function);
        if (it == handlers.end()) {
            log::Warning("Animation event '" + e.function + "' of clip '" + clipName +
                         "' has no handler");
            continue;
        }
        auto handler = it->second;  // the handler may replace itself
        handler(e);
        if (!stillSame()) return false;
    }
    return true;
}

}  // namespace

// Paths are resolved on each call. A track whose path finds nothing is skipped without a message
// and the others still apply; when two tracks write the same property, the later one wins.
void AnimationClip::Sample(GameObject& root, float time) const {
    for (const AnimationTrack& track : tracks) {
        GameObject* target = &root;
        if (!track.path.empty()) {
            Transform* t = root.transform().Find(track.path);
            if (!t) continue;
            target = &t->gameObject();
        }
        Apply(*target, track.property, track.curve.Evaluate(time));
    }
}

// ---- Animator ------------------------------------------------------------------------------

void Animator::AddState(AnimationClip clip) {
    // Replacing the state that is running leaves its time and finished flag alone, so the next
    // Update goes on from the same second in the new clip.
    std::string name = clip.name;
    states_[name] = std::move(clip);
}

bool Animator::HasState(const std::string& state) const {
    return states_.count(state) > 0;
}

const AnimationClip* Animator::Current() const {
    auto it = states_.find(current_);
    return it == states_.end() ? nullptr : &it->second;
}

void Animator::Play(const std::string& state) {
    auto it = states_.find(state);
    if (it == states_.end()) {
        log::Warning("Animator on '" + gameObject().name + "' has no state '" + state + "'");
        return;
    }
    current_ = state;
    // Counted even when the same state is played again, which a comparison of state names would
    // miss.
    ++plays_;
    time_ = 0.0f;
    // Below zero because FireEvents leaves out the start of its range: from -1 an event at time 0
    // still fires, in the next Update.
    eventsDoneTo_ = -1.0f;
    finished_ = false;
    it->second.Sample(gameObject(), 0.0f);
}

bool Animator::isPlaying() const {
    return Current() && !finished_;
}

void Animator::SetEventHandler(const std::string& function, AnimationEventHandler handler) {
    handlers_[function] = std::move(handler);
}

void Animator::OnEnable() {
    if (!defaultState.empty()) Play(defaultState);
}

void Animator::Update() {
    const AnimationClip* clip = Current();
    if (!clip || finished_) return;
    const Clock& clock = runtime().time();
    float dt = static_cast<float>(unscaledTime ? clock.unscaledDeltaTime() : clock.deltaTime());
    time_ += dt * speed;
    float length = clip->Length();
    int playsBefore = plays_;
    auto same = [&] { return plays_ == playsBefore; };

    if (clip->wrapMode == WrapMode::Loop && length > 0.0f) {
        // One long frame may span several passes. With length 1 and time 2.5, the events of two
        // full passes fire, then time is 0.5 and the code below fires those up to 0.5. The length
        // > 0 test keeps an empty clip from looping here forever.
        while (time_ >= length) {
            if (!FireEvents(*clip, eventsDoneTo_, length, handlers_, same)) return;
            time_ -= length;
            eventsDoneTo_ = -1.0f;
        }
    } else if (clip->wrapMode != WrapMode::PingPong && time_ >= length) {
        // ClampForever is pinned here every frame without finishing. Its event range then runs
        // from length to length, which is empty, so an event at the end does not repeat.
        time_ = length;
        finished_ = clip->wrapMode == WrapMode::Once;
    }
    float sampleAt = clip->wrapMode == WrapMode::PingPong ? PingPong(time_, length) : time_;
    clip->Sample(gameObject(), sampleAt);
    // Fired after sampling, so handlers see the new pose. If one called Play, the fields already
    // belong to the new run, and storing eventsDoneTo_ below would make it skip its first events.
    if (!FireEvents(*clip, eventsDoneTo_, time_, handlers_, same)) return;
    eventsDoneTo_ = time_;
}

// ---- LegacyAnimation -----------------------------------------------------------------------

void LegacyAnimation::AddClip(AnimationClip clip) {
    for (State& s : states_)
        if (s.clip.name == clip.name) {
            // Only the clip is exchanged: speed, time and the playing flag stay as they were.
            s.clip = std::move(clip);
            return;
        }
    // Growing the vector can move its elements, so a State pointer obtained from state() must not
    // be kept across AddClip.
    states_.push_back({std::move(clip)});
}

LegacyAnimation::State* LegacyAnimation::state(const std::string& name) {
    for (State& s : states_)
        if (s.clip.name == name) return &s;
    return nullptr;
}

const LegacyAnimation::State* LegacyAnimation::state(const std::string& name) const {
    for (const State& s : states_)
        if (s.clip.name == name) return &s;
    return nullptr;
}

bool LegacyAnimation::Play() {
    if (states_.empty()) return false;
    return Play(defaultClip.empty() ? states_.front().clip.name : defaultClip);
}

bool LegacyAnimation::Play(const std::string& name) {
    State* s = state(name);
    if (!s) {
        log::Warning("Animation on '" + gameObject().name + "' has no clip '" + name + "'");
        return false;
    }
    // The others are halted but keep their time, so playing one of them later resumes where it
    // was.
    for (State& other : states_)
        if (&other != s) other.playing = false;
    s->playing = true;
    // A caller may have set time outside the clip; the clamp affects the pose shown now, not the
    // stored time.
    s->clip.Sample(gameObject(), std::clamp(s->time, 0.0f, s->length()));
    return true;
}

// Rewinds the times without sampling, so objects keep the pose they have.
void LegacyAnimation::Stop() {
    for (State& s : states_) {
        s.playing = false;
        s.time = 0.0f;
    }
}

bool LegacyAnimation::isPlaying() const {
    return std::any_of(states_.begin(), states_.end(), [](const State& s) { return s.playing; });
}

bool LegacyAnimation::IsPlaying(const std::string& name) const {
    const State* s = state(name);
    return s && s->playing;
}

void LegacyAnimation::SetEventHandler(const std::string& function, AnimationEventHandler handler) {
    handlers_[function] = std::move(handler);
}

void LegacyAnimation::OnEnable() {
    if (playAutomatically) Play();
}

void LegacyAnimation::Update() {
    const Clock& clock = runtime().time();
    float dt = static_cast<float>(unscaledTime ? clock.unscaledDeltaTime() : clock.deltaTime());
    // Walks by index and takes the reference anew each round, because a handler may call AddClip
    // and move the elements.
    for (std::size_t i = 0; i < states_.size(); ++i) {
        State& s = states_[i];
        if (!s.playing) continue;
        float length = s.length();
        float from = s.time;
        float t = s.time + dt * s.speed;
        bool ended = false;
        switch (s.clip.wrapMode) {
            case WrapMode::Once:
                if (s.speed >= 0.0f && t >= length) {
                    t = length;
                    ended = true;
                } else if (s.speed < 0.0f && t <= 0.0f) {
                    // A backward clip that starts at time 0 ends in its first update, so its time
                    // has to be set to the length before each backward run.
                    t = 0.0f;
                    ended = true;
                }
                break;
            case WrapMode::Loop:
                // The second fmod brings negative times back into range: with length 2, -0.5
                // becomes 1.5 when running backwards.
                if (length > 0.0f) t = std::fmod(std::fmod(t, length) + length, length);
                break;
            case WrapMode::ClampForever:
                t = std::clamp(t, 0.0f, length);
                break;
            case WrapMode::PingPong:
                break;
        }
        s.clip.Sample(gameObject(),
                      s.clip.wrapMode == WrapMode::PingPong ? PingPong(t, length) : t);
        // A clip that ran out stops and rewinds, keeping its last pose.
        s.time = ended ? 0.0f : t;
        if (ended) s.playing = false;
        // Runs after time and playing are stored, so whatever a handler sets on this clip stands.
        // Loop and PingPong clips fire no events in this player.
        if (s.speed > 0.0f && s.clip.wrapMode != WrapMode::Loop &&
            s.clip.wrapMode != WrapMode::PingPong) {
            std::string name = s.clip.name;
            // Checks that the slot still holds a clip of this name. Unlike in Animator, a handler
            // that plays another clip does not cut off the remaining events.
            auto same = [&] { return i < states_.size() && states_[i].clip.name == name; };
            FireEvents(s.clip, from, t, handlers_, same);
        }
    }
}

}  // namespace platform
