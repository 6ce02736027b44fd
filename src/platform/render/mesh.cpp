#include "platform/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>

#include "platform/runtime/game_object.h"

namespace platform {
namespace {

constexpr float kHalfPi = glm::half_pi<float>();
constexpr float kTwoPi = glm::two_pi<float>();

// Collects vertices and faces. Faces are wound from the vertex normals, so the shape code
// below only has to say which vertices make a face, never in which order.
class Builder {
  public:
    explicit Builder(Mesh& mesh) : mesh_(mesh) {}

    std::uint32_t Vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec2& uv) {
        mesh_.positions.push_back(p);
        mesh_.normals.push_back(glm::normalize(n));
        mesh_.uvs.push_back(uv);
        return static_cast<std::uint32_t>(mesh_.positions.size() - 1);
    }

    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const auto& p = mesh_.positions;
        glm::vec3 face = glm::cross(p[b] - p[a], p[c] - p[a]);
        if (glm::dot(face, face) < 1e-20f) return;  // a collapsed bevel or a cone tip
        glm::vec3 n = mesh_.normals[a] + mesh_.normals[b] + mesh_.normals[c];
        if (glm::dot(face, n) < 0.0f) std::swap(b, c);
        mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
    }

    // a-b-c-d around the quad's edge.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }

    // A flat disc of `sides` points at height `y` and radius `r` about the y axis, facing `n`,
    // as a fan from its centre. Its uv maps a square 2 * `uvRadius` across onto the image,
    // centred, so a cap smaller than its body keeps the body's picture.
    void Fan(float y, float r, const glm::vec3& n, int sides, float uvRadius) {
        std::uint32_t centre = Vertex({0, y, 0}, n, {0.5f, 0.5f});
        std::uint32_t first = 0, last = 0;
        for (int j = 0; j < sides; ++j) {
            float a = kTwoPi * static_cast<float>(j) / sides;
            glm::vec3 p(std::cos(a) * r, y, std::sin(a) * r);
            std::uint32_t v =
                Vertex(p, n, {0.5f + p.x / (2 * uvRadius), 0.5f - p.z / (2 * uvRadius)});
            if (j == 0)
                first = v;
            else
                Triangle(centre, last, v);
            last = v;
        }
        Triangle(centre, last, first);
    }

  private:
    Mesh& mesh_;
};

// A point of a shape's outline seen in section: distance out from the axis (or in from the
// rim), height, and the section's normal (outwards, up).
struct ProfilePoint {
    float radial;
    float y;
    glm::vec2 normal;
};

// The rounded edge from the top face (normal up) down to the side (normal outwards):
// a quarter circle of `radius` whose corner sits at (outer, top).
void AppendTopArc(std::vector<ProfilePoint>& out, float outer, float top, float radius,
                  int segments) {
    if (radius <= 0.0f) return;
    for (int k = 0; k <= segments; ++k) {
        float t = kHalfPi * static_cast<float>(k) / segments;
        out.push_back({outer - radius + radius * std::sin(t),
                       top - radius + radius * std::cos(t),
                       {std::sin(t), std::cos(t)}});
    }
}

void AppendBottomArc(std::vector<ProfilePoint>& out, float outer, float bottom, float radius,
                     int segments) {
    if (radius <= 0.0f) return;
    for (int k = 0; k <= segments; ++k) {
        float t = kHalfPi * static_cast<float>(k) / segments;
        out.push_back({outer - radius + radius * std::cos(t),
                       bottom + radius - radius * std::sin(t),
                       {std::cos(t), -std::sin(t)}});
    }
}

void AppendUnique(std::vector<ProfilePoint>& out, const ProfilePoint& p) {
    if (!out.empty() && std::abs(out.back().radial - p.radial) < 1e-6f &&
        std::abs(out.back().y - p.y) < 1e-6f)
        return;
    out.push_back(p);
}

// Lengths along the profile, 0 at the first point, for texture coordinates.
std::vector<float> ProfileLengths(const std::vector<ProfilePoint>& profile) {
    std::vector<float> len(profile.size(), 0.0f);
    for (std::size_t i = 1; i < profile.size(); ++i)
        len[i] = len[i - 1] + glm::length(glm::vec2(profile[i].radial - profile[i - 1].radial,
                                                    profile[i].y - profile[i - 1].y));
    return len;
}

}  // namespace

void Mesh::RecalculateBounds() {
    if (positions.empty()) {
        boundsMin = boundsMax = glm::vec3(0.0f);
        return;
    }
    boundsMin = boundsMax = positions.front();
    for (const auto& p : positions) {
        boundsMin = glm::min(boundsMin, p);
        boundsMax = glm::max(boundsMax, p);
    }
}

