// The quest's level scenes: the table with the level's board, the light pawn and the target
// pawns, the mechanisms wired as the level file says, the aim and the controller on the
// camera, and the quest's HUD.
#include "scenes/quest_scene.h"

#include <cmath>
#include <map>
#include <optional>

#include "core/level_notice.h"
#include "l10n/labels.h"
#include "platform/audio/clip.h"
#include "platform/fields.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/tuning.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/textures.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "quest/aim.h"
#include "quest/controller.h"
#include "quest/level_file.h"
#include "quest/mechanisms.h"
#include "quest/pawns.h"
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;
namespace tuning = platform::tuning;

namespace {

// ---- look and sizes of the quest's furniture ------------------------------------------------

namespace quest_look {
constexpr glm::vec4 kTarget{0.10f, 0.09f, 0.09f, 1.0f};   // ebony, as the table modes'
constexpr glm::vec4 kNeutral{0.45f, 0.30f, 0.55f, 1.0f};  // dontFall: a plum pawn
constexpr glm::vec4 kWall{0.20f, 0.42f, 0.85f, 1.0f};     // the blue rails
constexpr glm::vec4 kButton{0.55f, 0.10f, 0.08f, 1.0f};
constexpr glm::vec4 kLampOff{0.35f, 0.30f, 0.22f, 1.0f};
constexpr glm::vec4 kLampGlow{1.0f, 0.82f, 0.30f, 1.0f};
constexpr glm::vec4 kDoor{0.45f, 0.26f, 0.12f, 1.0f};
constexpr glm::vec4 kGate{0.80f, 0.82f, 0.88f, 1.0f};    // tints the bars
constexpr glm::vec4 kBaffle{0.80f, 0.62f, 0.22f, 1.0f};  // brass
constexpr glm::vec4 kTower{0.62f, 0.58f, 0.52f, 1.0f};   // stone
constexpr glm::vec4 kFlagPole{0.92f, 0.92f, 0.90f, 1.0f};
constexpr glm::vec4 kFlagCloth{0.90f, 0.12f, 0.10f, 1.0f};
}  // namespace quest_look

// Parts stand on the board's top; heights are chosen against the pawn's 0.4: rails, doors,
// baffles and tower arms are taller than a pawn so none hops over them, a raised gate leaves
// more than a pawn's height beneath it.
constexpr float kWallHeight = 0.5f;
constexpr float kPartHeight = 0.5f;
constexpr float kPartThickness = 0.25f;
// A trigger box starts at its object's own height and reaches 0.6 up, above the 0.4 of a pawn, so
// a pawn standing on a pad or a zone is inside it over its full height.
constexpr float kTriggerHeight = 0.6f;
constexpr float kButtonRadius = 0.45f;
// The closed gate's lower edge is at the board's top, so this rise is also the clearance when
// open: 0.7 against the pawn's 0.4. A smaller rise must still stay above 0.4.
constexpr float kGateRise = 0.7f;
constexpr float kGateSeconds = 0.5f;
constexpr float kFlagMass = 2.0f;
// Half the keep's width. Tower doubles it for the box and also starts its arms at this distance
// from the axis, so arms and keep stay joined when it changes.
constexpr float kTowerHalf = 0.45f;
constexpr float kTowerHeight = 1.1f;
// A turning part stands with its own z axis up (mechanisms.h): Euler x = 270.
constexpr float kZUpPitch = 270.0f;
// A baffle is springy brass: a pawn glances off it keeping most of its speed, so a baffle at
// 45 degrees turns a shot by nearly a right angle (a dull one would bend it by 60 at most).
constexpr PhysicMaterial kBaffleMaterial{0.1f, 1.0f, 1.0f, 1.0f};

// ---- level data -----------------------------------------------------------------------------

using Attributes = QuestAttributes;
namespace range = quest_ranges;
// Handlers use these as symmetric limits, -kP to kP and -kA to kA, while sizes run between kMinLen
// and kMaxLen. They come from quest_ranges, so a limit is altered there and not here.
constexpr float kP = range::kPosition, kA = range::kAngle;
constexpr float kMinLen = range::kMinSize, kMaxLen = range::kMaxSize;

// ---- pictures made in code ------------------------------------------------------------------

// A zone's marking: a translucent fill with a bright border and a ring in the middle.
TexturePtr ZoneTexture(const std::string& name, glm::vec3 colour) {
    constexpr int kSize = 64;
    auto t = std::make_shared<Texture>();
    t->name = name;
    t->width = t->height = kSize;
    t->rgba.resize(static_cast<std::size_t>(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Distances are taken from the texel's centre, which keeps the picture symmetric: x =
            // 0 gives cx = -31.5 and x = 63 gives 31.5.
            const float cx = x + 0.5f - kSize / 2.0f, cy = y + 0.5f - kSize / 2.0f;
            // Distance to the nearest side. Texels 0 to 3 give 0.5 to 3.5 and fall under the limit
            // of 4, so the border is four texels wide; texel 4 gives 4.5 and belongs to the fill.
            const float edge = kSize / 2.0f - std::max(std::abs(cx), std::abs(cy));
            // Distance from a circle of radius 64 * 0.22 = 14.08 texels. Accepting less than 2 on
            // either side makes the ring about four texels wide.
            const float ring = std::abs(std::hypot(cx, cy) - kSize * 0.22f);
            float alpha = 0.35f;
            if (edge < 4.0f || ring < 2.0f) alpha = 0.95f;
            std::uint8_t* p = &t->rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
            // The cast cuts off the fraction, so 0.90 becomes 229. Colours must stay within 0 to
            // 1, because a larger value would not fit the byte.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(colour[i] * 255.0f);
            p[3] = static_cast<std::uint8_t>(alpha * 255.0f);
        }
    return t;
}

// A gate's iron: upright bars on a dark ground, so a gate reads apart from the rails.
TexturePtr BarsTexture() {
    // The width has to divide evenly by the number of bars: 64 / 8 gives cells of 8 texels, of
    // which columns 2 to 5 are light and the other four dark. An uneven division would leave a
    // cut-off cell at the right edge.
    constexpr int kWidth = 64, kHeight = 16, kBars = 8;
    auto t = std::make_shared<Texture>();
    t->name = "gateBars";
    t->width = kWidth;
    t->height = kHeight;
    t->rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int inBar = x % (kWidth / kBars);
            const bool bar = inBar >= 2 && inBar <= 5;
            // The first two and last two rows are light across the whole width, which ties the
            // bars together at top and bottom.
            const bool rail = y < 2 || y >= kHeight - 2;
            const std::uint8_t v = bar || rail ? 200 : 70;
            std::uint8_t* p = &t->rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return t;
}

// Makes a new material on every call. Gate depends on that when it puts the bars texture on its
// iron, since a shared material would change the look of other parts as well.
MaterialPtr Paint(const std::string& name, glm::vec4 colour, float specular = 0.25f) {
    auto m = std::make_shared<Material>(name, colour);
    m->specular = specular;
    return m;
}

// A part that turns about its own z axis stands on a pivot with that axis up; its shapes are
// given as if upright (y up) and mapped into the pivot's frame, where local y is world -z
// and local z is world +y at yaw 0.
glm::vec3 ZUp(glm::vec3 upright) {
    // For example, the upright point (1, 2, 3) becomes (1, -3, 2). The minus sign is needed
    // because the pivot's local y runs towards world -z; without it, parts off the axis would be
    // mirrored front to back.
    return {upright.x, -upright.z, upright.y};
}
// Sizes have no direction, so y and z merely change places without the sign that ZUp gives to
// positions. A door panel of 2 by 0.5 by 0.25 becomes 2 by 0.25 by 0.5, with its height along the
// pivot's z.
glm::vec3 ZUpSize(glm::vec3 upright) {
    return {upright.x, upright.z, upright.y};
}

// The origin is on the board's surface, so shapes given to PivotBox count their height from there:
// a part 0.5 high has its centre at upright y = 0.25. The yaw is the part's starting angle about
// the vertical axis.
GameObject* Pivot(World& world, const std::string& name, float x, float z, float yaw) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition({x, tuning::kBoardTop, z});
    o->transform().SetEulerAngles({kZUpPitch, yaw, 0.0f});
    return o;
}

// An upright box drawn under a pivot (the child turns back to y up) and its collider.
void PivotBox(GameObject& pivot, const std::string& name, glm::vec3 centre, glm::vec3 size,
              const MaterialPtr& material, const PhysicMaterial& surface = tuning::kWallMaterial) {
    World& world = pivot.world();
    // The collider goes on the pivot itself and not on the drawn child, so several boxes of one
    // part, such as a tower's keep and arms, move with the pivot's single body. It lies in the
    // pivot's frame and needs the swapped size.
    auto* box = pivot.AddComponent<BoxCollider>(ZUpSize(size));
    box->center = ZUp(centre);
    box->material = surface;
    GameObject* look = world.CreateObject(name, &pivot);
    look->transform().localPosition = ZUp(centre);
    // The child's pitch of 90 and the pivot's 270 add up to a full turn, so the mesh can use the
    // upright size as given. Changing one angle without the other would tip the drawn box away
    // from its collider.
    look->transform().SetLocalEulerAngles({90.0f, 0.0f, 0.0f});
    look->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box(size)), material);
}

