// Camera math, meshes and materials, the null renderer, and the GL renderer's picture
// (golden image, shadows switch, overlay conventions) under a real software GL context.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/render/camera.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/render/textures.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

constexpr double kFrame = 1.0 / 60.0;

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

Camera* MakeCamera(Runtime& rt, const glm::vec3& position, const glm::vec3& target) {
    GameObject* go = rt.world().CreateObject("Main Camera");
    go->tag = "MainCamera";
    go->transform().localPosition = position;
    go->transform().LookAt(target);
    return go->AddComponent<Camera>();
}

// ---- camera math -----------------------------------------------------------------------

TEST(CameraMath, ScreenConventionsAndRoundTrips) {
    Runtime rt;
    rt.screen().width = 800;
    rt.screen().height = 600;
    struct Pose {
        glm::vec3 position, target;
        bool orthographic;
    };
    const Pose poses[] = {
        {{0, 10, -9}, {0, 0, 1}, false},     // the table camera: above and behind the player
        {{3, 2, 5}, {-1, 0.5f, -2}, false},  // looking back along -z, off axis
        {{0, 20, 0.01f}, {0, 0, 0}, false},  // nearly straight down
        {{0, 10, -9}, {0, 0, 1}, true},
    };
    const glm::vec3 points[] = {{0, 0, 0}, {2.5f, 0.5f, 3}, {-4, 0, -2}, {1, 3, 0.5f}};
    for (const Pose& pose : poses) {
        Camera* cam = MakeCamera(rt, pose.position, pose.target);
        cam->fieldOfView = 50.0f;
        cam->orthographic = pose.orthographic;
        cam->orthographicSize = 6.0f;
        const Transform& t = cam->transform();
        std::string label = pose.orthographic ? "orthographic" : "perspective";

        // The forward axis lands in the middle; the camera's up is up on screen (smaller y)
        // and its right is right (larger x).
        glm::vec3 ahead = t.position() + t.forward() * 7.0f;
        ExpectNear(cam->WorldToScreenPoint(ahead), {400, 300, 7}, 1e-3f, label);
        glm::vec3 upLeft = cam->WorldToScreenPoint(ahead + t.up() - t.right());
        EXPECT_LT(upLeft.x, 400) << label;
        EXPECT_LT(upLeft.y, 300) << label;

        for (const glm::vec3& p : points) {
            glm::vec3 s = cam->WorldToScreenPoint(p);
            EXPECT_NEAR(s.z, glm::dot(p - t.position(), t.forward()), 1e-4f) << label;
            ExpectNear(cam->ScreenToWorldPoint(s), p, 1e-4f, label + " round trip");
            // The ray through the point's pixel passes through the point.
            Ray ray = cam->ScreenPointToRay({s.x, s.y});
            EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
            glm::vec3 toPoint = p - ray.origin;
            float along = glm::dot(toPoint, ray.direction);
            EXPECT_GT(along, 0.0f) << label;
            ExpectNear(ray.GetPoint(along), p, 1e-3f, label + " ray");
            EXPECT_NEAR(glm::dot(ray.origin - t.position(), t.forward()), cam->nearClipPlane,
                        1e-4f);
        }
        // A screen point at some depth projects back to the same pixel.
        glm::vec3 s(123.0f, 456.0f, 4.5f);
        ExpectNear(cam->WorldToScreenPoint(cam->ScreenToWorldPoint(s)), s, 1e-2f, label);
        rt.world().DestroyImmediate(&cam->gameObject());
    }
}

TEST(CameraMath, VerticalAngleForAHorizontalAngleOf57Degrees) {
    // The table camera keeps a 57 degree horizontal view whatever the screen: it sets the
    // vertical angle 2 atan(tan(57 / 2) / aspect). Check the camera then really shows 57
    // degrees across, by the rays through the left and right edges.
    struct Case {
        int width, height;
        float expectedVertical;
    };
    const Case cases[] = {{1920, 1080, 34.0f}, {1024, 768, 44.3f}};
    for (const Case& c : cases) {
        Runtime rt;
        rt.screen().width = c.width;
        rt.screen().height = c.height;
        Camera* cam = MakeCamera(rt, {0, 5, -5}, {0, 0, 0});
        float aspect = static_cast<float>(c.width) / c.height;
        float vertical = 2.0f * std::atan(std::tan(glm::radians(57.0f) * 0.5f) / aspect);
        cam->fieldOfView = glm::degrees(vertical);
        EXPECT_NEAR(cam->fieldOfView, c.expectedVertical, 0.05f);
        EXPECT_FLOAT_EQ(cam->aspect(), aspect);

        float mid = c.height * 0.5f;
        glm::vec3 left = cam->ScreenPointToRay({0.0f, mid}).direction;
        glm::vec3 right = cam->ScreenPointToRay({static_cast<float>(c.width), mid}).direction;
        EXPECT_NEAR(glm::degrees(std::acos(glm::dot(left, right))), 57.0f, 0.01f);
        glm::vec3 top = cam->ScreenPointToRay({c.width * 0.5f, 0.0f}).direction;
        glm::vec3 bottom =
            cam->ScreenPointToRay({c.width * 0.5f, static_cast<float>(c.height)}).direction;
        EXPECT_NEAR(glm::degrees(std::acos(glm::dot(top, bottom))), cam->fieldOfView, 0.01f);
    }
}

TEST(CameraMath, AspectOverrideWinsOverTheScreen) {
    Runtime rt;
    rt.screen().width = 1000;
    rt.screen().height = 500;
    Camera* cam = MakeCamera(rt, {0, 0, -5}, {0, 0, 0});
    EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);
    cam->aspectOverride = 1.0f;
    EXPECT_FLOAT_EQ(cam->aspect(), 1.0f);
    // Horizontal extent follows the override: the point at the right edge moves in.
    cam->fieldOfView = 90.0f;
    EXPECT_NEAR(cam->WorldToScreenPoint({5, 0, 0}).x, 1000.0f, 1e-3f);
}

