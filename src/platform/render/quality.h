#pragma once
// The quality tiers and the policy that picks one: what each tier asks of a frame, where
// automatic quality starts and when it steps down. The GL renderer applies the tier; nothing
// here draws or knows GL, so the policy can be read and tested on its own.
#include <optional>
#include <string_view>

namespace platform {

/// How much the renderer spends on a frame. Tiers change pixels only: what is simulated,
/// laid out and hit-tested is the same in every tier (and headless).
///   High    4x multisampling, soft shadows (nine filtered taps), resolve then present.
///   Medium  no multisampling, hard-edged shadows from one filtered compare, the frame
///           copied straight to the window.
///   Low     as medium without any shadow pass, and the table drawn at 0.6 of the window's
///           width and height, stretched over it (the overlay stays full size); surfaces keep
///           their lighting and texture.
enum class Quality { Low, Medium, High };
const char* QualityName(Quality quality);  ///< "low", "medium", "high"
std::optional<Quality> ParseQuality(std::string_view name);

/// What a tier sets up before it draws: the scene's targets and whether a shadow map is kept.
struct TierTargets {
    int samples = 0;          ///< multisampling of the scene's target, 0 for none
    float sceneScale = 1.0f;  ///< the scene's width and height as a fraction of the window's
    bool shadowMap = true;    ///< false: the tier draws no shadows, so none is kept
};
/// Low draws the table at this fraction of the window's width and height (a third of the
/// pixels, the cost a software rasteriser pays per frame) and stretches it over the window;
/// the overlay goes on top at full size, so text and buttons stay sharp.
inline constexpr float kLowSceneScale = 0.6f;
/// The targets of `quality` on a context that allows `maxSamples` (0 when it has none).
TierTargets TargetsOf(Quality quality, int maxSamples);

/// Whether the GL renderer string names a software rasteriser (llvmpipe, softpipe,
/// SwiftShader), in any case.
bool IsSoftwareRasteriser(std::string_view glRenderer);
/// Where automatic quality starts: Medium on a software rasteriser, High otherwise.
Quality AutoStartTier(std::string_view glRenderer);

/// Automatic quality: one tier down once frames have stayed over budget for a second. A
/// single long frame (a scene load, a stall) cannot do it alone: it takes at least
/// kMinFrames slow frames in a row as well.
class QualityGovernor {
  public:
    /// Frames slower than this (wall seconds, whole frame) count as over budget: a 60 Hz
    /// frame with the slack a vsynced loop jitters by.
    static constexpr double kFrameBudget = 1.0 / 55.0;
    static constexpr double kPatience = 1.0;  ///< seconds of slow frames before a step
    static constexpr int kMinFrames = 10;
    /// Notes a frame of `seconds` drawn at `current`; returns the tier to step down to when
    /// it is time (never below Low).
    std::optional<Quality> Observe(Quality current, double seconds);
    void Reset() { overSeconds_ = 0.0, overFrames_ = 0; }

  private:
    double overSeconds_ = 0.0;
    int overFrames_ = 0;
};

}  // namespace platform
