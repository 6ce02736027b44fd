#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/graphic.h"

namespace platform {
namespace {

// glm matrices are indexed by column, so the offset goes in the third one; it acts on points given
// with a third component of 1.
glm::mat3 Translate(glm::vec2 t) {
    glm::mat3 m(1.0f);
    m[2] = glm::vec3(t, 1.0f);
    return m;
}

// The columns are the images of the x and y axes: scale applies first, along the object's own
// axes, then the rotation.
glm::mat3 RotateScale(float radians, glm::vec2 scale) {
    float c = std::cos(radians), s = std::sin(radians);
    glm::mat3 m(1.0f);
    m[0] = glm::vec3(c * scale.x, s * scale.x, 0.0f);
    m[1] = glm::vec3(-s * scale.y, c * scale.y, 0.0f);
    return m;
}

// Rotation about z of a UI object (other axes make no sense on a flat canvas).
float ZAngle(const Transform& t) {
    // Turns the x axis and measures where it points: a quarter turn about z gives (0, 1) and so
    // pi/2.
    glm::vec3 x = t.localRotation * glm::vec3(1.0f, 0.0f, 0.0f);
    return std::atan2(x.y, x.x);
}

// Local to parent-local matrix of a child placed at `pivotPoint` (parent local units).
glm::mat3 Placement(glm::vec2 pivotPoint, const Transform& t) {
    // Rotation and scale come first, about the child's origin, which is its pivot; the translation
    // then puts that pivot in place.
    return Translate(pivotPoint) *
           RotateScale(ZAngle(t), glm::vec2(t.localScale.x, t.localScale.y));
}

struct Placed {
    glm::vec2 size;
    glm::vec2 pivotPoint;  // in parent local space
};

// With equal anchors the size is just sizeDelta. With anchors apart, sizeDelta is added to the
// stretch: a parent 200 wide, anchors 0 and 1 and a delta of -20 give 180. The pivot lies at its
// own fraction between the anchor points, moved by anchoredPosition.
Placed Place(const RectFrame& parent, const RectTransform& rt) {
    glm::vec2 lo = parent.Min() + rt.anchorMin * parent.size;
    glm::vec2 hi = parent.Min() + rt.anchorMax * parent.size;
    return {hi - lo + rt.sizeDelta, lo + (hi - lo) * rt.pivot + rt.anchoredPosition};
}

// Stands in for a root canvas when there is none: one unit is one pixel and the origin is the
// centre. On 800 by 600, local (0, 100) maps to (400, 200).
RectFrame ScreenFrame(const Runtime& runtime) {
    const Screen& s = runtime.screen();
    RectFrame f;
    f.size = {static_cast<float>(s.width), static_cast<float>(s.height)};
    f.pivot = {0.5f, 0.5f};
    // Local y up, screen y down.
    glm::mat3 flip(1.0f);
    flip[1][1] = -1.0f;
    f.toScreen = Translate(f.size * 0.5f) * flip;
    return f;
}

}  // namespace

// ---- RectFrame -----------------------------------------------------------------------------

glm::vec2 RectFrame::ToScreen(glm::vec2 local) const {
    return glm::vec2(toScreen * glm::vec3(local, 1.0f));
}

// Needs an invertible matrix, so no scale along the chain may be zero.
glm::vec2 RectFrame::FromScreen(glm::vec2 screen) const {
    return glm::vec2(glm::inverse(toScreen) * glm::vec3(screen, 1.0f));
}

// Edges count as inside, so two rectangles that touch both contain a point on their common border.
bool RectFrame::ContainsLocal(glm::vec2 local) const {
    glm::vec2 lo = Min(), hi = Max();
    return local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y;
}

glm::vec4 RectFrame::ScreenBounds() const {
    glm::vec2 lo = Min(), hi = Max();
    // All four corners are needed because rotation can make any of them the extreme one, and the y
    // flip swaps top and bottom. The result is the top-left corner followed by width and height.
    glm::vec2 c[4] = {ToScreen(lo), ToScreen({hi.x, lo.y}), ToScreen(hi), ToScreen({lo.x, hi.y})};
    glm::vec2 mn = c[0], mx = c[0];
    for (const auto& p : c) {
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    return {mn, mx - mn};
}

// ---- RectTransform -------------------------------------------------------------------------

void RectTransform::Stretch() {
    anchorMin = {0.0f, 0.0f};
    anchorMax = {1.0f, 1.0f};
    anchoredPosition = {0.0f, 0.0f};
    sizeDelta = {0.0f, 0.0f};
}

// Anchor and pivot are the same point, so position is the offset between matching corners: anchor
// (1, 1) with position (-10, -10) sets the top right corner 10 units in from the parent's.
void RectTransform::Place(glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
    anchorMin = anchorMax = pivot = anchor;
    anchoredPosition = position;
    sizeDelta = size;
}

void RectTransform::SetSize(glm::vec2 size) {
    const Transform* parent = transform().parent();
    glm::vec2 parentSize = parent ? ui::FrameOf(parent->gameObject()).size : glm::vec2(0.0f);
    // Place's size formula solved for sizeDelta. The parent's size is read now, so with anchors
    // apart a later change of the parent changes this size too.
    sizeDelta = size - (anchorMax - anchorMin) * parentSize;
}

RectFrame RectTransform::frame() const {
    return ui::FrameOf(gameObject());
}

glm::vec2 RectTransform::ScreenCenter() const {
    RectFrame f = frame();
    return f.ToScreen((f.Min() + f.Max()) * 0.5f);
}

// ---- Canvas --------------------------------------------------------------------------------

float Canvas::ScaleFactor() const {
    const Canvas& root = rootCanvas();
    if (const auto* scaler = root.gameObject().GetComponent<CanvasScaler>()) {
        const Screen& s = root.runtime().screen();
        return scaler->ScaleFor({static_cast<float>(s.width), static_cast<float>(s.height)},
                                s.dpiScale);
    }
    return root.scaleFactor > 0.0f ? root.scaleFactor : 1.0f;
}

glm::vec2 Canvas::size() const {
    return rootCanvas().rootFrame().size;
}

bool Canvas::isRoot() const {
    for (const Transform* t = transform().parent(); t; t = t->parent())
        if (t->gameObject().GetComponent<Canvas>()) return false;
    return true;
}

const Canvas& Canvas::rootCanvas() const {
    const Canvas* root = this;
    for (const Transform* t = transform().parent(); t; t = t->parent())
        if (const Canvas* c = t->gameObject().GetComponent<Canvas>()) root = c;
    return *root;
}

RectFrame Canvas::rootFrame() const {
    float scale = ScaleFactor();
    const Screen& s = runtime().screen();
    const glm::vec2 screen(static_cast<float>(s.width), static_cast<float>(s.height));
    RectFrame f;
    f.size = screen / scale;
    // The strip kept free at the top comes off the height; the rest stays centred below it.
    const float reserved = std::clamp(reservedTop, 0.0f, f.size.y);
    f.size.y -= reserved;
    f.pivot = {0.5f, 0.5f};
    glm::mat3 m(1.0f);
    m[0][0] = scale;
    m[1][1] = -scale;
    // The centre moves down by half the strip in pixels. On a screen 800 high with scale 2 and
    // reservedTop 40, the height is 360 units and the centre is at 440, so the top edge is at 440
    // - 360 = 80 pixels, which is 40 units.
    f.toScreen = Translate(screen * 0.5f + glm::vec2(0.0f, reserved * scale * 0.5f)) * m;
    return f;
}

float CanvasScaler::ScaleFor(glm::vec2 screen, float pixelsPerPoint) const {
    if (referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f || screen.x <= 0.0f ||
        screen.y <= 0.0f)
        return 1.0f;
    float w = std::log2(screen.x / referenceResolution.x);
    float h = std::log2(screen.y / referenceResolution.y);
    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    return std::max(std::exp2(w + (h - w) * m), kMinPointsPerUnit * std::max(pixelsPerPoint, 1.0f));
}

// ---- free functions ------------------------------------------------------------------------

namespace ui {

RectFrame ChildFrame(const RectFrame& parent, const GameObject& child) {
    const auto* rt = child.GetComponent<RectTransform>();
    // An object without a RectTransform passes its parent's frame on unchanged; its own position,
    // rotation and scale are ignored.
    if (!rt) return parent;
    Placed p = Place(parent, *rt);
    RectFrame f;
    f.size = p.size;
    f.pivot = rt->pivot;
    f.toScreen = parent.toScreen * Placement(p.pivotPoint, child.transform());
    return f;
}

// The bounding box is in the parent's local units and includes the child's own rotation and scale,
// so it can be larger than the child's size.
std::pair<glm::vec2, glm::vec2> RectInParent(const RectFrame& parent, const RectTransform& rt) {
    Placed p = Place(parent, rt);
    glm::mat3 m = Placement(p.pivotPoint, rt.transform());
    glm::vec2 lo = -rt.pivot * p.size, hi = (1.0f - rt.pivot) * p.size;
    glm::vec2 c[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    glm::vec2 mn(1e30f), mx(-1e30f);
    for (const auto& k : c) {
        glm::vec2 q(m * glm::vec3(k, 1.0f));
        mn = glm::min(mn, q);
        mx = glm::max(mx, q);
    }
    return {mn, mx};
}

RectFrame FrameOf(const GameObject& object) {
    // Walk up to the root canvas, then lay out down the chain.
    std::vector<const GameObject*> chain;
    const Canvas* root = nullptr;
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        chain.push_back(&t->gameObject());
        // The last hit wins, so this ends at the topmost canvas; the chain runs from the object
        // upwards.
        if (const Canvas* c = t->gameObject().GetComponent<Canvas>()) root = c;
    }
    RectFrame f;
    std::size_t start;
    if (root) {
        f = root->rootFrame();
        start = std::find(chain.begin(), chain.end(), &root->gameObject()) - chain.begin();
    } else {
        f = ScreenFrame(object.runtime());
        start = chain.size();
    }
    // Starts just below the root canvas, whose own RectTransform therefore plays no part. For the
    // canvas object itself start is 0 and the root frame is returned as it is.
    for (std::size_t i = start; i-- > 0;) f = ChildFrame(f, *chain[i]);
    return f;
}

Canvas* CanvasOf(const GameObject& object) {
    Canvas* root = nullptr;
    for (const Transform* t = &object.transform(); t; t = t->parent())
        if (Canvas* c = t->gameObject().GetComponent<Canvas>()) root = c;
    return root;
}

float GroupAlpha(const GameObject& object) {
    float a = 1.0f;
    for (const Transform* t = &object.transform(); t; t = t->parent())
        if (const auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
            // Nested groups multiply: 0.5 inside 0.5 gives 0.25. A group that ignores its parents
            // still counts itself before the climb stops, while a disabled one is passed over,
            // flag included.
            a *= g->alpha;
            if (g->ignoreParentGroups) break;
        }
    return a;
}

bool GroupsInteractable(const GameObject& object) {
    for (const Transform* t = &object.transform(); t; t = t->parent())
        if (const auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
            // Tested before the break, so ignoreParentGroups shields from groups higher up but not
            // from the group's own setting.
            if (!g->interactable) return false;
            if (g->ignoreParentGroups) break;
        }
    return true;
}

bool IsShown(const GameObject& object) {
    if (!object.activeInHierarchy()) return false;
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        if (const auto* c = t->gameObject().GetComponent<Canvas>(); c && !c->enabled())
            return false;
        // A zero on either axis flattens the whole subtree, so ancestors are checked too.
        if (t->localScale.x == 0.0f || t->localScale.y == 0.0f) return false;
    }
    if (GroupAlpha(object) <= 0.001f) return false;
    // Looks at the object's own graphic; an object without one passes here.
    if (const auto* g = object.GetComponent<Graphic>())
        if (!g->enabled() || g->color.a * g->crossFadeAlpha() <= 0.001f) return false;
    return true;
}

}  // namespace ui
}  // namespace platform
