// The "Battle" scene: the table and HUD of the solo modes, the player's ivory side along the
// near half of the board and the computer's ebony side along the far half (sixteen pawns
// each, placed and thinned out by the layout files), and a row of ten stars for each side on
// the felt: the player's on the left, the computer's on the right.
//
// The "FireworkCPU" scene: rockets over a night sky and the player-win text.
#include "scenes/battle_scene.h"

#include <functional>
#include <optional>

#include "battle/battle.h"
#include "battle/cpu_turn.h"
#include "battle/fireworks.h"
#include "core/camera_fit.h"
#include "core/effects.h"
#include "core/globals.h"
#include "core/table_hud.h"
#include "frontend/pause.h"
#include "l10n/labels.h"
#include "l10n/localization.h"
#include "platform/audio/clip.h"
#include "platform/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/textures.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "platform/ui/text_mesh.h"
#include "progress/progress.h"
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;
namespace tuning = platform::tuning;

namespace {

// ---- Battle -------------------------------------------------------------------------------

constexpr int kSidePawns = 16;  // what the layout files may use per side
// Where a side's pawns stand until the layout file moves them: two rows of eight across the
// side's own half. A layout that cannot be read leaves them there, which is still a fair
// battle.
constexpr float kParkSpacing = 1.3f;
constexpr float kParkFrontZ = 3.4f;
constexpr float kParkBackZ = 4.6f;

glm::vec3 ParkedAt(int index, float side) {
    const int column = index % 8;
    const float z = index < 8 ? kParkFrontZ : kParkBackZ;
    return {(column - 3.5f) * kParkSpacing, tuning::kPawnRestY, side * z};
}

// The star rows: ten stars lying on the felt beside the board, numbered from the near end.
constexpr int kStars = ZBattleController::kLevels;
constexpr float kStarRowX = 6.95f;
constexpr float kStarSpacing = 1.0f;
constexpr float kStarSize = 0.85f;
constexpr glm::vec4 kPlayerStar{1.0f, 0.84f, 0.25f, 1.0f};   // gold, the player's
constexpr glm::vec4 kComputerStar{0.9f, 0.25f, 0.2f, 1.0f};  // red, the computer's
constexpr glm::vec4 kStarSlot{1.0f, 1.0f, 1.0f, 0.22f};      // a star not yet won
// The fault banner plays 1.45 s; the controller shows the next caption 1.2 s after it.
constexpr float kFaultBannerSpeed = 1.25f;

// `owner` names the row's side on the felt beyond its far end ("You", "Computer"), in the
// row's colour: the item of group "Menu" the label is localised by. The far end, because the
// near end of a row lies at the very edge of a landscape screen.
void BuildStarRow(World& world, const char* prefix, const char* tag, float x,
                  const glm::vec4& colour, const char* owner) {
    GameObject* row = world.CreateObject(std::string(prefix) + "Row");
    GameObject* label = world.CreateObject(owner, row);
    label->SetActive(false);
    // Off the board's edge, reading outwards, so the board never hides a word of it.
    const float inner = x < 0.0f ? x + kStarSize * 0.6f : x - kStarSize * 0.6f;
    label->transform().SetPosition(
        {inner, tuning::kTableTop + 0.02f, -4.5f + (kStars - 1 + 1.1f) * kStarSpacing});
    label->transform().SetEulerAngles({90.0f, 0.0f, 0.0f});  // flat on the felt, read from above
    auto* text = label->AddComponent<TextMesh>();
    text->characterSize = 0.6f;
    text->anchor = x < 0.0f ? TextAnchor::MiddleRight : TextAnchor::MiddleLeft;
    text->color = colour;
    text->bold = true;
    label->AddComponent<SwitchLanguage3D>();
    label->SetActive(true);
    for (int n = 1; n <= kStars; ++n) {
        const glm::vec3 at{x, tuning::kTableTop + 0.01f, -4.5f + (n - 1) * kStarSpacing};
        // The slot shows where a star will light; the star itself starts hidden.
        MakeFlatStar(world, row, std::string(prefix) + "Slot" + std::to_string(n), at, kStarSlot,
                     kStarSize);
        GameObject* star = MakeFlatStar(world, row, prefix + std::to_string(n),
                                        at + glm::vec3(0.0f, 0.005f, 0.0f), colour, kStarSize);
        star->tag = tag;
        star->GetComponent<MeshRenderer>()->SetEnabled(false);
        star->AddComponent<StarController>();
    }
}

// A side: a template holding `kSidePawns` pawns named prefix + n and tagged prefix, with the
// fall effect and the sounds every pawn makes.
GameObject* BuildSide(Runtime& rt, const std::string& name, const std::string& prefix,
                      const glm::vec4& colour, float side,
                      const std::function<ZPawn*(GameObject&)>& addKind, GameObject* fx) {
    World& world = rt.world();
    const auto* thud = audio::FindClip("TableThud");
    const auto* clack = audio::FindClip("WoodClack");
    GameObject* set = world.CreateTemplate(name);
    set->SetActive(false);
    for (int i = 0; i < kSidePawns; ++i) {
        GameObject* p =
            MakePawn(world, set, prefix + std::to_string(i + 1), prefix, colour, ParkedAt(i, side));
        ZPawn* pawn = addKind(*p);
        pawn->FX = fx;
        pawn->fxHitted = clack;
        pawn->fxDropped = thud;
    }
    return set;
}

struct BattleRequest {
    bool newGame = false;
    int battleMode = 1;
    int difficulty = 1;
};
std::optional<BattleRequest> pendingRequest;

void ApplyRequest(Runtime& rt) {
    if (!pendingRequest) return;
    const BattleRequest r = *pendingRequest;
    pendingRequest.reset();
    Store* store = rt.services().store;
    if (!store) return;
    if (r.newGame) {
        ZBattleController::Prepare(r.battleMode,
                                   progress::NewBattle(*store, r.battleMode, r.difficulty));
    } else if (!progress::CanContinueBattle(*store, r.battleMode)) {
        // Nothing saved to go on with (the page would not offer it): a new battle at normal,
        // rather than empty rounds that never end.
        log::Info("No saved battle of type " + std::to_string(r.battleMode) +
                  " to continue; a new one starts at normal difficulty");
        ZBattleController::Prepare(r.battleMode, progress::NewBattle(*store, r.battleMode, 1));
    } else {
        ZBattleController::Prepare(r.battleMode, progress::SavedBattleOf(*store, r.battleMode));
    }
}

// ---- FireworkCPU --------------------------------------------------------------------------

// Calls `action` once before its first frame. Components start in the order they were
// added, so this is the scene's way to run a step after another component's start-up.
class StartEvent : public Behaviour<StartEvent> {
  public:
    std::function<void()> action;
    void Start() override {
        if (action) action();
    }
    const char* TypeName() const override { return "StartEvent"; }
};

// The rocket's mass turns the launch impulse of 50 into 14 units/s upwards: it peaks about
// ten units up after 1.5 s, just when the bursts (1 to 2.5 s after launch) come.
constexpr float kRocketMass = 3.5f;

GameObject* BuildRocket(World& world) {
    GameObject* rocket = world.CreateTemplate("Firework");
    rocket->AddComponent<AudioSourceComponent>()->SetClip("FireworkLaunch");
    auto* body = rocket->AddComponent<Rigidbody>(kRocketMass);
    body->SetKinematic(true);
    auto* fw = rocket->AddComponent<Firework>();
    fw->fire = audio::FindClip("FireworkLaunch");
    fw->explode = audio::FindClip("FireworkBurst");

    GameObject* burst = world.CreateTemplate("Burst", rocket);
    auto* b = burst->AddComponent<ParticleSystem>();
    b->burstCount = 220;
    b->duration = 0.1f;
    b->startLifetime = {1.2f, 2.0f};
    b->startSpeed = {3.0f, 7.0f};
    b->startSize = {0.3f, 0.6f};
    b->startColor = {1.0f, 0.85f, 0.3f, 1.0f};
    b->startColor2 = {1.0f, 0.35f, 0.75f, 1.0f};
    b->coneAngle = 180.0f;
    b->gravity = {0.0f, -2.5f, 0.0f};
    b->damping = 0.8f;
    b->endSizeScale = 0.4f;
    b->shape = ParticleSystem::Shape::Star;

    GameObject* trail = world.CreateTemplate("Trail", rocket);
    trail->transform().SetEulerAngles({180.0f, 0.0f, 0.0f});  // sparks fall behind the rocket
    auto* t = trail->AddComponent<ParticleSystem>();
    t->playOnAwake = true;
    t->loop = true;
    t->burstCount = 0;
    t->rateOverTime = 60.0f;
    t->startLifetime = {0.3f, 0.6f};
    t->startSpeed = {0.3f, 1.2f};
    t->startSize = {0.12f, 0.25f};
    t->startColor = {1.0f, 0.95f, 0.8f, 1.0f};
    t->startColor2 = {1.0f, 0.6f, 0.2f, 0.8f};
    t->coneAngle = 15.0f;
    t->endSizeScale = 0.2f;
    return rocket;
}

}  // namespace

