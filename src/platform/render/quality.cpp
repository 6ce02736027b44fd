#include "platform/render/quality.h"

#include <cctype>
#include <string>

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

std::optional<Quality> ParseQuality(std::string_view name) {
    for (Quality q : {Quality::Low, Quality::Medium, Quality::High})
        if (name == QualityName(q)) return q;
    return std::nullopt;
}

TierTargets TargetsOf(Quality quality, int maxSamples) {
    return {quality == Quality::High ? maxSamples : 0,
            quality == Quality::Low ? kLowSceneScale : 1.0f, quality != Quality::Low};
}

bool IsSoftwareRasteriser(std::string_view glRenderer) {
    std::string lower;
    for (char c : glRenderer)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const char* soft : {"llvmpipe", "softpipe", "swiftshader"})
        if (lower.find(soft) != std::string::npos) return true;
    return false;
}

Quality AutoStartTier(std::string_view glRenderer) {
    return IsSoftwareRasteriser(glRenderer) ? Quality::Medium : Quality::High;
}

std::optional<Quality> QualityGovernor::Observe(Quality current, double seconds) {
    if (current == Quality::Low || seconds <= kFrameBudget) {
        Reset();
        return std::nullopt;
    }
    overSeconds_ += seconds;
    overFrames_ += 1;
    if (overSeconds_ < kPatience || overFrames_ < kMinFrames) return std::nullopt;
    Reset();
    return current == Quality::High ? Quality::Medium : Quality::Low;
}

}  // namespace platform
