/*
 * Turns images and text labels into textured triangles at the end of the draw list's overlay. A
 * Populate call works out corners in the rectangle's local space, gets its colour from DrawColour
 * and passes quads to UiDrawContext, which maps them to the screen and appends them to a batch.
 * Quads keep the order in which they were added, so that order decides what covers what. Text
 * holds on to its last layout between draws and makes a new one when its inputs or the font
 * atlas's generation change.
 */
#include "platform/ui/graphic.h"

#include <algorithm>

#include "platform/runtime/game_object.h"

namespace platform {

// ---- UiDrawContext -------------------------------------------------------------------------

UiBatch& UiDrawContext::BatchFor(const TexturePtr& texture, bool alphaOnly) {
    // Only the last batch may be extended. Joining an earlier one with the same texture would put
    // the quad beneath everything added since, so image, text, image gives three batches even when
    // both images share a texture.
    if (list_.overlay.empty() || list_.overlay.back().texture != texture ||
        list_.overlay.back().alphaOnlyTexture != alphaOnly || list_.overlay.back().clip != clip) {
        UiBatch b;
        b.texture = texture;
        b.alphaOnlyTexture = alphaOnly;
        b.clip = clip;
        list_.overlay.push_back(std::move(b));
    }
    // The reference holds only until the next push_back on the overlay.
    return list_.overlay.back();
}

void UiDrawContext::Quad(const RectFrame& frame, glm::vec2 tl, glm::vec2 br, glm::vec2 uvTl,
                         glm::vec2 uvBr, glm::vec4 colour, const TexturePtr& texture,
                         bool alphaOnly) {
    // Tested before BatchFor, so an invisible quad neither adds vertices nor splits a batch.
    if (colour.a <= 0.0f) return;
    UiBatch& b = BatchFor(texture, alphaOnly);
    UiVertex v0{frame.ToScreen(tl), uvTl, colour};
    UiVertex v1{frame.ToScreen({br.x, tl.y}), {uvBr.x, uvTl.y}, colour};
    UiVertex v2{frame.ToScreen(br), uvBr, colour};
    UiVertex v3{frame.ToScreen({tl.x, br.y}), {uvTl.x, uvBr.y}, colour};
    // Two triangles share the diagonal v0 to v2; there is no index list, so a quad costs six
    // vertices.
    b.vertices.insert(b.vertices.end(), {v0, v1, v2, v0, v2, v3});
}

void UiDrawContext::ScreenQuad(glm::vec2 mn, glm::vec2 mx, glm::vec2 uvMin, glm::vec2 uvMax,
                               glm::vec4 colour, const TexturePtr& texture, bool alphaOnly) {
    if (colour.a <= 0.0f) return;
    UiBatch& b = BatchFor(texture, alphaOnly);
    UiVertex v0{mn, uvMin, colour};
    UiVertex v1{{mx.x, mn.y}, {uvMax.x, uvMin.y}, colour};
    UiVertex v2{mx, uvMax, colour};
    UiVertex v3{{mn.x, mx.y}, {uvMin.x, uvMax.y}, colour};
    b.vertices.insert(b.vertices.end(), {v0, v1, v2, v0, v2, v3});
}

// ---- Graphic -------------------------------------------------------------------------------

glm::vec4 Graphic::DrawColour(glm::vec4 base, float alpha) const {
    glm::vec4 c = base * tint_;
    // Alphas multiply: base 0.8, tint 0.5, cross-fade 1 and group alpha 0.5 give 0.2.
    c.a *= crossFade_ * alpha;
    return c;
}

// ---- Image ---------------------------------------------------------------------------------

glm::vec2 Sprite::pixelSize() const {
    if (!texture) return {0.0f, 0.0f};
    return {texture->width * uv.z, texture->height * uv.w};
}

SpritePtr MakeSprite(TexturePtr texture, glm::vec4 uv, std::string name) {
    auto s = std::make_shared<Sprite>();
    // Has to run before `texture` is moved from below, since the fallback name is read through it.
    s->name = name.empty() && texture ? texture->name : std::move(name);
    s->texture = std::move(texture);
    s->uv = uv;
    return s;
}

void Image::Populate(UiDrawContext& context, const RectFrame& frame, float alpha) {
    const SpritePtr& s = activeSprite();
    glm::vec4 base = s ? s->uv : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    // uvRect is relative to the sprite's part of the texture: a sprite at x 0.5 with width 0.5 and
    // a uvRect at x 0.5 with width 0.5 start at 0.75 and span 0.25.
    glm::vec2 uv0(base.x + uvRect.x * base.z, base.y + uvRect.y * base.w);
    glm::vec2 uvSize(uvRect.z * base.z, uvRect.w * base.w);
    glm::vec2 lo = frame.Min(), hi = frame.Max();
    if (preserveAspect && s && s->texture) {
        glm::vec2 px(s->texture->width * uvSize.x, s->texture->height * uvSize.y);
        glm::vec2 size = hi - lo;
        if (px.x > 0.0f && px.y > 0.0f && size.x > 0.0f && size.y > 0.0f) {
            // The smaller ratio makes both sides fit: a 200x100 picture in a 100x100 rectangle
            // gets k = 0.5 and covers 100x50, centred. The check above keeps zero sizes out of the
            // divisions.
            float k = std::min(size.x / px.x, size.y / px.y);
            glm::vec2 fit = px * k;
            glm::vec2 centre = (lo + hi) * 0.5f;
            lo = centre - fit * 0.5f;
            hi = centre + fit * 0.5f;
        }
    }
    context.Quad(frame, {lo.x, hi.y}, {hi.x, lo.y}, uv0, uv0 + uvSize, DrawColour(color, alpha),
                 s ? s->texture : nullptr, false);
}

// ---- Text ----------------------------------------------------------------------------------

TextSettings Text::Settings() const {
    TextSettings s;
    s.size = fontSize;
    s.bold = bold;
    // Alpha is applied at draw time so that a fade does not lay the text out again.
    s.colour = glm::vec4(color.r, color.g, color.b, 1.0f);
    s.lineSpacing = lineSpacing;
    s.alignment = alignment;
    s.wrap = wrap;
    s.richText = richText;
    s.bestFit = bestFit;
    s.minSize = bestFitMinSize;
    return s;
}

const TextLayout& Text::LayoutFor(glm::vec2 box) const {
    TextSettings s = Settings();
    // Alpha, tint, shadow and outline are not part of the key, so changing them reuses the layout;
    // a change of the colour's red, green or blue does not.
    if (!cache_ || cache_->text != text || !(cache_->settings == s) || cache_->box != box ||
        cache_->layout.atlasGeneration != Font::Shared().atlasGeneration()) {
        cache_ = Cache{text, s, box, LayoutText(text, s, box)};
    }
    return cache_->layout;
}

const TextLayout& Text::layout() const {
    return LayoutFor(ui::FrameOf(gameObject()).size);
}

glm::vec2 Text::PreferredSize(float width) const {
    TextSettings s = Settings();
    // Measures at the full font size, and bypasses the cache so that the layout used for drawing
    // is not displaced.
    s.bestFit = false;
    s.wrap = width > 0.0f;
    return LayoutText(text, s, {width, 0.0f}).extent;
}

void Text::Populate(UiDrawContext& context, const RectFrame& frame, float alpha) {
    const TextLayout& l = LayoutFor(frame.size);
    if (l.quads.empty()) return;
    // Asked for after the layout, because atlas() rasterises the glyphs that the layout has just
    // added.
    const TexturePtr& atlas = Font::Shared().atlas();
    glm::vec2 origin(frame.Min().x, frame.Max().y);  // top left of the box
    // Applied to every pass, so shadow and outline fade with the label: label alpha 0.5 and shadow
    // alpha 0.5 give 0.25.
    float fade = color.a * alpha;
    auto pass = [&](glm::vec2 offset, const glm::vec4* flat) {
        for (const GlyphQuad& q : l.quads) {
            glm::vec4 c = flat ? *flat : q.colour;
            c = DrawColour(c, fade);
            // Layout y runs down from the top of the box while the frame's y runs up, hence the
            // minus.
            glm::vec2 tl = origin + offset + glm::vec2(q.min.x, -q.min.y);
            glm::vec2 br = origin + offset + glm::vec2(q.max.x, -q.max.y);
            context.Quad(frame, tl, br, q.uvMin, q.uvMax, c, atlas, true);
        }
    };
    // Shadow first, then outline, then the text itself, so each covers the one before. A flat
    // colour replaces any markup colours in the first two.
    if (shadow) pass(shadowOffset, &shadowColor);
    if (outline) {
        float d = outlineDistance;
        for (glm::vec2 o : {glm::vec2(-d, -d), glm::vec2(d, -d), glm::vec2(-d, d), glm::vec2(d, d)})
            pass(o, &outlineColor);
    }
    pass({0.0f, 0.0f}, nullptr);
}

}  // namespace platform
