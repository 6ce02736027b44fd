#pragma once
// Screen-space UI layout: canvases, anchored rectangles, groups and masks.
//
// A UI is a tree of scene objects under an object carrying a Canvas. Each object's rectangle
// is worked out from its parent's rectangle and its RectTransform (anchors, pivot, anchored
// position, size delta), the way a layout designer thinks of it:
//
//   canvas units   the canvas is screen pixels divided by its scale factor; a CanvasScaler
//                  picks the factor from a reference resolution, so a layout made for
//                  1280x720 reads the same on a small phone in portrait and on a big tablet.
//   y up           inside a canvas, y grows upwards and anchor (0, 0) is the parent's bottom
//                  left corner, (1, 1) its top right (screen pixels, by contrast, have y down).
//   hierarchy      children lay out inside their parent, in the Transform hierarchy. An
//                  object without a RectTransform takes its parent's rectangle as it is.
//   transform      the object's Transform contributes its localScale (x, y) and its rotation
//                  about z, both about the pivot; its localPosition is not used.
//
// Rectangles are computed on demand from the current values, so they are right at any time
// (in Start, inside a click handler, in the driver) with or without a renderer.
#include <glm/glm.hpp>
#include <optional>

#include "platform/runtime/component.h"

namespace platform {

class Canvas;

/// A laid-out rectangle: its size in canvas units and the map from its local space (origin at
/// the pivot, canvas units, y up) to screen pixels (origin top left, y down).
struct RectFrame {
    glm::vec2 size{0.0f};
    glm::vec2 pivot{0.5f};
    glm::mat3 toScreen{1.0f};

    glm::vec2 Min() const { return -pivot * size; }          ///< local bottom left
    glm::vec2 Max() const { return (1.0f - pivot) * size; }  ///< local top right
    glm::vec2 ToScreen(glm::vec2 local) const;
    glm::vec2 FromScreen(glm::vec2 screen) const;
    bool ContainsLocal(glm::vec2 local) const;
    bool ContainsScreen(glm::vec2 screen) const { return ContainsLocal(FromScreen(screen)); }
    /// Axis-aligned bounds on screen: (x, y, width, height) in pixels, top left origin.
    glm::vec4 ScreenBounds() const;
};

class RectTransform : public Behaviour<RectTransform> {
  public:
    glm::vec2 anchorMin{0.5f};
    glm::vec2 anchorMax{0.5f};
    glm::vec2 pivot{0.5f};
    /// Pivot position relative to the anchors' reference point, canvas units.
    glm::vec2 anchoredPosition{0.0f};
    /// Size minus the span of the anchors: with equal anchors it is simply the size.
    glm::vec2 sizeDelta{100.0f, 100.0f};

    const char* TypeName() const override { return "RectTransform"; }

    /// Fills the parent: anchors 0..1, no offsets.
    void Stretch();
    /// Sets anchors and pivot to one point of the parent (e.g. {0, 1} top left) and places
    /// the rectangle there with the given offset and size.
    void Place(glm::vec2 anchor, glm::vec2 position, glm::vec2 size);
    /// Sets sizeDelta so that the rectangle gets `size`, whatever the anchors.
    void SetSize(glm::vec2 size);

    /// The rectangle as laid out now.
    RectFrame frame() const;
    glm::vec2 size() const { return frame().size; }
    /// Centre of the rectangle in screen pixels (where the driver presses a button).
    glm::vec2 ScreenCenter() const;
};

/// The root of a screen-space UI. Drawn over the 3D scene; canvases with a higher sort order
/// are drawn later (on top) and are hit first. Switching the component off hides the canvas
/// and everything in it and stops it from taking touches. A Canvas below another canvas only
/// switches its subtree on and off; sorting and scaling come from the root canvas.
class Canvas : public Behaviour<Canvas> {
  public:
    int sortingOrder = 0;
    /// Canvas units per pixel are 1 / scaleFactor when there is no CanvasScaler.
    float scaleFactor = 1.0f;
    /// Canvas units at the top of the screen that a root canvas leaves to another canvas (a
    /// strip drawn over every scene): its own rectangle begins below them, so whatever is
    /// anchored to its top lays out under the strip. 0 uses the whole screen.
    float reservedTop = 0.0f;

