// "Title", the first scene: the table behind a column with the game's name, the three
// settings, Start and Exit, and the version in a corner. The menus' music starts here and
// the long-lived services (achievements, advertising) are made here, once per run.
#include "frontend/title.h"

#include "core/effects.h"
#include "frontend/widgets.h"
#include "l10n/labels.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"
#include "platform/system.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;

namespace {

// The column, in canvas units of the 1280x720 reference (a portrait phone's canvas is
// 720 wide, so the column fits both ways round; 480 tall, it fits under the banner of a
// short, wide window too). Every row is a finger's size (ui::kTouchSize) and Start sits
// beside Exit.
constexpr float kColumnWidth = 520.0f;
constexpr float kColumnHeight = 480.0f;
constexpr float kRowHeight = ui::kTouchSize;
constexpr float kRowGap = ui::kTouchGap;
constexpr glm::vec2 kStartSize{300.0f, 84.0f};
constexpr glm::vec2 kStartAloneSize{420.0f, 84.0f};
constexpr glm::vec2 kExitSize{176.0f, 84.0f};
const glm::vec4 kPanel{0.04f, 0.03f, 0.02f, 0.72f};
const glm::vec4 kRowColour{0.20f, 0.14f, 0.09f, 0.92f};
const glm::vec4 kBoxColour{0.93f, 0.89f, 0.80f, 1.0f};
const glm::vec4 kStartColour{0.80f, 0.62f, 0.30f, 1.0f};
const glm::vec4 kDarkText{0.16f, 0.10f, 0.05f, 1.0f};

GameObject* UiObject(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                     glm::vec2 position, glm::vec2 size) {
    GameObject* o = world.CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Place(anchor, position, size);
    return o;
}

// A caption localised from group "Menu" by its own name, filling its parent.
Text* Caption(World& world, GameObject* parent, const std::string& item, float size,
              glm::vec4 colour, TextAnchor alignment) {
    Text* t = MakeLabel(world, parent, item, {0.5f, 0.5f}, {0, 0}, {10, 10}, size, colour);
    t->alignment = alignment;
    t->outline = false;
    t->gameObject().GetComponent<RectTransform>()->Stretch();
    t->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Menu);
    return t;
}

Button* TitleButton(World& world, GameObject* parent, const std::string& name, glm::vec2 at,
                    glm::vec2 size, glm::vec4 colour, glm::vec4 textColour) {
    GameObject* o = UiObject(world, parent, name, {0.5f, 0.5f}, at, size);
    o->AddComponent<Image>()->color = colour;
    Button* b = o->AddComponent<Button>();
    Caption(world, o, name, size.y * 0.45f, textColour, TextAnchor::MiddleCenter);
    return b;
}

// A row with a box that shows a check while on, and the setting's name.
Toggle* SettingToggle(World& world, GameObject* parent, const std::string& name,
                      const std::string& label, float y) {
    GameObject* row =
        UiObject(world, parent, name, {0.5f, 0.5f}, {0, y}, {kColumnWidth - 60.0f, kRowHeight});
    row->AddComponent<Image>()->color = kRowColour;
    Toggle* toggle = row->AddComponent<Toggle>();
    GameObject* box = UiObject(world, row, "Box", {0.0f, 0.5f}, {38, 0}, {46, 46});
    box->AddComponent<Image>()->color = kBoxColour;
    box->GetComponent<Image>()->raycastTarget = false;
    GameObject* check = UiObject(world, box, "Checkmark", {0.5f, 0.5f}, {0, 0}, {32, 32});
    Image* mark = check->AddComponent<Image>();
    mark->color = look::kBannerGold * glm::vec4(0.8f, 0.55f, 0.1f, 1.0f);
    mark->raycastTarget = false;
    toggle->graphic = mark;
    GameObject* text =
        UiObject(world, row, "Label", {0.5f, 0.5f}, {30, 0}, {kColumnWidth - 160.0f, kRowHeight});
    Caption(world, text, label, 28.0f, look::kIvory, TextAnchor::MiddleLeft);
    return toggle;
}

}  // namespace

