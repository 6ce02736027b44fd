#pragma once
// A 64-bit fingerprint of everything a frame would show: the camera, the light, every mesh
// drawn with its pose and material, and the draw list of the UI. Two frames with the same
// fingerprint are the same picture, so a window that already shows it need not draw it again
// (a still title, a menu nobody touches, a table waiting for a flick cost nothing to show).
//
// Pointers count as identities (a texture or mesh is the same one while its address and its
// `version` are), values by their bytes. Main thread only.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <type_traits>

namespace platform {

class Camera;
class Light;
class MeshRenderer;
struct Mesh;
struct DrawList;

class FrameSignature {
  public:
    void AddBytes(const void* data, std::size_t size);
    template <typename T>
    void Add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        AddBytes(&value, sizeof value);
    }
    void AddCamera(const Camera& camera);
    void AddLight(const Light& light);
    /// One mesh drawn at `model` by `renderer` (`mesh` is the one the tier draws).
    void AddSurface(const MeshRenderer& renderer, const Mesh& mesh, const glm::mat4& model);
    void AddDrawList(const DrawList& list);

    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 1469598103934665603ull;  // FNV-1a
};

}  // namespace platform