TEST(CameraMath, MainPrefersTheTaggedActiveCamera) {
    Runtime rt;
    EXPECT_EQ(Camera::Main(rt.world()), nullptr);
    Camera* plain = rt.world().CreateObject("plain")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(rt.world()), plain);
    Camera* tagged = MakeCamera(rt, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(Camera::Main(rt.world()), tagged);
    tagged->SetEnabled(false);
    EXPECT_EQ(Camera::Main(rt.world()), plain);
    tagged->SetEnabled(true);
    tagged->gameObject().SetActive(false);
    EXPECT_EQ(Camera::Main(rt.world()), plain);
    plain->gameObject().SetActive(false);
    EXPECT_EQ(Camera::Main(rt.world()), nullptr);
}

// ---- meshes and materials --------------------------------------------------------------

// Volume by the divergence theorem: positive only when every face is wound outwards, and
// equal to the solid's volume only when the surface is closed.
float SignedVolume(const Mesh& m) {
    double v = 0.0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        glm::dvec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                   c = m.positions[m.indices[i + 2]];
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return static_cast<float>(v);
}

TEST(Meshes, ClosedShapesAreWoundOutwardsWithTheirVolume) {
    const float pi = glm::pi<float>();
    // Rounding an edge with radius b cuts away (1 - pi/4) b^2 of section whose centroid
    // lies 0.7766 b out from the rounding's centre; Pappus gives the volume swept.
    auto rounding = [pi](float b) { return (1.0f - pi / 4.0f) * b * b; };
    auto ringCut = [&](float r, float b) {
        return 2.0f * pi * (r - b + 0.7766f * b) * rounding(b);
    };
    struct Case {
        const char* name;
        Mesh mesh;
        glm::vec3 size;
        float volume, tolerance;
    };
    const Case cases[] = {
        {"box", Mesh::Box({2, 3, 4}), {2, 3, 4}, 24.0f, 1e-4f},
        {"cylinder", Mesh::Cylinder(1.0f, 2.0f, 64), {2, 2, 2}, pi * 2.0f, 0.012f},
        {"pawn",
         Mesh::Cylinder(0.5f, 0.4f, 64, 0.1f, 0.02f),
         {1, 0.4f, 1},
         pi * 0.25f * 0.4f - ringCut(0.5f, 0.1f) - ringCut(0.5f, 0.02f),
         0.002f},
        {"board",
         Mesh::Board({10, 0.5f, 8}, 0.1f),
         {10, 0.5f, 8},
         40.0f - rounding(0.1f) * 2.0f * (10.0f + 8.0f),
         0.01f},
        {"sharp board", Mesh::Board({4, 1, 4}, 0.0f), {4, 1, 4}, 16.0f, 1e-4f},
    };
    for (const Case& c : cases) {
        const Mesh& m = c.mesh;
        ASSERT_EQ(m.normals.size(), m.positions.size()) << c.name;
        ASSERT_EQ(m.uvs.size(), m.positions.size()) << c.name;
        ASSERT_EQ(m.indices.size() % 3, 0u) << c.name;
        EXPECT_NEAR(SignedVolume(m), c.volume, c.tolerance) << c.name;
        ExpectNear(m.boundsMax - m.boundsMin, c.size, 1e-4f, c.name);
        ExpectNear(m.boundsMax + m.boundsMin, glm::vec3(0.0f), 1e-4f, c.name);
        for (const glm::vec3& n : m.normals) ASSERT_NEAR(glm::length(n), 1.0f, 1e-4f) << c.name;
    }
}

TEST(Meshes, FlatShapesFaceUpAndReadUpright) {
    struct Case {
        const char* name;
        Mesh mesh;
        float area;
    };
    const float pi = glm::pi<float>();
    const Case cases[] = {{"plane", Mesh::Plane(4, 2, 3), 8.0f},
                          {"disc", Mesh::Disc(1.0f, 256), pi},
                          {"ring", Mesh::Ring(0.5f, 1.0f, 256), pi * 0.75f}};
    for (const Case& c : cases) {
        const Mesh& m = c.mesh;
        float area = 0.0f;
        for (std::size_t i = 0; i < m.indices.size(); i += 3) {
            glm::vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                      d = m.positions[m.indices[i + 2]];
            glm::vec3 n = glm::cross(b - a, d - a);
            ASSERT_GT(n.y, 0.0f) << c.name << ": every face looks up";
            area += glm::length(n) * 0.5f;
        }
        EXPECT_NEAR(area, c.area, 1e-3f * c.area) << c.name;
    }
    // The image's top row (v = 0) lies towards +z, its left edge towards -x.
    Mesh plane = Mesh::Plane(2, 2);
    for (std::size_t i = 0; i < plane.positions.size(); ++i) {
        EXPECT_NEAR(plane.uvs[i].x, plane.positions[i].x * 0.5f + 0.5f, 1e-6f);
        EXPECT_NEAR(plane.uvs[i].y, 0.5f - plane.positions[i].z * 0.5f, 1e-6f);
    }
}

