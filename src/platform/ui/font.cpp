#include "platform/ui/font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

#include "platform/log.h"
#include "platform/numbers.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What the atlas holds: enough for English and Russian texts, names typed on phones
// (Latin-1 accents) and the typographic punctuation translators like to use.
struct CodeRange {
    char32_t first, last;
};
constexpr std::array<CodeRange, 8> kRanges = {{
    {0x0020, 0x007E},  // Basic Latin
    {0x00A0, 0x00FF},  // Latin-1 (×, «», accents)
    {0x0400, 0x04FF},  // Cyrillic
    {0x2010, 0x2027},  // dashes, quotes, bullet, ellipsis
    {0x20AC, 0x20AC},  // euro
    {0x20BD, 0x20BD},  // rouble
    {0x2116, 0x2116},  // numero
    {0xFFFD, 0xFFFD},  // replacement, for everything else
}};

}  // namespace

// A font file in memory. On the desktop it is mapped read-only: the rasteriser reads only the
// tables and the outlines of the glyphs it draws, so only those pages count against the
// process, and being the file's own pages the system can drop them and read them back. A
// page's files live in its memory already, so there the file is read whole at its size.
struct Font::Face {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool mapped = false;
    std::vector<unsigned char> bytes;  // the read copy, where the file is not mapped
    stbtt_fontinfo info{};
    float emScale = 0.0f;     // font units to ems
    float pixelScale = 0.0f;  // font units to atlas pixels
    // Glyphs laid out so far; null for a code point the set or the font lacks. Node-based,
    // so references handed out stay put.
    std::unordered_map<char32_t, const GlyphInfo*> glyphs;
    std::unordered_map<char32_t, GlyphInfo> store;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
#ifndef __EMSCRIPTEN__
        if (mapped) munmap(const_cast<unsigned char*>(data), size);
#endif
    }

    // Why the file could not be had, or empty when `data` holds it.
    std::string Load(const char* path) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        struct stat st {};
        std::string error;
        if (fstat(fd, &st) != 0) {
            error = std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
        } else if (st.st_size <= 0) {
            error = "empty";
        } else {
            size = static_cast<std::size_t>(st.st_size);
#ifndef __EMSCRIPTEN__
            void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                error = std::string("cannot map it: ") + std::strerror(errno);
            } else {
                data = static_cast<const unsigned char*>(at);
                mapped = true;
            }
#else
            bytes.resize(size);
            std::size_t got = 0;
            ssize_t n = 0;
            while (got < size && (n = read(fd, bytes.data() + got, size - got)) != 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got == size) {
                data = bytes.data();
            } else {
                error = n < 0 ? std::strerror(errno) : "shorter than its size";
                bytes = {};
            }
#endif
        }
        close(fd);
        if (!data) size = 0;
        return error;
    }
};

