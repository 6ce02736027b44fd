/*
 * Holds the parts of rendering that need no GL: tier names, the governor that proposes a lower
 * tier and leaves applying it to its caller, and the renderer for headless runs.
 */
#include "platform/render/renderer.h"

#include "platform/log.h"
#include "platform/runtime/runtime.h"

namespace platform {

const char* QualityName(Quality quality) {
    switch (quality) {
        case Quality::Low:
            return "low";
        case Quality::Medium:
            return "medium";
        case Quality::High:
            return "high";
    }
    return "high";
}

std::optional<Quality> QualityGovernor::Observe(Quality current, double seconds) {
    if (current == Quality::Low || seconds <= kFrameBudget) {
        Reset();
        return std::nullopt;
    }
    overSeconds_ += seconds;
    overFrames_ += 1;
    // Both limits must be met: at 0.125 s a frame the second is full after 8 frames, but the step
    // comes with the 10th.
    if (overSeconds_ < kPatience || overFrames_ < kMinFrames) return std::nullopt;
    // Starting from zero gives the next tier its own full wait.
    Reset();
    return current == Quality::High ? Quality::Medium : Quality::Low;
}

// The match is exact and case-sensitive: "High" gives nullopt.
std::optional<Quality> ParseQuality(std::string_view name) {
    for (Quality q : {Quality::Low, Quality::Medium, Quality::High})
        if (name == QualityName(q)) return q;
    return std::nullopt;
}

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
