#include "scenes/table_scene.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "core/camera_fit.h"
#include "core/effects.h"
#include "core/game_tally.h"
#include "core/level_notice.h"
#include "core/touch_control.h"
#include "frontend/save_notice.h"
#include "frontend/widgets.h"
#include "l10n/labels.h"
#include "l10n/localization.h"
#include "platform/audio/clip.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/textures.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;
namespace tuning = platform::tuning;

namespace {

// ---- pictures made in code ----------------------------------------------------------------

void Blend(Texture& t, int x, int y, glm::vec4 c) {
    // Pixels outside the texture are dropped, so the shapes below may loop past its edges without
    // checks of their own.
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    std::uint8_t* p = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
    float a = c.a, inv = 1.0f - a;
    // Source-over blending with colour stored unmultiplied by alpha, hence the division by outA.
    // Half-opaque white on a clear pixel gives outA = 0.5 and v = 0.5 / 0.5 = 1, so the colour
    // stays pure white (255) and only alpha drops to 128.
    float outA = a + p[3] / 255.0f * inv;
    for (int i = 0; i < 3; ++i) {
        float dst = p[i] / 255.0f * (p[3] / 255.0f) * inv;
        float v = outA > 0 ? (c[i] * a + dst) / outA : 0.0f;
        p[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    }
    // Alpha is written last because the colour loop still reads the old value in p[3].
    p[3] = static_cast<std::uint8_t>(std::lround(std::clamp(outA, 0.0f, 1.0f) * 255));
}

// A picture painted on a clear texture when its pixels are first needed: a headless game,
// which never draws, never paints it, and a window frees the pixels once uploaded.
template <typename Paint>
TexturePtr PaintedTexture(const std::string& name, int w, int h, Paint paint) {
    // Name and size are set at once, so a sprite can be made from the texture while rgba is still
    // empty.
    auto t = std::make_shared<Texture>();
    t->name = name;
    t->width = w;
    t->height = h;
    t->linearFilter = true;
    // The painter is stored and runs after this function has returned. It must therefore capture
    // what it needs by value, as the painters below do; a captured reference to a local would
    // dangle.
    t->fill = [paint](Texture& texture) {
        // Blend mixes with what is already there, so the pixels must be sized and cleared before
        // the painter runs.
        texture.rgba.assign(static_cast<std::size_t>(texture.width) * texture.height * 4, 0);
        paint(texture);
    };
    return t;
}

// Pictures drawn in code are made once per run and shared: every scene load (and the menu's
// many level buttons) then costs nothing; none of them is ever drawn on afterwards.
template <class Make>
auto Kept(const std::string& key, Make make) {
    // The map belongs to one instantiation of the template, and each lambda passed in has its own
    // type, so each call site has its own map. The key must still name every value the picture
    // depends on, or a wrong picture would be returned.
    static std::unordered_map<std::string, decltype(make())> kept;
    auto it = kept.find(key);
    // The maker runs only when the key is missing; later calls share the same picture through its
    // pointer.
    if (it == kept.end()) it = kept.emplace(key, make()).first;
    return it->second;
}

SpritePtr MakeAttemptsPicture(int n);

// A heart, point down, centred at (cx, cy), `r` half its width: filled, or as an outline
// `ringWidth` pixels wide. 4 x 4 samples per pixel on the curve (x² + y² - 1)³ = x² y³.
void Heart(Texture& t, float cx, float cy, float r, glm::vec4 c, float ringWidth = 0.0f) {
    auto inside = [&](float px, float py, float shrink) {
        const float x = (px - cx) / (r - shrink), y = -(py - cy) / (r - shrink) + 0.15f;
        const float a = x * x + y * y - 1.0f;
        return a * a * a - x * x * y * y * y <= 0.0f;
    };
    for (int y = static_cast<int>(cy - r * 1.3f - 1); y <= cy + r * 1.3f + 1; ++y)
        for (int x = static_cast<int>(cx - r * 1.3f - 1); x <= cx + r * 1.3f + 1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const float px = x + (sx + 0.5f) / 4.0f, py = y + (sy + 0.5f) / 4.0f;
                    if (inside(px, py, 0.0f) && !(ringWidth > 0.0f && inside(px, py, ringWidth)))
                        ++hits;
                }
            if (hits) Blend(t, x, y, {c.r, c.g, c.b, c.a * hits / 16.0f});
        }
}

SpritePtr MakeAttemptsPicture(int n);

// Attempts left: n of three hearts lit red, the others as dim outlines. Not discs: ivory
// discs on the felt would read as pawns.
SpritePtr AttemptsPicture(int n) {
    // An n of 0 or less gives three rings and 3 or more gives three lit tokens, though each n is
    // cached under its own key.
    return Kept("attempts" + std::to_string(n), [n] { return MakeAttemptsPicture(n); });
}

SpritePtr MakeAttemptsPicture(int n) {
    TexturePtr t = PaintedTexture("attempts" + std::to_string(n), 192, 64, [n](Texture& p) {
        for (int i = 0; i < 3; ++i) {
            float cx = 32.0f + 64.0f * i;
            if (i < n) {
                Heart(p, cx, 34, 22, {0, 0, 0, 0.45f});
                Heart(p, cx, 32, 21, look::kFaultRed);
            } else {
                Heart(p, cx, 32, 20, {1, 1, 1, 0.4f}, 3.0f);
            }
        }
    });
    return MakeSprite(t, {0, 0, 1, 1}, t->name);
}

// A five-pointed star, point up, centred at (cx, cy): filled, or as an outline ring.
void Star(Texture& t, float cx, float cy, float r, glm::vec4 c, float ringWidth = 0.0f) {
    // Corners alternate between the outer and the inner radius, starting at the top (y down).
    glm::vec2 corners[10];
    for (int i = 0; i < 10; ++i) {
        // The first corner is at -90 degrees, which is (cx, cy - r), the top point, because y
        // grows downwards. Steps of 36 degrees bring the tenth corner back next to the first.
        float a = glm::radians(-90.0f + 36.0f * i);
        float radius = i % 2 == 0 ? r : r * 0.45f;
        corners[i] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
    }
    auto inside = [&](float x, float y) {
        bool in = false;
        // Even-odd test: a point is inside when a ray from it towards +x crosses the outline an
        // odd number of times. Index j trails i by one and starts at 9, which closes the outline.
        for (int i = 0, j = 9; i < 10; j = i++) {
            const glm::vec2 a = corners[i], b = corners[j];
            // Comparing both ends with the same strict test counts a shared corner once and skips
            // horizontal edges, so b.y - a.y is never zero in the division.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    // Coverage from 4 x 4 samples per pixel; a ring keeps what lies near the edge.
    for (int y = static_cast<int>(cy - r - 1); y <= cy + r + 1; ++y)
        for (int x = static_cast<int>(cx - r - 1); x <= cx + r + 1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    float px = x + (sx + 0.5f) / 4.0f, py = y + (sy + 0.5f) / 4.0f;
                    bool in = inside(px, py);
                    // Distance is probed only along the two axes, so the band is ringWidth thick
                    // measured across or up and down. Measured square to a slanted edge it is
                    // thinner: a width of 2.5 comes to about 1.8 at 45 degrees.
                    if (in && ringWidth > 0.0f) {
                        // Inside the ring when a point ringWidth away is outside.
                        bool deep = inside(px + ringWidth, py) && inside(px - ringWidth, py) &&
                                    inside(px, py + ringWidth) && inside(px, py - ringWidth);
                        in = !deep;
                    }
                    hits += in;
                }
            // The share of samples hit scales the alpha: 8 of 16 draws the pixel at half the
            // colour's own alpha.
            if (hits) Blend(t, x, y, {c.r, c.g, c.b, c.a * hits / 16.0f});
        }
}

// Five frames stacked top to bottom, each a banner of three chevrons pointing up the board
// in its own colour; the controller shifts the texture by 0.2 to show one.
TexturePtr MakeNextTurnStrip();
TexturePtr NextTurnStrip() {
    return Kept("nextTurn", [] { return MakeNextTurnStrip(); });
}

TexturePtr MakeNextTurnStrip() {
    const glm::vec4 colours[5] = {{0.35f, 0.85f, 0.45f, 1},
                                  {0.30f, 0.70f, 1.0f, 1},
                                  {1.0f, 0.80f, 0.25f, 1},
                                  {0.95f, 0.45f, 0.85f, 1},
                                  {1, 1, 1, 1}};
    // Five frames of 64 rows make the height of 320, so one frame is 64 / 320 = 0.2 of the
    // texture. BuildHud sets its texture scale to match; a change in the number of frames must be
    // made in both places.
    return PaintedTexture("nextTurn", 256, 320, [colours](Texture& p) {
        for (int f = 0; f < 5; ++f) {
            const int top = f * 64;
            for (int c = 0; c < 3; ++c) {
                // Chevrons are centred at 64, 128 and 192 and each is painted in a cell 64 wide,
                // which leaves 32 clear columns at either end of the banner.
                float cx = 64.0f + 64.0f * c;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        // A chevron: |dx| + dy within a band.
                        float dx = std::abs(cx - (cx - 32 + x + 0.5f));
                        // Rows count downwards, so the tip is at the top. The middle of the
                        // stroke, v = 8, lies at height 28 on the centre line and at 28 + 0.8 *
                        // 25.5 = 48.4 at the ends of the arms.
                        float dy = (y + 0.5f) - 20.0f;
                        float v = dy - dx * 0.8f;
                        // Solid where v is between 3 and 13, fading to nothing at 2 and 14.
                        float cover = std::clamp(6.0f - std::abs(v - 8.0f), 0.0f, 1.0f);
                        // Cutting the arms at 26 from the centre keeps neighbouring chevrons 64 -
                        // 52 = 12 pixels apart.
                        if (cover > 0 && dx < 26)
                            Blend(p, static_cast<int>(cx - 32) + x, top + y,
                                  {colours[f].r, colours[f].g, colours[f].b, cover});
                    }
            }
        }
    });
}

// A banner pops in, holds, and shrinks away; it keeps its object switched on.
AnimationClip PopClip(const char* name, float hold, float rise = 0.0f) {
    // The clip lasts hold + 0.55 seconds. With hold = 0.9 the banner overshoots to 1.15 at 0.15 s,
    // stands at full size from 0.3 to 1.2 s and is gone at 1.45 s.
    AnimationClip clip;
    clip.name = name;
    clip.Key(
        AnimProperty::Scale,
        {{0.0f, 0.2f}, {0.15f, 1.15f}, {0.3f, 1.0f}, {0.3f + hold, 1.0f}, {0.55f + hold, 0.0f}}, {},
        Interpolation::Smooth);
    // Alpha has to remain the second track, because BuildHud removes it by position for the
    // next-turn mesh.
    clip.Key(AnimProperty::Alpha,
             {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.3f + hold, 1.0f}, {0.55f + hold, 0.0f}});
    // A rise of zero adds no position track, which leaves the object's place alone.
    if (rise != 0.0f)
        clip.Key(AnimProperty::PositionY, {{0.0f, 0.0f}, {0.55f + hold, rise}}, {},
                 Interpolation::Smooth);
    return clip;
}

