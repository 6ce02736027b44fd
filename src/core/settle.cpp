#include "core/settle.h"

#include "platform/runtime/world.h"

namespace settle {

Bodies ActiveBodies(const platform::World& world) {
    Bodies out;
    for (platform::Rigidbody* b : world.FindObjectsOfType<platform::Rigidbody>())
        out.emplace_back(b);
    return out;
}

bool AtRest(const Bodies& bodies) {
    for (const auto& handle : bodies) {
        const platform::Rigidbody* body = handle.get();
        if (!body) continue;
        const glm::vec3 v = body->velocity();
        if (glm::dot(v, v) > kRestSpeedSquared) return false;
    }
    return true;
}

}  // namespace settle
