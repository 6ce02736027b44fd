/*
 * Computes the light's direction afresh from its transform.
 */
#include "platform/render/light.h"

#include "platform/runtime/game_object.h"

namespace platform {

// Forward must be nonzero, since normalize divides by its length.
glm::vec3 Light::direction() const {
    return glm::normalize(transform().forward());
}

}  // namespace platform