// Parts move by their transforms (turned, animated) and shove the pawns in their way.
Rigidbody* Kinematic(GameObject& o) {
    auto* body = o.AddComponent<Rigidbody>();
    body->SetKinematic(true);
    return body;
}

// A lamp's bulb glows while its light is on, so a pressed button reads at a glance.
class QuestLampBulb : public Behaviour<QuestLampBulb> {
  public:
    // Not owned; Button sets it right after adding this behaviour. While it is null, LateUpdate
    // leaves the lamp as it was painted.
    Light* light = nullptr;
    void LateUpdate() override {
        auto* r = gameObject().GetComponent<MeshRenderer>();
        if (!r || !light) return;
        const bool on = light->enabled();
        // The material is written just when the light has changed state, not on each frame.
        if (on == shown_) return;
        shown_ = on;
        r->material().SetColor(Material::kEmissionColor,
                               on ? quest_look::kLampGlow : glm::vec4(0.0f));
        r->material().SetColor(on ? quest_look::kLampGlow : quest_look::kLampOff);
    }
    // The light is the one object reference kept here. A further pointer member would have to be
    // passed through the map as well.
    void RemapRefs(const RefMap& map) override { map(light); }
    const char* TypeName() const override { return "QuestLampBulb"; }

  private:
    // Starts false to agree with Button, which disables the light and paints the bulb in kLampOff.
    // If a lamp were built lit, the first LateUpdate would see a difference and paint the glow.
    bool shown_ = false;
};