// Callers that want the whole parent area pass a size of {0, 0} and call Stretch() on the
// RectTransform afterwards.
GameObject* MakeUiObject(World& world, GameObject* parent, const std::string& name,
                         glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
    GameObject* o = world.CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Place(anchor, position, size);
    return o;
}

}  // namespace

namespace {
SpritePtr MakeStarsPicture(int n, int of);
}  // namespace

// Both numbers belong in the key: `of` decides the width of the texture and n how many stars are
// filled.
SpritePtr StarsPicture(int n, int of) {
    return Kept("stars" + std::to_string(n) + "of" + std::to_string(of),
                [n, of] { return MakeStarsPicture(n, of); });
}

// `at` is relative to the parent. Mesh and material are made for this star alone, so changing the
// colour of one leaves the others as they are.
GameObject* MakeFlatStar(World& world, GameObject* parent, const std::string& name,
                         const glm::vec3& at, const glm::vec4& colour, float size) {
    GameObject* o = world.CreateObject(name, parent);
    o->transform().localPosition = at;
    auto mat = std::make_shared<Material>(name, colour);
    mat->mainTexture = ParticleSystem::ShapeTexture(ParticleSystem::Shape::Star);
    // Unlit, so the star shows the given colour whatever the scene's light does.
    mat->unlit = true;
    mat->transparent = true;
    o->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(size, size)), mat)
        ->castShadows = false;
    return o;
}