TEST(Materials, ColoursAndPerRendererCopies) {
    Material plain;
    EXPECT_EQ(plain.GetColor("_Color"), glm::vec4(1.0f));  // an untinted material is white
    EXPECT_EQ(plain.GetColor("_EmissionColor"), glm::vec4(0.0f));
    plain.SetColor("_Color", {1, 0, 0, 1});
    EXPECT_EQ(plain.color(), glm::vec4(1, 0, 0, 1));

    Runtime rt;
    auto shared = std::make_shared<Material>("pawn", glm::vec4(0.9f, 0.9f, 0.8f, 1));
    auto mesh = std::make_shared<Mesh>(Mesh::Box({1, 1, 1}));
    GameObject* a = rt.world().CreateObject("a");
    GameObject* b = rt.world().CreateObject("b");
    auto* ra = a->AddComponent<MeshRenderer>(mesh, shared);
    auto* rb = b->AddComponent<MeshRenderer>(mesh, shared);
    // Tinting one object leaves the other (and the shared material) as they were.
    ra->material().SetColor("_Color", {0, 1, 0, 1});
    EXPECT_EQ(ra->material().color(), glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(rb->sharedMaterial->color(), glm::vec4(0.9f, 0.9f, 0.8f, 1));
    EXPECT_EQ(shared->color(), glm::vec4(0.9f, 0.9f, 0.8f, 1));
    EXPECT_EQ(&ra->material(), ra->sharedMaterial.get());  // asked twice, copied once

    // A copy of the tinted object starts with its look and gets a material of its own.
    GameObject* copy = rt.world().Instantiate(*a);
    auto* rc = copy->GetComponent<MeshRenderer>();
    EXPECT_EQ(rc->sharedMaterial->color(), glm::vec4(0, 1, 0, 1));
    rc->material().SetColor("_Color", {0, 0, 1, 1});
    EXPECT_EQ(ra->material().color(), glm::vec4(0, 1, 0, 1));
}

TEST(NullRenderer, ClearsTheDrawListAndKeepsTheScreen) {
    Runtime rt;
    NullRenderer renderer;
    rt.services().renderer = &renderer;
    rt.AddSubsystem(&renderer);
    rt.screen().width = 640;
    rt.screen().height = 480;
    Camera* cam = MakeCamera(rt, {0, 10, -9}, {0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        rt.drawList().overlay.push_back({});
        rt.drawList().worldText.push_back({});
        rt.RunFrame(kFrame);
        EXPECT_TRUE(rt.drawList().overlay.empty());
        EXPECT_TRUE(rt.drawList().worldText.empty());
    }
    EXPECT_EQ(renderer.stats().frames, 3u);
    EXPECT_TRUE(renderer.headless());
    EXPECT_EQ(rt.screen().width, 640);
    EXPECT_EQ(rt.screen().height, 480);
    ExpectNear(cam->WorldToScreenPoint({0, 0, 0}), {320, 240, glm::length(glm::vec3(0, 10, -9))},
               1e-3f, "origin at the centre");
    EXPECT_FALSE(renderer.Screenshot(::testing::TempDir() + "/never.png"));
}

// Generated textures come with their size at once and their pixels only when first needed
// (a renderer uploading them): a headless run never makes them.
TEST(GeneratedTextures, PixelsAreMadeWhenFirstNeededOnce) {
    TexturePtr wood = textures::Wood(96, 3);
    EXPECT_EQ(wood->width, 96);
    EXPECT_EQ(wood->height, 96);
    EXPECT_TRUE(wood->rgba.empty());
    EXPECT_EQ(textures::Wood(96, 3), wood) << "the same arguments, the same texture";
    wood->Realise();
    ASSERT_EQ(wood->rgba.size(), 96u * 96u * 4u);
    EXPECT_TRUE(wood->mipmaps);
    EXPECT_EQ(wood->name, "Wood");
    std::set<std::uint8_t> reds;
    for (std::size_t i = 0; i < wood->rgba.size(); i += 4) reds.insert(wood->rgba[i]);
    EXPECT_GT(reds.size(), 20u) << "grain, not a flat colour";
    const std::vector<std::uint8_t> made = wood->rgba;
    wood->Realise();
    EXPECT_EQ(wood->rgba, made) << "made once";
    // Freed once a renderer has its copy, and made the same again when needed.
    wood->ReleasePixels();
    EXPECT_TRUE(wood->rgba.empty());
    EXPECT_TRUE(wood->mipmaps);
    wood->Realise();
    EXPECT_EQ(wood->rgba, made);
}

// A second of slow frames steps one tier down; a fast frame, or a single long stall, does not.
TEST(QualityGovernor, StepsDownAfterASecondOverBudget) {
    const double slow = QualityGovernor::kFrameBudget * 2.0;  // 36 ms
    struct Case {
        const char* what;
        Quality from;
        std::vector<double> frames;
        std::optional<Quality> after;  // what the last frame asks for
    };
    std::vector<double> secondOfSlow(28, slow);  // just over a second
    std::vector<double> almost(26, slow);
    std::vector<double> interrupted = secondOfSlow;
    interrupted[20] = 0.010;
    const Case cases[] = {
        {"a second of slow frames", Quality::High, secondOfSlow, Quality::Medium},
        {"then medium to low", Quality::Medium, secondOfSlow, Quality::Low},
        {"nothing below low", Quality::Low, secondOfSlow, std::nullopt},
        {"not quite a second", Quality::High, almost, std::nullopt},
        {"a fast frame starts over", Quality::High, interrupted, std::nullopt},
        {"one long stall", Quality::High, {2.0}, std::nullopt},
        {"fast frames", Quality::High, std::vector<double>(200, 0.016), std::nullopt},
    };
    for (const Case& c : cases) {
        QualityGovernor g;
        std::optional<Quality> asked;
        int steps = 0;
        for (double f : c.frames) {
            asked = g.Observe(c.from, f);
            if (asked) ++steps;
        }
        EXPECT_EQ(asked, c.after) << c.what;
        EXPECT_LE(steps, 1) << c.what;
    }
}

// Automatic quality starts a tier lower on a software rasteriser, whatever the string's case,
// and only High multisamples; only Low shrinks the scene and keeps no shadow map.
TEST(QualityPolicy, StartTierAndTargets) {
    const std::pair<const char*, Quality> starts[] = {
        {"llvmpipe (LLVM 15.0.7, 256 bits)", Quality::Medium},
        {"SwiftShader Device (Subzero)", Quality::Medium},
        {"Mesa Intel(R) UHD Graphics 620", Quality::High},
        {"", Quality::High},
    };
    for (const auto& [name, tier] : starts) EXPECT_EQ(AutoStartTier(name), tier) << name;

    EXPECT_EQ(TargetsOf(Quality::High, 4).samples, 4);
    EXPECT_EQ(TargetsOf(Quality::High, 0).samples, 0);  // a context without multisampling
    for (Quality q : {Quality::Medium, Quality::Low}) EXPECT_EQ(TargetsOf(q, 4).samples, 0);
    EXPECT_EQ(TargetsOf(Quality::Medium, 4).sceneScale, 1.0f);
    EXPECT_EQ(TargetsOf(Quality::Low, 4).sceneScale, kLowSceneScale);
    EXPECT_TRUE(TargetsOf(Quality::Medium, 4).shadowMap);
    EXPECT_FALSE(TargetsOf(Quality::Low, 4).shadowMap);
}
// ---- the GL renderer -------------------------------------------------------------------

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The table in miniature: felt, a wooden board, ivory and ebony pawns, an aim arrow, a
// camera behind the player's side and a light from the upper left.
struct Fixture {
    Light* light = nullptr;
    Camera* camera = nullptr;
    GameObject* marker = nullptr;  // a bright unlit cube, for the math-versus-pixels check
    glm::vec3 shadowProbe{0.0f};   // a board point in the shadow of a pawn

    explicit Fixture(Runtime& rt) {
        World& w = rt.world();
        auto felt = std::make_shared<Material>("Felt", glm::vec4(1.0f));
        felt->mainTexture = textures::Felt(256, 2);
        felt->mainTextureScale = {12, 12};
        felt->specular = 0.02f;
        felt->smoothness = 0.1f;
        GameObject* table = w.CreateObject("Table");
        table->tag = "Table";
        auto* tr =
            table->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(60, 60)), felt);
        tr->castShadows = false;

        auto wood = std::make_shared<Material>("Wood", glm::vec4(1.0f));
        wood->mainTexture = textures::Wood(512, 7);
        wood->specular = 0.25f;
        wood->smoothness = 0.55f;
        GameObject* board = w.CreateObject("Board");
        board->transform().localPosition = {0, 0.25f, 0};
        board->AddComponent<MeshRenderer>(
            std::make_shared<Mesh>(Mesh::Board({10, 0.5f, 10}, 0.15f)), wood);

        auto pawnMesh = std::make_shared<Mesh>(Mesh::Cylinder(0.42f, 0.32f, 48, 0.12f, 0.03f));
        auto ivory = std::make_shared<Material>("Ivory", glm::vec4(0.94f, 0.90f, 0.80f, 1));
        ivory->specular = 0.45f;
        ivory->smoothness = 0.6f;
        auto ebony = std::make_shared<Material>("Ebony", glm::vec4(0.14f, 0.12f, 0.11f, 1));
        ebony->specular = 0.6f;
        ebony->smoothness = 0.75f;
        const glm::vec2 ivoryAt[] = {{-2.5f, -3.0f}, {0.0f, -3.4f}, {2.6f, -2.8f}};
        const glm::vec2 ebonyAt[] = {
            {-3.0f, 2.5f}, {-1.0f, 3.2f}, {1.2f, 2.2f}, {3.1f, 3.0f}, {0.3f, 0.6f}};
        int n = 0;
        for (const auto& p : ivoryAt) {
            GameObject* pawn = w.CreateObject("Player" + std::to_string(++n));
            pawn->tag = "Player";
            pawn->transform().localPosition = {p.x, 0.5f + 0.16f, p.y};
            pawn->AddComponent<MeshRenderer>(pawnMesh, ivory);
        }
        for (const auto& p : ebonyAt) {
            GameObject* pawn = w.CreateObject("Pawn" + std::to_string(++n));
            pawn->tag = "Pawn";
            pawn->transform().localPosition = {p.x, 0.5f + 0.16f, p.y};
            pawn->AddComponent<MeshRenderer>(pawnMesh, ebony);
        }

        auto arrow = std::make_shared<Material>("Aim", glm::vec4(0.6f, 0.9f, 0.2f, 0.85f));
        arrow->mainTexture = textures::AimArrow(128);
        arrow->unlit = true;
        arrow->transparent = true;
        GameObject* aim = w.CreateObject("Aim");
        aim->transform().localPosition = {0.0f, 0.505f, -3.4f};
        aim->transform().localScale = {2.5f, 1.0f, 2.5f};
        aim->transform().SetEulerAngles({0, 20, 0});
        auto* ar =
            aim->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(1, 1)), arrow);
        ar->castShadows = false;

        auto red = std::make_shared<Material>("Marker", glm::vec4(1, 0, 0, 1));
        red->unlit = true;
        marker = w.CreateObject("Marker");
        marker->transform().localPosition = {4.0f, 0.75f, -1.0f};
        marker->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box({0.5f, 0.5f, 0.5f})),
                                           red);

        GameObject* sun = w.CreateObject("Directional Light");
        sun->transform().localPosition = {-6, 7, -5};
        sun->transform().LookAt({0, 0, 0});
        light = sun->AddComponent<Light>();
        // Light travels from (-6, 7, -5) to the origin: the ebony pawn at (0.3, 0.6) throws
        // its shadow towards +x, +z onto the board. Probe just beyond the pawn's rim, half
        // way along the shadow.
        glm::vec3 d = light->direction();
        glm::vec3 along = glm::normalize(glm::vec3(d.x, 0, d.z));
        float shadowLength = 0.32f * glm::length(glm::vec2(d.x, d.z)) / -d.y;
        shadowProbe = glm::vec3(0.3f, 0.5f, 0.6f) + along * (0.42f + shadowLength * 0.5f);

        camera = MakeCamera(rt, {0, 9.5f, -10.5f}, {0, 0, -0.6f});
        float aspect = rt.screen().aspect();
        camera->fieldOfView =
            glm::degrees(2.0f * std::atan(std::tan(glm::radians(57.0f) * 0.5f) / aspect));
        camera->clearColor = {0.05f, 0.06f, 0.06f, 1};
        camera->vignette = 0.35f;
    }
};