// ---- the level --------------------------------------------------------------------------------

class LevelBuilder {
  public:
    LevelBuilder(Runtime& rt, int level) : rt_(rt), world_(rt.world()), level_(level) {
        // Level 3 gives "QuestLevel3". The same string is the resource's key and the prefix of the
        // log messages, so a complaint names the data it came from.
        source_ = "QuestLevel" + std::to_string(level);
    }

    // The order matters. BuildRoom must have supplied the object tagged "MainCamera", which is
    // used without a check. The controller has to exist before ReadFile, which stores the turns on
    // it, and before BuildHud, which hands it its labels. Zone needs both textures while the file
    // is read, and Wire has to wait until all the pieces are there.
    void Build() {
        GameControllerAdv::round = level_;
        BuildRoom(rt_);
        GameObject* cam = world_.FindWithTag("MainCamera");
        controller_ = cam->AddComponent<GameControllerAdv>();
        cam->AddComponent<HighlightSelectAdv>();
        MakeAimIndicator(rt_, HighlightSelectAdv::kRadarName);
        zoneRed_ = ZoneTexture("zoneRed", {0.90f, 0.20f, 0.15f});
        zoneGreen_ = ZoneTexture("zoneGreen", {0.20f, 0.85f, 0.30f});
        const bool playable = ReadFile();
        Wire();
        BuildHud();
        if (!playable) {
            // Not played: the controller never starts, the pawn cannot be flicked.
            GameControllerAdv::startGame = false;
            GameControllerAdv::nextTurn = false;
            // Comes after BuildHud, which has by then put the level notice into the scene. The HUD
            // is thus built for an unplayable level too.
            LevelNotice::Stop(*controller_, source_ + ": no usable level data");
        }
        MakeAchievements(rt_);
        // Everything placed stands still on the board: start it asleep, at rest exactly, so
        // nothing counts as moving before the first flick.
        for (Rigidbody* body : world_.FindObjectsOfType<Rigidbody>())
            if (!body->isKinematic()) body->Sleep();
    }

  private:
    // False when the level has no usable file: it is then not played.
    bool ReadFile() {
        Resources* resources = rt_.services().resources;
        // Missing resources and a missing text both end as an empty optional, so both take the
        // same path: an error in the log and an unplayable level.
        std::optional<std::string> text = resources ? resources->LoadText(source_) : std::nullopt;
        if (!text) {
            log::Error("quest level " + std::to_string(level_) + " has no level file " + source_);
            return false;
        }
        std::optional<QuestLevelFile> file = QuestLevelFile::Read(*text, source_);
        if (!file) return false;  // said by the reader, with the position
        controller_->turns = file->turns;
        using Element = void (LevelBuilder::*)(Attributes&);
        // Built once and shared by later builders, which works because it holds member function
        // pointers and no builder. The handlers follow one pattern: read the attributes, give up
        // if a.ok() is false, then create objects. A new kind of piece needs an entry here and a
        // handler.
        static const std::map<std::string, Element> elements = {
            {"board", &LevelBuilder::Board},   {"player", &LevelBuilder::Player},
            {"target", &LevelBuilder::Target}, {"wall", &LevelBuilder::Wall},
            {"button", &LevelBuilder::Button}, {"zone", &LevelBuilder::Zone},
            {"door", &LevelBuilder::Door},     {"gate", &LevelBuilder::Gate},
            {"baffle", &LevelBuilder::Baffle}, {"endRound", &LevelBuilder::EndRound},
            {"flag", &LevelBuilder::Flag},     {"tower", &LevelBuilder::Tower}};
        // Pieces are built in file order, so generated names such as "Button1" and "Button2"
        // follow that order. An unknown or rejected piece is skipped and the rest are still built;
        // whether the level can be played is decided after the loop.
        for (const QuestLevelFile::Piece& piece : file->pieces) {
            Attributes a(piece);
            auto it = elements.find(piece.name);
            if (it == elements.end())
                a.Bad("is not a quest element");
            else
                (this->*(it->second))(a);
        }
        // Without the light pawn nothing can be flicked; without a target or an end-of-round
        // switch the level could never be won.
        if (!world_.FindWithTag("Player")) {
            log::Error(source_ + ": the level has no player's pawn");
            return false;
        }
        // The world is asked, not the file, so a target that its handler turned down counts as
        // absent. One target pawn or one end-of-round switch is enough to continue.
        if (world_.FindGameObjectsWithTag("Pawn").empty() &&
            !world_.FindObjectOfType<aEndRound>()) {
            log::Error(source_ +
                       ": the level has neither a target pawn nor an end-of-round switch");
            return false;
        }
        return true;
    }