namespace {
SpritePtr MakeStarsPicture(int n, int of) {
    // One 64-pixel cell per star, so three stars give 192 x 64, the size of the attempts picture
    // that they can replace.
    TexturePtr t = PaintedTexture("stars" + std::to_string(n) + "of" + std::to_string(of), 64 * of,
                                  64, [n, of](Texture& p) {
                                      for (int i = 0; i < of; ++i) {
                                          float cx = 32.0f + 64.0f * i;
                                          // Stars fill from the left, each over a shadow drawn
                                          // first and 2 lower. An n of `of` or more fills them
                                          // all.
                                          if (i < n) {
                                              Star(p, cx, 35, 28, {0, 0, 0, 0.45f});
                                              Star(p, cx, 33, 27, look::kBannerGold);
                                          } else {
                                              Star(p, cx, 33, 25, {1, 1, 1, 0.35f}, 2.5f);
                                          }
                                      }
                                  });
    return MakeSprite(t, {0, 0, 1, 1}, t->name);
}
}  // namespace

// Sets no text; that is left to the caller or to a SwitchLanguageUI added later. Bold and centred
// are only starting values, which several callers change on the returned label.
Text* MakeLabel(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                glm::vec2 position, glm::vec2 size, float fontSize, glm::vec4 colour) {
    GameObject* o = MakeUiObject(world, parent, name, anchor, position, size);
    auto* t = o->AddComponent<Text>();
    t->fontSize = fontSize;
    t->color = colour;
    t->bold = true;
    t->outline = true;
    // Long text may shrink to half the asked size, so a label of 28 goes down to 14 at the least.
    t->bestFit = true;
    t->bestFitMinSize = fontSize * 0.5f;
    t->alignment = TextAnchor::MiddleCenter;
    return t;
}