namespace {

bool InSet(char32_t cp) {
    for (const CodeRange& r : kRanges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// Pixels between glyphs in the atlas, so that neighbours do not bleed into each other in the
// mipmaps.
constexpr int kPadding = 2;

}  // namespace

const Font& Font::Shared() {
    static const Font font(PAWNFLICK_FONT, PAWNFLICK_FONT_BOLD);
    return font;
}

std::unique_ptr<Font> Font::FromFiles(const char* regular, const char* bold) {
    return std::unique_ptr<Font>(new Font(regular, bold));
}

Font::Font(const char* regular, const char* bold) {
    atlas_ = std::make_shared<Texture>();
    atlas_->name = "font-atlas";
    const char* paths[2] = {regular, bold};
    for (int f = 0; f < 2; ++f) {
        auto face = std::make_unique<Face>();
        std::string error = face->Load(paths[f]);
        // The face's offset comes from the file's first 16 bytes, and is -1 when they are not
        // a font's (which would make the tables be read from before the file).
        if (error.empty()) {
            int offset = face->size >= 16 ? stbtt_GetFontOffsetForIndex(face->data, 0) : -1;
            if (offset < 0 || !stbtt_InitFont(&face->info, face->data, offset))
                error = "not a font file";
        }
        if (!error.empty()) {
            log::Error(std::string("Font not readable: ") + paths[f] + " (" + error +
                       "; install fonts-dejavu-core); text will be blank");
            for (Face* done : faces_) delete done;
            faces_[0] = faces_[1] = nullptr;
            atlas_->width = atlas_->height = 1;
            atlas_->alpha = {0};
            blank_.advance = 0.55f;
            return;
        }
        face->emScale = stbtt_ScaleForMappingEmToPixels(&face->info, 1.0f);
        face->pixelScale = stbtt_ScaleForMappingEmToPixels(&face->info, kPackSize);
        faces_[f] = face.release();
    }
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&faces_[0]->info, &asc, &desc, &gap);
    ascent_ = asc * faces_[0]->emScale;
    descent_ = -desc * faces_[0]->emScale;
    lineGap_ = gap * faces_[0]->emScale;
    // The pixels come with the first glyph that is drawn (atlas()).
    atlas_->width = kAtlasWidth;
    atlas_->height = kFirstAtlasHeight;
    atlas_->mipmaps = true;
    loaded_ = true;
}

Font::~Font() {
    for (Face* f : faces_) delete f;
}

// Places a glyph of the set in the atlas (its pixels follow in atlas()). Null when the font
// lacks it or the atlas is full.
const GlyphInfo* Font::Add(Face& face, int faceIndex, char32_t cp) const {
    int index = stbtt_FindGlyphIndex(&face.info, static_cast<int>(cp));
    if (index == 0 && cp != kReplacement) return nullptr;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face.info, index, &advance, &bearing);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&face.info, index, face.pixelScale, face.pixelScale, &x0, &y0, &x1,
                            &y1);
    GlyphInfo g;
    g.glyphIndex = index;
    g.advance = advance * face.pixelScale / kPackSize;
    const int w = x1 - x0, h = y1 - y0;
    g.visible = w > 0 && h > 0 && !stbtt_IsGlyphEmpty(&face.info, index);
    if (g.visible) {
        if (shelfX_ + w + kPadding > kAtlasWidth) {  // next row
            shelfY_ += shelfHeight_ + kPadding;
            shelfX_ = 0;
            shelfHeight_ = 0;
        }
        while (shelfY_ + h + kPadding > atlas_->height && atlas_->height < kMaxAtlasHeight)
            GrowAtlas();
        if (shelfY_ + h + kPadding > atlas_->height) {
            if (!full_) log::Error("Font atlas full; further new characters show as blanks");
            full_ = true;
            return nullptr;
        }
        const int px = shelfX_ + kPadding, py = shelfY_ + kPadding;
        shelfX_ += w + kPadding;
        shelfHeight_ = std::max(shelfHeight_, h);
        const float height = static_cast<float>(atlas_->height);
        g.offsetMin = {x0 / kPackSize, y0 / kPackSize};
        g.offsetMax = {x1 / kPackSize, y1 / kPackSize};
        g.uvMin = {static_cast<float>(px) / kAtlasWidth, static_cast<float>(py) / height};
        g.uvMax = {static_cast<float>(px + w) / kAtlasWidth, static_cast<float>(py + h) / height};
        pending_.push_back({faceIndex, index, px, py, w, h});
    }
    glyphCount_ += 1;
    return &face.store.emplace(cp, g).first->second;
}

// Twice the rows: the glyphs keep their pixels (rows below are appended) and their place,
// so only the v of their uvs shrinks.
void Font::GrowAtlas() const {
    Texture& t = *atlas_;
    const int height = std::min(t.height * 2, kMaxAtlasHeight);
    const float shrink = static_cast<float>(t.height) / static_cast<float>(height);
    for (Face* face : faces_)
        for (auto& [cp, g] : face->store) {
            g.uvMin.y *= shrink;
            g.uvMax.y *= shrink;
        }
    t.height = height;
    if (!t.alpha.empty()) t.alpha.resize(static_cast<std::size_t>(t.width) * t.height, 0);
    t.version += 1;
    atlasGeneration_ += 1;
}

