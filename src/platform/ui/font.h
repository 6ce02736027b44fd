#pragma once
// The game's one typeface (DejaVu Sans, regular and bold) as a glyph atlas, and the text
// layout every label, 3D text and the driver's measurements go through.
//
// The font files named at build time (PAWNFLICK_FONT, PAWNFLICK_FONT_BOLD) are mapped once
// per process, on first use (only the pages glyphs are read from count against memory).
// Glyphs are added to the atlas when first laid out: their metrics at once, their pixels when
// the atlas is next asked for (by drawing), so a headless run never rasterises any. The set
// covers Basic Latin, Latin-1, Cyrillic (U+0400-U+04FF) and common punctuation; other
// characters show the replacement glyph. Glyphs are rendered at kPackSize pixels per em into
// one 8-bit channel and scaled linearly (with mipmaps) to the size asked for; that stays crisp
// from small HUD captions up to big banners. Main thread only.
//
// Units: layout works in "text units" — whatever the caller's font size is measured in
// (canvas units for UI text, world units for 3D text). Quads come out with the origin at the
// top left of the layout box, x right, y down.
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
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

    /// The atlas starts kFirstAtlasHeight rows tall, which holds the glyphs of a screen or
    /// two, and doubles whenever a glyph no longer fits, up to kMaxAtlasHeight: room for
    /// every glyph of the set, both faces.
    static constexpr int kAtlasWidth = 2048;
    static constexpr int kFirstAtlasHeight = 128;
    static constexpr int kMaxAtlasHeight = 1024;

    /// The process-wide font (reading the two font files on first call).
    static const Font& Shared();
    /// A font of its own from these two files (regular, bold); one that cannot be read or is
    /// no font gives a font that is not loaded(), with an error logged naming the file.
    static std::unique_ptr<Font> FromFiles(const char* regular, const char* bold);

    /// Alpha-only atlas (Texture::alpha): coverage, drawn as white. Shared by every text.
    /// Rasterises the glyphs laid out since the last call first.
    const TexturePtr& atlas() const;
    /// Counts the atlas's growths: a glyph's uv, and so a layout made before, is out of date
    /// once it changes (LayoutText gives it with each layout).
    int atlasGeneration() const { return atlasGeneration_; }
    /// Glyphs in the atlas so far, and those of them still waiting for their pixels.
    int glyphCount() const { return glyphCount_; }
    int pendingGlyphs() const { return static_cast<int>(pending_.size()); }
    /// The glyph of `cp`, or the replacement glyph when the font has none. Never null; the
    /// reference stays valid for the life of the process.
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
    Font(const char* regular, const char* bold);
    struct Face;
    struct Pending {
        int face;
        int glyphIndex;
        int x, y, w, h;  // where in the atlas, pixels
    };
    const GlyphInfo* Add(Face& face, int faceIndex, char32_t cp) const;
    void GrowAtlas() const;
    Face* faces_[2] = {nullptr, nullptr};
    TexturePtr atlas_;
    GlyphInfo blank_;
    // Shelf packing: glyphs fill a row left to right; a row is as tall as its tallest.
    mutable int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    mutable bool full_ = false;
    mutable int atlasGeneration_ = 0;
    mutable int glyphCount_ = 0;
    mutable std::vector<Pending> pending_;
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
    float size = 0.0f;        ///< the base size used (smaller than asked after a best fit)
    bool fits = true;         ///< the text fits the box at `size`
    int atlasGeneration = 0;  ///< Font::atlasGeneration() the uvs belong to
};

/// Lays `text` out in a box of `box` text units. A layout kept for later must be made again
/// once Font::atlasGeneration() is no longer its own. A box dimension of 0 or less means "as big as
/// the text": no wrapping for width 0, and alignment within the text's own extent.
TextLayout LayoutText(std::string_view text, const TextSettings& settings, glm::vec2 box);

}  // namespace platform
