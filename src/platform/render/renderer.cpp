#include "platform/render/renderer.h"

#include "platform/log.h"
#include "platform/runtime/runtime.h"

namespace platform {

void NullRenderer::Render(Runtime& runtime) {
    // Nothing reads the draw list after us; keeping it would only let it grow every frame.
    runtime.drawList().Clear();
    stats_.frames += 1;
}

bool NullRenderer::Screenshot(const std::string& path) {
    log::Warning("No screenshot written to " + path + ": the headless renderer draws nothing");
    return false;
}

}  // namespace platform