struct ImageDiff {
    double meanAbs = 0;    // per channel, 0..255
    double differing = 0;  // fraction of pixels with a channel off by more than 8
};

ImageDiff Compare(const Texture& a, const Texture& b) {
    ImageDiff d;
    if (a.width != b.width || a.height != b.height) return {255.0, 1.0};
    std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
    double sum = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int diff = std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]));
            sum += diff;
            worst = std::max(worst, diff);
        }
        if (worst > 8) ++off;
    }
    d.meanAbs = sum / (pixels * 3.0);
    d.differing = static_cast<double>(off) / pixels;
    return d;
}

glm::vec3 PixelAt(const Texture& t, const glm::vec3& screen) {
    int x = std::clamp(static_cast<int>(screen.x), 0, t.width - 1);
    int y = std::clamp(static_cast<int>(screen.y), 0, t.height - 1);
    const std::uint8_t* p = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
    return glm::vec3(p[0], p[1], p[2]) / 255.0f;
}

// `rt` draws through `renderer`, with the screen at the size the renderer will find at the
// first frame.
void DrawThrough(Runtime& rt, Renderer* renderer) {
    rt.AddSubsystem(renderer);
    rt.screen().width = kWidth;
    rt.screen().height = kHeight;
}

class GlRender : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        WindowOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.vsync = false;
        renderer_ = GlRenderer::Create(o).release();
    }
    static void TearDownTestSuite() {
        delete renderer_;
        renderer_ = nullptr;
    }
    void SetUp() override {
        if (!renderer_) GTEST_SKIP() << "no GL context here (set SDL_VIDEODRIVER=offscreen)";
        renderer_->SetQuality(Quality::High);
        renderer_->SetShadowsEnabled(true);
        rt.services().renderer = renderer_;
        DrawThrough(rt, renderer_);
    }

    Texture Frame() {
        rt.RunFrame(kFrame);
        Texture t;
        EXPECT_TRUE(renderer_->ReadFrame(t));
        return t;
    }

    static std::string OutPath(const std::string& name) {
        return (std::filesystem::path(::testing::TempDir()) / name).string();
    }

    static GlRenderer* renderer_;
    Runtime rt;
};
GlRenderer* GlRender::renderer_ = nullptr;