bool RequestBattle(int level) {
    BattleRequest r;
    if (level == 1 || level == 2) {
        r.battleMode = level;
    } else if ((level / 10 == 1 || level / 10 == 2) && (level % 10 == 1 || level % 10 == 2)) {
        r.newGame = true;
        r.battleMode = level / 10;
        r.difficulty = level % 10;
    } else {
        return false;
    }
    pendingRequest = r;
    return true;
}

void BuildBattle(Runtime& rt) {
    ApplyRequest(rt);
    World& world = rt.world();
    BuildRoom(rt);
    world.Find("Board")->GetComponent<BoxCollider>()->material = tuning::kBattleBoardMaterial;
    BuildAimIndicator(rt);
    BuildAudioManager(rt);
    UI& ui = BuildHud(rt, [&rt] { ZBattleController::Restart(rt); });
    // Classic's score and attempts have no place here; the banners get the battle's words.
    TableHud::SetActive(ui.tScore, false);
    TableHud::SetActive(ui.tAttempts, false);
    if (auto* great = ui.tGreat->GetComponent<Text>())
        great->text = Localization::Caption(rt, "tRoundWon");
    ui.tGameOver->AddComponent<AudioSourceComponent>()->SetClip("FaultBuzz");
    if (GameObject* title = world.Find("HUD/tGameOver/tGameOverTitle"))
        if (auto* t = title->GetComponent<Text>()) t->text = Localization::Caption(rt, "tCPUWin");

    GameObject* fx = BuildFallEffect(rt);
    ui.player = BuildSide(
        rt, "PlayerSide", "Player", look::kIvory, -1.0f,
        [](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnPlayerBattle>(); }, fx);
    GameObject* cpuSide = BuildSide(
        rt, "CPUSide", "Enemy", look::kEbony, 1.0f,
        [](GameObject& o) -> ZPawn* { return o.AddComponent<ZPawnCPUBattle>(); }, fx);
    auto* cpu = cpuSide->AddComponent<ZCPUTurn>();

    BuildStarRow(world, "pStar", "StarP", -kStarRowX, kPlayerStar, "tStarsYou");
    BuildStarRow(world, "eStar", "StarE", kStarRowX, kComputerStar, "tStarsComputer");
    // A phone held upright frames the star rows with the board, so both stay in view.
    if (GameObject* cam = world.FindWithTag("MainCamera"))
        if (auto* fit = cam->GetComponent<ZCamera>())
            fit->frame = {"Board", "pStarRow", "eStarRow"};
    // The fault banner's pop lasts longer than the wait before the next caption; sped up, it
    // is gone when the caption comes instead of fading out under it.
    if (auto* pop = ui.tFault->gameObject().GetComponent<Animator>())
        pop->speed = kFaultBannerSpeed;

    auto* controller = world.CreateObject("GameController")->AddComponent<ZBattleController>();
    controller->cpuTemplate = cpu;
    // Reports go to the one long-lived instance; a second copy from a reload removes itself.
    MakeAchievements(rt);
}