const TexturePtr& Font::atlas() const {
    if (!pending_.empty()) {
        Texture& t = *atlas_;
        if (t.alpha.empty()) t.alpha.assign(static_cast<std::size_t>(t.width) * t.height, 0);
        for (const Pending& p : pending_) {
            const Face& face = *faces_[p.face];
            stbtt_MakeGlyphBitmap(&face.info,
                                  &t.alpha[static_cast<std::size_t>(p.y) * t.width + p.x], p.w, p.h,
                                  t.width, face.pixelScale, face.pixelScale, p.glyphIndex);
        }
        pending_.clear();
        t.version += 1;
    }
    return atlas_;
}

const GlyphInfo& Font::Glyph(char32_t cp, bool bold) const {
    Face* face = faces_[bold ? 1 : 0];
    if (!face) return blank_;
    auto it = face->glyphs.find(cp);
    if (it == face->glyphs.end())
        it = face->glyphs.emplace(cp, InSet(cp) ? Add(*face, bold ? 1 : 0, cp) : nullptr).first;
    if (it->second) return *it->second;
    if (cp != kReplacement) return Glyph(kReplacement, bold);
    return blank_;
}

bool Font::HasGlyph(char32_t cp, bool bold) const {
    const Face* face = faces_[bold ? 1 : 0];
    return face && InSet(cp) && stbtt_FindGlyphIndex(&face->info, static_cast<int>(cp)) != 0;
}

float Font::Kern(const GlyphInfo& a, const GlyphInfo& b, bool bold) const {
    const Face* face = faces_[bold ? 1 : 0];
    if (!face || a.glyphIndex == 0 || b.glyphIndex == 0) return 0.0f;
    return stbtt_GetGlyphKernAdvance(&face->info, a.glyphIndex, b.glyphIndex) * face->emScale;
}

// ---- UTF-8 ---------------------------------------------------------------------------------