// One golden image per quality tier; each tier changes only how the same scene is drawn.
TEST_F(GlRender, FixtureMatchesTheGoldenImageOfEachTier) {
    Fixture fx(rt);
    const char* update = std::getenv("PAWNFLICK_UPDATE_GOLDEN");
    for (auto [quality, file, shadowPass] :
         {std::tuple{Quality::High, "render_fixture.png", true},
          std::tuple{Quality::Medium, "render_fixture_medium.png", true},
          std::tuple{Quality::Low, "render_fixture_low.png", false}}) {
        SCOPED_TRACE(QualityName(quality));
        renderer_->SetQuality(quality);
        Texture frame = Frame();
        ASSERT_EQ(frame.width, kWidth);
        ASSERT_EQ(frame.height, kHeight);
        EXPECT_EQ(rt.screen().width, kWidth);
        EXPECT_EQ(renderer_->stats().shadowPass, shadowPass);
        EXPECT_EQ(renderer_->msaaSamples() > 0, quality == Quality::High);

        const std::string golden = std::string(PAWNFLICK_TEST_DATA) + "/golden/" + file;
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
            ASSERT_TRUE(renderer_->Screenshot(golden));
            continue;
        }
        TexturePtr expected = LoadImage(golden);
        ASSERT_TRUE(expected) << "missing " << golden << " (run with PAWNFLICK_UPDATE_GOLDEN=1)";
        ImageDiff d = Compare(frame, *expected);
        if (d.meanAbs > 0.5 || d.differing > 0.002) renderer_->Screenshot(OutPath(file));
        EXPECT_LT(d.meanAbs, 0.5) << "actual frame in " << OutPath(file);
        EXPECT_LT(d.differing, 0.002) << "actual frame in " << OutPath(file);
    }
    if (update && std::string(update) == "1") GTEST_SKIP() << "golden images rewritten";
}

// Two ways to have no shadows: the light's own flag, and the renderer's switch that the
// shadows setting drives, which holds whatever the tier.
TEST_F(GlRender, ShadowsGoOffByTheLightOrByTheSwitchInEveryTier) {
    Fixture fx(rt);
    glm::vec3 probe = fx.camera->WorldToScreenPoint(fx.shadowProbe);
    auto luminance = [&](const Texture& t) {
        return glm::dot(PixelAt(t, probe), glm::vec3(0.3f, 0.6f, 0.1f));
    };
    for (Quality quality : {Quality::High, Quality::Medium}) {
        SCOPED_TRACE(QualityName(quality));
        renderer_->SetQuality(quality);
        Texture on = Frame();
        EXPECT_TRUE(renderer_->stats().shadowPass);
        fx.light->shadows = false;
        Texture byLight = Frame();
        EXPECT_FALSE(renderer_->stats().shadowPass);
        fx.light->shadows = true;
        renderer_->SetShadowsEnabled(false);
        Texture bySwitch = Frame();
        EXPECT_FALSE(renderer_->stats().shadowPass);
        renderer_->SetShadowsEnabled(true);

        EXPECT_GT(Compare(on, byLight).differing, 0.005) << "shadows cover part of the board";
        EXPECT_LT(Compare(byLight, bySwitch).meanAbs, 0.01) << "both ways look the same";
        // Behind the centre pawn, away from the light, the board is darker with shadows.
        EXPECT_LT(luminance(on), luminance(byLight) * 0.85f)
            << "at pixel " << probe.x << ", " << probe.y;
    }
    renderer_->SetQuality(Quality::Low);
    Frame();
    EXPECT_FALSE(renderer_->stats().shadowPass);
}

TEST_F(GlRender, CameraMathAgreesWithThePixels) {
    Fixture fx(rt);
    Texture frame = Frame();
    // The unlit red marker shows where WorldToScreenPoint says it is.
    glm::vec3 at = fx.camera->WorldToScreenPoint(fx.marker->transform().position());
    glm::vec3 c = PixelAt(frame, at);
    EXPECT_GT(c.r, 0.7f);
    EXPECT_LT(c.g, 0.2f);
    // And nowhere in the opposite (mirrored) half of the screen.
    glm::vec3 mirrored = PixelAt(frame, {kWidth - at.x, at.y, 0});
    EXPECT_LT(mirrored.r - mirrored.g, 0.3f);
}