void SpanScreenWidth(Text& text, float height) {
    // Best fit only shrinks the text to its box: a box wider than an upright phone's canvas
    // lets a long caption run off both sides, so the box is the canvas's width less a margin.
    auto* r = text.gameObject().GetComponent<RectTransform>();
    r->anchorMin.x = 0.0f;
    r->anchorMax.x = 1.0f;
    r->sizeDelta = {-2.0f * kScreenMargin, height};
}

void AddClickSound(Button& button) {
    // First among the listeners, so the click is heard even when the press leaves the scene.
    World* world = &button.world();
    // The AudioManager is looked up at each press, not now. It may therefore be built after the
    // button, and in a scene without one the press is simply silent.
    button.onClick.AddListener([world] {
        if (auto* sounds = world->FindObjectOfType<AudioManager>()) sounds->PlayClick();
    });
}

// The click sound is added before the caller's action, which may load another scene. The
// background image comes from here too, so callers supply only place, size and action.
Button* MakeButton(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                   glm::vec2 position, glm::vec2 size, const std::function<void()>& onClick) {
    GameObject* o = MakeUiObject(world, parent, name, anchor, position, size);
    auto* bg = o->AddComponent<Image>();
    bg->color = {0.16f, 0.12f, 0.09f, 0.85f};
    auto* b = o->AddComponent<Button>();
    AddClickSound(*b);
    b->onClick.AddListener(onClick);
    Text* label = MakeLabel(world, o, name, {0.5f, 0.5f}, {0, 0}, size, 28.0f, look::kIvory);
    label->alignment = TextAnchor::MiddleCenter;
    // Stretching ties the caption to the button's rectangle in place of the fixed size it was made
    // with.
    label->gameObject().GetComponent<RectTransform>()->Stretch();
    label->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    return b;
}

Text* MakeBanner(World& world, GameObject* parent, const std::string& name, glm::vec4 colour,
                 const char* state, float rise, bool localised) {
    // 76, as a round's caption: at 84 a long one (the Russian level cleared) reaches under
    // the Restart and Pause column on a 1280 x 720 screen.
    Text* t = MakeLabel(world, parent, name, {0.5f, 0.5f}, {0, 40}, {1000, 140}, 76, colour);
    SpanScreenWidth(*t, 140);
    GameObject& o = t->gameObject();
    o.transform().localScale = glm::vec3(0.0f);
    // The fade goes through a group, so the caption keeps the colour a mode gives it.
    o.AddComponent<CanvasGroup>();
    auto* anim = o.AddComponent<Animator>();
    anim->AddState(PopClip(state, state[0] == 'C' ? 0.7f : 0.9f, rise));
    if (localised) o.AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    return t;
}

GameObject* MakePawn(World& world, GameObject* parent, const std::string& name,
                     const std::string& tag, const glm::vec4& colour, const glm::vec3& position) {
    // A child of a template is made as a template as well, so that it does not become a live pawn
    // in the scene. With no parent the pawn is an ordinary object.
    GameObject* pawn = parent && parent->isTemplate() ? world.CreateTemplate(name, parent)
                                                      : world.CreateObject(name, parent);
    pawn->transform().localPosition = position;
    MakePawnBody(*pawn, tag, colour);
    return pawn;
}