    // Names a part by its id (so the wiring and the driver can find it), else by its kind.
    std::string NameOf(Attributes& a, const char* kind) {
        std::string id = a.String("id");
        // The count is kept per kind and starts at 1. It moves on just for parts without an id: a
        // button with id "a" followed by two without gives "a", "Button1" and "Button2".
        return id.empty() ? kind + std::to_string(++counts_[kind]) : id;
    }
    void Part(Attributes& a, GameObject* o) {
        const std::string id = a.String("id");
        // Parts without an id are left out, so no control can refer to them. When an id occurs
        // twice, the later part replaces the earlier one in the map.
        if (!id.empty()) parts_[id] = o;
    }
    void Wants(Attributes& a, GameObject** control) {
        // Keeps the address of the component's pointer and fills it in later, since the file may
        // name a door that comes further down. The component must stay where it is until Wire has
        // run. An empty id is never in parts_, so it ends in Wire's error.
        wiring_.push_back({a.String("control"), control, a.Where()});
    }

    void Board(Attributes& a) {
        GameObject* board = world_.Find("Board");
        const float w = a.Float("width", tuning::kBoardSize, kMinLen, kMaxLen);
        const float d = a.Float("depth", tuning::kBoardSize, kMinLen, kMaxLen);
        // Unlike the other handlers, this one changes an object that is already in the world. With
        // no board, or with a rejected width or depth, the existing board keeps its place and
        // size.
        if (!board || !a.ok()) return;
        const glm::vec3 size{w, tuning::kBoardThickness, d};
        glm::vec3 p = board->transform().position();
        // The height is carried over from the existing board because the pieces are placed against
        // kBoardTop; the file can shift the board just sideways.
        board->transform().SetPosition(
            {a.Float("x", 0.0f, -kP, kP), p.y, a.Float("z", 0.0f, -kP, kP)});
        if (auto* box = board->GetComponent<BoxCollider>()) {
            box->size = size;
            box->Refresh();
        }
        if (auto* r = board->GetComponent<MeshRenderer>())
            r->mesh = std::make_shared<Mesh>(Mesh::Board(size, 0.12f));
    }

    void Player(Attributes& a) {
        const glm::vec3 at{a.Required("x", -kP, kP), tuning::kPawnRestY, a.Required("z", -kP, kP)};
        if (!a.ok()) return;
        // The tag is what ReadFile looks for afterwards. A player piece lacking x or z never gets
        // this far, so the level is then refused as having no pawn.
        GameObject* p = MakePawn(world_, nullptr, "Player", "Player", look::kIvory, at);
        auto* pawn = p->AddComponent<PawnControlPlayerAdv>();
        pawn->fxHitted = audio::FindClip("WoodClack");
        pawn->fxDropped = audio::FindClip("TableThud");
    }

    void Target(Attributes& a) {
        const glm::vec3 at{a.Required("x", -kP, kP), tuning::kPawnRestY, a.Required("z", -kP, kP)};
        const bool dontFall = a.Bool("dontFall", false);
        if (!a.ok()) return;
        // The tag "Pawn" satisfies ReadFile's check for something to win by, and it is given to
        // dontFall pawns as well. The number comes from the shared counts, so the first target is
        // "Pawn1".
        GameObject* p = MakePawn(world_, nullptr, "Pawn" + std::to_string(++counts_["Pawn"]),
                                 "Pawn", dontFall ? quest_look::kNeutral : quest_look::kTarget, at);
        auto* pawn = p->AddComponent<PawnControlEnemyAdv>();
        pawn->fxHitted = audio::FindClip("WoodClack");
        pawn->fxDroped = audio::FindClip("TableThud");
        pawn->dontFall = dontFall;
    }