// A renderer's coarse mesh stands in for its mesh in the cheaper tiers, in the shadow map as
// in the picture; High draws the full one.
TEST_F(GlRender, CheaperTiersDrawTheCoarseMeshWhereThereIsOne) {
    MakeCamera(rt, {0, 5, -5}, {0, 0, 0});
    GameObject* sun = rt.world().CreateObject("Sun");
    sun->transform().localPosition = {-2, 6, -3};
    sun->transform().LookAt({0, 0, 0});
    sun->AddComponent<Light>();
    auto paint = std::make_shared<Material>("Paint", glm::vec4(0.8f, 0.7f, 0.6f, 1));
    auto* piece = rt.world().CreateObject("Piece")->AddComponent<MeshRenderer>(
        std::make_shared<Mesh>(Mesh::Box({1, 1, 1})), paint);       // 12 triangles
    piece->coarseMesh = std::make_shared<Mesh>(Mesh::Plane(1, 1));  // 2 triangles
    for (auto [quality, triangles] :
         {std::pair{Quality::High, 12 + 12},                                 // shadow map + picture
          std::pair{Quality::Medium, 2 + 2}, std::pair{Quality::Low, 2}}) {  // no shadow map
        SCOPED_TRACE(QualityName(quality));
        renderer_->SetQuality(quality);
        Frame();
        EXPECT_EQ(renderer_->stats().triangles, triangles);
    }
}

TEST_F(GlRender, OverlayUsesTopLeftPixelsAndScissors) {
    // No camera: the frame is the overlay alone.
    auto rect = [](float x, float y, float w, float h, glm::vec4 colour) {
        UiBatch b;
        glm::vec2 p[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (int i : {0, 1, 2, 0, 2, 3}) b.vertices.push_back({p[i], {0, 0}, colour});
        return b;
    };
    rt.drawList().overlay.push_back(rect(0, 0, 40, 20, {1, 0, 0, 1}));  // red, top left
    UiBatch clipped = rect(100, 100, 100, 100, {0, 0, 1, 1});           // blue, clipped
    clipped.clip = glm::vec4(150, 150, 100, 100);
    rt.drawList().overlay.push_back(clipped);
    auto tex = textures::Solid({0, 1, 0, 1});  // green, then changed to white
    UiBatch textured = rect(280, 200, 40, 40, {1, 1, 1, 1});
    textured.texture = tex;
    rt.drawList().overlay.push_back(textured);

    Texture frame = Frame();
    EXPECT_TRUE(rt.drawList().overlay.empty()) << "the renderer clears what it drew";
    EXPECT_EQ(PixelAt(frame, {5, 5, 0}), glm::vec3(1, 0, 0));
    EXPECT_EQ(PixelAt(frame, {5, 230, 0}), glm::vec3(0, 0, 0)) << "y grows downwards";
    EXPECT_EQ(PixelAt(frame, {120, 120, 0}), glm::vec3(0, 0, 0)) << "outside the scissor";
    EXPECT_EQ(PixelAt(frame, {170, 170, 0}), glm::vec3(0, 0, 1));
    EXPECT_EQ(PixelAt(frame, {300, 220, 0}), glm::vec3(0, 1, 0));

    // Changed pixels show once the texture's version moves on.
    tex->rgba = {255, 255, 255, 255};
    tex->version += 1;
    rt.drawList().overlay.push_back(textured);
    frame = Frame();
    EXPECT_EQ(PixelAt(frame, {300, 220, 0}), glm::vec3(1, 1, 1));
    EXPECT_EQ(PixelAt(frame, {5, 5, 0}), glm::vec3(0, 0, 0)) << "last frame's overlay is gone";
}

// Low draws the table smaller and stretches it; the overlay still lands on whole pixels of
// the full-size frame, and the table covers all of it.
TEST_F(GlRender, LowStretchesTheTableUnderAFullSizeOverlay) {
    Fixture fx(rt);
    renderer_->SetQuality(Quality::Low);
    UiBatch b;
    glm::vec2 p[4] = {{0, 0}, {41, 0}, {41, 21}, {0, 21}};
    for (int i : {0, 1, 2, 0, 2, 3}) b.vertices.push_back({p[i], {0, 0}, {1, 0, 0, 1}});
    rt.drawList().overlay.push_back(b);
    Texture frame = Frame();
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    EXPECT_EQ(PixelAt(frame, {40, 20, 0}), glm::vec3(1, 0, 0)) << "the overlay's last pixel";
    EXPECT_NE(PixelAt(frame, {41, 10, 0}), glm::vec3(1, 0, 0)) << "and not one beyond";
    EXPECT_NE(PixelAt(frame, {kWidth - 1, kHeight - 1, 0}), glm::vec3(0, 0, 0))
        << "the stretched table reaches the far corner";
    Texture high;
    renderer_->SetQuality(Quality::High);
    high = Frame();
    EXPECT_LT(Compare(frame, high).meanAbs, 6.0) << "the same picture, only softer";
}

// Mipmaps are made at upload: a fine checker drawn small reads as its average grey, from a
// texture whose sides halve to odd sizes on the way down (a missing level would make the
// texture incomplete, and it would sample black).
TEST_F(GlRender, MipmappedTexturesShrinkToTheirAverage) {
    auto checker = std::make_shared<Texture>();
    checker->width = checker->height = 48;
    checker->mipmaps = true;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            std::uint8_t v = (x + y) % 2 ? 255 : 0;
            checker->rgba.insert(checker->rgba.end(), {v, v, v, 255});
        }
    UiBatch b;
    b.texture = checker;
    glm::vec2 p[4] = {{100, 100}, {106, 100}, {106, 106}, {100, 106}};
    glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i : {0, 1, 2, 0, 2, 3}) b.vertices.push_back({p[i], uv[i], {1, 1, 1, 1}});
    rt.drawList().overlay.push_back(b);
    Texture frame = Frame();
    glm::vec3 grey = PixelAt(frame, {103, 103, 0});
    EXPECT_NEAR(grey.r, 0.5f, 0.03f);
    EXPECT_NEAR(grey.g, 0.5f, 0.03f);
}

