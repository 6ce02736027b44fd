#pragma once
// The game's one typeface (DejaVu Sans, regular and bold) as a glyph atlas, and the text
// layout every label, 3D text and the driver's measurements go through.
//
// The atlas is built once per process, on first use, from the font files named at build
// time (PAWNFLICK_FONT, PAWNFLICK_FONT_BOLD). It covers Basic Latin, Latin-1, Cyrillic
// (U+0400-U+04FF) and common punctuation; other characters show the replacement glyph.
// Glyphs are packed at kPackSize pixels per em and scaled linearly (with mipmaps) to the
// size asked for; that stays crisp from small HUD captions up to big banners.
//
// Units: layout works in "text units" — whatever the caller's font size is measured in
// (canvas units for UI text, world units for 3D text). Quads come out with the origin at the
// top left of the layout box, x right, y down.
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/render/texture.h"

namespace platform {

/// Where text sits in its box: vertical (upper/middle/lower) × horizontal (left/center/right).
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

/// One packed glyph. Offsets and advance are in ems (multiply by the font size), y down from
/// the baseline; uv in 0..1 of the atlas, v down.
struct GlyphInfo {
    int glyphIndex = 0;
    float advance = 0.0f;
    glm::vec2 offsetMin{0.0f}, offsetMax{0.0f};
    glm::vec2 uvMin{0.0f}, uvMax{0.0f};
    bool visible = false;  ///< false for blanks (space): nothing to draw
};

class Font {
  public:
    static constexpr float kPackSize = 48.0f;  ///< atlas pixels per em

    /// The process-wide font, built on first call (a few tens of milliseconds).
    static const Font& Shared();

    /// Alpha-only atlas: white RGB, coverage in alpha. Shared by every text.
    const TexturePtr& atlas() const { return atlas_; }
    /// The glyph of `cp`, or the replacement glyph when the font has none. Never null.
    const GlyphInfo& Glyph(char32_t cp, bool bold) const;
    bool HasGlyph(char32_t cp, bool bold) const;
    /// Kerning between two glyphs of the same face, in ems.
    float Kern(const GlyphInfo& a, const GlyphInfo& b, bool bold) const;
    float ascent() const { return ascent_; }    ///< ems above the baseline
    float descent() const { return descent_; }  ///< ems below the baseline (positive)
    /// Baseline-to-baseline distance at line spacing 1, in ems.
    float lineHeight() const { return ascent_ + descent_ + lineGap_; }
    /// False when the font files could not be read (text then lays out as blank boxes).
    bool loaded() const { return loaded_; }

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

  private:
    Font();
    struct Face;
    Face* faces_[2] = {nullptr, nullptr};
    TexturePtr atlas_;
    GlyphInfo blank_;
    float ascent_ = 0.8f, descent_ = 0.2f, lineGap_ = 0.0f;
    bool loaded_ = false;
};

// ---- UTF-8 ---------------------------------------------------------------------------------

/// Decodes UTF-8; invalid or truncated sequences become U+FFFD, one per bad byte.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// ---- rich text -----------------------------------------------------------------------------

/// Resolved style of a stretch of text.
struct TextStyle {
    bool bold = false;
    glm::vec4 colour{1.0f};
    float size = 14.0f;
    bool operator==(const TextStyle&) const = default;
};

struct TextRun {
    std::u32string text;
    TextStyle style;
};

/// "#RRGGBB", "#RRGGBBAA" or a colour name ("red", "white", "yellow", ...), as in <color=…>.
std::optional<glm::vec4> ParseColour(std::string_view value);

/// Splits markup into styled runs. Understood tags: <b>…</b>, <i>…</i> (accepted, drawn
/// upright: there is no italic face), <color=#RRGGBB|#RRGGBBAA|name>…</color> (quotes around
/// the value allowed), <size=N>…</size> (N in text units). A tag counts only when it is well
/// formed and properly closed; anything else — unknown tags, bad values, stray or crossed
/// closers, unclosed openers — is kept as literal text, so a mistake shows instead of eating
/// the label.
std::vector<TextRun> ParseRichText(std::string_view text, const TextStyle& base);

/// The text as it reads on screen: markup removed when `richText`, unchanged otherwise.
std::string VisibleText(std::string_view text, bool richText);

// ---- layout --------------------------------------------------------------------------------

struct TextSettings {
    float size = 14.0f;  ///< em size in text units
    bool bold = false;
    glm::vec4 colour{1.0f};
    float lineSpacing = 1.0f;  ///< multiplies the font's line height
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;      ///< break lines at spaces (or inside a word too long) to the box width
    bool richText = true;  ///< false: markup is shown as typed (texts from the network)
    /// Shrink the size (down to minSize) until the text fits the box.
    bool bestFit = false;
    float minSize = 6.0f;
    bool operator==(const TextSettings&) const = default;
};

/// A glyph to draw: corners in text units (origin top left of the box, y down) and uv.
struct GlyphQuad {
    glm::vec2 min, max;
    glm::vec2 uvMin, uvMax;
    glm::vec4 colour;
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    glm::vec2 extent{0.0f};  ///< width of the widest line, height of all lines
    glm::vec2 origin{0.0f};  ///< top left of the laid-out text inside the box
    int lineCount = 0;
    float size = 0.0f;  ///< the base size used (smaller than asked after a best fit)
    bool fits = true;   ///< the text fits the box at `size`
};

/// Lays `text` out in a box of `box` text units. A box dimension of 0 or less means "as big as
/// the text": no wrapping for width 0, and alignment within the text's own extent.
TextLayout LayoutText(std::string_view text, const TextSettings& settings, glm::vec2 box);

}  // namespace platform