    void Wall(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        const glm::vec3 size{a.Required("width", kMinLen, kMaxLen),
                             a.Float("height", kWallHeight, kMinLen, kMaxLen),
                             a.Required("depth", kMinLen, kMaxLen)};
        if (!a.ok()) return;
        GameObject* w = world_.CreateObject("Blue");
        // The box is centred on its object, so it is raised by half its height: a rail of 0.5 has
        // its centre 0.25 above the board and its lower face on it.
        w->transform().SetPosition({x, tuning::kBoardTop + size.y * 0.5f, z});
        w->transform().SetEulerAngles({0.0f, a.Float("yaw", 0.0f, -kA, kA), 0.0f});
        w->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box(size)),
                                      Paint("Wall", quest_look::kWall));
        w->AddComponent<BoxCollider>(size)->material = tuning::kWallMaterial;
    }

    void Button(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        if (!a.ok()) return;
        GameObject* b = world_.CreateObject(NameOf(a, "Button"));
        b->transform().SetPosition({x, tuning::kBoardTop, z});
        auto pad = std::make_shared<Mesh>(Mesh::Disc(kButtonRadius));
        GameObject* padLook = world_.CreateObject("Pad", b);
        // A slight lift keeps the flat pad from flickering against the board's surface, where both
        // would lie at the same depth.
        padLook->transform().localPosition = {0.0f, 0.004f, 0.0f};
        padLook->AddComponent<MeshRenderer>(pad, Paint("ButtonPad", quest_look::kButton))
            ->castShadows = false;
        // The area is a square of 0.9 by 0.9 around a disc of radius 0.45, so its corners reach
        // somewhat beyond the drawn pad.
        auto* trigger = b->AddComponent<BoxCollider>(
            glm::vec3(kButtonRadius * 2, kTriggerHeight, kButtonRadius * 2));
        trigger->isTrigger = true;
        // Raised by half its height, so the trigger spans 0 to 0.6 above the board instead of
        // being half sunk into it.
        trigger->center = {0.0f, kTriggerHeight * 0.5f, 0.0f};
        GameObject* lamp = world_.CreateObject("Lamp", b);
        lamp->transform().localPosition = {0.0f, 0.02f, 0.0f};
        lamp->AddComponent<MeshRenderer>(
                std::make_shared<Mesh>(Mesh::Cylinder(0.2f, 0.04f, 24, 0.015f)),
                Paint("Lamp", quest_look::kLampOff, 0.6f))
            ->castShadows = false;
        auto* light = lamp->AddComponent<Light>();
        light->shadows = false;
        // Off at the start, which is also what the bulb's colour and QuestLampBulb's first state
        // assume.
        light->SetEnabled(false);
        lamp->AddComponent<QuestLampBulb>()->light = light;
        auto* button = b->AddComponent<aButton>();
        button->lamp = light;
        // The button gets its target in Wire; until then its control is as aButton left it.
        // Buttons are not entered in parts_, so one button cannot be the control of another.
        Wants(a, &button->control);
    }

    void Zone(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        const float w = a.Float("width", 1.6f, kMinLen, kMaxLen),
                    d = a.Float("depth", 1.6f, kMinLen, kMaxLen);
        const float param = a.Float("param", 0.0f, -kA, kA);
        if (!a.ok()) return;
        GameObject* o = world_.CreateObject(NameOf(a, "Zone"));
        o->transform().SetPosition({x, tuning::kBoardTop + 0.006f, z});
        // Each zone has a material of its own, while the red and green textures are shared by all
        // zones. Changing the texture on one zone's material therefore leaves the others as they
        // are.
        auto mat = std::make_shared<Material>("Zone");
        mat->mainTexture = zoneRed_;
        mat->transparent = true;
        o->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Plane(w, d)), mat)->castShadows =
            false;
        auto* trigger = o->AddComponent<BoxCollider>(glm::vec3(w, kTriggerHeight, d));
        trigger->isTrigger = true;
        trigger->center = {0.0f, kTriggerHeight * 0.5f, 0.0f};
        auto* zone = o->AddComponent<aTarget>();
        zone->red = zoneRed_;
        zone->green = zoneGreen_;
        zone->param = param;
        Wants(a, &zone->control);
    }

    void Door(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        // Wrapped before the test below, so the file may use negative angles: -30 becomes 330,
        // which suits a right door and is refused for a left one.
        const float yaw = Wrap360(a.Float("yaw", 0.0f, -kA, kA));
        const float length = a.Float("length", 2.0f, kMinLen, kMaxLen);
        const std::string side = a.String("side");
        // Without a valid side, left is false and the yaw is also tested by the right door's rule,
        // which may add a second complaint. Either way no door is built.
        if (side != "left" && side != "right") a.Bad("needs side=\"left\" or side=\"right\"");
        const bool left = side == "left";
        // A left door turns until it is 90 above where it stood, so it must stand below 270;
        // a right door turns down to 270, so it must stand at 0 or above 270.
        if (left ? yaw >= 270.0f : (yaw != 0.0f && yaw <= 270.0f))
            a.Bad("stands at a yaw from which it never stops turning");
        if (!a.ok()) return;
        GameObject* o = Pivot(world_, NameOf(a, "Door"), x, z, yaw);
        Kinematic(*o);
        // The hinge is at the pivot, and the panel reaches from it to one side. With length 2, a
        // left door's centre is at +1 and it covers 0 to 2; a right door's is at -1 and it covers
        // -2 to 0.
        const float reach = left ? length : -length;
        PivotBox(*o, "Panel", {reach * 0.5f, kPartHeight * 0.5f, 0.0f},
                 {length, kPartHeight, kPartThickness}, Paint("Door", quest_look::kDoor));
        o->AddComponent<aDoor>()->leftDoor = left;
        Part(a, o);
    }

    void Gate(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        const float width = a.Float("width", 2.0f, kMinLen, kMaxLen);
        if (!a.ok()) return;
        GameObject* o = world_.CreateObject(NameOf(a, "Gate"));
        const float y = tuning::kBoardTop + kPartHeight * 0.5f;
        o->transform().SetPosition({x, y, z});
        o->transform().SetEulerAngles({0.0f, a.Float("yaw", 0.0f, -kA, kA), 0.0f});
        const glm::vec3 size{width, kPartHeight, kPartThickness};
        Kinematic(*o);
        o->AddComponent<BoxCollider>(size)->material = tuning::kWallMaterial;
        MaterialPtr iron = Paint("Gate", quest_look::kGate, 0.5f);
        iron->mainTexture = BarsTexture();
        o->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Box(size)), iron);
        auto* anim = o->AddComponent<LegacyAnimation>();
        AnimationClip open;
        open.name = aGates::kClip;
        // The keys are absolute heights, computed from this gate's own y, so the clip fits a gate
        // at this height and not an offset from wherever it stands. The centre rises from 0.25 to
        // 0.95 above the board in half a second.
        open.Key(AnimProperty::PositionY, {{0.0f, y}, {kGateSeconds, y + kGateRise}}, {},
                 Interpolation::Smooth);
        anim->AddClip(open);
        // Clip and default share the name aGates::kClip, which ties the animation to the gate's
        // component; renaming one side alone would break the link.
        anim->defaultClip = aGates::kClip;
        o->AddComponent<aGates>();
        Part(a, o);
    }

    void Baffle(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        const float length = a.Float("length", 2.4f, kMinLen, kMaxLen),
                    offset = a.Float("offset", 0.0f, -kP, kP);
        const std::string side = a.String("side");
        if (side != "left" && side != "right") a.Bad("needs side=\"left\" or side=\"right\"");
        if (!a.ok()) return;
        GameObject* o = Pivot(world_, NameOf(a, "Baffle"), x, z, a.Float("yaw", 0.0f, -kA, kA));
        Kinematic(*o);
        // The offset slides the bar along its own length. At the default length 2.4, offset 0
        // turns it about its middle, from -1.2 to 1.2, while offset 1.2 makes it run from 0 to 2.4
        // and swing from its end.
        PivotBox(*o, "Bar", {offset, kPartHeight * 0.5f, 0.0f},
                 {length, kPartHeight, kPartThickness}, Paint("Baffle", quest_look::kBaffle, 0.6f),
                 kBaffleMaterial);
        auto* baffle = o->AddComponent<aBaffle>();
        baffle->leftRotate = side == "left";
        // The component's own value is passed as the default, so an angle the file leaves out
        // stays as aBaffle defines it.
        baffle->leftAngle = a.Float("leftAngle", baffle->leftAngle, -kA, kA);
        baffle->rightAngle = a.Float("rightAngle", baffle->rightAngle, -kA, kA);
        Part(a, o);
    }

    void EndRound(Attributes& a) {
        // Has neither a shape nor a collider: it exists to be named by a control, and its presence
        // lets a level without target pawns pass ReadFile's check.
        GameObject* o = world_.CreateObject(NameOf(a, "EndRound"));
        o->AddComponent<aEndRound>();
        Part(a, o);
    }

    void Flag(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        if (!a.ok()) return;
        GameObject* o = world_.CreateObject(NameOf(a, "Flag"));
        constexpr float kBaseRadius = 0.3f, kBaseHeight = 0.3f, kPole = 1.2f;
        o->transform().SetPosition({x, tuning::kBoardTop + kBaseHeight * 0.5f, z});
        o->AddComponent<MeshRenderer>(
            std::make_shared<Mesh>(Mesh::Cylinder(kBaseRadius, kBaseHeight, 24, 0.04f)),
            Paint("FlagBase", quest_look::kFlagPole));
        o->AddComponent<CylinderCollider>(kBaseRadius, kBaseHeight)->material =
            tuning::kPawnMaterial;
        auto* pole = o->AddComponent<BoxCollider>(glm::vec3(0.08f, kPole, 0.08f));
        // Measured from the base's centre: half the base (0.15) plus half the pole (0.6) gives
        // 0.75, so the pole stands from the base's top at 0.15 up to 1.35.
        pole->center = {0.0f, kBaseHeight * 0.5f + kPole * 0.5f, 0.0f};
        // Not kinematic, unlike doors and towers, so pawns can push the flag over. Build therefore
        // puts it to sleep together with the pawns. The base and pole colliders sit on this one
        // object and move as one body.
        o->AddComponent<Rigidbody>(kFlagMass);
        GameObject* poleLook = world_.CreateObject("Pole", o);
        poleLook->transform().localPosition = pole->center;
        poleLook->AddComponent<MeshRenderer>(
            std::make_shared<Mesh>(Mesh::Cylinder(0.04f, kPole, 12)),
            Paint("FlagPole", quest_look::kFlagPole));
        // Drawn without a collider, so the cloth does not take part in collisions; base and pole
        // do.
        GameObject* cloth = world_.CreateObject("Cloth", o);
        cloth->transform().localPosition = {0.3f, kBaseHeight * 0.5f + kPole - 0.2f, 0.0f};
        cloth->AddComponent<MeshRenderer>(std::make_shared<Mesh>(Mesh::Quad(0.55f, 0.38f)),
                                          Paint("FlagCloth", quest_look::kFlagCloth));
        o->AddComponent<aFlag>();
    }

    void Tower(Attributes& a) {
        const float x = a.Required("x", -kP, kP), z = a.Required("z", -kP, kP);
        const float arm = a.Float("arm", 2.5f, kMinLen, kMaxLen);
        // Two arms by default form one bar through the keep along x. Zero leaves the bare keep,
        // and the upper limit of 4 matches the length of dirs, which the loop below indexes.
        const int arms = a.Int("arms", 2, 0, 4);
        if (!a.ok()) return;
        GameObject* o = Pivot(world_, NameOf(a, "Tower"), x, z, a.Float("yaw", 0.0f, -kA, kA));
        Kinematic(*o);
        MaterialPtr stone = Paint("Tower", quest_look::kTower, 0.15f);
        PivotBox(*o, "Keep", {0.0f, kTowerHeight * 0.5f, 0.0f},
                 {kTowerHalf * 2, kTowerHeight, kTowerHalf * 2}, stone);
        // Arms point along +x, -x, +z, -z in that order, at a pawn's height and a bit more.
        const glm::vec3 dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int i = 0; i < arms; ++i) {
            const glm::vec3 d = dirs[i];
            // With arm 2.5 the centre lies 0.45 + 1.25 = 1.7 from the axis, so the arm runs from
            // the keep's face at 0.45 out to 2.95.
            const glm::vec3 centre =
                d * (kTowerHalf + arm * 0.5f) + glm::vec3(0, kPartHeight * 0.5f, 0);
            // The long side follows the arm's axis. It is chosen from d.x and not multiplied by d,
            // because a direction of -1 would give a negative size.
            const glm::vec3 size = d.x != 0 ? glm::vec3(arm, kPartHeight, kPartThickness)
                                            : glm::vec3(kPartThickness, kPartHeight, arm);
            PivotBox(*o, "Arm" + std::to_string(i + 1), centre, size, stone);
        }
        o->AddComponent<aTower>()->rotate = a.Bool("rotate", true);
    }

    void Wire() {
        for (const Wiring& w : wiring_) {
            auto it = parts_.find(w.id);
            // The id must be known and its object must carry an IButton, because that is what a
            // button or zone is to operate. A bad link is logged and the others are still made; it
            // does not stop play, as Build settled that before wiring.
            if (it == parts_.end() || !it->second->GetComponent<IButton>()) {
                log::Error(w.what + " control \"" + w.id +
                           "\" names no door, gate, baffle or "
                           "end-of-round switch");
                continue;
            }
            *w.control = it->second;
        }
    }

    void BuildHud() {
        GameObject* root = world_.CreateObject("HUD");
        // Below the advertising banner's strip, like every HUD.
        root->AddComponent<Canvas>()->reservedTop = ads::kBannerHeight;
        root->AddComponent<CanvasScaler>();
        root->AddComponent<RectTransform>()->Stretch();

        // 380 wide: on the narrowest canvas (620 units) it ends short of the Pause button.
        Text* turns =
            MakeLabel(world_, root, "tTurns", {0, 1}, {24, -16}, {380, 64}, 40, look::kIvory);
        turns->alignment = TextAnchor::UpperLeft;
        controller_->tTurns = turns;

        Text* title = MakeLabel(world_, root, "tChallenge", {0.5f, 0.5f}, {0, 60}, {900, 120}, 76,
                                look::kBannerGold);
        SpanScreenWidth(*title, 120);
        title->gameObject().SetActive(false);
        controller_->tChallenge = title;

        Text* hint = MakeLabel(world_, root, "tQuestHint" + std::to_string(level_), {0.5f, 0},
                               {0, 24}, {1100, 56}, 30, look::kIvory);
        hint->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
        // The screen's width less a margin, on up to two lines: a long hint on an upright
        // phone wraps instead of running off both edges.
        auto* hintRect = hint->gameObject().GetComponent<RectTransform>();
        hintRect->anchorMin = {0.0f, 0.0f};
        hintRect->anchorMax = {1.0f, 0.0f};
        hintRect->sizeDelta = {-48.0f, 80.0f};

        Text* lost =
            MakeBanner(world_, root, "tQuestFault", look::kFaultRed, "DrawAnimation", 0, true);
        lost->gameObject().AddComponent<AudioSourceComponent>()->SetClip("FaultBuzz");
        lost->gameObject().SetActive(false);
        controller_->tFault = lost;

        Text* won = MakeBanner(world_, root, "tGreat", look::kBannerGold, "DrawAnimation", 0, true);
        won->gameObject().AddComponent<AudioSourceComponent>()->SetClip("LevelChime");
        controller_->tGreat = &won->gameObject();

        GameControllerAdv* c = controller_;
        MakeButton(world_, root, "bQuestPause", {1, 1}, {-24, -16}, {170, ui::kTouchSize},
                   [c] { c->ShowPauseMenu(); });
        controller_->starsFX = BuildStarsFX(world_);
        BuildLevelNotice(rt_, root);
    }

    struct Wiring {
        std::string id;
        // Points at the control field inside an aButton or aTarget, which Wire overwrites with the
        // part found.
        GameObject** control;
        std::string what;
    };

    Runtime& rt_;
    World& world_;
    int level_;
    std::string source_, text_;
    GameControllerAdv* controller_ = nullptr;
    TexturePtr zoneRed_, zoneGreen_;
    std::map<std::string, int> counts_;
    std::map<std::string, GameObject*> parts_;
    std::vector<Wiring> wiring_;
};

}  // namespace