TEST_F(GlRender, WorldTextIsHiddenBehindNearerSurfaces) {
    Fixture fx(rt);
    // Two glyph quads at the marker's depth: one in the open, one behind the marker cube.
    auto glyphs = std::make_shared<Texture>();
    glyphs->width = glyphs->height = 1;
    glyphs->alpha = {255};  // alpha only: the colour comes from the vertices
    auto quad = [&](const glm::vec3& centre) {
        WorldTextBatch b;
        b.texture = glyphs;
        glm::vec3 r = fx.camera->transform().right() * 0.3f, u = fx.camera->transform().up() * 0.3f;
        glm::vec3 p[4] = {centre - r + u, centre + r + u, centre + r - u, centre - r - u};
        for (int i : {0, 1, 2, 0, 2, 3}) b.vertices.push_back({p[i], {0, 0}, {0, 1, 1, 1}});
        return b;
    };
    glm::vec3 markerPos = fx.marker->transform().position();
    glm::vec3 toCam = glm::normalize(fx.camera->transform().position() - markerPos);
    glm::vec3 open = markerPos + fx.camera->transform().right() * -2.0f + toCam * 0.5f;
    glm::vec3 hidden = markerPos - toCam * 0.5f;  // just behind the cube
    rt.drawList().worldText.push_back(quad(open));
    rt.drawList().worldText.push_back(quad(hidden));
    Texture frame = Frame();
    EXPECT_EQ(PixelAt(frame, fx.camera->WorldToScreenPoint(open)), glm::vec3(0, 1, 1));
    glm::vec3 behind = PixelAt(frame, fx.camera->WorldToScreenPoint(hidden));
    EXPECT_GT(behind.r, 0.7f) << "the red cube stays in front";
}

TEST_F(GlRender, FramesFollowTheWindowSize) {
    Fixture fx(rt);
    renderer_->SetWindowSize(200, 100);
    Texture frame = Frame();
    renderer_->SetWindowSize(kWidth, kHeight);  // the suite shares the window
    EXPECT_EQ(rt.screen().width, 200);
    EXPECT_EQ(rt.screen().height, 100);
    EXPECT_EQ(frame.width, 200);
    EXPECT_EQ(frame.height, 100);
    // The camera took the new shape at once: the marker is where the math says.
    EXPECT_FLOAT_EQ(fx.camera->aspect(), 2.0f);
    glm::vec3 c = PixelAt(frame, fx.camera->WorldToScreenPoint(fx.marker->transform().position()));
    EXPECT_GT(c.r, 0.7f);
    EXPECT_LT(c.g, 0.2f);
}

// Phones and browsers give ES 3.0: the same shaders must build there and draw the same
// picture (software GL uses the same rasteriser for both, so only rounding may differ).
TEST(GlRenderEs, FixtureLooksTheSameOnAnEsContext) {
    WindowOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.vsync = false;
    o.api = GlApi::Es;
    auto renderer = GlRenderer::Create(o);
    if (!renderer) GTEST_SKIP() << "no OpenGL ES 3.0 context here";
    EXPECT_TRUE(renderer->isEs()) << renderer->glVersion();
    Runtime rt;
    DrawThrough(rt, renderer.get());
    Fixture fx(rt);
    rt.RunFrame(kFrame);
    EXPECT_TRUE(renderer->stats().shadowPass);
    Texture frame;
    ASSERT_TRUE(renderer->ReadFrame(frame));
    TexturePtr expected =
        LoadImage(std::string(PAWNFLICK_TEST_DATA) + "/golden/render_fixture.png");
    ASSERT_TRUE(expected);
    ImageDiff d = Compare(frame, *expected);
    EXPECT_LT(d.meanAbs, 1.0);
    EXPECT_LT(d.differing, 0.01);
}

// Linked programs are kept as the driver's binaries: the next renderer gets every one of
// them back and draws the same picture; a damaged binary, one kept by another driver and a
// file that is not one at all are each built again from source (and kept anew), never used.
TEST(GlProgramCache, ProgramsComeBackFromDiskAndBadOnesAreBuiltAgain) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / "program-cache-test";
    std::filesystem::remove_all(dir);
    struct Drawn {
        int loaded = -1, stored = -1;
        Texture frame;
    };
    auto draw = [&dir]() -> std::optional<Drawn> {
        WindowOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.vsync = false;
        o.quality = Quality::Medium;
        o.programCache = dir;
        auto renderer = GlRenderer::Create(o);
        if (!renderer) return std::nullopt;
        Runtime rt;
        DrawThrough(rt, renderer.get());
        Fixture fx(rt);
        rt.RunFrame(kFrame);
        Drawn d;
        EXPECT_TRUE(renderer->ReadFrame(d.frame));
        d.loaded = renderer->programsLoaded();
        d.stored = renderer->programsStored();
        return d;
    };
    std::optional<Drawn> first = draw();
    if (!first) GTEST_SKIP() << "no GL context here (set SDL_VIDEODRIVER=offscreen)";
    if (first->stored == 0) GTEST_SKIP() << "this driver offers no program binaries";
    const int programs = first->stored;
    EXPECT_GE(programs, 3) << "the overlay's, the shadow map's and the lit program";
    EXPECT_EQ(first->loaded, 0);

    std::optional<Drawn> again = draw();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->loaded, programs);
    EXPECT_EQ(again->stored, 0);
    EXPECT_EQ(Compare(again->frame, first->frame).meanAbs, 0.0);

    auto rewrite = [](const std::filesystem::path& file, auto change) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        change(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const auto lit = dir / "lit-hard-shadows-per-vertex.bin";
    const auto depth = dir / "depth.bin";
    const auto sprite = dir / "sprite.bin";
    ASSERT_TRUE(std::filesystem::exists(lit) && std::filesystem::exists(depth) &&
                std::filesystem::exists(sprite));
    // The lit binary's tail bytes flipped; the depth program's driver named otherwise (the
    // key follows the 8-byte magic and its 4-byte length); the overlay's not a binary at all.
    rewrite(lit, [](std::string& b) {
        for (std::size_t i = b.size() - 64; i < b.size(); ++i) b[i] = static_cast<char>(~b[i]);
    });
    rewrite(depth, [](std::string& b) { b[12] = b[12] == 'X' ? 'Y' : 'X'; });
    rewrite(sprite, [](std::string& b) { b = "not a program"; });
    std::optional<Drawn> mended = draw();
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->loaded, programs - 3);
    EXPECT_EQ(mended->stored, 3);
    EXPECT_EQ(Compare(mended->frame, first->frame).meanAbs, 0.0);
    std::optional<Drawn> last = draw();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->loaded, programs) << "the rebuilt programs were kept again";
    std::filesystem::remove_all(dir);
}