    const char* TypeName() const override { return "Canvas"; }

    /// Pixels per canvas unit now (from the CanvasScaler on this object, if any).
    float ScaleFactor() const;
    /// Size of the whole canvas in canvas units (the screen divided by the scale factor, less
    /// the reserved strip).
    glm::vec2 size() const;
    /// This canvas has no canvas above it.
    bool isRoot() const;
    /// The canvas at the top of this one's chain.
    const Canvas& rootCanvas() const;
    /// The frame of the whole canvas (pivot at the centre), below the reserved strip.
    RectFrame rootFrame() const;
};

/// Picks a canvas's scale factor from a reference resolution. `matchWidthOrHeight` blends in
/// log space between fitting the width (0) and the height (1): 0.5 keeps both portrait and
/// landscape screens readable.
class CanvasScaler : public Behaviour<CanvasScaler> {
  public:
    glm::vec2 referenceResolution{1280.0f, 720.0f};
    float matchWidthOrHeight = 0.5f;
    /// Window points per canvas unit, at least: on a screen smaller than a phone of 390x844
    /// points the canvas has fewer units rather than smaller ones, so a control of
    /// ui::kTouchSize stays a fingertip wide (the layouts fit a canvas of 620 x 500 units).
    static constexpr float kMinPointsPerUnit = 0.58f;

    const char* TypeName() const override { return "CanvasScaler"; }
    /// Pixels per canvas unit on a screen of `screenPixels` with `pixelsPerPoint` (the
    /// screen's dpiScale).
    float ScaleFor(glm::vec2 screenPixels, float pixelsPerPoint = 1.0f) const;
};

/// Fades and locks a subtree: alpha multiplies every graphic below; `interactable` false
/// disables every button below; `blocksRaycasts` false lets touches through to what lies
/// under the subtree.
class CanvasGroup : public Behaviour<CanvasGroup> {
  public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    /// Start afresh here instead of combining with the groups above.
    bool ignoreParentGroups = false;

    const char* TypeName() const override { return "CanvasGroup"; }
};

/// Clips the drawing and the touches of its subtree to its rectangle (scroll view viewports).
/// Rotated masks clip to their screen bounds.
class RectMask2D : public Behaviour<RectMask2D> {
  public:
    const char* TypeName() const override { return "RectMask2D"; }
};

namespace ui {

/// The least a control measures across, in units of the 1280x720 reference canvas: a finger's
/// 44 CSS pixels wherever a unit is at least CanvasScaler::kMinPointsPerUnit points, that is
/// on every screen from 360x640 (either way round) up.
inline constexpr float kTouchSize = 76.0f;
/// The least room between two controls a finger might touch: 8 CSS pixels there.
inline constexpr float kTouchGap = 14.0f;

/// The frame of `child` inside a parent laid out as `parent` (child may lack a RectTransform).
RectFrame ChildFrame(const RectFrame& parent, const GameObject& child);
/// The rectangle of `rt` in its parent's local space (the space its anchoredPosition lives in),
/// as (min, max) — what scroll views compare with their viewport.
std::pair<glm::vec2, glm::vec2> RectInParent(const RectFrame& parent, const RectTransform& rt);
/// The frame of any object: laid out from its root canvas, or from the screen (scale 1) when
/// it is not inside a canvas.
RectFrame FrameOf(const GameObject& object);
/// The canvas whose tree holds `object` (itself included), or null.
Canvas* CanvasOf(const GameObject& object);
/// Product of the CanvasGroup alphas from `object` up, honouring ignoreParentGroups.
float GroupAlpha(const GameObject& object);
/// Buttons below a non-interactable CanvasGroup do not react.
bool GroupsInteractable(const GameObject& object);
/// What the player sees: active, every canvas on the way up enabled, not faded out by its
/// groups or its own graphic's colour, not scaled to nothing. For the driver and tests.
bool IsShown(const GameObject& object);

}  // namespace ui
}  // namespace platform