void BuildQuest(Runtime& rt, int level) {
    // The builder lives just for this call. What lasts is in the world, and the maps of names and
    // wiring go with the builder.
    LevelBuilder(rt, level).Build();
}

// ---- the driver's view ------------------------------------------------------------------------

bool QuestRunning() {
    return GameControllerAdv::I != nullptr;
}

Json QuestControllerState() {
    // Must not be called without a running quest, since the pointer is used unchecked;
    // QuestRunning tells whether there is one.
    GameControllerAdv* c = GameControllerAdv::I;
    // Its field list, then the labels it drives as far as they show.
    Json j = platform::FieldsJson(*c);
    // The turns text is reported whether or not the label shows. The challenge text is empty while
    // its label is hidden, and the fault is given as a flag instead of text.
    j.Set("tTurns", c->tTurns ? c->tTurns->text : "")
        .Set("tChallenge", c->tChallenge && c->tChallenge->gameObject().activeInHierarchy()
                               ? c->tChallenge->text
                               : "")
        .Set("tFault", c->tFault && c->tFault->gameObject().activeInHierarchy());
    World& world = c->world();
    // Keyed by object name, which is the file's id where there is one and a generated name such as
    // "Zone1" otherwise. Distinct names are needed to tell the parts apart.
    Json parts = Json::MakeObject();
    for (aButton* b : world.FindObjectsOfType<aButton>())
        parts.Set(b->gameObject().name, Json::MakeObject().Set("played", b->played));
    for (aTarget* t : world.FindObjectsOfType<aTarget>())
        parts.Set(t->gameObject().name,
                  Json::MakeObject().Set("stay", t->stay).Set("played", t->played));
    auto yaw = [](Component* p) { return Json::MakeObject().Set("yaw", Yaw(p->transform())); };
    for (aDoor* d : world.FindObjectsOfType<aDoor>()) parts.Set(d->gameObject().name, yaw(d));
    for (aBaffle* b : world.FindObjectsOfType<aBaffle>())
        parts.Set(b->gameObject().name, yaw(b).Set("targetAngle", b->targetAngle));
    for (aTower* t : world.FindObjectsOfType<aTower>()) parts.Set(t->gameObject().name, yaw(t));
    // This is the value the gate's clip moves, so opening shows as a rise of 0.7 from the resting
    // height.
    for (aGates* g : world.FindObjectsOfType<aGates>())
        parts.Set(g->gameObject().name,
                  Json::MakeObject().Set("y", g->transform().localPosition.y));
    j.Set("parts", std::move(parts));
    return j;
}

bool QuestPlayerMayFlick(Runtime& rt) {
    if (!GameControllerAdv::nextTurn || !GameControllerAdv::startGame) return false;
    auto* aim = rt.world().FindObjectOfType<HighlightSelectAdv>();
    // A pawn that is already selected blocks a new flick, and so does a scene without the aim
    // component.
    return aim && !aim->selected;
}

bool QuestLevelLost() {
    GameControllerAdv* c = GameControllerAdv::I;
    // A stopped game is not enough, because Build also clears startGame for a level without usable
    // data. The visible fault label is what marks a loss.
    return c && !GameControllerAdv::startGame && c->tFault &&
           c->tFault->gameObject().activeInHierarchy();
}

}  // namespace scenes