// The game's own window does not keep its frames: Medium draws the scene into the window's
// framebuffer and Low stretches its scene there, with no copy. The picture must still be
// each tier's golden one, and a screenshot then comes from the next frame, before its swap;
// on a desktop context and on the ES one phones and pages give.
class GlRenderIntoWindow : public ::testing::TestWithParam<GlApi> {};

TEST_P(GlRenderIntoWindow, FramesMatchTheGoldenImagesAndScreenshotsComeNext) {
    WindowOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.vsync = false;
    o.keepFrame = false;
    o.api = GetParam();
    auto renderer = GlRenderer::Create(o);
    if (!renderer) GTEST_SKIP() << "no such GL context here (set SDL_VIDEODRIVER=offscreen)";
    Runtime rt;
    DrawThrough(rt, renderer.get());
    Fixture fx(rt);
    for (auto [quality, file, intoWindow] :
         {std::tuple{Quality::Medium, "render_fixture_medium.png", true},
          std::tuple{Quality::Low, "render_fixture_low.png", true},
          std::tuple{Quality::High, "render_fixture.png", false}}) {
        SCOPED_TRACE(QualityName(quality));
        renderer->SetQuality(quality);
        rt.RunFrame(kFrame);
        EXPECT_EQ(renderer->drawsIntoWindow(), intoWindow);
        Texture kept;
        EXPECT_EQ(renderer->ReadFrame(kept), !intoWindow);
        const std::string shot =
            (std::filesystem::path(::testing::TempDir()) /
             ((renderer->isEs() ? "into_window_es_" : "into_window_") + std::string(file)))
                .string();
        std::filesystem::remove(shot);
        ASSERT_TRUE(renderer->Screenshot(shot));
        EXPECT_EQ(std::filesystem::exists(shot), !intoWindow) << "written at once only if kept";
        rt.RunFrame(kFrame);
        TexturePtr actual = LoadImage(shot);
        ASSERT_TRUE(actual) << "no screenshot in " << shot;
        TexturePtr expected = LoadImage(std::string(PAWNFLICK_TEST_DATA) + "/golden/" + file);
        ASSERT_TRUE(expected);
        ImageDiff d = Compare(*actual, *expected);
        // An ES context may round a little differently (as in FixtureLooksTheSameOnAnEsContext).
        EXPECT_LT(d.meanAbs, renderer->isEs() ? 1.0 : 0.5) << "actual frame in " << shot;
        EXPECT_LT(d.differing, renderer->isEs() ? 0.01 : 0.002) << "actual frame in " << shot;
    }
}

INSTANTIATE_TEST_SUITE_P(Apis, GlRenderIntoWindow, ::testing::Values(GlApi::Desktop, GlApi::Es),
                         [](const ::testing::TestParamInfo<GlApi>& api) {
                             return api.param == GlApi::Es ? "Es" : "Desktop";
                         });

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A player's window leaves out a frame that would show the picture already shown, and draws
// again as soon as anything drawn changes: a pose, a colour, the UI's draw list, a screenshot
// waiting for its frame.
TEST(GlRenderSkipsUnchanged, OnlyFramesThatDifferAreDrawn) {
    WindowOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.vsync = false;
    o.keepFrame = false;
    o.skipUnchanged = true;
    auto renderer = GlRenderer::Create(o);
    if (!renderer) GTEST_SKIP() << "no GL context here (set SDL_VIDEODRIVER=offscreen)";
    // Medium draws straight into the window, where a screenshot is taken from the next frame.
    renderer->SetQuality(Quality::Medium);
    Runtime rt;
    DrawThrough(rt, renderer.get());
    Fixture fx(rt);
    auto drawn = [&] {
        rt.RunFrame(kFrame);
        return !renderer->stats().unchanged;
    };
    auto* markerMaterial = &fx.marker->GetComponent<MeshRenderer>()->material();
    const std::string shot =
        (std::filesystem::path(::testing::TempDir()) / "skip_unchanged_shot.png").string();
    std::filesystem::remove(shot);
    const struct {
        const char* what;
        std::function<void()> change;  // null: nothing changes
        bool drawn;
    } steps[] = {
        {"the first frame", nullptr, true},
        {"the same picture", nullptr, false},
        {"still the same", nullptr, false},
        {"a pawn moved", [&] { fx.marker->transform().localPosition.x += 0.01f; }, true},
        {"after the move", nullptr, false},
        {"a colour",
         [&] {
             markerMaterial->SetColor({0, 1, 0, 1});
         },
         true},
        {"a UI quad",
         [&] {
             UiBatch b;
             b.vertices = {{{0, 0}, {0, 0}, {1, 1, 1, 1}},
                           {{10, 0}, {1, 0}, {1, 1, 1, 1}},
                           {{0, 10}, {0, 1}, {1, 1, 1, 1}}};
             rt.drawList().overlay.push_back(b);
         },
         true},
        {"the quad gone", nullptr, true},
        {"a screenshot of the same picture", [&] { ASSERT_TRUE(renderer->Screenshot(shot)); },
         true},
        {"after the screenshot", nullptr, false},
    };
    for (const auto& step : steps) {
        if (step.change) step.change();
        EXPECT_EQ(drawn(), step.drawn) << step.what;
    }
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace platform
