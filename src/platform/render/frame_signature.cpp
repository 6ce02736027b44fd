#include "platform/render/frame_signature.h"

#include "platform/render/camera.h"
#include "platform/runtime/draw_list.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"

namespace platform {
namespace {

void AddTexture(FrameSignature& s, const TexturePtr& texture) {
    s.Add(texture.get());
    s.Add(texture ? texture->version : 0u);
}

}  // namespace

void FrameSignature::AddBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t h = hash_;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    hash_ = h;
}

void FrameSignature::AddCamera(const Camera& camera) {
    Add(camera.ViewMatrix());
    Add(camera.ProjectionMatrix());
    Add(camera.clearColor);
    Add(camera.vignette);
}

void FrameSignature::AddLight(const Light& light) {
    Add(light.direction());
    Add(light.color);
    Add(light.intensity);
    Add(light.shadows);
    Add(light.shadowStrength);
    Add(light.ambientSky);
    Add(light.ambientGround);
}

void FrameSignature::AddSurface(const MeshRenderer& renderer, const Mesh& mesh,
                                const glm::mat4& model) {
    Add(&mesh);
    Add(mesh.version);
    Add(model);
    Add(renderer.castShadows);
    Add(renderer.receiveShadows);
    const Material* m = renderer.sharedMaterial.get();
    Add(m);
    if (!m) return;
    for (const auto& [property, colour] : m->colours()) {
        AddBytes(property.data(), property.size());
        Add(colour);
    }
    AddTexture(*this, m->mainTexture);
    Add(m->mainTextureOffset);
    Add(m->mainTextureScale);
    Add(m->unlit);
    Add(m->transparent);
    Add(m->specular);
    Add(m->smoothness);
}

void FrameSignature::AddDrawList(const DrawList& list) {
    for (const WorldTextBatch& b : list.worldText) {
        AddTexture(*this, b.texture);
        AddBytes(b.vertices.data(), b.vertices.size() * sizeof(WorldVertex));
    }
    for (const UiBatch& b : list.overlay) {
        AddTexture(*this, b.texture);
        Add(b.alphaOnlyTexture);
        Add(b.clip.has_value());
        if (b.clip) Add(*b.clip);
        AddBytes(b.vertices.data(), b.vertices.size() * sizeof(UiVertex));
    }
}

}  // namespace platform
