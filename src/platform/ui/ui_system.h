#pragma once
// The UI's part in the frame: the event system (pointer → buttons, toggles, scroll views) and
// the drawing of every canvas, 3D text and particle system into runtime().drawList().
//
// Frame (see runtime.h):
//   BeginFrame  clears the draw list, then — once per fresh input frame, so add it after
//               Input — hit-tests the primary pointer (only when it moved, went down or
//               came up; otherwise the last hit stands) and delivers press, drag, release
//               and click events (events.h). Handlers run here, before any Update.
//   EndFrame    lays out and draws: overlay batches for the canvases in sort order, then
//               world text batches for 3D text and world particles. The renderer's Render
//               draws them afterwards. With a headless renderer (services().renderer says
//               headless()) nothing is drawn, as nothing would show it.
// Hit testing and layout need no renderer, so the driver reads texts, visibility and screen
// rectangles and presses buttons with the scripted pointer, on the same code path as a
// finger.
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <vector>

#include "platform/runtime/draw_list.h"
#include "platform/runtime/subsystem.h"
#include "platform/ui/canvas.h"

namespace platform {

class Graphic;
class Input;
class Runtime;

class UiSystem : public Subsystem {
  public:
    /// Adds itself to `runtime`'s subsystems (construct it after the Input was added) and
    /// stays registered for UiSystem::Of until destroyed. Destroy it before the runtime.
    explicit UiSystem(Runtime& runtime);
    ~UiSystem() override;
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    /// The UI system of a runtime, or null.
    static UiSystem* Of(const Runtime& runtime);

    void BeginFrame(Runtime& runtime) override;
    void EndFrame(Runtime& runtime) override;
    void SceneUnloading(Runtime& runtime) override;

    /// The pointer is over a graphic that takes touches (a button, a panel) this frame.
    /// Gameplay ignores presses there.
    bool PointerOverUi() const { return overUi_; }
    /// The current (or just released) press began over the UI; a drag that began on a
    /// button stays the UI's even when the finger wanders over the table.
    bool PointerCapturedByUi() const { return captured_; }

    /// The topmost raycast-target graphic at a screen point (pixels), or null.
    Graphic* Raycast(glm::vec2 screen) const;
    /// Lays out and draws everything into `list` (EndFrame does this into the runtime's).
    void Draw(DrawList& list) const;

    /// Pixels the pointer must travel before a press becomes a drag (times the DPI scale).
    float dragThreshold = 10.0f;

  private:
    void DrawOnce(DrawList& list) const;
    struct Node {
        GameObject* object;
        RectFrame frame;
        float alpha;
        bool blocksRaycasts;
        std::optional<glm::vec4> clip;
    };
    std::vector<Node> Collect() const;
    void Visit(GameObject& object, const RectFrame& frame, float alpha, bool blocks,
               std::optional<glm::vec4> clip, std::vector<Node>& out) const;
    void ProcessPointer(const Input& input);
    GameObject* Resolve(std::uint32_t id) const;
    void ResetPointer();

    Runtime& runtime_;
    long inputFrame_ = -1;
    bool overUi_ = false;
    bool captured_ = false;
    std::uint32_t pressId_ = 0;  // object whose PointerHandlers got the press
    std::uint32_t dragId_ = 0;   // object whose DragHandlers get the drag
    bool dragging_ = false;
    bool eligibleForClick_ = false;
    bool inside_ = false;
    glm::vec2 pressPosition_{0.0f};
    glm::vec2 lastPosition_{0.0f};
    // The last hit test: where and with what pointer state, and what it found.
    bool hitValid_ = false;
    bool hitHeld_ = false;
    glm::vec2 hitPosition_{0.0f};
    std::uint32_t hitPressId_ = 0;  // object with the pointer handlers over the hit graphic
    std::uint32_t hitDragId_ = 0;   // ... with the drag handlers
};

}  // namespace platform
