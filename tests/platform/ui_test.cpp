// The UI toolkit: text and rich text, layout, the event system's buttons, toggles and scroll
// views, animations, particles, drawing, and copies from templates.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "platform/ui/text_mesh.h"
#include "platform/ui/ui_system.h"

namespace platform {
namespace {

// Seconds of game time given to each RunFrame. The frame counts below follow from it: 15 frames
// are 0.25 s and 60 are one second, however fast the test itself runs.
constexpr double kFrame = 1.0 / 60.0;

// ---- text ----------------------------------------------------------------------------------

TEST(RichText, TagsAreAppliedAndMistakesShowAsTyped) {
    struct Case {
        const char* markup;
        const char* visible;
    };
    // Tags take effect in matched pairs. In "<b>a</b></b>" the first pair is used and the surplus
    // closing tag stays visible, whereas in "<b><i>x</b></i>" the pairs cross and all four tags
    // are shown.
    const Case cases[] = {
        {"a<b>b</b>c", "abc"},
        {"<color=#FF0000>red</color>", "red"},
        {"<color=#00FF0080>half</color>", "half"},
        {"<color=yellow>y</color>", "y"},
        {"<color=\"red\">q</color>", "q"},
        {"<size=30>big</size>", "big"},
        {"<b><color=cyan>x2</color></b>", "x2"},
        {"<i>upright</i>", "upright"},
        // Malformed: shown exactly as typed.
        {"<b>open", "<b>open"},
        {"close</b>", "close</b>"},
        {"<b>a</b></b>", "a</b>"},
        {"<color=nope>x</color>", "<color=nope>x</color>"},
        {"<color=#12345>x</color>", "<color=#12345>x</color>"},
        {"<size=big>x</size>", "<size=big>x</size>"},
        {"<b><i>x</b></i>", "<b><i>x</b></i>"},
        {"<u>x</u>", "<u>x</u>"},
        {"a < b > c", "a < b > c"},
        {"<b", "<b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleText(c.markup, true), c.visible) << c.markup;
        // Plain-text mode never interprets anything.
        EXPECT_EQ(VisibleText(c.markup, false), c.markup);
    }
}

TEST(RichText, RunsCarryBoldColourAndSize) {
    TextStyle base{false, {1, 1, 1, 1}, 20.0f};
    // A run ends where the style changes, so this gives four: a, b, c and d. The nested size and
    // bold tags around d combine into one run, with no empty run between them.
    auto runs = ParseRichText("a<b>b</b><color=#00FF0080>c</color><size=30><b>d</b></size>", base);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, U"a");
    EXPECT_EQ(runs[0].style, base);
    EXPECT_TRUE(runs[1].style.bold);
    EXPECT_EQ(runs[1].style.size, 20.0f);
    EXPECT_FALSE(runs[2].style.bold);
    EXPECT_NEAR(runs[2].style.colour.g, 1.0f, 1e-6);
    EXPECT_NEAR(runs[2].style.colour.r, 0.0f, 1e-6);
    // The last two hex digits are the alpha: 80 is 128, so 128 / 255, about 0.502. Without them,
    // as in #FFFFFF below, the alpha is 1.
    EXPECT_NEAR(runs[2].style.colour.a, 128.0f / 255.0f, 1e-6);
    EXPECT_TRUE(runs[3].style.bold);
    EXPECT_EQ(runs[3].style.size, 30.0f);
    // The colour tag closed before this run began, so the run is back at the base colour although
    // its size and weight differ.
    EXPECT_EQ(runs[3].style.colour, base.colour);

    EXPECT_EQ(ParseColour("red"), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(ParseColour("#FFFFFF"), glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(ParseColour("#00000000"), glm::vec4(0, 0, 0, 0));
    // A colour that cannot be parsed gives an empty optional. Names are matched in lower case, so
    // "Red" is refused while "red" is accepted above.
    EXPECT_FALSE(ParseColour("#GG0000"));
    EXPECT_FALSE(ParseColour("Red"));
    EXPECT_FALSE(ParseColour(""));
}

TEST(Utf8, DecodesCyrillicAndReplacesBrokenBytes) {
    std::string hello = "Привет, ёж";
    std::u32string cps = DecodeUtf8(hello);
    // Six letters, a comma, a space and two more letters make ten code points, although each
    // Cyrillic letter takes two bytes.
    EXPECT_EQ(cps.size(), 10u);
    EXPECT_EQ(cps[0], U'П');
    EXPECT_EQ(EncodeUtf8(cps), hello);
    // A lone continuation byte, a truncated sequence and an overlong '/' each become U+FFFD.
    EXPECT_EQ(DecodeUtf8("a\x80"
                         "b"),
              U"a\uFFFDb");
    EXPECT_EQ(DecodeUtf8("\xD0"), U"\uFFFD");
    // The two bytes are replaced one by one, giving two replacement characters and not one for the
    // whole sequence.
    EXPECT_EQ(DecodeUtf8("\xC0\xAF"), U"\uFFFD\uFFFD");
}

TEST(TextLayout, CyrillicAndLatinGlyphsHaveAdvanceInBothFaces) {
    const Font& font = Font::Shared();
    ASSERT_TRUE(font.loaded());
    for (bool bold : {false, true}) {
        // This range is the 64 letters from А to я. Ё and ё lie outside it, so they are in the
        // list checked after the loop.
        for (char32_t cp = 0x0410; cp <= 0x044F; ++cp) {
            // Checked before the advance, because a code point without a glyph gets the
            // replacement glyph, which could have an advance too and hide the gap.
            ASSERT_TRUE(font.HasGlyph(cp, bold)) << static_cast<int>(cp);
            EXPECT_GT(font.Glyph(cp, bold).advance, 0.0f);
        }
        for (char32_t cp : std::u32string(U"AZaz09ÀÿЁё№…")) EXPECT_TRUE(font.HasGlyph(cp, bold));
    }
    TextSettings s;
    s.size = 20.0f;
    TextLayout l = LayoutText("Съешь же ещё", s, {0.0f, 0.0f});
    EXPECT_EQ(l.quads.size(), 10u);  // the two spaces draw nothing
    // Ten letters at size 20 have to be wider than 100, that is, more than half the font size each
    // on average.
    EXPECT_GT(l.extent.x, 20.0f * 5);
    for (const GlyphQuad& q : l.quads) EXPECT_GT(q.max.x, q.min.x);
    s.bold = true;
    EXPECT_GT(LayoutText("Съешь же ещё", s, {0.0f, 0.0f}).extent.x, l.extent.x);
    // The atlas is one coverage byte per pixel, and every glyph laid out has its pixels once
    // the atlas is asked for.
    const Texture& atlas = *font.atlas();
    // The single channel is in alpha, so rgba stays empty and a pixel's index is y * width + x
    // with no factor of four.
    EXPECT_TRUE(atlas.rgba.empty());
    ASSERT_EQ(atlas.alpha.size(), static_cast<size_t>(atlas.width * atlas.height));
    // Asking for the atlas above rasterised what was waiting, so nothing is pending by now.
    EXPECT_EQ(font.pendingGlyphs(), 0);
    // Ш was laid out in the loop above, before the atlas was fetched, so its pixels are already
    // there. A glyph first used at this point would still be pending.
    const GlyphInfo& sha = font.Glyph(U'Ш', false);
    // Steps through the glyph's uv rectangle one texel at a time, turns each uv back into a pixel
    // index and counts the texels that are more than half covered.
    int covered = 0;
    for (float v = sha.uvMin.y; v < sha.uvMax.y; v += 1.0f / atlas.height)
        for (float u = sha.uvMin.x; u < sha.uvMax.x; u += 1.0f / atlas.width)
            covered += atlas.alpha[static_cast<size_t>(v * atlas.height) * atlas.width +
                                   static_cast<size_t>(u * atlas.width)] > 128;
    EXPECT_GT(covered, 100) << "the glyph's pixels are in its part of the atlas";
}

// Glyphs join the atlas when first laid out; their pixels wait until something draws.
TEST(TextLayout, GlyphsAreAddedWhenFirstUsed) {
    const Font& font = Font::Shared();
    ASSERT_TRUE(font.loaded());
    int before = font.glyphCount();
    // Reading the atlas also clears any pending glyphs, which is why exactly one is pending after
    // the new glyph below.
    std::uint32_t version = font.atlas()->version;
    // A rare letter of the set that nothing else here lays out.
    char32_t rare = 0x04FF;
    while (!font.HasGlyph(rare, true)) --rare;
    // The loop above stopped at the highest code point, from U+04FF down, that the bold face has.
    // Laying it out adds one entry at once but leaves its pixels for later.
    const GlyphInfo& g = font.Glyph(rare, true);
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(font.glyphCount(), before + 1);
    EXPECT_EQ(font.pendingGlyphs(), 1);
    EXPECT_EQ(&font.Glyph(rare, true), &g) << "laid out once";
    EXPECT_EQ(font.glyphCount(), before + 1);
    // This call to atlas() rasterises the pending glyph and raises the version, so a copy of the
    // texture made earlier can be recognised as stale.
    EXPECT_GT(font.atlas()->version, version) << "the atlas changed";
    EXPECT_EQ(font.pendingGlyphs(), 0);
    // Outside the set: the replacement glyph, and nothing new in the atlas.
    const GlyphInfo& replacement = font.Glyph(U'\uFFFD', true);
    // Counted after the replacement glyph was asked for, since that request may itself add an
    // entry and would spoil the comparison below.
    int count = font.glyphCount();
    // The addresses are compared, so the fallback has to be the very same entry and not a second
    // copy of it.
    EXPECT_EQ(&font.Glyph(U'\u4E2D', true), &replacement);
    EXPECT_FALSE(font.HasGlyph(U'\u4E2D', true));
    EXPECT_EQ(font.glyphCount(), count);
}

// A font file that cannot be had leaves all text blank and says which file and why, even when
// the other face was fine; a font from good files reads as the shared one does.
TEST(TextLayout, UnreadableFontFilesGiveBlankTextAndNameTheFile) {
    fixtures::TempDir temp{"font"};
    const std::string dir = temp.path().string();
    // Opening the stream creates the file and nothing is written, which leaves it with a length of
    // zero.
    std::ofstream(dir + "/empty.ttf").flush();
    std::ofstream(dir + "/notes.ttf") << "these are notes, not the outlines of any letter";
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {dir + "/missing.ttf", "No such file"},
        {dir + "/empty.ttf", "empty"},
        {dir, "not a regular file"},
        {dir + "/notes.ttf", "not a font file"},
    };
    for (const Case& c : cases) {
        // The messages of the case before are dropped, so a match below must come from this load.
        log::ClearRecent();
        // The regular face is a good file and the bold one is not. The whole font counts as not
        // loaded, so both weights are blank in the loop below.
        auto font = Font::FromFiles(PAWNFLICK_FONT, c.path.c_str());
        EXPECT_FALSE(font->loaded()) << c.path;
        for (bool bold : {false, true}) {
            const GlyphInfo& a = font->Glyph(U'A', bold);
            EXPECT_FALSE(a.visible) << c.path;
            EXPECT_GT(a.advance, 0.0f) << "a blank box, not nothing";
            EXPECT_FALSE(font->HasGlyph(U'A', bold));
        }
        // Without a usable font the atlas is still there, one pixel wide, so code that draws text
        // need not handle a null texture.
        EXPECT_EQ(font->atlas()->width, 1);
        bool said = false;
        // The path and the reason must be in the same log line; two separate lines would not tell
        // which file had which fault.
        for (const std::string& line : log::Recent())
            said = said || (line.find(c.path + " (") != std::string::npos &&
                            line.find(c.why) != std::string::npos);
        EXPECT_TRUE(said) << c.path << ": " << c.why;
    }
    auto own = Font::FromFiles(PAWNFLICK_FONT, PAWNFLICK_FONT_BOLD);
    ASSERT_TRUE(own->loaded());
    const Font& shared = Font::Shared();
    const GlyphInfo& zhe = own->Glyph(U'Ж', true);
    EXPECT_EQ(zhe.advance, shared.Glyph(U'Ж', true).advance);
    // Kern takes glyphs as its arguments, so each font is given its own. The two fonts hold
    // separate entries even for the same letter.
    EXPECT_EQ(own->Kern(own->Glyph(U'A', false), own->Glyph(U'V', false), false),
              shared.Kern(shared.Glyph(U'A', false), shared.Glyph(U'V', false), false));
    // Fetched after the glyphs were laid out, so that their pixels are in it when the coverage is
    // counted.
    const Texture& atlas = *own->atlas();
    int covered = 0;
    for (std::uint8_t v : atlas.alpha) covered += v > 128;
    EXPECT_GT(covered, 100) << "the glyph is rasterised from the file";
}

TEST(TextLayout, WrapsAlignsBreaksAndShrinksToFit) {
    TextSettings s;
    s.size = 20.0f;
    // A box of zero size sets no limit, so this is the width of "one two" on a single line.
    float oneTwo = LayoutText("one two", s, {0, 0}).extent.x;
    // One unit more than "one two" needs: those words stay together and "three" goes to the second
    // line. If the limit were applied without wrapping, as below, there would be one line.
    TextLayout wrapped = LayoutText("one two three", s, {oneTwo + 1.0f, 0});
    EXPECT_EQ(wrapped.lineCount, 2);
    for (const GlyphQuad& q : wrapped.quads) EXPECT_LE(q.max.x, oneTwo + 2.0f);
    s.wrap = false;
    EXPECT_EQ(LayoutText("one two three", s, {oneTwo + 1.0f, 0}).lineCount, 1);
    s.wrap = true;
    // Line breaks in the text count even without a width limit, and the empty line between the two
    // breaks is counted: a, b, blank, c.
    EXPECT_EQ(LayoutText("a\nb\n\nc", s, {0, 0}).lineCount, 4);

    // Alignment moves the text inside a 300 x 100 box.
    struct Case {
        TextAnchor anchor;
        float x, y;  // expected origin as fractions of the free space
    };
    // UpperLeft has to come first, because the LowerRight case measures against the leftX that it
    // stores.
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 0},      {TextAnchor::MiddleCenter, 0.5f, 0.5f},
        {TextAnchor::LowerRight, 1, 1},     {TextAnchor::UpperCenter, 0.5f, 0},
        {TextAnchor::MiddleRight, 1, 0.5f}, {TextAnchor::LowerLeft, 0, 1}};
    float leftX = 0.0f;
    for (const Case& c : cases) {
        s.alignment = c.anchor;
        TextLayout l = LayoutText("Hi", s, {300, 100});
        // The room left over after the text. A text of 40 x 24 would leave 260 x 76, so
        // MiddleCenter would put its origin at 130, 38.
        glm::vec2 free = glm::vec2(300, 100) - l.extent;
        EXPECT_NEAR(l.origin.x, free.x * c.x, 0.01f);
        EXPECT_NEAR(l.origin.y, free.y * c.y, 0.01f);
        if (c.anchor == TextAnchor::UpperLeft) leftX = l.quads[0].min.x;
        if (c.anchor == TextAnchor::LowerRight) {
            // The glyph quads have to move as well as the reported origin, since the quads are
            // what gets drawn.
            EXPECT_NEAR(l.quads[0].min.x - leftX, free.x, 0.01f);
        }
    }