// Turns an existing object into a pawn, leaving its position alone. Call it once per object, since
// it adds a full set of components each time.
void MakePawnBody(GameObject& pawn, const std::string& tag, const glm::vec4& colour) {
    pawn.tag = tag;
    // Built at the first pawn and shared by all later ones, so neither mesh may be altered for a
    // single pawn.
    static const MeshPtr mesh = std::make_shared<Mesh>(
        Mesh::Cylinder(tuning::kPawnRadius, tuning::kPawnHeight, 40, 0.09f, 0.04f));
    // For the cheaper tiers: at the size a pawn is seen, half the sides and two steps per
    // rounded edge look the same, at under a third of the triangles.
    static const MeshPtr coarse = std::make_shared<Mesh>(
        Mesh::Cylinder(tuning::kPawnRadius, tuning::kPawnHeight, 20, 0.09f, 0.04f, 2));
    // Each pawn has a material of its own, so a pawn can be recoloured without touching others of
    // the same tag.
    auto material = std::make_shared<Material>(tag + "Pawn", colour);
    material->specular = 0.45f;
    material->smoothness = 0.6f;
    pawn.AddComponent<MeshRenderer>(mesh, material)->coarseMesh = coarse;
    // The collider takes the same radius and height as the mesh, so pawns touch where they appear
    // to touch.
    pawn.AddComponent<CylinderCollider>(tuning::kPawnRadius, tuning::kPawnHeight)->material =
        tuning::kPawnMaterial;
    pawn.AddComponent<Rigidbody>(tuning::kPawnMass);
    pawn.AddComponent<AudioSourceComponent>()->SetClip("WoodClack");
}

void BuildRoom(Runtime& rt) {
    World& world = rt.world();
    GameObject* cam = world.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetPosition(look::kCameraPosition);
    cam->transform().LookAt(look::kCameraTarget);
    auto* camera = cam->AddComponent<Camera>();
    camera->clearColor = {0.05f, 0.06f, 0.07f, 1.0f};
    camera->vignette = 0.35f;
    camera->nearClipPlane = 0.5f;
    camera->farClipPlane = 200.0f;
    // Everything on the table stays clear of the banner strip across the top.
    cam->AddComponent<ZCamera>()->stripTop = ads::kBannerHeight;

    GameObject* sun = world.CreateObject("Directional Light");
    sun->transform().SetEulerAngles({58.0f, 28.0f, 0.0f});
    sun->AddComponent<Light>();

    GameObject* board = world.CreateObject("Board");
    board->transform().SetPosition(
        {0.0f, tuning::kTableTop + tuning::kBoardThickness * 0.5f, 0.0f});
    const glm::vec3 boardSize{tuning::kBoardSize, tuning::kBoardThickness, tuning::kBoardSize};
    auto boardMat = std::make_shared<Material>("Board");
    boardMat->mainTexture = textures::Wood();
    boardMat->specular = 0.25f;
    board->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Board(boardSize, 0.12f)),
                                      boardMat);
    board->AddComponent<BoxCollider>(boardSize)->material = tuning::kBoardMaterial;

    GameObject* table = world.CreateObject("Table");
    table->tag = "Table";
    table->transform().SetPosition(
        {0.0f, tuning::kTableTop - tuning::kTableThickness * 0.5f, 0.0f});
    const glm::vec3 tableSize{tuning::kTableSize, tuning::kTableThickness, tuning::kTableSize};
    auto felt = std::make_shared<Material>("Table");
    felt->mainTexture = textures::Felt();
    felt->mainTextureScale = {8.0f, 8.0f};
    felt->specular = 0.02f;
    // The table casts no shadow: fitting the shadow map around it would blur every other.
    // The felt drawn reaches past the table's body so that a tall screen, which sees far
    // up the table, never sees its end.
    const glm::vec3 feltSize{tableSize.x * 4.0f, tableSize.y, tableSize.z * 4.0f};
    felt->mainTextureScale *= 4.0f;
    table->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box(feltSize)), felt)
        ->castShadows = false;
    table->AddComponent<BoxCollider>(tableSize)->material = tuning::kTableMaterial;
}

// Makes the arrow without anything to steer it; BuildAimIndicator adds the touch control. Use this
// one when something else is to move the arrow.
GameObject* MakeAimIndicator(Runtime& rt, const std::string& name) {
    GameObject* aim = rt.world().CreateObject(name);
    // It starts parked at kParkedX, the touch control's own resting place. The 0.02 above the
    // board keeps the two surfaces from flickering through each other.
    aim->transform().SetPosition({ZTouchControl::kParkedX, tuning::kBoardTop + 0.02f, 0.0f});
    auto mat = std::make_shared<Material>("Aim");
    mat->mainTexture = textures::AimArrow();
    mat->unlit = true;
    mat->transparent = true;
    // A plane of 1 x 1 lets the object's scale be read directly as the arrow's width and length.
    auto* r = aim->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(1.0f, 1.0f)), mat);
    r->castShadows = false;
    aim->AddComponent<AudioSourceComponent>()->SetClip("FlickWhoosh");
    return aim;
}

