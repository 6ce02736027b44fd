#include "core/camera_fit.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/tuning.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"

float ZCamera::CalcVertivalFOV(float hFOVInDeg, float aspectRatio) {
    float hFOVInRads = hFOVInDeg * 0.017453292f;
    float vFOVInRads = 2.0f * std::atan(std::tan(hFOVInRads * 0.5f) / aspectRatio);
    return vFOVInRads * 57.29578f;
}

float ZCamera::FittedVerticalFOV(float hFOVInDeg, float aspectRatio) {
    // Fitting the width alone would make the vertical angle shrink without end as the screen
    // widens; beyond 16:9 the height is what must fit.
    return std::max(CalcVertivalFOV(hFOVInDeg, aspectRatio),
                    CalcVertivalFOV(hFOVInDeg, kWidestAspect));
}

float ZCamera::FrameFitTan(float topUnits, bool whole) const {
    const glm::vec2 px = camera_->pixelSize();
    const float aspect = camera_->aspect();
    // The share of the height taken by what lies over the top of the picture, which grows
    // with the canvas scale.
    const float top =
        std::clamp(topUnits * platform::CanvasScaler().ScaleFor(px, runtime().screen().dpiScale) /
                       std::max(px.y, 1.0f),
                   0.0f, 0.45f);
    const float sideRoom = 1.0f - 2.0f * kSideMargin;  // in normalised device units
    const float topRoom = 1.0f - 2.0f * top;
    const float bottomRoom = 1.0f - 2.0f * kBottomMargin;

    const platform::Transform& t = transform();
    const glm::quat inv = glm::conjugate(glm::normalize(t.rotation()));
    float need = 0.0f;
    // How far the point stands from the centre of view, to the side and up or down.
    auto direction = [&](const glm::vec3& p, glm::vec2& out) {
        const glm::vec3 local = inv * (p - t.position());  // x right, y up, z forward
        if (local.z <= 0.0f) return false;
        out = {local.x / local.z, local.y / local.z};
        return true;
    };
    // Each mesh's own box, not one box around them all: the star rows beside the board do
    // not reach its near edge, and a box round both would make the frame wider than it is.
    bool any = false;
    for (const std::string& name : frame) {
        platform::GameObject* o = gameObject().world().Find(name);
        if (!o) continue;
        for (auto* r : o->GetComponentsInChildren<platform::MeshRenderer>(true)) {
            if (!r->mesh) continue;
            glm::vec3 lo, hi;
            r->WorldBounds(lo, hi);
            for (int i = 0; i < 8; ++i) {
                const glm::vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y,
                                       (i & 4) ? hi.z : lo.z);
                glm::vec2 d, raised;
                // Behind the camera: no angle frames it, keep the angle as it is.
                if (!direction(corner, d)) return 0.0f;
                // A pawn standing at the far edge rises above the board's top.
                if (!direction(corner + glm::vec3(0.0f, platform::tuning::kPawnHeight, 0.0f),
                               raised))
                    return 0.0f;
                need = std::max(need, std::max(d.y, raised.y) / topRoom);
                if (whole) {
                    need = std::max(need, std::abs(d.x) / (aspect * sideRoom));
                    need = std::max(need, -d.y / bottomRoom);
                }
                any = true;
            }
        }
    }
    return any ? need : 0.0f;
}

void ZCamera::Fit() {
    if (!camera_) return;
    fittedAspect_ = camera_->aspect();
    fittedPosition_ = transform().position();
    fittedRotation_ = transform().rotation();
    const float kept = FittedVerticalFOV(fov, fittedAspect_);
    const float keptTan = std::tan(glm::radians(kept) * 0.5f);
    float tan = keptTan;
    const float fit = fittedAspect_ < kWidestAspect ? FrameFitTan(hudTop, true) : 0.0f;
    if (fit > 0.0f) {
        // Fully fitted on a square or taller screen, the kept angle at 16:9, and in between a
        // blend of the two (in log space, so the board grows at an even pace as the shape
        // narrows). Never wider than the kept angle: that already shows the whole board.
        const float w =
            std::clamp((kWidestAspect - fittedAspect_) / (kWidestAspect - 1.0f), 0.0f, 1.0f);
        const float blended = std::exp(std::log(keptTan) * (1.0f - w) + std::log(fit) * w);
        tan = std::min(keptTan, blended);
    }
    // On every shape the far edge, with a pawn standing on it, stays clear of the banner
    // strip: the kept angle of a wide screen would put it under the strip. Only ever wider.
    tan = std::max(tan, FrameFitTan(stripTop + kStripGap, false));
    camera_->fieldOfView = glm::degrees(2.0f * std::atan(tan));
}

void ZCamera::Start() {
    camera_ = gameObject().GetComponent<platform::Camera>();
    Fit();
}

void ZCamera::LateUpdate() {
    if (camera_ &&
        (camera_->aspect() != fittedAspect_ || transform().position() != fittedPosition_ ||
         transform().rotation() != fittedRotation_))
        Fit();
}