FireworkSky BuildFireworkSky(Runtime& rt) {
    World& world = rt.world();
    GameObject* cam = world.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    // Low and looking up, so the rockets rise from the bottom of the view into the middle.
    cam->transform().SetPosition({0.0f, 0.0f, -20.0f});
    cam->transform().LookAt({0.0f, 7.0f, 3.0f});
    auto* camera = cam->AddComponent<Camera>();
    camera->clearColor = {0.015f, 0.02f, 0.06f, 1.0f};
    camera->vignette = 0.5f;
    camera->nearClipPlane = 0.3f;
    camera->farClipPlane = 200.0f;
    GameObject* moon = world.CreateObject("Directional Light");
    moon->transform().SetEulerAngles({50.0f, 20.0f, 0.0f});
    auto* light = moon->AddComponent<Light>();
    light->shadows = false;
    light->intensity = 0.5f;  // moonlight on the felt
    // The felt of the table far below, so the sky has a floor under it.
    GameObject* ground = world.CreateObject("Table");
    ground->transform().SetPosition({0.0f, -1.5f, 20.0f});
    auto felt = std::make_shared<Material>("Table", glm::vec4(0.35f, 0.45f, 0.4f, 1.0f));
    felt->mainTexture = textures::Felt();
    felt->mainTextureScale = {16.0f, 16.0f};
    ground->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box({120.0f, 1.0f, 80.0f})),
                                       felt);

    GameObject* hud = world.CreateObject("HUD");
    hud->AddComponent<Canvas>()->reservedTop = ads::kBannerHeight;
    hud->AddComponent<CanvasScaler>();
    hud->AddComponent<RectTransform>()->Stretch();
    Text* winner =
        MakeLabel(world, hud, "wText", {0.5f, 1.0f}, {0, -120}, {1100, 150}, 96, look::kBannerGold);
    winner->richText = true;
    // The screen's width less a margin: on an upright phone the text shrinks to fit.
    SpanScreenWidth(*winner, 150);
    // A way back for a finger as well as for the back key.
    GameObject* exit = world.CreateObject("Exit", hud);
    auto* common = exit->AddComponent<ButtonsCommon>();
    MakeButton(world, hud, "bMenu", {0.5f, 0.0f}, {0, 40}, {260, ui::kTouchSize},
               [common] { common->ButtonExit(); });
    return {hud, winner, BuildRocket(world)};
}

void BuildFireworkCPU(Runtime& rt) {
    const FireworkSky sky = BuildFireworkSky(rt);
    GameObject* screen = rt.world().CreateObject("Fireworks");
    auto* fireworks = screen->AddComponent<FireworksCPU>();
    fireworks->firework = sky.rocket;
    fireworks->wText = sky.wText;
    screen->AddComponent<StartEvent>()->action = [fireworks] { fireworks->Init(); };
}

bool BattleOver(const ZBattleController& c) {
    return c.tGameOver && c.tGameOver->activeSelf();
}

}  // namespace scenes
