#pragma once
// The scene's directional light (the sun over the table) and the ambient fill around it.
// It shines along its transform's forward axis. The renderer uses the first active and
// enabled Light it finds; a scene without one is lit by the ambient fill alone.
#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {

class Light : public Behaviour<Light> {
  public:
    glm::vec3 color{1.0f, 0.96f, 0.9f};  ///< sRGB
    float intensity = 1.0f;
    /// Casts shadows from a shadow map. The shadows setting switches this off.
    bool shadows = true;
    /// How dark a full shadow is, 0 (no darkening) to 1 (ambient light only).
    float shadowStrength = 0.85f;
    /// Ambient fill from above and from below (sRGB); surfaces blend between the two by
    /// how much they face up, which keeps unlit sides from going flat.
    glm::vec3 ambientSky{0.33f, 0.35f, 0.39f};
    glm::vec3 ambientGround{0.18f, 0.15f, 0.12f};

    const char* TypeName() const override { return "Light"; }

    /// World direction the light travels in (unit length).
    glm::vec3 direction() const;
};

}  // namespace platform