    // Best fit shrinks a long caption into a small box; without it the text overflows.
    s.alignment = TextAnchor::UpperLeft;
    s.size = 40.0f;
    s.minSize = 8.0f;
    TextLayout over = LayoutText("A rather long level caption", s, {150, 60});
    // Text that is too large is still laid out at the size asked for; the result says through fits
    // that it overflows.
    EXPECT_FALSE(over.fits);
    s.bestFit = true;
    TextLayout fit = LayoutText("A rather long level caption", s, {150, 60});
    EXPECT_TRUE(fit.fits);
    EXPECT_LT(fit.size, 40.0f);
    EXPECT_GE(fit.size, 8.0f);
    EXPECT_LE(fit.extent.y, 60.0f);
    // One unit above the chosen size must overflow again, which shows that best fit took close to
    // the largest size that fits and not just any small one.
    s.size = fit.size + 1.0f;
    s.bestFit = false;
    EXPECT_FALSE(LayoutText("A rather long level caption", s, {150, 60}).fits);

    // Markup only counts in rich mode.
    s = TextSettings{};
    // Rich text is on by default, so the tags vanish and one glyph is left. With it off below, all
    // eight characters are drawn.
    EXPECT_EQ(LayoutText("<b>x</b>", s, {0, 0}).quads.size(), 1u);
    s.richText = false;
    EXPECT_EQ(LayoutText("<b>x</b>", s, {0, 0}).quads.size(), 8u);
}

// ---- scene fixture -------------------------------------------------------------------------

class UiTest : public ::testing::Test {
  protected:
    // Gives each test its own runtime with input, a UI system and one scaled canvas. At 1280 x 720
    // the scale factor is 1, so canvas units equal pixels and the tests can use the same numbers
    // for both.
    UiTest() {
        rt.services().input = &input;
        rt.AddSubsystem(&input);
        ui = std::make_unique<UiSystem>(rt);
        rt.screen().width = 1280;
        rt.screen().height = 720;
        canvasObject = rt.world().CreateObject("Canvas");
        canvas = canvasObject->AddComponent<Canvas>();
        canvasObject->AddComponent<CanvasScaler>();
    }

