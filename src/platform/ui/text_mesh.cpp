/*
 * Turns a string into world-space glyph triangles. `Populate` asks `layout` for glyph quads, which
 * are laid out again only when the text, the settings or the font atlas generation differ from the
 * cached ones. It then shifts them by the anchor, transforms them and appends them to the last
 * batch if that uses the same atlas.
 */
#include "platform/ui/text_mesh.h"

#include "platform/runtime/game_object.h"

namespace platform {

TextSettings TextMesh::Settings() const {
    TextSettings s;
    s.size = characterSize;
    s.bold = bold;
    // Alpha is left out of the cache key and multiplied in by `Populate`, so fading a text causes
    // no new layout.
    s.colour = glm::vec4(color.r, color.g, color.b, 1.0f);
    s.lineSpacing = lineSpacing;
    s.alignment = anchor;
    s.wrap = false;
    s.richText = richText;
    return s;
}

const TextLayout& TextMesh::layout() const {
    TextSettings s = Settings();
    if (!cache_ || cache_->text != text || !(cache_->settings == s) ||
        cache_->layout.atlasGeneration != Font::Shared().atlasGeneration())
        cache_ = Cache{text, s, LayoutText(text, s, {0.0f, 0.0f})};
    return cache_->layout;
}

void TextMesh::Populate(DrawList& list) const {
    const TextLayout& l = layout();
    if (l.quads.empty() || color.a <= 0.0f) return;
    const TexturePtr& atlas = Font::Shared().atlas();
    if (list.worldText.empty() || list.worldText.back().texture != atlas)
        list.worldText.push_back({atlas, {}});
    auto& vertices = list.worldText.back().vertices;

    // The anchor's number is read as row times 3 plus column: 4 gives column 1, row 1, so the
    // origin is half the width left and half the height up.
    int column = static_cast<int>(anchor) % 3;
    int row = static_cast<int>(anchor) / 3;
    // Layout space is y down from the text's top left; local space is y up from the anchor.
    glm::vec2 origin(-l.extent.x * 0.5f * column, l.extent.y * 0.5f * row);
    glm::mat4 toWorld = transform().LocalToWorld();
    auto world = [&](float x, float y) {
        return glm::vec3(toWorld * glm::vec4(origin.x + x, origin.y - y, 0.0f, 1.0f));
    };
    for (const GlyphQuad& q : l.quads) {
        glm::vec4 c = q.colour;
        c.a *= color.a;
        WorldVertex tl{world(q.min.x, q.min.y), q.uvMin, c};
        WorldVertex tr{world(q.max.x, q.min.y), {q.uvMax.x, q.uvMin.y}, c};
        WorldVertex br{world(q.max.x, q.max.y), q.uvMax, c};
        WorldVertex bl{world(q.min.x, q.max.y), {q.uvMin.x, q.uvMax.y}, c};
        vertices.insert(vertices.end(), {tl, tr, br, tl, br, bl});
    }
}

}  // namespace platform
