#pragma once
// Controls the player touches: buttons, toggles, scroll views and their scroll bars. They
// react to the events of events.h; a control needs a raycast-target graphic on its object or
// below it (usually an Image) to be hit at all.
#include <glm/glm.hpp>

#include "platform/runtime/component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/events.h"
#include "platform/ui/graphic.h"

namespace platform {

/// Base of the controls: interactable flag and the normal/pressed/disabled tint of a target
/// graphic (the "pressed look").
class Selectable : public Component, public PointerHandler {
  public:
    bool interactable = true;
    /// Tinted by the state. Taken from the control's own object when left null.
    Graphic* targetGraphic = nullptr;
    glm::vec4 normalColor{1.0f};
    glm::vec4 pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    glm::vec4 disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    /// Interactable, enabled, active and not locked by a CanvasGroup.
    bool IsInteractable() const;
    /// Held down with the pointer over it.
    bool isPressed() const { return pressed_ && inside_; }

    void Awake() override;
    void OnDisable() override;
    void LateUpdate() override;
    void RemapRefs(const RefMap& map) override { map(targetGraphic); }

    void OnPointerDown(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&) override;
    void OnPointerEnter(const PointerEvent&) override { inside_ = true; }
    void OnPointerExit(const PointerEvent&) override { inside_ = false; }

  protected:
    Selectable() = default;
    Selectable(const Selectable& other)
        : Component(other),
          PointerHandler(other),
          interactable(other.interactable),
          targetGraphic(other.targetGraphic),
          normalColor(other.normalColor),
          pressedColor(other.pressedColor),
          disabledColor(other.disabledColor) {}
    /// Puts the tint of the current state on the target graphic.
    void ApplyLook();

  private:
    bool pressed_ = false;
    bool inside_ = false;
};

class Button : public Behaviour<Button, Selectable> {
  public:
    /// Called on a click: press and release on this button, no drag in between, interactable.
    UiEvent<> onClick;

    const char* TypeName() const override { return "Button"; }
    void OnPointerClick(const PointerEvent&) override;
};

/// An on/off switch. The checkmark graphic shows while on.
class Toggle : public Behaviour<Toggle, Selectable> {
  public:
    Graphic* graphic = nullptr;  ///< the checkmark
    /// Called with the new value whenever it changes (by a click or by SetIsOn).
    UiEvent<bool> onValueChanged;

    const char* TypeName() const override { return "Toggle"; }
    bool isOn() const { return isOn_; }
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value);

    void Awake() override;
    void LateUpdate() override;
    void OnPointerClick(const PointerEvent&) override;
    void RemapRefs(const RefMap& map) override;

  private:
    void ShowCheckmark();
    bool isOn_ = true;
};

/// A bar whose handle shows (and sets) a value 0..1 along its length.
class Scrollbar : public Behaviour<Scrollbar, Selectable>, public DragHandler {
  public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
    Direction direction = Direction::LeftToRight;
    /// The handle; its anchors are set from value and size along the bar.
    RectTransform* handleRect = nullptr;
    UiEvent<float> onValueChanged;

    const char* TypeName() const override { return "Scrollbar"; }
    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    /// Handle length as a fraction of the bar, 0..1.
    float size() const { return size_; }
    void SetSize(float s);
    /// The player is dragging the handle (a scroll view then follows the bar).
    bool dragging() const { return dragging_; }

    void Awake() override {
        Selectable::Awake();
        UpdateHandle();
    }
    void RemapRefs(const RefMap& map) override;
    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;
    void OnBeginDrag(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnEndDrag(const PointerEvent&) override { dragging_ = false; }

  private:
    void SetFromPointer(glm::vec2 screen);
    void UpdateHandle();
    bool vertical() const {
        return direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    }
    bool reversed() const {
        return direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    }
    float value_ = 0.0f;
    float size_ = 0.2f;
    bool dragging_ = false;
};

/// A view that scrolls its content under the finger, coasts on after a flick (inertia) and
/// springs back when pulled past an end (elasticity). Positions and velocity are in the
/// content's parent space (canvas units, y up): dragging the content to the left gives a
/// negative x velocity.
///
/// Frame: drags arrive before Update (events.h); coasting, the spring and the scroll bars run
/// in LateUpdate, on unscaled time, so a paused game still scrolls its menus.
class ScrollRect : public Behaviour<ScrollRect>, public DragHandler {
  public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    RectTransform* content = nullptr;
    /// The visible window; this object's own rectangle when null.
    RectTransform* viewport = nullptr;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    /// Seconds the spring takes (about) to bring an overscrolled view back.
    float elasticity = 0.1f;
    bool inertia = true;
    /// Fraction of the speed kept after one second of coasting.
    float decelerationRate = 0.135f;
    Scrollbar* horizontalScrollbar = nullptr;
    Scrollbar* verticalScrollbar = nullptr;
    /// Called with normalizedPosition when the content moved.
    UiEvent<glm::vec2> onValueChanged;

    /// Canvas units per second; coasting slows it, a drag measures it.
    glm::vec2 velocity{0.0f};

    const char* TypeName() const override { return "ScrollRect"; }

    /// 0 at the left/bottom end, 1 at the right/top end, per axis.
    glm::vec2 normalizedPosition() const;
    void SetNormalizedPosition(glm::vec2 value);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float value);
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float value);
    bool dragging() const { return dragging_; }
    /// Stops coasting (and a spring in progress).
    void StopMovement() { velocity = {0.0f, 0.0f}; }

    void LateUpdate() override;
    void OnDisable() override;
    void RemapRefs(const RefMap& map) override;
    void OnInitializePotentialDrag(const PointerEvent&) override { velocity = {0.0f, 0.0f}; }
    void OnBeginDrag(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnEndDrag(const PointerEvent&) override { dragging_ = false; }

  private:
    struct Bounds {
        glm::vec2 min, max;
        glm::vec2 size() const { return max - min; }
    };
    // Both in the content's parent space.
    Bounds ViewBounds() const;
    Bounds ContentBounds() const;
    glm::vec2 CalculateOffset(glm::vec2 delta) const;
    glm::vec2 PointerInContentParent(glm::vec2 screen) const;
    void SetContentPosition(glm::vec2 position);
    void SetNormalized(float value, int axis);
    void UpdateScrollbars();

    bool dragging_ = false;
    glm::vec2 pointerStart_{0.0f};
    glm::vec2 contentStart_{0.0f};
    glm::vec2 previousPosition_{0.0f};
    bool havePrevious_ = false;
};

}  // namespace platform