    // A rectangle with its pivot at `anchor`, `pos` from that corner of the parent.
    GameObject* Rect(const std::string& name, GameObject* parent, glm::vec2 anchor, glm::vec2 pos,
                     glm::vec2 size) {
        // A null parent means the main canvas, not the root of the world.
        GameObject* o = rt.world().CreateObject(name, parent ? parent : canvasObject);
        o->AddComponent<RectTransform>()->Place(anchor, pos, size);
        return o;
    }
    // A button whose bottom left is at `pos` (canvas units, from the canvas's bottom left).
    Button* MakeButton(const std::string& name, glm::vec2 pos, glm::vec2 size,
                       GameObject* parent = nullptr) {
        GameObject* o = Rect(name, parent, {0, 0}, pos, size);
        o->AddComponent<Image>();
        Button* b = o->AddComponent<Button>();
        // The name is captured by value because the parameter is gone by the time a click comes.
        // The listener also holds the fixture, whose clicks list the tests read.
        b->onClick.AddListener([this, name] { clicks.push_back(name); });
        return b;
    }
    // Runs n whole frames of kFrame seconds, with input, UI, animation and drawing.
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) rt.RunFrame(kFrame);
    }
    // Each pointer helper feeds one event and then runs one frame, so the UI handles a press, a
    // move and a release in separate frames, in the order of the calls.
    void Down(glm::vec2 p) {
        input.PointerDown(p.x, p.y);
        Frames();
    }
    void Move(glm::vec2 p) {
        input.PointerMove(p.x, p.y);
        Frames();
    }
    // The release takes no position: it happens wherever the last Down or Move left the pointer.
    void Up() {
        input.PointerUp();
        Frames();
    }
    // Canvas point to screen pixel at 1280 x 720 (scale 1, y flipped).
    static glm::vec2 Screen(float x, float y) { return {x, 720.0f - y}; }

    Runtime rt;
    Input input;
    // Declared after rt, so it is destroyed before the runtime it was built from.
    std::unique_ptr<UiSystem> ui;
    GameObject* canvasObject;
    Canvas* canvas;
    std::vector<std::string> clicks;
};

TEST_F(UiTest, AnchorsFollowTheScreenAcrossSizesAndOrientations) {
    RectTransform* topRight =
        Rect("TopRight", nullptr, {1, 1}, {-10, -10}, {100, 50})->GetComponent<RectTransform>();
    RectTransform* bottomBar =
        Rect("BottomBar", nullptr, {0, 0}, {0, 20}, {0, 60})->GetComponent<RectTransform>();
    bottomBar->anchorMax = {1, 0};
    // With anchors at both lower corners the bar stretches with its parent, and sizeDelta.x is
    // added to the parent's width: 1280 - 40 = 1240. The centred pivot splits the difference,
    // leaving 20 at each side.
    bottomBar->pivot = {0.5f, 0};
    bottomBar->sizeDelta = {-40, 60};
    GameObject* centre = Rect("Centre", nullptr, {0.5f, 0.5f}, {100, 0}, {200, 100});
    // A child filling the top half of the centre panel.
    RectTransform* half = rt.world().CreateObject("Half", centre)->AddComponent<RectTransform>();
    half->Stretch();
    // After Stretch the child covers its parent; raising the lower anchor to the middle leaves the
    // top half, 200 x 50 of the 200 x 100 panel.
    half->anchorMin = {0, 0.5f};

    struct Case {
        int w, h;
        float scale;
        // Expected pixel bounds as x, y, width and height, with y counted down from the top. For
        // topRight at 1280 wide, x is 1280 - 10 - 100 = 1170.
        glm::vec4 topRight, bottomBar, centre, half;
    };
    const Case cases[] = {
        {1280,
         720,
         1,
         {1170, 10, 100, 50},
         {20, 640, 1240, 60},
         {640, 310, 200, 100},
         {640, 310, 200, 50}},
        // Twice the reference: everything twice as big, same places.
        {2560,
         1440,
         2,
         {2340, 20, 200, 100},
         {40, 1280, 2480, 120},
         {1280, 620, 400, 200},
         {1280, 620, 400, 100}},
        // Portrait phone: the width/height blend keeps the scale at 1 and the layout follows.
        {720,
         1280,
         1,
         {610, 10, 100, 50},
         {20, 1200, 680, 60},
         {360, 590, 200, 100},
         {360, 590, 200, 50}},
    };
    for (const Case& c : cases) {
        // No frame runs after the size changes, so the scale and the rectangles must be worked out
        // from the current screen when they are asked for.
        rt.screen().width = c.w;
        rt.screen().height = c.h;
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // In portrait the ratios to the 1280 x 720 reference are 720 / 1280 = 0.5625 and 1280 /
        // 720 = 1.78. Their product is 1, so an even geometric blend gives 1 and not their
        // average.
        EXPECT_NEAR(canvas->ScaleFactor(), c.scale, 1e-5);
        auto expect = [](const RectTransform& r, glm::vec4 want) {
            glm::vec4 got = r.frame().ScreenBounds();
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << r.gameObject().name;
        };
        expect(*topRight, c.topRight);
        expect(*bottomBar, c.bottomBar);
        expect(*centre->GetComponent<RectTransform>(), c.centre);
        expect(*half, c.half);
    }
    // Scale from the transform works about the pivot (a banner popping in place).
    rt.screen().width = 1280;
    rt.screen().height = 720;
    centre->transform().localScale = glm::vec3(0.5f);
    glm::vec4 b = centre->GetComponent<RectTransform>()->frame().ScreenBounds();
    // The pivot stays at x = 740 while the width halves from 200 to 100, so the left edge moves
    // from 640 to 690. The child halves with its parent, from 50 high to 25.
    EXPECT_NEAR(b.x, 690, 0.01f);
    EXPECT_NEAR(b.z, 100, 0.01f);
    EXPECT_NEAR(half->frame().ScreenBounds().w, 25, 0.01f);
}