Mesh Mesh::Box(const glm::vec3& size) {
    Mesh m;
    m.name = "Box";
    Builder b(m);
    glm::vec3 h = size * 0.5f;
    // Each face: its normal and the two axes along which u and v grow.
    struct Face {
        glm::vec3 n, u, v;
    };
    const Face faces[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Face& f : faces) {
        std::uint32_t idx[4];
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; ++i) {
            glm::vec3 p = (f.n + f.u * corners[i].x + f.v * corners[i].y) * h;
            idx[i] = b.Vertex(p, f.n, (corners[i] + 1.0f) * 0.5f);
        }
        b.Quad(idx[0], idx[1], idx[2], idx[3]);
    }
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Cylinder(float radius, float height, int sides, float topBevel, float bottomBevel,
                    int bevelSegments) {
    Mesh m;
    m.name = "Cylinder";
    Builder b(m);
    sides = std::max(sides, 3);
    bevelSegments = std::max(bevelSegments, 1);
    float hh = height * 0.5f;
    topBevel = std::clamp(topBevel, 0.0f, std::min(radius, hh));
    bottomBevel = std::clamp(bottomBevel, 0.0f, std::min(radius, hh));

    // The smooth wall: top rounding, straight side, bottom rounding.
    std::vector<ProfilePoint> wall;
    AppendTopArc(wall, radius, hh, topBevel, bevelSegments);
    AppendUnique(wall, {radius, hh - topBevel, {1, 0}});
    AppendUnique(wall, {radius, -hh + bottomBevel, {1, 0}});
    std::vector<ProfilePoint> bottomArc;
    AppendBottomArc(bottomArc, radius, -hh, bottomBevel, bevelSegments);
    for (const auto& p : bottomArc) AppendUnique(wall, p);
    std::vector<float> len = ProfileLengths(wall);
    float total = std::max(len.back(), 1e-6f);

    std::vector<std::uint32_t> prev, row;
    for (int j = 0; j <= sides; ++j) {
        float a = kTwoPi * static_cast<float>(j) / sides;
        glm::vec3 dir(std::cos(a), 0.0f, std::sin(a));
        row.clear();
        for (std::size_t i = 0; i < wall.size(); ++i) {
            const ProfilePoint& p = wall[i];
            row.push_back(b.Vertex(dir * p.radial + glm::vec3(0, p.y, 0),
                                   dir * p.normal.x + glm::vec3(0, p.normal.y, 0),
                                   {static_cast<float>(j) / sides, len[i] / total}));
        }
        if (j > 0)
            for (std::size_t i = 0; i + 1 < row.size(); ++i)
                b.Quad(prev[i], row[i], row[i + 1], prev[i + 1]);
        std::swap(prev, row);
    }

    // Flat caps; their uv maps the cylinder's square footprint onto the image.
    for (int cap = 0; cap < 2; ++cap) {
        float y = cap == 0 ? hh : -hh;
        float r = radius - (cap == 0 ? topBevel : bottomBevel);
        b.Fan(y, r, glm::vec3(0, cap == 0 ? 1.0f : -1.0f, 0), sides, radius);
    }
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Plane(float width, float depth, int cells) {
    Mesh m;
    m.name = "Plane";
    Builder b(m);
    cells = std::max(cells, 1);
    const glm::vec3 up(0, 1, 0);
    for (int iz = 0; iz <= cells; ++iz)
        for (int ix = 0; ix <= cells; ++ix) {
            float u = static_cast<float>(ix) / cells;
            float v = static_cast<float>(iz) / cells;
            b.Vertex({(u - 0.5f) * width, 0.0f, (0.5f - v) * depth}, up, {u, v});
        }
    auto at = [cells](int ix, int iz) { return static_cast<std::uint32_t>(iz * (cells + 1) + ix); };
    for (int iz = 0; iz < cells; ++iz)
        for (int ix = 0; ix < cells; ++ix)
            b.Quad(at(ix, iz), at(ix + 1, iz), at(ix + 1, iz + 1), at(ix, iz + 1));
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Quad(float width, float height) {
    Mesh m;
    m.name = "Quad";
    Builder b(m);
    const glm::vec3 n(0, 0, -1);
    float hw = width * 0.5f, hh = height * 0.5f;
    auto a = b.Vertex({-hw, hh, 0}, n, {0, 0});
    auto c = b.Vertex({hw, hh, 0}, n, {1, 0});
    auto d = b.Vertex({hw, -hh, 0}, n, {1, 1});
    auto e = b.Vertex({-hw, -hh, 0}, n, {0, 1});
    b.Quad(a, c, d, e);
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Board(const glm::vec3& size, float bevel, int bevelSegments) {
    Mesh m;
    m.name = "Board";
    Builder b(m);
    glm::vec3 h = size * 0.5f;
    bevel = std::clamp(bevel, 0.0f, std::min({h.x, h.y * 2.0f, h.z}));
    bevelSegments = std::max(bevelSegments, 1);
    // Planar mapping from above over the whole footprint: the grain flows over the rounded
    // rim without a seam.
    auto topUv = [&](const glm::vec3& p) {
        return glm::vec2((p.x + h.x) / size.x, (h.z - p.z) / size.z);
    };

    // Top face, inset by the rounding.
    glm::vec3 up(0, 1, 0);
    float ix = h.x - bevel, iz = h.z - bevel;
    glm::vec3 top[4] = {{-ix, h.y, iz}, {ix, h.y, iz}, {ix, h.y, -iz}, {-ix, h.y, -iz}};
    std::uint32_t t[4];
    for (int i = 0; i < 4; ++i) t[i] = b.Vertex(top[i], up, topUv(top[i]));
    b.Quad(t[0], t[1], t[2], t[3]);

    // The rim in section, from the top face's edge to the bottom: rounding, then the side.
    std::vector<ProfilePoint> rim;  // radial here = inset from the outer edge
    std::vector<ProfilePoint> arc;
    AppendTopArc(arc, 0.0f, h.y, bevel, bevelSegments);
    for (auto p : arc) {
        p.radial = -p.radial;  // AppendTopArc measures outwards from the corner
        AppendUnique(rim, p);
    }
    AppendUnique(rim, {0.0f, h.y - bevel, {1, 0}});
    AppendUnique(rim, {0.0f, -h.y, {1, 0}});

    // Each side sweeps the rim along its edge; the corners meet on the diagonals.
    struct Side {
        glm::vec3 out, along;
        float outHalf, alongHalf;
    };
    const Side sides[4] = {{{1, 0, 0}, {0, 0, 1}, h.x, h.z},
                           {{-1, 0, 0}, {0, 0, 1}, h.x, h.z},
                           {{0, 0, 1}, {1, 0, 0}, h.z, h.x},
                           {{0, 0, -1}, {1, 0, 0}, h.z, h.x}};
    for (const Side& s : sides) {
        std::vector<std::uint32_t> left, right;
        for (const ProfilePoint& p : rim) {
            float out = s.outHalf - p.radial;
            float along = s.alongHalf - p.radial;
            glm::vec3 n = s.out * p.normal.x + up * p.normal.y;
            glm::vec3 pl = s.out * out - s.along * along + up * p.y;
            glm::vec3 pr = s.out * out + s.along * along + up * p.y;
            // Below the rounding the side shows its height in v, so the grain runs down it.
            float dv = std::max(0.0f, h.y - bevel - p.y) / size.z;
            glm::vec2 ul = topUv(pl) + glm::vec2(0, dv), ur = topUv(pr) + glm::vec2(0, dv);
            left.push_back(b.Vertex(pl, n, ul));
            right.push_back(b.Vertex(pr, n, ur));
        }
        for (std::size_t i = 0; i + 1 < rim.size(); ++i)
            b.Quad(left[i], right[i], right[i + 1], left[i + 1]);
    }

    // Bottom face.
    glm::vec3 down(0, -1, 0);
    glm::vec3 bottom[4] = {
        {-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}};
    std::uint32_t d[4];
    for (int i = 0; i < 4; ++i) d[i] = b.Vertex(bottom[i], down, topUv(bottom[i]));
    b.Quad(d[0], d[1], d[2], d[3]);
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Disc(float radius, int sides) {
    Mesh m;
    m.name = "Disc";
    Builder b(m);
    sides = std::max(sides, 3);
    b.Fan(0.0f, radius, glm::vec3(0, 1, 0), sides, radius);
    m.RecalculateBounds();
    return m;
}

Mesh Mesh::Ring(float innerRadius, float outerRadius, int sides) {
    Mesh m;
    m.name = "Ring";
    Builder b(m);
    sides = std::max(sides, 3);
    const glm::vec3 up(0, 1, 0);
    std::uint32_t prevIn = 0, prevOut = 0;
    for (int j = 0; j <= sides; ++j) {
        float a = kTwoPi * static_cast<float>(j) / sides;
        glm::vec3 dir(std::cos(a), 0, std::sin(a));
        float u = static_cast<float>(j) / sides;
        std::uint32_t in = b.Vertex(dir * innerRadius, up, {u, 0.0f});
        std::uint32_t out = b.Vertex(dir * outerRadius, up, {u, 1.0f});
        if (j > 0) b.Quad(prevIn, in, out, prevOut);
        prevIn = in;
        prevOut = out;
    }
    m.RecalculateBounds();
    return m;
}

// ---- MeshRenderer ----------------------------------------------------------------------

Material& MeshRenderer::material() {
    if (!ownsMaterial_) {
        sharedMaterial = std::make_shared<Material>(sharedMaterial ? *sharedMaterial : Material());
        ownsMaterial_ = true;
    }
    return *sharedMaterial;
}

void MeshRenderer::WorldBounds(glm::vec3& outMin, glm::vec3& outMax) const {
    glm::mat4 world = transform().LocalToWorld();
    glm::vec3 lo = mesh ? mesh->boundsMin : glm::vec3(0.0f);
    glm::vec3 hi = mesh ? mesh->boundsMax : glm::vec3(0.0f);
    for (int i = 0; i < 8; ++i) {
        glm::vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        glm::vec3 p = glm::vec3(world * glm::vec4(corner, 1.0f));
        if (i == 0) {
            outMin = outMax = p;
        } else {
            outMin = glm::min(outMin, p);
            outMax = glm::max(outMax, p);
        }
    }
}

}  // namespace platform
