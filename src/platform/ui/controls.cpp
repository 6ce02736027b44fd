/*
 * Pointer events and a per-frame LateUpdate together drive pressable controls, toggles, scroll
 * bars and scrolling views. Handlers record the press or drag and act at once. LateUpdate then
 * picks up whatever changed without an event, such as a flag or a group lock. Scrolling works in
 * the space of the content's parent: view and content become boxes there, and the gap between them
 * gives the pull-back, the bar sizes and the normalized position. A scroll view and its bars drive
 * each other, and the bar's dragging flag decides which one leads in a frame.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"

namespace platform {

// ---- Selectable ----------------------------------------------------------------------------

bool Selectable::IsInteractable() const {
    return interactable && isActiveAndEnabled() && ui::GroupsInteractable(gameObject());
}

void Selectable::Awake() {
    if (!targetGraphic) targetGraphic = gameObject().GetComponent<Graphic>();
    ApplyLook();
}

// Writes normalColor directly instead of calling ApplyLook, because IsInteractable also fails for
// a component that is switched off and would select disabledColor.
void Selectable::OnDisable() {
    pressed_ = false;
    inside_ = false;
    if (targetGraphic) targetGraphic->SetTint(normalColor);
}

// The tint is polled because interactable is a plain field and a CanvasGroup above can change
// without telling this control.
void Selectable::LateUpdate() {
    ApplyLook();
}

void Selectable::ApplyLook() {
    if (!targetGraphic) return;
    targetGraphic->SetTint(!IsInteractable() ? disabledColor
                           : isPressed()     ? pressedColor
                                             : normalColor);
}

void Selectable::OnPointerDown(const PointerEvent&) {
    if (!IsInteractable()) return;
    pressed_ = true;
    // Set here as well as on enter, so the pressed look does not depend on an enter event having
    // come first.
    inside_ = true;
    ApplyLook();
}

// Has no interactable check, so a control that gets locked while held still drops its pressed
// state.
void Selectable::OnPointerUp(const PointerEvent&) {
    pressed_ = false;
    ApplyLook();
}

// ---- Button --------------------------------------------------------------------------------

void Button::OnPointerClick(const PointerEvent&) {
    // Tested again at click time, since the control may have been locked after the press.
    if (IsInteractable()) onClick.Invoke();
}

// ---- Toggle --------------------------------------------------------------------------------

void Toggle::Awake() {
    Selectable::Awake();
    ShowCheckmark();
}

void Toggle::LateUpdate() {
    Selectable::LateUpdate();
    ShowCheckmark();
}

void Toggle::SetIsOn(bool value) {
    if (value == isOn_) return;
    // The state and checkmark change before the event goes out, so a listener reading isOn() gets
    // the new value, and one that sets the same value again stops at the check above.
    isOn_ = value;
    ShowCheckmark();
    onValueChanged.Invoke(value);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
    isOn_ = value;
    ShowCheckmark();
}

void Toggle::OnPointerClick(const PointerEvent&) {
    if (IsInteractable()) SetIsOn(!isOn_);
}

void Toggle::RemapRefs(const RefMap& map) {
    Selectable::RemapRefs(map);
    map(graphic);
}

void Toggle::ShowCheckmark() {
    // Hides the checkmark through its alpha, leaving its object active.
    if (graphic) graphic->SetCrossFadeAlpha(isOn_ ? 1.0f : 0.0f);
}

// ---- Scrollbar -----------------------------------------------------------------------------

void Scrollbar::RemapRefs(const RefMap& map) {
    Selectable::RemapRefs(map);
    map(handleRect);
}

void Scrollbar::SetValue(float v) {
    // Clamping before the comparison means pushing further past an end, say 1.3 when already at 1,
    // raises no event.
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == value_) return;
    value_ = v;
    UpdateHandle();
    onValueChanged.Invoke(v);
}

void Scrollbar::SetValueWithoutNotify(float v) {
    value_ = std::clamp(v, 0.0f, 1.0f);
    UpdateHandle();
}

void Scrollbar::SetSize(float s) {
    size_ = std::clamp(s, 0.0f, 1.0f);
    UpdateHandle();
}

void Scrollbar::UpdateHandle() {
    if (!handleRect) return;
    int axis = vertical() ? 1 : 0;
    // The handle can only travel the part of the bar it does not cover. Value 0.5 with size 0.2
    // starts at 0.4 and spans 0.4 to 0.6. Reversed, value 0.25 starts at 1 - 0.2 - 0.2 = 0.6.
    float start = value_ * (1.0f - size_);
    if (reversed()) start = 1.0f - start - size_;
    handleRect->anchorMin[axis] = start;
    handleRect->anchorMax[axis] = start + size_;
    handleRect->anchorMin[1 - axis] = 0.0f;
    handleRect->anchorMax[1 - axis] = 1.0f;
    // With no offset or extra size along the bar, the handle's length is exactly its anchor span.
    // Across the bar both values are left alone, so a layout can keep its margins there.
    handleRect->anchoredPosition[axis] = 0.0f;
    handleRect->sizeDelta[axis] = 0.0f;
}

void Scrollbar::SetFromPointer(glm::vec2 screen) {
    RectFrame f = ui::FrameOf(gameObject());
    int axis = vertical() ? 1 : 0;
    if (f.size[axis] <= 0.0f) return;
    glm::vec2 local = f.FromScreen(screen);
    float t = (local[axis] - f.Min()[axis]) / f.size[axis];
    if (reversed()) t = 1.0f - t;
    // Inverse of UpdateHandle, measured at the handle's middle. On a bar 200 long with size 0.2, a
    // pointer at 120 gives t = 0.6 and value (0.6 - 0.1) / 0.8 = 0.625. A handle filling the whole
    // bar has no range, so the value is 0 instead of a division by zero.
    float range = 1.0f - size_;
    // The handle's middle follows the finger.
    SetValue(range > 0.0f ? (t - size_ * 0.5f) / range : 0.0f);
}

void Scrollbar::OnPointerDown(const PointerEvent& e) {
    Selectable::OnPointerDown(e);
    if (!IsInteractable()) return;
    // A press alone counts as dragging, so the handle jumps to the finger and a ScrollRect follows
    // the bar before any drag begins.
    dragging_ = true;
    SetFromPointer(e.position);
}

void Scrollbar::OnPointerUp(const PointerEvent& e) {
    Selectable::OnPointerUp(e);
    dragging_ = false;
}

void Scrollbar::OnBeginDrag(const PointerEvent& e) {
    if (!IsInteractable()) return;
    dragging_ = true;
    SetFromPointer(e.position);
}

void Scrollbar::OnDrag(const PointerEvent& e) {
    if (dragging_) SetFromPointer(e.position);
}

// ---- ScrollRect ----------------------------------------------------------------------------

namespace {

// How far a view pulled past its end by `over` follows the finger: less and less, never
// more than the view itself.
float RubberDelta(float over, float viewSize) {
    if (viewSize <= 0.0f) return 0.0f;
    // The result approaches viewSize but never reaches it, and keeps the sign of `over`. Pulling
    // 100 past the end of a view of 200 gives (1 - 1 / 1.275) * 200, about 43.
    return (1.0f - 1.0f / (std::abs(over) * 0.55f / viewSize + 1.0f)) * viewSize *
           (over < 0.0f ? -1.0f : 1.0f);
}

// A critically damped spring towards `target` (the classic game-programming smooth damp).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps omega finite when the smooth time is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // A cheap approximation of exp(-x), which keeps the spring stable over long frames. With
    // smoothTime 0.1 and dt 0.02, x is 0.4 and decay is about 0.67.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // Never overshoot the target.
    if ((target - current > 0.0f) == (out > target)) {
        out = target;
        velocity = dt > 0.0f ? (out - target) / dt : 0.0f;
    }
    return out;
}

// Below this (canvas units) an overscroll counts as back in place.
constexpr float kSettled = 0.01f;
// Speeds under one canvas unit per second are a stop.
constexpr float kMinSpeed = 1.0f;

}  // namespace

void ScrollRect::RemapRefs(const RefMap& map) {
    map(content);
    map(viewport);
    map(horizontalScrollbar);
    map(verticalScrollbar);
}

// Ends the drag here too, so a view switched off under the finger is at rest when it comes back.
void ScrollRect::OnDisable() {
    dragging_ = false;
    velocity = {0.0f, 0.0f};
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
    const Transform* parent = content ? content->transform().parent() : nullptr;
    if (!parent) return {{0.0f, 0.0f}, {0.0f, 0.0f}};
    RectFrame pf = ui::FrameOf(parent->gameObject());
    RectFrame vf = ui::FrameOf(viewport ? viewport->gameObject() : gameObject());
    glm::vec2 lo = vf.Min(), hi = vf.Max();
    glm::vec2 corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    // Starts inside out so that the first corner sets both ends.
    Bounds b{glm::vec2(1e30f), glm::vec2(-1e30f)};
    for (const auto& c : corners) {
        // Goes through screen space because the viewport need not be the content's parent. All
        // four corners are needed, as a rotation between the two can make any of them the extreme.
        glm::vec2 p = pf.FromScreen(vf.ToScreen(c));
        b.min = glm::min(b.min, p);
        b.max = glm::max(b.max, p);
    }
    return b;
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
    const Transform* parent = content ? content->transform().parent() : nullptr;
    if (!parent) return {{0.0f, 0.0f}, {0.0f, 0.0f}};
    auto [mn, mx] = ui::RectInParent(ui::FrameOf(parent->gameObject()), *content);
    Bounds b{mn, mx};
    // Content smaller than the view is treated as filling it, placed by its pivot, so a short
    // list rests where its pivot says instead of wobbling between the ends.
    Bounds view = ViewBounds();
    for (int axis = 0; axis < 2; ++axis) {
        // Pads short content to the view's size. With a view 300 high and content from -100 to 0
        // with pivot y 1, the excess is 200, the centre moves from -50 to -150 and the box becomes
        // -300 to 0, so the top edge stays put.
        float excess = view.size()[axis] - b.size()[axis];
        if (excess > 0.0f) {
            float centre =
                (b.min[axis] + b.max[axis]) * 0.5f - excess * (content->pivot[axis] - 0.5f);
            b.min[axis] = centre - view.size()[axis] * 0.5f;
            b.max[axis] = centre + view.size()[axis] * 0.5f;
        }
    }
    return b;
}

// Returns the shift that would close the gap between content and view once the content has moved
// by `delta`, or zero on an axis without a gap. For a view from 0 to 300 and content ending at
// 100, the x offset is 200.
glm::vec2 ScrollRect::CalculateOffset(glm::vec2 delta) const {
    glm::vec2 offset(0.0f);
    if (movementType == MovementType::Unrestricted) return offset;
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    c.min += delta;
    c.max += delta;
    if (horizontal) {
        if (c.min.x > view.min.x)
            offset.x = view.min.x - c.min.x;
        else if (c.max.x < view.max.x)
            offset.x = view.max.x - c.max.x;
    }
    if (vertical) {
        if (c.max.y < view.max.y)
            offset.y = view.max.y - c.max.y;
        else if (c.min.y > view.min.y)
            offset.y = view.min.y - c.min.y;
    }
    return offset;
}

// Needs content and its parent to exist; OnBeginDrag checks both before it starts a drag.
glm::vec2 ScrollRect::PointerInContentParent(glm::vec2 screen) const {
    const Transform* parent = content->transform().parent();
    return ui::FrameOf(parent->gameObject()).FromScreen(screen);
}

// An axis that does not scroll keeps its current position, whatever the caller computed for it.
void ScrollRect::SetContentPosition(glm::vec2 position) {
    if (!horizontal) position.x = content->anchoredPosition.x;
    if (!vertical) position.y = content->anchoredPosition.y;
    content->anchoredPosition = position;
}

void ScrollRect::OnBeginDrag(const PointerEvent& e) {
    if (!content || !content->transform().parent() || !(horizontal || vertical)) return;
    dragging_ = true;
    // Measured from the press, not from where the drag was recognised, so the content also makes
    // up the distance moved in between.
    pointerStart_ = PointerInContentParent(e.pressPosition);
    contentStart_ = content->anchoredPosition;
}

void ScrollRect::OnDrag(const PointerEvent& e) {
    if (!dragging_ || !content) return;
    glm::vec2 delta = PointerInContentParent(e.position) - pointerStart_;
    // Built from the drag's start instead of adding up steps, so corrections from earlier events
    // do not accumulate.
    glm::vec2 position = contentStart_ + delta;
    glm::vec2 offset = CalculateOffset(position - content->anchoredPosition);
    // Puts the content fully back at the end. Elastic movement then gives part of the pull back:
    // 100 past the end of a view of 200 first becomes 0, then about 43.
    position += offset;
    if (movementType == MovementType::Elastic) {
        glm::vec2 view = ViewBounds().size();
        for (int axis = 0; axis < 2; ++axis)
            if (offset[axis] != 0.0f) position[axis] -= RubberDelta(offset[axis], view[axis]);
    }
    SetContentPosition(position);
}

void ScrollRect::LateUpdate() {
    if (!content || !content->transform().parent()) return;
    float dt = static_cast<float>(runtime().time().unscaledDeltaTime());
    glm::vec2 offset = CalculateOffset({0.0f, 0.0f});
    if (!dragging_ && dt > 0.0f && (offset != glm::vec2(0.0f) || velocity != glm::vec2(0.0f))) {
        glm::vec2 position = content->anchoredPosition;
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && offset[axis] != 0.0f) {
                // Snaps the last small remainder into place, since the spring only approaches its
                // target and would otherwise keep running.
                if (std::abs(offset[axis]) < kSettled) {
                    position[axis] += offset[axis];
                    velocity[axis] = 0.0f;
                    continue;
                }
                float speed = velocity[axis];
                position[axis] = SmoothDamp(position[axis], position[axis] + offset[axis], speed,
                                            elasticity, dt);
                if (std::abs(speed) < kMinSpeed) speed = 0.0f;
                velocity[axis] = speed;
            } else if (inertia) {
                // Raising the rate to the power dt makes coasting independent of the frame rate.
                // At 0.135, a speed of 1000 falls to about 367 after half a second and 135 after a
                // full one, however many frames that took.
                velocity[axis] *= std::pow(decelerationRate, dt);
                if (std::abs(velocity[axis]) < kMinSpeed) velocity[axis] = 0.0f;
                position[axis] += velocity[axis] * dt;
            } else {
                velocity[axis] = 0.0f;
            }
        }
        // The bounds still reflect the old position, so the planned move is passed as the delta
        // and cut back before it is applied.
        if (movementType == MovementType::Clamped)
            position += CalculateOffset(position - content->anchoredPosition);
        SetContentPosition(position);
    }
    if (dragging_ && inertia && dt > 0.0f && havePrevious_) {
        glm::vec2 measured = (content->anchoredPosition - previousPosition_) / dt;
        // Blends towards the measured speed so that one uneven frame does not decide the flick. A
        // frame of 0.016 s takes 16% of the difference; from 0.1 s up it takes all of it.
        velocity += (measured - velocity) * std::min(dt * 10.0f, 1.0f);
    }
    if (!horizontal) velocity.x = 0.0f;
    if (!vertical) velocity.y = 0.0f;
    // Runs before the comparison below because a dragged bar moves the content, and that move
    // should be reported in the same frame.
    UpdateScrollbars();
    // The first frame only records a position, so the initial layout raises no event.
    if (havePrevious_ && content->anchoredPosition != previousPosition_)
        onValueChanged.Invoke(normalizedPosition());
    previousPosition_ = content->anchoredPosition;
    havePrevious_ = true;
}

void ScrollRect::UpdateScrollbars() {
    Bounds view = ViewBounds(), c = ContentBounds();
    Scrollbar* bars[2] = {horizontalScrollbar, verticalScrollbar};
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = bars[axis];
        if (!bar) continue;
        float cs = c.size()[axis];
        // The handle shows the visible fraction: a view of 300 over content of 600 gives 0.5.
        bar->SetSize(cs > 0.0f ? std::clamp(view.size()[axis] / cs, 0.0f, 1.0f) : 1.0f);
        // Only one side leads. A dragged bar moves the content; otherwise the bar copies the
        // content without notifying, so its listeners hear only changes made through the bar.
        if (bar->dragging())
            SetNormalized(bar->value(), axis);
        else
            bar->SetValueWithoutNotify(normalizedPosition()[axis]);
    }
}

glm::vec2 ScrollRect::normalizedPosition() const {
    if (!content || !content->transform().parent()) return {0.0f, 0.0f};
    Bounds view = ViewBounds(), c = ContentBounds();
    glm::vec2 out(0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        float hidden = c.size()[axis] - view.size()[axis];
        // Nothing is hidden, so there is no range to divide by and the result is one end or the
        // other.
        if (hidden <= 0.0f)
            out[axis] = view.min[axis] > c.min[axis] ? 1.0f : 0.0f;
        else
            out[axis] = (view.min[axis] - c.min[axis]) / hidden;
    }
    return out;
}

// Inverse of normalizedPosition. With a view from 0 to 300 and content from -100 to 500, 300 is
// hidden; value 1 wants the content's min at -300, so the content moves by -200. The value is not
// clamped, so one outside 0 to 1 puts the content past an end.
void ScrollRect::SetNormalized(float value, int axis) {
    if (!content || !content->transform().parent()) return;
    Bounds view = ViewBounds(), c = ContentBounds();
    float hidden = c.size()[axis] - view.size()[axis];
    float contentMin = view.min[axis] - value * hidden;
    float target = content->anchoredPosition[axis] + contentMin - c.min[axis];
    // Differences this small are treated as rounding, so setting the current position again does
    // not stop a coasting view.
    if (std::abs(target - content->anchoredPosition[axis]) > 0.01f) {
        content->anchoredPosition[axis] = target;
        velocity[axis] = 0.0f;
    }
}

void ScrollRect::SetNormalizedPosition(glm::vec2 value) {
    SetNormalized(value.x, 0);
    SetNormalized(value.y, 1);
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
    SetNormalized(value, 0);
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
    SetNormalized(value, 1);
}

}  // namespace platform