TEST_F(UiTest, ButtonClicksOnlyWhenPressAndReleaseAreOnIt) {
    Button* button = MakeButton("Play", {100, 100}, {200, 80});
    // The button covers x 100 to 300 and y 100 to 180 on the canvas, so the first point is its
    // centre and the second is well clear of it.
    const glm::vec2 on = Screen(200, 140), off = Screen(600, 400);
    struct Case {
        const char* what;
        std::vector<glm::vec2> path;  // press at the first point, move through the rest
        bool clicks;
    };
    const Case cases[] = {
        {"press and release on it", {on}, true},
        {"slide off and let go", {on, off}, false},
        {"press beside, slide on", {off, on}, false},
        {"slide off and back", {on, off, on}, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a click from the case before cannot count for this one.
        clicks.clear();
        Down(c.path[0]);
        for (size_t i = 1; i < c.path.size(); ++i) Move(c.path[i]);
        Up();
        EXPECT_EQ(clicks.size(), c.clicks ? 1u : 0u) << c.what;
    }

    // The pressed look, while held over it; PointerOverUi only over the button.
    Image* image = button->gameObject().GetComponent<Image>();
    Down(on);
    EXPECT_TRUE(ui->PointerOverUi());
    EXPECT_EQ(image->tint(), button->pressedColor);
    Move(off);
    EXPECT_FALSE(ui->PointerOverUi());
    // A press that began on the UI stays captured after the pointer leaves the button. Game code
    // that asked PointerOverUi alone would take the rest of this drag for its own.
    EXPECT_TRUE(ui->PointerCapturedByUi());
    EXPECT_EQ(image->tint(), button->normalColor);
    Up();
    Frames();
    EXPECT_FALSE(ui->PointerCapturedByUi());

    // No click when switched off, locked by a group, or covered by another panel.
    auto tap = [&] {
        // Repeats the same press and release at the button's centre and returns how many clicks
        // came of it, starting from an empty list.
        clicks.clear();
        Down(on);
        Up();
        return clicks.size();
    };
    button->interactable = false;
    EXPECT_EQ(tap(), 0u);
    Frames();
    EXPECT_EQ(image->tint(), button->disabledColor);
    button->interactable = true;
    // The group sits on the canvas object, not on the button, so this also shows that a group
    // governs what lies below it.
    auto* group = canvasObject->AddComponent<CanvasGroup>();
    group->interactable = false;
    EXPECT_EQ(tap(), 0u);
    group->interactable = true;
    EXPECT_EQ(tap(), 1u);
    // Added after the button under the same parent, so it lies on top and takes the press. Its
    // half-transparent colour makes no difference to that.
    GameObject* cover = Rect("Cover", nullptr, {0, 0}, {0, 0}, {1280, 720});
    cover->AddComponent<Image>()->color = {0, 0, 0, 0.5f};
    EXPECT_EQ(ui->Raycast(on), cover->GetComponent<Image>());
    EXPECT_EQ(tap(), 0u);
    // A panel that lets touches through does not cover.
    cover->AddComponent<CanvasGroup>()->blocksRaycasts = false;
    EXPECT_EQ(tap(), 1u);
    // Nor does a hidden canvas take touches.
    canvas->SetEnabled(false);
    EXPECT_EQ(tap(), 0u);
}

TEST_F(UiTest, ToggleFlipsOnClickAndShowsItsCheckmark) {
    GameObject* o = Rect("Sfx", nullptr, {0, 0}, {100, 100}, {60, 60});
    o->AddComponent<Image>();
    GameObject* mark = Rect("Checkmark", o, {0.5f, 0.5f}, {0, 0}, {40, 40});
    Image* check = mark->AddComponent<Image>();
    // The checkmark covers the spot that is tapped below. With hits switched off it cannot take
    // the press meant for the toggle under it.
    check->raycastTarget = false;
    Toggle* toggle = o->AddComponent<Toggle>();
    toggle->graphic = check;
    std::vector<bool> changes;
    toggle->onValueChanged.AddListener([&](bool v) { changes.push_back(v); });
    // Sets the starting state without calling the listener, so changes holds nothing before the
    // first click.
    toggle->SetIsOnWithoutNotify(true);
    EXPECT_TRUE(ui::IsShown(*mark));

    Down(Screen(130, 130));
    Up();
    EXPECT_FALSE(toggle->isOn());
    // The checkmark is hidden by fading its alpha to 0 while its object stays active, so IsShown
    // has to look at alpha as well as at the active flag.
    EXPECT_EQ(check->crossFadeAlpha(), 0.0f);
    EXPECT_FALSE(ui::IsShown(*mark));
    Down(Screen(130, 130));
    Up();
    EXPECT_TRUE(toggle->isOn());
    toggle->SetIsOn(true);  // no change, no call
    toggle->SetIsOnWithoutNotify(false);
    // Two entries, one for each tap: off, then on. The two calls just above added none.
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

// Records what a component beside a scroll view hears (a page snapper listens this way).
class DragProbe : public Behaviour<DragProbe>, public DragHandler {
  public:
    std::vector<std::string> events;
    glm::vec2 velocityAtEnd{0.0f};
    void OnBeginDrag(const PointerEvent&) override { events.push_back("begin"); }
    void OnDrag(const PointerEvent&) override {
        // Drag events in a row are recorded once, so the expected list does not depend on how many
        // frames a drag takes.
        if (events.empty() || events.back() != "drag") events.push_back("drag");
    }
    void OnEndDrag(const PointerEvent&) override {
        events.push_back("end");
        // Read inside the callback, because coasting changes the velocity from the next frame on.
        // The probe must share its object with a ScrollRect, as the pointer is used without a
        // check.
        velocityAtEnd = gameObject().GetComponent<ScrollRect>()->velocity;
    }
};

class ScrollTest : public UiTest {
  protected:
    ScrollTest() {
        // A 400 x 200 window at (100, 100) onto three 400-wide pages.
        view = Rect("Pages", nullptr, {0, 0}, {100, 100}, {400, 200});
        // Gives the view a graphic of its own to hit, so a drag can begin between the buttons.
        view->AddComponent<Image>();
        view->AddComponent<RectMask2D>();
        scroll = view->AddComponent<ScrollRect>();
        scroll->vertical = false;
        probe = view->AddComponent<DragProbe>();
        GameObject* c = rt.world().CreateObject("Content", view);
        content = c->AddComponent<RectTransform>();
        content->anchorMin = {0, 0};
        content->anchorMax = {0, 1};
        // With the pivot at the left edge, anchoredPosition.x is the distance the content has
        // moved: 0 shows the first page, -400 the second and -800 the third.
        content->pivot = {0, 0.5f};
        // The width is 1200, three pages of 400. The height follows the view through the anchors,
        // so the second number adds nothing to it.
        content->sizeDelta = {1200, 0};
        content->anchoredPosition = {0, 0};
        scroll->content = content;
        level = MakeButton("Level1", {20, 20}, {100, 100}, c);
    }
    float X() const { return content->anchoredPosition.x; }

    GameObject* view;
    ScrollRect* scroll;
    DragProbe* probe;
    RectTransform* content;
    Button* level;
};

TEST_F(ScrollTest, FlickCoastsAndSettlesInsideTheContent) {
    glm::vec2 p = Screen(450, 200);
    Down(p);
    // Eight moves of 30 pixels add up to the 240 checked below, so no part of the drag is lost to
    // a starting threshold.
    for (int i = 1; i <= 8; ++i) Move(p - glm::vec2(30.0f * i, 0));
    EXPECT_NEAR(X(), -240.0f, 0.01f);  // the content follows the finger one to one
    Up();
    EXPECT_EQ(probe->events, (std::vector<std::string>{"begin", "drag", "end"}));
    // The finger moved 30 pixels per frame, which is 1800 units a second. The bound is far looser,
    // as the exact figure depends on how the velocity is smoothed.
    EXPECT_LT(probe->velocityAtEnd.x, -500.0f);  // leftwards: towards the next page
    EXPECT_EQ(probe->velocityAtEnd.y, 0.0f);
    float released = X();
    Frames(10);
    EXPECT_LT(X(), released - 50.0f);  // coasting on
    Frames(60 * 8);
    // The comparison is exact: the velocity has to reach zero within eight seconds, not merely
    // shrink towards it.
    EXPECT_EQ(scroll->velocity, glm::vec2(0.0f));
    float settled = X();
    Frames(30);
    EXPECT_EQ(X(), settled);
    // The content can travel 1200 - 400 = 800 units, so any resting place lies between -800 and 0.
    EXPECT_GE(X(), -800.0f);
    EXPECT_LE(X(), 0.0f);
    EXPECT_GE(scroll->horizontalNormalizedPosition(), 0.0f);
    EXPECT_LE(scroll->horizontalNormalizedPosition(), 1.0f);
    // The drag began on a level button: it must not have been clicked.
    EXPECT_TRUE(clicks.empty());
}

TEST_F(ScrollTest, PulledPastTheEndSpringsBackAndNormalisedPositionMapsPages) {
    glm::vec2 p = Screen(300, 200);
    Down(p);
    // The pull goes right from the first page, where there is nothing further to show. The two
    // moves total 200 pixels.
    Move(p + glm::vec2(100, 0));
    Move(p + glm::vec2(200, 0));
    // Past the left end the content follows less and less.
    EXPECT_GT(X(), 0.0f);
    EXPECT_LT(X(), 150.0f);
    Up();
    Frames(60 * 2);
    // Exact again: the spring has to land on the edge, since a small remainder would keep the
    // content creeping.
    EXPECT_EQ(X(), 0.0f);
    EXPECT_EQ(scroll->velocity, glm::vec2(0.0f));
    EXPECT_EQ(scroll->horizontalNormalizedPosition(), 0.0f);

    // Pages at 0, 0.5 and 1.
    scroll->SetHorizontalNormalizedPosition(0.5f);
    // The position is the fraction times -800, so 0.5 gives -400, the start of the second page.
    EXPECT_NEAR(X(), -400.0f, 0.01f);
    scroll->SetHorizontalNormalizedPosition(1.0f);
    EXPECT_NEAR(X(), -800.0f, 0.01f);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 1.0f, 1e-5);
    Frames(30);
    EXPECT_NEAR(X(), -800.0f, 0.01f);  // in bounds: nothing pulls it

    // A tap on a level button inside the view still clicks.
    scroll->SetHorizontalNormalizedPosition(0.0f);
    // Level1 starts 20 units inside the view, so it covers 120 to 220 both ways and this press
    // hits its centre.
    Down(Screen(170, 170));
    Up();
    EXPECT_EQ(clicks, (std::vector<std::string>{"Level1"}));
    // Scrolled so that the button pokes out left of the view: the mask hides that part from
    // touches too.
    content->anchoredPosition.x = -50.0f;
    // The button now covers x 70 to 170 while the view begins at 100. The point at 150 is inside
    // both; the one at 85 is on the button but outside the mask.
    EXPECT_EQ(ui->Raycast(Screen(150, 170)), level->gameObject().GetComponent<Image>());
    EXPECT_EQ(ui->Raycast(Screen(85, 170)), nullptr);
}

TEST_F(ScrollTest, ScrollbarFollowsTheViewAndDrivesIt) {
    GameObject* barObject = Rect("Bar", nullptr, {0, 0}, {100, 60}, {400, 20});
    barObject->AddComponent<Image>();
    GameObject* handle = rt.world().CreateObject("Handle", barObject);
    RectTransform* handleRect = handle->AddComponent<RectTransform>();
    Scrollbar* bar = barObject->AddComponent<Scrollbar>();
    bar->handleRect = handleRect;
    scroll->horizontalScrollbar = bar;
    scroll->SetHorizontalNormalizedPosition(0.5f);
    Frames();
    // The handle's share of the bar is the visible share of the content, 400 / 1200.
    EXPECT_NEAR(bar->size(), 1.0f / 3.0f, 1e-4);
    EXPECT_NEAR(bar->value(), 0.5f, 1e-4);
    // The handle is a third of 400, about 133.3, which leaves 266.7 to travel. Half of that is
    // 133.3, so its left edge stands at 233.3.
    EXPECT_NEAR(handleRect->frame().ScreenBounds().x, 100 + 400 / 3.0f, 0.1f);
    // Pressing at the bar's right end scrolls to the last page.
    Down(Screen(499, 70));
    // The press lies beyond the handle and no drag follows, so the press alone must move the bar,
    // and the bar must move the view.
    Up();
    EXPECT_NEAR(bar->value(), 1.0f, 1e-4);
    EXPECT_NEAR(X(), -800.0f, 0.01f);
}

TEST_F(UiTest, AnimatorStatesChangeScaleAndAlphaOverTime) {
    GameObject* banner = Rect("tFault", nullptr, {0.5f, 0.5f}, {0, 0}, {400, 100});
    Text* label = banner->AddComponent<Text>();
    label->text = "Fault!";
    Animator* anim = banner->AddComponent<Animator>();
    AnimationClip draw;
    draw.name = "DrawAnimation";
    // Each property has its own keys of time and value. The scale overshoots to 1.2 at 0.25 s and
    // settles at 1, and the alpha keeps its last value after its final key.
    draw.Key(AnimProperty::Scale, {{0, 0}, {0.25f, 1.2f}, {0.5f, 1}})
        .Key(AnimProperty::Alpha, {{0, 0}, {0.25f, 1}})
        .Key(AnimProperty::PositionY, {{0, -50}, {0.5f, 0}})
        .Event(0.5f, "PlayAudio", "Fail");
    anim->AddState(draw);
    std::vector<std::string> sounds;
    anim->SetEventHandler("PlayAudio",
                          [&](const AnimationEvent& e) { sounds.push_back(e.argument); });

    anim->Play("DrawAnimation");
    // Play applies the pose at time 0 at once, before any frame. Otherwise the banner would show
    // for one frame at full size.
    EXPECT_EQ(banner->transform().localScale.x, 0.0f);
    EXPECT_EQ(label->color.a, 0.0f);
    EXPECT_FALSE(ui::IsShown(*banner));
    // 15 frames are 0.25 s: the scale is at its peak, the alpha has arrived and the position is
    // halfway from -50 to 0.
    Frames(15);
    EXPECT_NEAR(banner->transform().localScale.x, 1.2f, 0.01f);
    EXPECT_NEAR(label->color.a, 1.0f, 0.01f);
    EXPECT_TRUE(ui::IsShown(*banner));
    EXPECT_NEAR(banner->GetComponent<RectTransform>()->anchoredPosition.y, -25.0f, 0.5f);
    // 35 frames in all are 0.58 s, past the end of the 0.5 s clip. The event sits on the very last
    // moment and must still fire, and just once.
    Frames(20);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_FLOAT_EQ(banner->transform().localScale.y, 1.0f);
    EXPECT_EQ(sounds, (std::vector<std::string>{"Fail"}));
    Frames(10);
    EXPECT_EQ(sounds.size(), 1u);

    // Play restarts; paused time freezes it unless the animator runs on unscaled time.
    anim->Play("DrawAnimation");
    EXPECT_EQ(banner->transform().localScale.x, 0.0f);
    rt.time().timeScale = 0.0;
    Frames(10);
    // Play has put the clip back to its start, and at a time scale of 0 the frames do not advance
    // it.
    EXPECT_EQ(banner->transform().localScale.x, 0.0f);
    anim->unscaledTime = true;
    // Still paused, but on unscaled time 15 frames again bring the clip to its peak at 0.25 s.
    Frames(15);
    EXPECT_NEAR(banner->transform().localScale.x, 1.2f, 0.01f);
    rt.time().timeScale = 1.0;

    // With a CanvasGroup the alpha goes there (a whole panel fades) and the label keeps its own.
    auto* group = banner->AddComponent<CanvasGroup>();
    label->color.a = 1.0f;
    anim->Play("DrawAnimation");
    // The first alpha key is 0 and goes to the group. The label's own alpha, set to 1 just before,
    // must stay as it is.
    EXPECT_EQ(group->alpha, 0.0f);
    EXPECT_EQ(label->color.a, 1.0f);
    // An unknown state changes nothing.
    Frames(30);
    anim->Play("NoSuchState");
    // The clip that has just finished remains the current state, and the pose it left stays in
    // place.
    EXPECT_EQ(anim->currentState(), "DrawAnimation");
    EXPECT_NEAR(group->alpha, 1.0f, 1e-6);
}

TEST_F(UiTest, LegacyClipRunsForwardThenBackFromItsEnd) {
    GameObject* gate = rt.world().CreateObject("Gate");
    LegacyAnimation* anim = gate->AddComponent<LegacyAnimation>();
    AnimationClip open;
    open.name = "GateOpen";
    open.Key(AnimProperty::RotationY, {{0, 0}, {1, 90}})
        .Key(AnimProperty::PositionY, {{0, 0}, {1, 2}});
    anim->AddClip(open);
    // Without a name, Play starts the clip that was added and returns true; at the end of the test
    // an unknown name returns false.
    ASSERT_TRUE(anim->Play());
    Frames(30);
    EXPECT_NEAR(gate->transform().localPosition.y, 1.0f, 0.02f);
    anim->Play();  // already playing: no rewind
    Frames(1);
    // One frame more than half a second puts the gate just above 1. A rewind by the second Play
    // would have put it near 0.
    EXPECT_GT(gate->transform().localPosition.y, 1.0f);
    Frames(40);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_NEAR(gate->transform().localEulerAngles().y, 90.0f, 0.01f);
    EXPECT_EQ(anim->state("GateOpen")->time, 0.0f);  // rewound, pose kept

    // Closing: from the end, backwards.
    auto* s = anim->state("GateOpen");
    // The finished clip was rewound to 0, so to run backwards its time has to be set to the end
    // first, along with a negative speed.
    s->time = s->length();
    s->speed = -1.0f;
    anim->Play("GateOpen");
    // As on the way up, Play applies the pose at once, here the one at the end of the clip.
    EXPECT_NEAR(gate->transform().localPosition.y, 2.0f, 1e-5);
    Frames(30);
    EXPECT_NEAR(gate->transform().localPosition.y, 1.0f, 0.02f);
    Frames(40);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_NEAR(gate->transform().localPosition.y, 0.0f, 1e-5);
    // With the turn about y back at 0 the gate faces along +z again, so the rotation has closed as
    // well as the height.
    EXPECT_NEAR(gate->transform().forward().z, 1.0f, 1e-5);
    EXPECT_FALSE(anim->Play("Missing"));
}

TEST_F(UiTest, ParticlesBurstAreDrawnAndDieOut) {
    GameObject* stars = Rect("starsFX", nullptr, {0.5f, 0.5f}, {0, 0}, {10, 10});
    ParticleSystem* hud = stars->AddComponent<ParticleSystem>();
    hud->burstCount = 20;
    hud->startLifetime = {0.4f, 0.6f};
    hud->startSpeed = {100, 200};
    hud->startSize = {20, 30};
    hud->shape = ParticleSystem::Shape::Star;
    hud->duration = 0.5f;
    hud->Play();
    // The burst comes out within Play itself, before a frame has run.
    EXPECT_EQ(hud->particleCount(), 20);
    Frames();
    const TexturePtr& star = ParticleSystem::ShapeTexture(ParticleSystem::Shape::Star);
    // Particles may be spread over several batches, so the vertices of all batches with the star
    // texture are added up. Each particle is a quad of two triangles, six vertices.
    size_t starVertices = 0;
    for (const UiBatch& b : rt.drawList().overlay)
        if (b.texture == star) starVertices += b.vertices.size();
    EXPECT_EQ(starVertices, 20u * 6);
    // They fly out of the middle of the screen.
    for (const auto& p : hud->particles()) EXPECT_GT(glm::length(glm::vec2(p.position)), 1.0f);

    // A world burst with gravity, drawn as camera-facing quads in the scene.
    GameObject* burst = rt.world().CreateObject("particleFX");
    burst->transform().localPosition = {0, 5, 0};
    ParticleSystem* world = burst->AddComponent<ParticleSystem>();
    world->burstCount = 12;
    // No starting speed, so gravity alone moves these particles.
    world->startSpeed = {0, 0};
    world->gravity = {0, -10, 0};
    world->startLifetime = {0.5f, 0.5f};
    world->duration = 0.5f;
    world->Play();
    // In 0.25 s a fall at 10 units per second squared covers about 0.31 units. The check below
    // asks for more than 0.2, which leaves room for the way the steps are summed.
    Frames(15);
    size_t worldVertices = 0;
    for (const WorldTextBatch& b : rt.drawList().worldText) worldVertices += b.vertices.size();
    EXPECT_EQ(worldVertices, 12u * 6);
    for (const auto& p : world->particles()) EXPECT_LT(p.position.y, 5.0f - 0.2f);

    // 55 frames since the second Play are over 0.9 s, longer than the longest lifetime of 0.6 s
    // and both durations.
    Frames(40);
    EXPECT_FALSE(hud->IsAlive());
    EXPECT_FALSE(world->IsAlive());
    EXPECT_TRUE(rt.drawList().worldText.empty());
}

// The atlas starts small and grows as glyphs come. Growing moves every glyph's uv (the same
// pixels, more rows): text drawn earlier in the frame that grew it goes in again at the new
// uvs, and every glyph of the set, both faces, still fits in the largest atlas.
TEST_F(UiTest, TextDrawnBeforeTheAtlasGrowsIsDrawnAgainAtItsNewPlace) {
    const Font& font = Font::Shared();
    ASSERT_TRUE(font.loaded());
    // The shared font lasts for the whole process, so other tests may have grown the atlas first;
    // growth from the first size could then not be observed.
    if (font.atlas()->height > Font::kFirstAtlasHeight)
        GTEST_SKIP() << "the atlas has grown already in this process";
    Text* first = Rect("First", nullptr, {0, 0}, {0, 0}, {400, 60})->AddComponent<Text>();
    first->text = "Ab";
    DrawList before;
    // Draws into a list of its own instead of running a frame, so the lists before and after can
    // be handled separately.
    ui->Draw(before);
    const Texture& atlas = *font.atlas();
    // A copy of the number, because atlas refers to the live texture, whose height changes when it
    // grows. The glyph a is a live reference too, hence the copy of its uv below.
    const int height = atlas.height;
    const GlyphInfo& a = font.Glyph(U'A', false);
    // Adds up the coverage inside a glyph's uv rectangle, using the texture size of the moment.
    // After growth the same glyph gives the same sum only if its uv and its pixels still agree.
    auto coverage = [&atlas](const GlyphInfo& g) {
        long sum = 0;
        for (int y = static_cast<int>(g.uvMin.y * atlas.height);
             y < static_cast<int>(g.uvMax.y * atlas.height); ++y)
            for (int x = static_cast<int>(g.uvMin.x * atlas.width);
                 x < static_cast<int>(g.uvMax.x * atlas.width); ++x)
                sum += atlas.alpha[static_cast<std::size_t>(y) * atlas.width + x];
        return sum;
    };
    const long aCoverage = coverage(a);
    const glm::vec2 aUv = a.uvMin;
    ASSERT_GT(aCoverage, 0);

    // Drawn after the first text in the same frame: the whole Cyrillic block, more than the
    // first rows hold.
    std::u32string many;
    // Letters the bold face lacks are left out, as they would all share the one replacement glyph
    // and take no further room.
    for (char32_t cp = 0x0400; cp <= 0x04FF; ++cp)
        if (font.HasGlyph(cp, true)) many += cp;
    Text* second = Rect("Second", nullptr, {0, 0}, {0, 100}, {1200, 400})->AddComponent<Text>();
    second->text = EncodeUtf8(many);
    second->bold = true;
    // Taken before the second draw; a higher number afterwards proves that this very draw grew the
    // atlas.
    const int generation = font.atlasGeneration();
    DrawList after;
    ui->Draw(after);
    ASSERT_GT(font.atlasGeneration(), generation);
    EXPECT_GT(font.atlas()->height, height);
    EXPECT_EQ(a.uvMin.x, aUv.x);
    // The pixels stay in their row while the texture gets taller, so the uv shrinks by old height
    // over new. If the height doubled, 0.25 would become 0.125. The width is unchanged, and so is
    // x.
    EXPECT_FLOAT_EQ(a.uvMin.y, aUv.y * height / font.atlas()->height);
    EXPECT_EQ(coverage(a), aCoverage) << "the glyph's pixels stayed where its uv now points";
    // The first text's two glyphs (six vertices each) come first, at the uvs of now.
    ASSERT_FALSE(after.overlay.empty());
    const auto& vertices = after.overlay.front().vertices;
    ASSERT_GE(vertices.size(), 12u);
    const GlyphInfo& b = font.Glyph(U'b', false);
    // Vertices 0 to 5 belong to A and 6 to 11 to b. Vertices left from before the growth would
    // have larger uvs and could point at other glyphs' rows.
    for (std::size_t i = 0; i < 12; ++i) {
        const GlyphInfo& g = i < 6 ? a : b;
        EXPECT_GE(vertices[i].uv.y, g.uvMin.y - 1e-6f) << i;
        EXPECT_LE(vertices[i].uv.y, g.uvMax.y + 1e-6f) << i;
    }

    const GlyphInfo& replacement = font.Glyph(U'\uFFFD', false);
    const GlyphInfo& boldReplacement = font.Glyph(U'\uFFFD', true);
    for (auto [firstCp, lastCp] : {std::pair<char32_t, char32_t>{0x20, 0x7E},
                                   {0xA0, 0xFF},
                                   {0x400, 0x4FF},
                                   {0x2010, 0x2027}})
        for (char32_t cp = firstCp; cp <= lastCp; ++cp)
            for (bool bold : {false, true})
                if (font.HasGlyph(cp, bold)) {
                    // A glyph with no room left in the atlas comes back as the replacement of its
                    // face, so a different address means it has a place of its own.
                    EXPECT_NE(&font.Glyph(cp, bold), bold ? &boldReplacement : &replacement)
                        << "U+" << std::hex << static_cast<int>(cp) << " fits";
                }
    EXPECT_LE(font.atlas()->height, Font::kMaxAtlasHeight);
}

TEST_F(UiTest, DrawListFollowsSortOrderGroupsMasksAndVisibility) {
    GameObject* topObject = rt.world().CreateObject("Overlay");
    Canvas* top = topObject->AddComponent<Canvas>();
    // The main canvas has a lower sorting order, so this one is drawn last and is the first to be
    // hit.
    top->sortingOrder = 5;
    GameObject* topPanel = Rect("Top", topObject, {0, 0}, {0, 0}, {100, 100});
    topPanel->AddComponent<Image>()->color = {1, 0, 0, 1};
    GameObject* lowPanel = Rect("Low", nullptr, {0, 0}, {0, 0}, {100, 100});
    lowPanel->AddComponent<Image>()->color = {0, 0, 1, 1};
    lowPanel->AddComponent<CanvasGroup>()->alpha = 0.5f;
    // The label's box runs from 50 to 250 while the panel is 100 wide, so it reaches beyond the
    // mask that is added to the panel next.
    GameObject* masked = Rect("Masked", lowPanel, {0, 0}, {50, 50}, {200, 20});
    lowPanel->AddComponent<RectMask2D>();
    Text* label = masked->AddComponent<Text>();
    label->text = "Score 100";
    label->outline = true;

    // Canvases are created top one first, but the lower sort order draws first.
    Frames();
    const auto& overlay = rt.drawList().overlay;
    ASSERT_GE(overlay.size(), 3u);
    // The group's alpha is multiplied into the vertex colours: 1 * 0.5, with the colour itself
    // untouched.
    EXPECT_EQ(overlay[0].vertices[0].colour, glm::vec4(0, 0, 1, 0.5f));
    // Text needs the font atlas and the panel does not, so the label starts a batch of its own.
    EXPECT_EQ(overlay[1].texture, Font::Shared().atlas());
    EXPECT_TRUE(overlay[1].alphaOnlyTexture);
    ASSERT_TRUE(overlay[1].clip);
    // The clip is in pixels from the top left, as x, y, width and height: the panel's top edge is
    // at 720 - 100 = 620.
    EXPECT_EQ(*overlay[1].clip, glm::vec4(0, 620, 100, 100));
    // Eight glyphs, each drawn four times for the outline and once itself.
    EXPECT_EQ(overlay[1].vertices.size(), 8u * 5 * 6);
    EXPECT_EQ(overlay.back().vertices[0].colour, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(ui->Raycast(Screen(50, 50)), topPanel->GetComponent<Image>());
    EXPECT_EQ(label->visibleText(), "Score 100");

    // Hidden in any of the usual ways: nothing drawn, nothing hit.
    top->SetEnabled(false);
    // The same point now reaches the lower panel, since a disabled canvas neither draws nor
    // blocks.
    EXPECT_EQ(ui->Raycast(Screen(50, 50)), lowPanel->GetComponent<Image>());
    EXPECT_FALSE(ui::IsShown(*topPanel));
    lowPanel->SetActive(false);
    Frames();
    EXPECT_TRUE(rt.drawList().overlay.empty());
    EXPECT_EQ(ui->Raycast(Screen(50, 50)), nullptr);
    // The label's own object was not switched off; it is hidden because its parent is.
    EXPECT_FALSE(ui::IsShown(*masked));
}

TEST_F(UiTest, TextMeshLaysGlyphsInTheObjectPlane) {
    GameObject* o = rt.world().CreateObject("Label3D");
    o->transform().localPosition = {0, 2, 0};
    TextMesh* t = o->AddComponent<TextMesh>();
    t->text = "Ход";
    t->characterSize = 0.5f;
    Frames();
    // Text in the world goes into worldText and not into the overlay list, one batch for this
    // label.
    ASSERT_EQ(rt.drawList().worldText.size(), 1u);
    const auto& v = rt.drawList().worldText[0].vertices;
    EXPECT_EQ(v.size(), 3u * 6);
    // Starts from an inverted box, so the first vertex sets both corners and the loop ends with
    // the bounds of all three glyphs.
    glm::vec3 mn(1e9f), mx(-1e9f);
    for (const WorldVertex& w : v) {
        mn = glm::min(mn, w.position);
        mx = glm::max(mx, w.position);
    }
    // Centred on the object, in its x/y plane.
    EXPECT_NEAR((mn.x + mx.x) * 0.5f, 0.0f, 0.05f);
    // The tolerance is wider in height, as letter shapes do not fill their line evenly above and
    // below the middle.
    EXPECT_NEAR((mn.y + mx.y) * 0.5f, 2.0f, 0.15f);
    EXPECT_EQ(mn.z, 0.0f);
    EXPECT_EQ(mx.z, 0.0f);
}

TEST_F(UiTest, CopiesFromTemplatesPointIntoTheCopy) {
    GameObject* tpl = rt.world().CreateTemplate("Page");
    tpl->AddComponent<RectTransform>();
    GameObject* button = rt.world().CreateTemplate("Button", tpl);
    button->AddComponent<RectTransform>();
    Image* image = button->AddComponent<Image>();
    // The references set here and below point at objects inside the template, which is what the
    // copy has to redirect.
    button->AddComponent<Button>()->targetGraphic = image;
    GameObject* toggleObject = rt.world().CreateTemplate("Toggle", tpl);
    Image* mark = toggleObject->AddComponent<Image>();
    toggleObject->AddComponent<Toggle>()->graphic = mark;
    ScrollRect* scroll = tpl->AddComponent<ScrollRect>();
    scroll->content = button->GetComponent<RectTransform>();

    GameObject* copy = rt.world().Instantiate(*tpl, canvasObject);
    GameObject* copiedButton = &copy->transform().Find("Button")->gameObject();
    GameObject* copiedToggle = &copy->transform().Find("Toggle")->gameObject();
    // The copied button must tint its own image. A pointer carried over unchanged would make it
    // recolour the template's image, and with it affect later copies.
    EXPECT_EQ(copiedButton->GetComponent<Button>()->targetGraphic,
              copiedButton->GetComponent<Image>());
    EXPECT_EQ(copiedToggle->GetComponent<Toggle>()->graphic, copiedToggle->GetComponent<Image>());
    // The content is on a child while the ScrollRect is on the root, so references from parent to
    // child have to be redirected as well.
    EXPECT_EQ(copy->GetComponent<ScrollRect>()->content,
              copiedButton->GetComponent<RectTransform>());
}

TEST_F(UiTest, SoundSourceComponentPlaysOnEnableAndStopsWhenSwitchedOff) {
    // The list of recent plays is shared by the whole process, so sounds from earlier tests are
    // removed before counting.
    audio::ClearRecentPlays();
    GameObject* o = rt.world().CreateObject("tGreat");
    // The object is inactive while the clip, the volume and playOnAwake are set, so playback
    // starts when it is switched on, with all the settings in place.
    o->SetActive(false);
    auto* source = o->AddComponent<AudioSourceComponent>();
    source->SetClip("LevelChime");
    source->SetVolume(0.4f);
    source->playOnAwake = true;
    o->SetActive(true);
    EXPECT_TRUE(source->isPlaying());
    auto plays = audio::RecentPlays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].clip, "LevelChime");
    EXPECT_FLOAT_EQ(plays[0].volume, 0.4f);
    source->PlayOneShot("NoSuchSound");
    // A name with no sound behind it is not recorded as a play, so the count is still the one from
    // the chime.
    EXPECT_EQ(audio::RecentPlays().size(), 1u);
    // Copies take the settings.
    GameObject* copy = rt.world().Instantiate(*o);
    EXPECT_EQ(copy->GetComponent<AudioSourceComponent>()->clipName(), "LevelChime");
    o->SetActive(false);
    // Switching the object off stops its sound at once, with no frame in between.
    EXPECT_FALSE(source->isPlaying());
}

}  // namespace
}  // namespace platform