std::u32string DecodeUtf8(std::string_view text) {
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        char32_t cp = b & (0x3F >> extra);
        bool ok = extra > 0 && i + extra < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms and surrogates are as invalid as broken bytes.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---- rich text -----------------------------------------------------------------------------

namespace {

struct NamedColour {
    std::string_view name;
    std::uint32_t rgba;
};
// The usual web colour names, as labels and translators write them.
constexpr std::array<NamedColour, 22> kNamedColours = {{
    {"aqua", 0x00FFFFFF},      {"black", 0x000000FF},  {"blue", 0x0000FFFF},
    {"brown", 0xA52A2AFF},     {"cyan", 0x00FFFFFF},   {"darkblue", 0x0000A0FF},
    {"fuchsia", 0xFF00FFFF},   {"green", 0x008000FF},  {"grey", 0x808080FF},
    {"lightblue", 0xADD8E6FF}, {"lime", 0x00FF00FF},   {"magenta", 0xFF00FFFF},
    {"maroon", 0x800000FF},    {"navy", 0x000080FF},   {"olive", 0x808000FF},
    {"orange", 0xFFA500FF},    {"purple", 0x800080FF}, {"red", 0xFF0000FF},
    {"silver", 0xC0C0C0FF},    {"teal", 0x008080FF},   {"white", 0xFFFFFFFF},
    {"yellow", 0xFFFF00FF},
}};

glm::vec4 FromRgba(std::uint32_t v) {
    return {((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
            (v & 0xFF) / 255.0f};
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

enum class TagKind { Bold, Italic, Colour, Size };

struct Tag {
    TagKind kind;
    bool closing = false;
    glm::vec4 colour{1.0f};
    float size = 0.0f;
};

// Reads the tag that starts at text[0] == '<'; returns its length, or 0 when it is not a tag
// we understand (it is then literal text).
std::size_t ReadTag(std::u32string_view text, Tag& tag) {
    std::size_t close = text.find(U'>');
    if (close == std::u32string_view::npos) return 0;
    std::u32string_view inner = text.substr(1, close - 1);
    if (inner.find(U'<') != std::u32string_view::npos) return 0;
    std::string body;
    for (char32_t c : inner) {
        if (c >= 0x80) return 0;
        body.push_back(static_cast<char>(c));
    }
    tag = {};
    if (!body.empty() && body[0] == '/') {
        tag.closing = true;
        body.erase(0, 1);
        if (body == "b")
            tag.kind = TagKind::Bold;
        else if (body == "i")
            tag.kind = TagKind::Italic;
        else if (body == "color")
            tag.kind = TagKind::Colour;
        else if (body == "size")
            tag.kind = TagKind::Size;
        else
            return 0;
        return close + 1;
    }
    if (body == "b") {
        tag.kind = TagKind::Bold;
        return close + 1;
    }
    if (body == "i") {
        tag.kind = TagKind::Italic;
        return close + 1;
    }
    auto eq = body.find('=');
    if (eq == std::string::npos) return 0;
    std::string_view name(body.data(), eq);
    std::string_view value = Unquote(std::string_view(body).substr(eq + 1));
    if (name == "color") {
        auto c = ParseColour(value);
        if (!c) return 0;
        tag.kind = TagKind::Colour;
        tag.colour = *c;
        return close + 1;
    }
    if (name == "size") {
        std::optional<float> v = ParseFloat(value);
        if (!v || !(*v > 0.0f)) return 0;
        tag.kind = TagKind::Size;
        tag.size = *v;
        return close + 1;
    }
    return 0;
}

struct Token {
    std::size_t begin, length;  // in the decoded text
    bool isTag = false;
    Tag tag;
    bool matched = false;
};

}  // namespace

std::optional<glm::vec4> ParseColour(std::string_view value) {
    if (!value.empty() && value[0] == '#') {
        std::string_view hex = value.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
        if (hex.size() == 6) v = (v << 8) | 0xFF;
        return FromRgba(v);
    }
    for (const auto& n : kNamedColours)
        if (n.name == value) return FromRgba(n.rgba);
    return std::nullopt;
}

std::vector<TextRun> ParseRichText(std::string_view text, const TextStyle& base) {
    std::u32string chars = DecodeUtf8(text);
    std::u32string_view view(chars);

    // Pass 1: tokens, each tag or a single literal character.
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < view.size();) {
        Token t{i, 1};
        if (view[i] == U'<') {
            if (std::size_t n = ReadTag(view.substr(i), t.tag)) {
                t.isTag = true;
                t.length = n;
            }
        }
        tokens.push_back(t);
        i += t.length;
    }
    // Pass 2: pair openers with closers, innermost first; whatever does not pair up stays text.
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        Token& t = tokens[k];
        if (!t.isTag) continue;
        if (!t.tag.closing) {
            open.push_back(k);
        } else if (!open.empty() && tokens[open.back()].tag.kind == t.tag.kind) {
            tokens[open.back()].matched = true;
            t.matched = true;
            open.pop_back();
        } else if (!open.empty()) {
            // A closer that crosses the innermost open tag: that opener can no longer close
            // properly either, so both show as typed.
            open.pop_back();
        }
    }
    // Pass 3: apply the paired tags and collect runs.
    std::vector<TextRun> runs;
    std::vector<TextStyle> stack{base};
    auto append = [&](std::u32string_view s) {
        if (s.empty()) return;
        if (runs.empty() || !(runs.back().style == stack.back()))
            runs.push_back({std::u32string(), stack.back()});
        runs.back().text.append(s);
    };
    for (const Token& t : tokens) {
        if (!t.isTag || !t.matched) {
            append(view.substr(t.begin, t.length));
            continue;
        }
        if (t.tag.closing) {
            stack.pop_back();
            continue;
        }
        TextStyle s = stack.back();
        switch (t.tag.kind) {
            case TagKind::Bold:
                s.bold = true;
                break;
            case TagKind::Italic:
                break;
            case TagKind::Colour:
                s.colour = t.tag.colour;
                break;
            case TagKind::Size:
                s.size = t.tag.size;
                break;
        }
        stack.push_back(s);
    }
    return runs;
}

std::string VisibleText(std::string_view text, bool richText) {
    if (!richText) return std::string(text);
    std::u32string out;
    for (const TextRun& r : ParseRichText(text, TextStyle{})) out += r.text;
    return EncodeUtf8(out);
}

// ---- layout --------------------------------------------------------------------------------

namespace {

struct Char {
    char32_t cp;
    TextStyle style;
    const GlyphInfo* glyph;
};

struct Line {
    std::size_t begin = 0, end = 0;  // chars [begin, end)
    float width = 0.0f;
    float size = 0.0f;  // largest size on the line
};

float Advance(const Font& font, const std::vector<Char>& chars, std::size_t i,
              std::size_t lineBegin, float scale) {
    const Char& c = chars[i];
    float adv = c.glyph->advance;
    if (i > lineBegin && chars[i - 1].style.bold == c.style.bold &&
        chars[i - 1].style.size == c.style.size)
        adv += font.Kern(*chars[i - 1].glyph, *c.glyph, c.style.bold);
    return adv * c.style.size * scale;
}

// Lines break at spaces; a no-break space (U+00A0) is not one.
bool IsBlank(char32_t cp) {
    return cp == U' ';
}

// Breaks chars into lines at `scale` (best fit multiplies every size by it).
std::vector<Line> BreakLines(const Font& font, const std::vector<Char>& chars, float scale,
                             float width, bool wrap, float baseSize) {
    std::vector<Line> lines;
    Line line;
    float x = 0.0f;
    // A plain index, not an optional: GCC's optimiser warns falsely about the latter here.
    constexpr std::size_t kNoBlank = static_cast<std::size_t>(-1);
    std::size_t lastBlank = kNoBlank;
    auto finish = [&](std::size_t end, std::size_t nextBegin) {
        line.end = end;
        // Trailing blanks take no room.
        std::size_t visibleEnd = end;
        while (visibleEnd > line.begin && IsBlank(chars[visibleEnd - 1].cp)) --visibleEnd;
        line.width = 0.0f;
        line.size = 0.0f;
        for (std::size_t k = line.begin; k < end; ++k) {
            if (k < visibleEnd) line.width += Advance(font, chars, k, line.begin, scale);
            line.size = std::max(line.size, chars[k].style.size * scale);
        }
        if (line.size == 0.0f) line.size = baseSize * scale;
        lines.push_back(line);
        line = Line{};
        line.begin = nextBegin;
        x = 0.0f;
        lastBlank = kNoBlank;
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp == U'\n') {
            finish(i, i + 1);
            continue;
        }
        float adv = Advance(font, chars, i, line.begin, scale);
        if (wrap && width > 0.0f && i > line.begin && !IsBlank(chars[i].cp) &&
            x + adv > width + 1e-4f) {
            if (lastBlank != kNoBlank) {
                std::size_t next = lastBlank + 1;
                finish(lastBlank, next);
                for (std::size_t k = next; k < i; ++k)
                    x += Advance(font, chars, k, line.begin, scale);
            } else {
                finish(i, i);
            }
            adv = Advance(font, chars, i, line.begin, scale);
        }
        if (IsBlank(chars[i].cp)) lastBlank = i;
        x += adv;
    }
    finish(chars.size(), chars.size());
    return lines;
}

glm::vec2 Extent(const Font& font, const std::vector<Line>& lines, float lineSpacing) {
    glm::vec2 e(0.0f);
    for (const Line& l : lines) {
        e.x = std::max(e.x, l.width);
        e.y += l.size * font.lineHeight() * lineSpacing;
    }
    return e;
}

}  // namespace

TextLayout LayoutText(std::string_view text, const TextSettings& settings, glm::vec2 box) {
    const Font& font = Font::Shared();
    TextStyle base{settings.bold, settings.colour, settings.size};
    std::vector<TextRun> runs;
    if (settings.richText)
        runs = ParseRichText(text, base);
    else
        runs.push_back({DecodeUtf8(text), base});

    std::vector<Char> chars;
    for (const TextRun& r : runs)
        for (char32_t cp : r.text) {
            if (cp == U'\r') continue;
            char32_t shown = cp == U'\t' ? U' ' : cp;
            chars.push_back(
                {shown, r.style, &font.Glyph(shown == U'\n' ? U' ' : shown, r.style.bold)});
        }

    // Every glyph is in the atlas now, so the atlas does not grow while the quads are made.
    TextLayout out;
    out.atlasGeneration = font.atlasGeneration();
    bool wrap = settings.wrap && box.x > 0.0f;
    float scale = 1.0f;
    std::vector<Line> lines = BreakLines(font, chars, scale, box.x, wrap, settings.size);
    glm::vec2 extent = Extent(font, lines, settings.lineSpacing);
    auto fitsBox = [&](glm::vec2 e) {
        return (box.y <= 0.0f || e.y <= box.y + 1e-3f) && (box.x <= 0.0f || e.x <= box.x + 1e-3f);
    };
    out.fits = fitsBox(extent);
    if (settings.bestFit && !out.fits && settings.size > settings.minSize) {
        // The largest whole size (in text units) that fits; the fit gets only better as the
        // size goes down, so a binary search finds it.
        int lo = static_cast<int>(std::ceil(settings.minSize));
        int hi = static_cast<int>(std::floor(settings.size));
        int best = lo;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            float s = mid / settings.size;
            auto l = BreakLines(font, chars, s, box.x, wrap, settings.size);
            if (fitsBox(Extent(font, l, settings.lineSpacing))) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        scale = std::max(best, 1) / settings.size;
        lines = BreakLines(font, chars, scale, box.x, wrap, settings.size);
        extent = Extent(font, lines, settings.lineSpacing);
        out.fits = fitsBox(extent);
    }
    out.size = settings.size * scale;
    out.extent = extent;
    out.lineCount = static_cast<int>(lines.size());

    int column = static_cast<int>(settings.alignment) % 3;  // 0 left, 1 center, 2 right
    int row = static_cast<int>(settings.alignment) / 3;     // 0 upper, 1 middle, 2 lower
    glm::vec2 area(box.x > 0.0f ? box.x : extent.x, box.y > 0.0f ? box.y : extent.y);
    float top = row == 0 ? 0.0f : row == 1 ? (area.y - extent.y) * 0.5f : area.y - extent.y;
    out.origin = {column == 0   ? 0.0f
                  : column == 1 ? (area.x - extent.x) * 0.5f
                                : area.x - extent.x,
                  top};

    float y = top;
    for (const Line& line : lines) {
        float lineAdvance = line.size * font.lineHeight() * settings.lineSpacing;
        float baseline = y + line.size * font.ascent();
        float x = column == 0   ? 0.0f
                  : column == 1 ? (area.x - line.width) * 0.5f
                                : area.x - line.width;
        for (std::size_t k = line.begin; k < line.end; ++k) {
            const Char& c = chars[k];
            float adv = Advance(font, chars, k, line.begin, scale);
            const GlyphInfo& g = *c.glyph;
            if (g.visible) {
                float s = c.style.size * scale;
                // Kerning moves the glyph itself, not only the pen after it.
                float kern = adv - g.advance * s;
                GlyphQuad q;
                q.min = {x + kern + g.offsetMin.x * s, baseline + g.offsetMin.y * s};
                q.max = {x + kern + g.offsetMax.x * s, baseline + g.offsetMax.y * s};
                q.uvMin = g.uvMin;
                q.uvMax = g.uvMax;
                q.colour = c.style.colour;
                out.quads.push_back(q);
            }
            x += adv;
        }
        y += lineAdvance;
    }
    return out;
}

}  // namespace platform
