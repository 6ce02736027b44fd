#pragma once
// Things a canvas draws: images (sprites, plain colour panels, picture strips) and text
// labels. Each is a component on an object inside a canvas; its rectangle comes from the
// object's RectTransform (canvas.h). Drawing happens in UiSystem, in hierarchy order
// (children over parents, later siblings over earlier ones).
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/component.h"
#include "platform/runtime/draw_list.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"

namespace platform {

/// Collects the quads of one canvas pass into draw-list batches (same texture, same clip:
/// one batch).
class UiDrawContext {
  public:
    explicit UiDrawContext(DrawList& list) : list_(list) {}
    /// A quad given by its local top-left and bottom-right corners (local space of `frame`, y
    /// up) and the matching uv corners (v down).
    void Quad(const RectFrame& frame, glm::vec2 topLeft, glm::vec2 bottomRight, glm::vec2 uvTopLeft,
              glm::vec2 uvBottomRight, glm::vec4 colour, const TexturePtr& texture, bool alphaOnly);
    /// A quad given directly in screen pixels (axis aligned).
    void ScreenQuad(glm::vec2 min, glm::vec2 max, glm::vec2 uvMin, glm::vec2 uvMax,
                    glm::vec4 colour, const TexturePtr& texture, bool alphaOnly);
    std::optional<glm::vec4> clip;  ///< applies to the quads added from now on

  private:
    UiBatch& BatchFor(const TexturePtr& texture, bool alphaOnly);
    DrawList& list_;
};

/// Base of everything a canvas draws.
class Graphic : public Component {
  public:
    /// Straight alpha. Animators fade a graphic through colour.a.
    glm::vec4 color{1.0f};
    /// Takes touches (and so blocks what lies below). Images default to true, text to false.
    bool raycastTarget = true;

    /// Multiplier a Selectable applies for its normal/pressed/disabled look.
    glm::vec4 tint() const { return tint_; }
    void SetTint(glm::vec4 t) { tint_ = t; }
    /// Extra alpha a Toggle uses to show or hide its checkmark.
    float crossFadeAlpha() const { return crossFade_; }
    void SetCrossFadeAlpha(float a) { crossFade_ = a; }

    /// Adds this graphic's quads; `alpha` is the product of the canvas groups above.
    virtual void Populate(UiDrawContext& context, const RectFrame& frame, float alpha) = 0;

  protected:
    Graphic() = default;
    Graphic(const Graphic&) = default;
    glm::vec4 DrawColour(glm::vec4 base, float alpha) const;

  private:
    glm::vec4 tint_{1.0f};
    float crossFade_ = 1.0f;
};

/// A picture, or a part of a texture: uv is (x, y, width, height) in 0..1, v down.
struct Sprite {
    std::string name;
    TexturePtr texture;
    glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};
    /// Size in texture pixels of the part shown (for preserveAspect).
    glm::vec2 pixelSize() const;
};
using SpritePtr = std::shared_ptr<const Sprite>;
SpritePtr MakeSprite(TexturePtr texture, glm::vec4 uv = {0.0f, 0.0f, 1.0f, 1.0f},
                     std::string name = {});

/// A sprite (or, with none, a plain colour) stretched over the rectangle.
class Image : public Behaviour<Image, Graphic> {
  public:
    SpritePtr sprite;
    /// Shown instead of `sprite` while set (attempts and star pictures swap this way).
    SpritePtr overrideSprite;
    /// Keep the sprite's proportions, centred in the rectangle.
    bool preserveAspect = false;
    /// Window into the sprite (x, y, width, height; v down), applied after the sprite's own
    /// uv. Shifting x/y moves a picture strip to another frame; with a repeating texture it
    /// may go past 1.
    glm::vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};

    const char* TypeName() const override { return "Image"; }
    const SpritePtr& activeSprite() const { return overrideSprite ? overrideSprite : sprite; }
    void Populate(UiDrawContext& context, const RectFrame& frame, float alpha) override;
};

/// A text label. Layout follows font.h; the font size is in canvas units.
class Text : public Behaviour<Text, Graphic> {
  public:
    Text() { raycastTarget = false; }

    std::string text;
    float fontSize = 14.0f;
    bool bold = false;
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1.0f;
    /// Interpret <b>, <color>, <size> markup. Switch off for texts that come from outside
    /// (player names over the network), which must show as typed.
    bool richText = true;
    /// Break lines to the rectangle's width (else a line runs past the edge).
    bool wrap = true;
    /// Shrink to fit the rectangle, down to bestFitMinSize.
    bool bestFit = false;
    float bestFitMinSize = 8.0f;
    /// A dark rim around the glyphs so that light text reads over a busy board.
    bool outline = false;
    glm::vec4 outlineColor{0.0f, 0.0f, 0.0f, 0.5f};
    float outlineDistance = 1.5f;  ///< canvas units
    /// A drop shadow behind the glyphs.
    bool shadow = false;
    glm::vec4 shadowColor{0.0f, 0.0f, 0.0f, 0.5f};
    glm::vec2 shadowOffset{2.0f, -2.0f};  ///< canvas units, y up

    const char* TypeName() const override { return "Text"; }
    void Populate(UiDrawContext& context, const RectFrame& frame, float alpha) override;

    /// The text as the player reads it (markup removed when richText).
    std::string visibleText() const { return VisibleText(text, richText); }
    /// Layout in the current rectangle (cached until text, settings or size change).
    const TextLayout& layout() const;
    /// Size the text needs with no wrapping (width) or wrapped to `width`.
    glm::vec2 PreferredSize(float width = 0.0f) const;

  private:
    TextSettings Settings() const;
    struct Cache {
        std::string text;
        TextSettings settings;
        glm::vec2 box{-1.0f};
        TextLayout layout;
    };
    const TextLayout& LayoutFor(glm::vec2 box) const;
    mutable std::optional<Cache> cache_;
};

}  // namespace platform