GameObject* BuildAimIndicator(Runtime& rt) {
    GameObject* aim = MakeAimIndicator(rt, "AimIndicator");
    aim->AddComponent<ZTouchControl>();
    return aim;
}

// Created as a template, not as a live object, so nothing bursts when the scene is built;
// playOnAwake lets a copy start by itself.
GameObject* BuildFallEffect(Runtime& rt) {
    GameObject* fx = rt.world().CreateTemplate("FallFX");
    fx->tag = "FX";
    auto* ps = fx->AddComponent<ParticleSystem>();
    ps->playOnAwake = true;
    ps->burstCount = 18;
    ps->duration = 0.2f;
    ps->startLifetime = {0.4f, 0.8f};
    ps->startSpeed = {1.5f, 3.0f};
    ps->startSize = {0.15f, 0.3f};
    ps->startColor = {0.9f, 0.85f, 0.7f, 0.9f};
    ps->startColor2 = {0.6f, 0.55f, 0.45f, 0.6f};
    ps->coneAngle = 70.0f;
    // A speck sent straight up at the top speed of 3 climbs for 0.75 s to about 1.1 units, so even
    // the longest-lived ones hardly begin to fall.
    ps->gravity = {0.0f, -4.0f, 0.0f};
    fx->AddComponent<DestroyFX>();
    return fx;
}

// Buttons find this object when pressed, so a scene that leaves it out has no click sound.
GameObject* BuildAudioManager(Runtime& rt) {
    GameObject* o = rt.world().CreateObject("AudioManager");
    o->AddComponent<AudioSourceComponent>();
    auto* m = o->AddComponent<AudioManager>();
    using audio::FindClip;
    // Clips are looked up by name, and several are the same ones that pawns, banners and the arrow
    // use for their own sources.
    m->complete = FindClip("LevelChime");
    m->dropped = FindClip("TableThud");
    m->fail = FindClip("FaultBuzz");
    m->hitted = FindClip("WoodClack");
    m->next = FindClip("NextTurnBlip");
    m->push = FindClip("FlickWhoosh");
    m->slide = FindClip("BoardThud");
    m->draw = FindClip("Draw");
    return o;
}

ParticleSystem* BuildStarsFX(World& world) {
    GameObject* stars = world.CreateObject("starsFX");
    stars->transform().SetPosition({0.0f, tuning::kBoardTop + 1.0f, 0.5f});
    auto* sp = stars->AddComponent<ParticleSystem>();
    sp->shape = ParticleSystem::Shape::Star;
    sp->burstCount = 60;
    sp->duration = 0.3f;
    sp->startLifetime = {1.2f, 2.0f};
    sp->startSpeed = {3.0f, 7.0f};
    sp->startSize = {0.35f, 0.7f};
    sp->startColor = look::kBannerGold;
    sp->startColor2 = {1.0f, 1.0f, 0.85f, 1.0f};
    sp->coneAngle = 60.0f;
    // A star sent straight up at 7 turns after 7 / 6 = 1.17 s, before the shortest life of 1.2 s
    // ends, so the stars are seen to rise and then sink.
    sp->gravity = {0.0f, -6.0f, 0.0f};
    return sp;
}

void BuildLevelNotice(Runtime& rt, GameObject* root) {
    World& world = rt.world();
    GameObject* panel = MakeUiObject(world, root, "tLevelNotice", {0.5f, 0.5f}, {0, 0}, {0, 0});
    panel->GetComponent<RectTransform>()->Stretch();
    panel->AddComponent<Image>()->color = {0.0f, 0.0f, 0.0f, 0.72f};
    Text* title = MakeLabel(world, panel, "tLevelUnplayable", {0.5f, 0.5f}, {0, 110}, {1000, 100},
                            64, look::kFaultRed);
    SpanScreenWidth(*title, 100);
    title->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    Text* detail = MakeLabel(world, panel, "tLevelUnplayableWhy", {0.5f, 0.5f}, {0, 20}, {1100, 70},
                             26, look::kIvory);
    SpanScreenWidth(*detail, 70);
    detail->bold = false;
    MakeButton(world, panel, "bLevelNoticeMenu", {0.5f, 0.5f}, {0, -90}, {320, ui::kTouchSize},
               [&rt] { rt.LoadScene("MainMenu"); });
    panel->SetActive(false);
    auto* notice = root->AddComponent<LevelNotice>();
    notice->panel = panel;
    notice->detail = detail;
}

