/*
 * Draws the canvases, 3D texts and particles, and turns pointer input into handler calls. Drawing
 * and hit testing share one walk, `Collect`, which yields nodes back to front with their inherited
 * alpha, raycast blocking and clip; `DrawOnce` goes through it forwards and `Raycast` backwards,
 * so what is drawn last is hit first. `ProcessPointer` carries a press across frames as object ids
 * plus a few flags, and looks the ids up again each frame through `Resolve`.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/events.h"
#include "platform/ui/font.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "platform/ui/text_mesh.h"

namespace platform {
namespace {

// The live UI systems; a runtime has at most one.
std::vector<std::pair<const Runtime*, UiSystem*>>& Registry() {
    static std::vector<std::pair<const Runtime*, UiSystem*>> registry;
    return registry;
}

// Rectangles are x, y, width, height, and no value means unclipped. (0, 0, 100, 100) with (80, 50,
// 100, 100) gives (80, 50, 20, 50); where the two do not overlap, the size is held at zero rather
// than going negative.
std::optional<glm::vec4> Intersect(const std::optional<glm::vec4>& a, glm::vec4 b) {
    if (!a) return b;
    glm::vec2 lo = glm::max(glm::vec2(*a), glm::vec2(b));
    glm::vec2 hi = glm::min(glm::vec2(a->x + a->z, a->y + a->w), glm::vec2(b.x + b.z, b.y + b.w));
    glm::vec2 size = glm::max(hi - lo, glm::vec2(0.0f));
    return glm::vec4(lo, size);
}

bool InClip(const std::optional<glm::vec4>& clip, glm::vec2 p) {
    return !clip || (p.x >= clip->x && p.y >= clip->y && p.x <= clip->x + clip->z &&
                     p.y <= clip->y + clip->w);
}

template <class Handler>
bool HasHandler(const GameObject& object) {
    for (const auto& c : object.components())
        if (ComponentCast<Handler>(c.get()) && c->isActiveAndEnabled()) return true;
    return false;
}

// The first object from `start` up that has an enabled handler of the kind.
template <class Handler>
GameObject* HandlerObject(GameObject& start) {
    // Climbing the parents lets a graphic without handlers, such as a label, pass the hit to the
    // button around it. Press and drag are looked up separately, so a button inside a scroll view
    // can take the press while the view takes the drag.
    for (Transform* t = &start.transform(); t; t = t->parent())
        if (HasHandler<Handler>(t->gameObject())) return &t->gameObject();
    return nullptr;
}

// Calls `fn` on every enabled handler of the object, in component order.
template <class Handler, class Fn>
void Send(GameObject* object, Fn fn) {
    if (!object) return;
    // The handlers are gathered before any is called, so a callback that adds a component cannot
    // upset the loop over `components()`. Enabled state is tested just before each call, so a
    // handler switched off by an earlier one is skipped.
    std::vector<std::pair<Component*, Handler*>> handlers;
    for (const auto& c : object->components())
        if (auto* h = ComponentCast<Handler>(c.get())) handlers.emplace_back(c.get(), h);
    for (auto& [c, h] : handlers)
        if (c->isActiveAndEnabled()) fn(*h);
}

}  // namespace

UiSystem::UiSystem(Runtime& runtime) : runtime_(runtime) {
    Registry().emplace_back(&runtime, this);
    runtime.AddSubsystem(this);
}

UiSystem::~UiSystem() {
    runtime_.RemoveSubsystem(this);
    std::erase_if(Registry(), [this](const auto& p) { return p.second == this; });
}

UiSystem* UiSystem::Of(const Runtime& runtime) {
    for (auto& [rt, ui] : Registry())
        if (rt == &runtime) return ui;
    return nullptr;
}

// ---- layout walk ---------------------------------------------------------------------------

std::vector<UiSystem::Node> UiSystem::Collect() const {
    std::vector<Canvas*> roots;
    for (Canvas* c : runtime_.world().FindObjectsOfType<Canvas>())
        if (c->enabled() && c->isRoot()) roots.push_back(c);
    // A stable sort keeps canvases of equal `sortingOrder` in the order they were found, so their
    // stacking does not depend on the sort.
    std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    std::vector<Node> nodes;
    for (Canvas* c : roots) Visit(c->gameObject(), c->rootFrame(), 1.0f, true, std::nullopt, nodes);
    return nodes;
}

// Adds the object before its children, so children lie over their parent and later siblings over
// earlier ones. An early return drops the whole subtree. Alpha, blocking and clip are passed by
// value, so a change made for one branch does not reach its siblings.
void UiSystem::Visit(GameObject& object, const RectFrame& frame, float alpha, bool blocks,
                     std::optional<glm::vec4> clip, std::vector<Node>& out) const {
    if (!object.activeSelf() || object.destroyPending()) return;
    if (const auto* c = object.GetComponent<Canvas>(); c && !c->enabled()) return;
    if (const auto* g = object.GetComponent<CanvasGroup>(); g && g->enabled()) {
        // Group alphas multiply down the tree: 0.5 inside 0.5 gives 0.25. A group that ignores its
        // parents starts afresh with its own 0.5, and can block raycasts again below a group that
        // does not.
        if (g->ignoreParentGroups) {
            alpha = g->alpha;
            blocks = g->blocksRaycasts;
        } else {
            alpha *= g->alpha;
            blocks = blocks && g->blocksRaycasts;
        }
    }
    // The node is stored before the mask narrows the clip, so a mask cuts its descendants but not
    // graphics on its own object.
    out.push_back({&object, frame, alpha, blocks, clip});
    if (const auto* m = object.GetComponent<RectMask2D>(); m && m->enabled())
        clip = Intersect(clip, frame.ScreenBounds());
    for (Transform* child : object.transform().children())
        Visit(child->gameObject(), ui::ChildFrame(frame, child->gameObject()), alpha, blocks, clip,
              out);
}

Graphic* UiSystem::Raycast(glm::vec2 screen) const {
    std::vector<Node> nodes = Collect();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (!it->blocksRaycasts || !InClip(it->clip, screen)) continue;
        if (!it->frame.ContainsScreen(screen)) continue;
        for (Graphic* g : it->object->GetComponents<Graphic>())
            if (g->raycastTarget && g->isActiveAndEnabled()) return g;
    }
    return nullptr;
}

// ---- drawing -------------------------------------------------------------------------------

void UiSystem::Draw(DrawList& list) const {
    // A glyph laid out for the first time may grow the font's atlas, which moves every
    // glyph's uv: what went into the list before it would sample the wrong rows. The frame's
    // text then goes in again, at the new uvs; it cannot grow twice, every glyph being in.
    const std::size_t worldText = list.worldText.size(), overlay = list.overlay.size();
    for (int pass = 0; pass < 2; ++pass) {
        const int generation = Font::Shared().atlasGeneration();
        DrawOnce(list);
        if (Font::Shared().atlasGeneration() == generation) return;
        list.worldText.erase(list.worldText.begin() + static_cast<std::ptrdiff_t>(worldText),
                             list.worldText.end());
        list.overlay.erase(list.overlay.begin() + static_cast<std::ptrdiff_t>(overlay),
                           list.overlay.end());
    }
}

void UiSystem::DrawOnce(DrawList& list) const {
    UiDrawContext context(list);
    for (const Node& n : Collect()) {
        context.clip = n.clip;
        for (const auto& c : n.object->components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* g = ComponentCast<Graphic>(c.get()))
                g->Populate(context, n.frame, n.alpha);
            else if (auto* p = ComponentCast<ParticleSystem>(c.get()))
                p->PopulateCanvas(context, n.alpha);
        }
    }
    World& world = runtime_.world();
    for (TextMesh* t : world.FindObjectsOfType<TextMesh>())
        if (t->isActiveAndEnabled()) t->Populate(list);
    // Without a main camera, world particles are given the world's x and y axes to face along.
    glm::vec3 right(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    if (Camera* camera = Camera::Main(world)) {
        right = camera->transform().right();
        up = camera->transform().up();
    }
    // Particles in a canvas were already drawn in the node walk, at their place between the
    // graphics; taking them here too would draw them twice.
    for (ParticleSystem* p : world.FindObjectsOfType<ParticleSystem>())
        if (p->isActiveAndEnabled() && !p->inCanvas()) p->PopulateWorld(list, right, up);
}

// ---- frame ---------------------------------------------------------------------------------

void UiSystem::BeginFrame(Runtime& runtime) {
    // Without a renderer nobody else empties the list.
    runtime.drawList().Clear();
    const Input* input = runtime.services().input;
    // An input frame is handled once; a second pass over the same one would deliver its press or
    // release again.
    if (!input || input->frame() == inputFrame_) return;
    inputFrame_ = input->frame();
    ProcessPointer(*input);
}

void UiSystem::EndFrame(Runtime& runtime) {
    // A headless renderer shows nothing, so nothing is drawn for it; layout and hit tests
    // do not depend on drawing. Without any renderer (tests) the draw list is still filled,
    // so what would be drawn can be read.
    if (const Renderer* r = runtime.services().renderer; r && r->headless()) return;
    Draw(runtime.drawList());
}

void UiSystem::SceneUnloading(Runtime&) {
    ResetPointer();
    // Dropping the cached hit forces a new hit test next time, even if the pointer has not moved
    // since the old scene.
    hitValid_ = false;
    captured_ = false;
    overUi_ = false;
}

// Forgets the press and drag only. The cached hit and `captured_` stay, so callers can still ask
// about the capture in the frame of the release.
void UiSystem::ResetPointer() {
    pressId_ = 0;
    dragId_ = 0;
    dragging_ = false;
    eligibleForClick_ = false;
    inside_ = false;
}

// Ids are kept instead of pointers because an object may be destroyed between frames. Id 0 means
// none, and an object that is inactive in the hierarchy counts as gone.
GameObject* UiSystem::Resolve(std::uint32_t id) const {
    if (id == 0) return nullptr;
    GameObject* o = runtime_.world().FindById(id);
    return o && o->activeInHierarchy() ? o : nullptr;
}

void UiSystem::ProcessPointer(const Input& input) {
    glm::vec2 pos = input.pointerPosition();
    // The capture outlasts the release frame and ends on the first frame with the pointer neither
    // held nor just released.
    if (!input.pointerHeld() && !input.pointerReleased()) captured_ = false;

    // Hit-test only when the pointer moved, went down or came up: a pointer at rest over the
    // same spot hits what it hit last frame, and most frames (and all idle headless ones)
    // have a pointer at rest.
    bool fresh = !hitValid_ || pos != hitPosition_ || input.pointerPressed() ||
                 input.pointerReleased() || input.pointerHeld() != hitHeld_;
    if (fresh) {
        Graphic* hit = Raycast(pos);
        GameObject* handler = hit ? HandlerObject<PointerHandler>(hit->gameObject()) : nullptr;
        GameObject* drag = hit ? HandlerObject<DragHandler>(hit->gameObject()) : nullptr;
        overUi_ = hit != nullptr;
        hitPressId_ = handler ? handler->id() : 0;
        hitDragId_ = drag ? drag->id() : 0;
        hitPosition_ = pos;
        hitHeld_ = input.pointerHeld();
        hitValid_ = true;
    }
    // Looked up even when the hit is reused, since the object may have gone or been deactivated
    // since the hit test.
    GameObject* hitPress = Resolve(hitPressId_);
    PointerEvent ev{pos, pressPosition_, pos - lastPosition_};

    if (input.pointerPressed()) {
        ResetPointer();
        // Both positions start at the press point, so the next frame's delta is measured from
        // there and not from where the pointer was before.
        pressPosition_ = lastPosition_ = pos;
        ev = {pos, pos, {0.0f, 0.0f}};
        captured_ = overUi_;
        GameObject* dragObject = Resolve(hitDragId_);
        pressId_ = hitPress ? hitPress->id() : 0;
        dragId_ = dragObject ? dragObject->id() : 0;
        eligibleForClick_ = true;
        inside_ = true;
        Send<PointerHandler>(hitPress, [&](PointerHandler& h) { h.OnPointerDown(ev); });
        Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnInitializePotentialDrag(ev); });
        return;
    }

    GameObject* pressObject = Resolve(pressId_);
    GameObject* dragObject = Resolve(dragId_);
    if (input.pointerHeld()) {
        // The scale never shrinks the threshold: with 10 pixels, a DPI scale of 2 asks for 20,
        // while 0.5 still asks for 10.
        float threshold = dragThreshold * std::max(1.0f, runtime_.screen().dpiScale);
        if (dragObject && !dragging_ && glm::length(pos - pressPosition_) >= threshold) {
            dragging_ = true;
            // A drag is not a click: the button under the finger lets go.
            if (pressObject) {
                eligibleForClick_ = false;
                Send<PointerHandler>(pressObject, [&](PointerHandler& h) { h.OnPointerUp(ev); });
                // Clearing the id keeps the release from sending a second `OnPointerUp`, or a
                // click.
                pressId_ = 0;
                pressObject = nullptr;
            }
            Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnBeginDrag(ev); });
            Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnDrag(ev); });
        } else if (dragging_ && dragObject && pos != lastPosition_) {
            Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnDrag(ev); });
        }
        if (pressObject) {
            // Compares handler objects, not graphics, so sliding from a button's label to its
            // background still counts as inside. `inside_` is set at the press, so the first
            // change reported is an exit.
            bool inside = hitPress == pressObject;
            if (inside != inside_) {
                inside_ = inside;
                Send<PointerHandler>(pressObject, [&](PointerHandler& h) {
                    inside ? h.OnPointerEnter(ev) : h.OnPointerExit(ev);
                });
            }
        }
    } else if (input.pointerReleased()) {
        if (dragging_ && dragObject) {
            // Movement in the release frame itself is delivered before the drag ends, so the
            // handler has seen the final position.
            if (pos != lastPosition_)
                Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnDrag(ev); });
            Send<DragHandler>(dragObject, [&](DragHandler& h) { h.OnEndDrag(ev); });
        }
        if (pressObject) {
            // Decided before `OnPointerUp` runs, so state changed by that handler does not alter
            // the outcome. A click needs the release over the object that took the press, with no
            // drag begun in between.
            bool click = eligibleForClick_ && hitPress == pressObject;
            Send<PointerHandler>(pressObject, [&](PointerHandler& h) { h.OnPointerUp(ev); });
            if (click)
                Send<PointerHandler>(pressObject, [&](PointerHandler& h) { h.OnPointerClick(ev); });
        }
        ResetPointer();
    }
    lastPosition_ = pos;
}

}  // namespace platform
