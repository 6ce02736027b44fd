#pragma once
// Triangle meshes on the CPU, the procedural shapes the table is made of, and the
// component that draws a mesh with a material.
//
// Winding: a triangle's front face is the side its normal (b - a) x (c - a) points to.
// Texture coordinates: v grows downwards in the image (row 0 is v = 0), as in Texture.
// All builders centre the shape on the origin with y up unless they say otherwise.
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/material.h"
#include "platform/runtime/component.h"

namespace platform {

struct Mesh {
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;      ///< unit length, one per position
    std::vector<glm::vec2> uvs;          ///< one per position
    std::vector<std::uint32_t> indices;  ///< triangles, three per face
    glm::vec3 boundsMin{0.0f};
    glm::vec3 boundsMax{0.0f};
    /// Bump after changing the data so that renderers upload it again.
    std::uint32_t version = 1;

    void RecalculateBounds();
    std::size_t triangleCount() const { return indices.size() / 3; }

    /// A box of the given full size.
    static Mesh Box(const glm::vec3& size);
    /// An upright cylinder (axis y) of the given radius and full height, with its top and
    /// bottom edges rounded by `topBevel` / `bottomBevel` (0: sharp). `sides` around.
    static Mesh Cylinder(float radius, float height, int sides = 40, float topBevel = 0.0f,
                         float bottomBevel = 0.0f, int bevelSegments = 4);
    /// A flat rectangle in the x/z plane facing +y, `width` along x and `depth` along z,
    /// split into `cells` x `cells` quads. The image's top edge (v = 0) lies towards +z, so
    /// a texture reads upright for a camera looking along +z from above.
    static Mesh Plane(float width, float depth, int cells = 1);
    /// A rectangle in the x/y plane facing -z (towards a camera looking along +z), the
    /// image upright.
    static Mesh Quad(float width = 1.0f, float height = 1.0f);
    /// The board: a slab `size` wide/thick/deep whose rim is rounded with `bevel`. Its top
    /// face is at y = size.y / 2; the texture's top edge lies towards +z.
    static Mesh Board(const glm::vec3& size, float bevel, int bevelSegments = 5);
    /// A flat disc in the x/z plane facing +y; uv maps the disc's square onto the image.
    static Mesh Disc(float radius, int sides = 48);
    /// A flat ring (annulus) in the x/z plane facing +y; u runs around, v from inner to outer.
    static Mesh Ring(float innerRadius, float outerRadius, int sides = 48);
};
using MeshPtr = std::shared_ptr<Mesh>;

/// Draws its object's mesh with a material at the object's world pose.
class MeshRenderer : public Behaviour<MeshRenderer> {
  public:
    MeshRenderer() = default;
    MeshRenderer(MeshPtr m, MaterialPtr material) : mesh(std::move(m)), sharedMaterial(material) {}

    MeshPtr mesh;
    /// The same shape with fewer triangles, drawn instead of `mesh` (and into the shadow
    /// map) by the cheaper quality tiers when set: a software rasteriser pays for every
    /// small triangle, while a few dozen pixels across the difference does not show.
    MeshPtr coarseMesh;
    /// The material as given, possibly shared with other renderers (changing it changes
    /// them all).
    MaterialPtr sharedMaterial;
    bool castShadows = true;
    bool receiveShadows = true;

    /// This renderer's own material: copied from sharedMaterial the first time it is asked
    /// for, so that tinting one object leaves the others that shared it alone. A copy of
    /// the object shares the original's material until it asks for its own.
    Material& material();

    /// World-space bounding box of the mesh at the object's current pose.
    void WorldBounds(glm::vec3& outMin, glm::vec3& outMax) const;

    const char* TypeName() const override { return "MeshRenderer"; }

    // A copy starts without a material of its own (see material()).
    MeshRenderer(const MeshRenderer& other)
        : Behaviour<MeshRenderer>(other),
          mesh(other.mesh),
          coarseMesh(other.coarseMesh),
          sharedMaterial(other.sharedMaterial),
          castShadows(other.castShadows),
          receiveShadows(other.receiveShadows) {}

  private:
    bool ownsMaterial_ = false;
};

}  // namespace platform