// Call this once per run, not once per scene: the object survives scene loads, and each call would
// add another.
void BuildSaveNotice(Runtime& rt) {
    World& world = rt.world();
    GameObject* root = world.CreateObject("SaveNotice");
    auto* canvas = root->AddComponent<Canvas>();
    // Over every scene, advertising and overlays too (the title's fade at 5000 aside): a
    // player who cannot save must be told whatever is on screen.
    canvas->sortingOrder = 4800;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    GameObject* banner =
        MakeUiObject(world, root, "tSaveNotice", {0.5f, 0.0f}, {0, 70}, {1200, 64});
    banner->AddComponent<Image>()->color = {0.35f, 0.05f, 0.04f, 0.88f};
    Text* label = MakeLabel(world, banner, "tSaveProblem", {0.5f, 0.5f}, {0, 0}, {1160, 56}, 28,
                            look::kIvory);
    label->bold = false;
    banner->SetActive(false);
    // Like the level notice, this lives on the root so that it keeps working while its banner is
    // off.
    auto* notice = root->AddComponent<SaveNotice>();
    notice->banner = banner;
    notice->label = label;
    // Carries the root, and with it the banner and label that the component points to, into the
    // following scenes.
    world.KeepAcrossLoads(root);
}

UI& BuildHud(Runtime& rt, const std::function<void()>& onRestart) {
    World& world = rt.world();
    GameObject* root = world.CreateObject("HUD");
    // Laid out below the advertising banner's strip, which is drawn over every scene.
    root->AddComponent<Canvas>()->reservedTop = ads::kBannerHeight;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    UI* ui = root->AddComponent<UI>();
    GameTally::Reset();  // a fresh table has earned nothing yet

    // 380 wide: on the narrowest canvas (620 units) it ends short of the corner buttons.
    ui->tScore = MakeLabel(world, root, "tScore", {0, 1}, {24, -16}, {380, 64}, 40, look::kIvory);
    ui->tScore->alignment = TextAnchor::UpperLeft;

    GameObject* attempts = MakeUiObject(world, root, "tAttempts", {1, 1}, {-24, -18}, {192, 64});
    ui->tAttempts = attempts->AddComponent<Image>();
    ui->tAttempt1 = AttemptsPicture(1);
    ui->tAttempt2 = AttemptsPicture(2);
    ui->tAttempt3 = AttemptsPicture(3);
    ui->tAttempts->sprite = ui->tAttempt3;

    // Right over the Pause button the pause menu adds: a tap on it only asks (ConfirmTap), so
    // a finger that slips off Pause never restarts the level.
    Button* restart =
        MakeButton(world, root, "bRestart", {1, 1}, {-24, -96}, {190, ui::kTouchSize}, [] {});
    auto* confirm = restart->gameObject().AddComponent<ConfirmTap>();
    confirm->caption = restart->gameObject().GetComponentInChildren<Text>();
    confirm->askText = Localization::Caption(rt, "bRestartSure");
    confirm->action = onRestart;
    restart->onClick.AddListener([confirm] { confirm->Tap(); });
    ui->tRestart = &restart->gameObject();

    ui->tRound =
        MakeLabel(world, root, "tRound", {0.5f, 0.5f}, {0, 60}, {900, 120}, 76, look::kBannerGold);
    SpanScreenWidth(*ui->tRound, 120);
    ui->tRound->gameObject().SetActive(false);

    ui->t1st = MakeLabel(world, root, "t1st", {0, 1}, {24, -84}, {360, 44}, 28, look::kBannerGold);
    ui->t2nd =
        MakeLabel(world, root, "t2nd", {0, 1}, {24, -128}, {360, 44}, 28, {0.85f, 0.85f, 0.9f, 1});
    ui->t3rd =
        MakeLabel(world, root, "t3rd", {0, 1}, {24, -172}, {360, 44}, 28, {0.85f, 0.6f, 0.4f, 1});
    for (Text* t : {ui->t1st, ui->t2nd, ui->t3rd}) {
        t->alignment = TextAnchor::UpperLeft;
        t->gameObject().SetActive(false);
    }

    auto banner = [&](const char* name, glm::vec4 colour, const char* clip, float rise,
                      bool localised) {
        return MakeBanner(world, root, name, colour, clip, rise, localised);
    };
    ui->tDraw = banner("tDraw", look::kIvory, "DrawAnimation", 0, true);
    ui->tDraw->gameObject().AddComponent<AudioSourceComponent>()->SetClip("Draw");
    ui->tFault = banner("tFault", look::kFaultRed, "DrawAnimation", 0, true);
    ui->tFault->gameObject().AddComponent<AudioSourceComponent>()->SetClip("FaultBuzz");
    ui->tFault->gameObject().SetActive(false);
    ui->tLose = banner("tLose", look::kFaultRed, "DrawAnimation", 0, true);
    ui->tLose->gameObject().AddComponent<AudioSourceComponent>()->SetClip("FaultBuzz");
    ui->tCombo = banner("tCombo", {0, 1, 0, 1}, "ComboAnimation", 90, false);
    ui->tCombo->gameObject().SetActive(false);
    Text* great = banner("tGreat", look::kBannerGold, "DrawAnimation", 0, true);
    great->gameObject().AddComponent<AudioSourceComponent>()->SetClip("LevelChime");
    ui->tGreat = &great->gameObject();
    // Under the cleared banner, until the next level's banner: what the level earned.
    ui->tResult =
        MakeLabel(world, root, "tResult", {0.5f, 0.5f}, {0, -70}, {1000, 56}, 36, look::kIvory);
    SpanScreenWidth(*ui->tResult, 56);
    ui->tResult->gameObject().SetActive(false);

    // The game-over panel dims the table and offers a restart.
    GameObject* over = MakeUiObject(world, root, "tGameOver", {0.5f, 0.5f}, {0, 0}, {0, 0});
    over->GetComponent<RectTransform>()->Stretch();
    over->AddComponent<Image>()->color = {0.0f, 0.0f, 0.0f, 0.62f};
    // 580 wide: the narrowest canvas is 620 (a longer word shrinks to fit).
    Text* overTitle = MakeLabel(world, over, "tGameOverTitle", {0.5f, 0.5f}, {0, 140}, {580, 120},
                                88, look::kFaultRed);
    overTitle->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    // The score the game ended with stays readable over the dimmed table.
    auto* panel = over->AddComponent<GameOverPanel>();
    panel->score = ui->tScore;
    panel->finalScore =
        MakeLabel(world, over, "tFinalScore", {0.5f, 0.5f}, {0, 58}, {580, 64}, 44, look::kIvory);
    // What this game earned: the stars and the furthest level it opened.
    panel->summary =
        MakeLabel(world, over, "tGameSummary", {0.5f, 0.5f}, {0, 0}, {580, 48}, 30, look::kIvory);
    panel->summary->bold = false;
    MakeButton(world, over, "bRestart", {0.5f, 0.5f}, {0, -80}, {260, ui::kTouchSize}, onRestart);
    over->SetActive(false);
    ui->tGameOver = over;

    // World effects: a burst over the near edge when a turn opens, stars at a cleared level.
    GameObject* burst = world.CreateObject("particleFX");
    burst->transform().SetPosition({0.0f, tuning::kBoardTop + 0.3f, look::kPlayerRowZ});
    auto* ps = burst->AddComponent<ParticleSystem>();
    ps->burstCount = 40;
    ps->duration = 0.2f;
    ps->startLifetime = {0.5f, 1.0f};
    ps->startSpeed = {2.0f, 4.5f};
    ps->startSize = {0.12f, 0.28f};
    ps->startColor = {1.0f, 0.9f, 0.5f, 1.0f};
    ps->startColor2 = {1.0f, 1.0f, 1.0f, 0.8f};
    ps->coneAngle = 50.0f;
    ps->radius = 2.5f;
    ps->gravity = {0.0f, -3.0f, 0.0f};
    burst->AddComponent<AudioSourceComponent>()->SetClip("NextTurnBlip");
    ui->particleFX = burst;

    ui->starsFX = BuildStarsFX(world);
    BuildLevelNotice(rt, root);

    // The next-turn picture floats over the near edge of the board, facing the camera.
    GameObject* next = world.CreateObject("tNextTurn");
    next->transform().SetPosition({0.0f, tuning::kBoardTop + 1.6f, look::kPlayerRowZ + 1.2f});
    next->transform().LookAt(next->transform().position() * 2.0f - look::kCameraPosition);
    next->transform().localScale = glm::vec3(0.0f);
    auto strip = std::make_shared<Material>("NextTurn");
    strip->mainTexture = NextTurnStrip();
    strip->mainTextureScale = {1.0f, 0.2f};
    strip->unlit = true;
    strip->transparent = true;
    next->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Quad(4.0f, 1.0f)), strip)
        ->castShadows = false;
    auto* legacy = next->AddComponent<LegacyAnimation>();
    AnimationClip nextClip = PopClip("NextTurn", 0.5f);
    nextClip.tracks.erase(nextClip.tracks.begin() + 1);  // a mesh has no alpha: scale only
    legacy->AddClip(nextClip);
    ui->tNextTurn = next;
    return *ui;
}

}  // namespace scenes