void BuildTitle(Runtime& rt) {
    World& world = rt.world();
    BuildRoom(rt);
    // A few pawns stand on the board behind the menu, as a game left ready.
    const glm::vec3 pawns[] = {{-1.6f, 0, -3.0f}, {0.0f, 0, -3.4f}, {1.6f, 0, -3.0f},
                               {-2.2f, 0, 2.4f},  {-0.7f, 0, 1.6f}, {0.9f, 0, 2.2f},
                               {2.3f, 0, 1.2f},   {0.1f, 0, 3.3f}};
    int n = 0;
    for (const glm::vec3& p : pawns) {
        const bool ivory = n < 3;
        MakePawn(world, nullptr, (ivory ? "Ivory" : "Ebony") + std::to_string(++n), "Untagged",
                 ivory ? look::kIvory : look::kEbony,
                 {p.x, tuning::kBoardTop + tuning::kPawnHeight * 0.5f, p.z});
    }
    MakeLongLivedServices(rt);

    GameObject* root = world.CreateObject("TitleCanvas");
    root->AddComponent<Canvas>()->reservedTop = ads::kBannerHeight;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();

    GameObject* panel =
        UiObject(world, root, "Panel", {0.5f, 0.5f}, {0, 0}, {kColumnWidth, kColumnHeight});
    panel->AddComponent<Image>()->color = kPanel;

    Text* name = MakeLabel(world, panel, "tGameName", {0.5f, 1.0f}, {0, -8}, {kColumnWidth, 84}, 72,
                           look::kBannerGold);
    name->text = "Pawnflick";

    float y = kColumnHeight * 0.5f - 8.0f - 84.0f - 4.0f - kRowHeight * 0.5f;
    Toggle* sfx = SettingToggle(world, panel, "ToggleSFX", "tSFX", y);
    y -= kRowHeight + kRowGap;
    Toggle* music = SettingToggle(world, panel, "ToggleMusic", "tSMusic", y);
    y -= kRowHeight + kRowGap;
    Toggle* shadows = SettingToggle(world, panel, "ToggleShadows", "tShadows", y);
    y -= kRowHeight * 0.5f + 20.0f + kStartSize.y * 0.5f;
    // A page cannot close its tab: no Exit there rather than one that stops the game dead,
    // and Start has the row to itself.
    const bool exits = System::CanQuit();
    const float pair = kStartSize.x + kRowGap + kExitSize.x;
    Button* start =
        exits
            ? TitleButton(world, panel, "bStart", {-pair * 0.5f + kStartSize.x * 0.5f, y},
                          kStartSize, kStartColour, kDarkText)
            : TitleButton(world, panel, "bStart", {0, y}, kStartAloneSize, kStartColour, kDarkText);
    Button* exit = TitleButton(world, panel, "bExit", {pair * 0.5f - kExitSize.x * 0.5f, y},
                               kExitSize, kRowColour, look::kIvory);
    if (!exits) exit->gameObject().SetActive(false);

    Text* version =
        MakeLabel(world, root, "tVersion", {1.0f, 0.0f}, {-16, 12}, {260, 36}, 22, look::kIvory);
    version->alignment = TextAnchor::LowerRight;
    version->gameObject().GetComponent<RectTransform>()->pivot = {1.0f, 0.0f};

    // The fade covers everything, the banner's strip included, and lets touches through.
    GameObject* fadeRoot = world.CreateObject("Fade");
    Canvas* fadeCanvas = fadeRoot->AddComponent<Canvas>();
    fadeCanvas->sortingOrder = 5000;
    fadeRoot->AddComponent<CanvasScaler>();
    fadeRoot->AddComponent<RectTransform>()->Stretch();
    Image* fade = fadeRoot->AddComponent<Image>();
    fade->color = {0.0f, 0.0f, 0.0f, 0.0f};
    fade->raycastTarget = false;

    // The title's own sound: the scene's AudioManager plays the button sound.
    GameObject* sound = BuildAudioManager(rt);
    sound->SetActive(false);  // woken once its fields are set: it applies the settings then
    auto* title = sound->AddComponent<ButtonsTitle>();
    title->tSFX = sfx;
    title->tSMusic = music;
    title->tShadows = shadows;
    title->fade = fade;
    title->version = version;
    sound->SetActive(true);
    start->onClick.AddListener([title] { title->ButtonStart(); });
    exit->onClick.AddListener([title] { title->ButtonExit(); });
}

}  // namespace scenes
