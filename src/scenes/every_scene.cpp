// What every scene gets besides its own content: the stored settings applied to its sound
// sources and lights, and the developer's overlay (frame counter and console). Also the
// long-lived services the title makes.
#include "core/effects.h"
#include "frontend/widgets.h"
#include "platform/audio/audio_source.h"
#include "platform/render/light.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "progress/settings.h"
#include "scenes/achievements_page.h"
#include "scenes/game_scenes.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"
#include "services/ads.h"

namespace scenes {

using namespace platform;

namespace {

constexpr const char* kOverlayName = "DeveloperOverlay";
// Over the HUD, the menus and the advertising; under the title's fade.
constexpr int kOverlayOrder = 4500;

// Sound effects off silences every source but the music, in the audio itself, so that pawns and
// effects made later are silent from their first sound too. Shadows are each light's own.
void ApplySettings(Runtime& rt) {
    World& world = rt.world();
    audio::AudioListener::SetEffectsMuted(
        !progress::Settings::Read(rt.services().store).sfxInMenus);
    std::vector<GameObject*> objects = world.Objects(true);
    const std::vector<GameObject*> templates = world.Templates();
    objects.insert(objects.end(), templates.begin(), templates.end());
    for (GameObject* o : objects) {
        if (o->GetComponent<Light>() && !o->GetComponent<DisableShadows>())
            o->AddComponent<DisableShadows>();
    }
}

void BuildDeveloperOverlay(World& world) {
    GameObject* root = world.CreateObject(kOverlayName);
    root->SetActive(false);
    root->AddComponent<Canvas>()->sortingOrder = kOverlayOrder;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();

    Text* fps =
        MakeLabel(world, root, "tFPS", {0.0f, 0.0f}, {16, 12}, {300, 34}, 22, look::kBannerGold);
    fps->alignment = TextAnchor::LowerLeft;
    fps->gameObject().GetComponent<RectTransform>()->pivot = {0.0f, 0.0f};
    auto* counter = fps->gameObject().AddComponent<FPSCounter>();
    counter->tFPS = fps;

    GameObject* panel = world.CreateObject("Console", root);
    auto* panelRect = panel->AddComponent<RectTransform>();
    panelRect->anchorMin = {0.0f, 0.0f};
    panelRect->anchorMax = {0.6f, 1.0f};
    panelRect->sizeDelta = {0.0f, -120.0f};
    panel->AddComponent<Image>()->color = {0.0f, 0.0f, 0.0f, 0.78f};
    Text* info = MakeLabel(world, panel, "Info", {0.5f, 0.5f}, {0, 0}, {10, 10}, 16,
                           {0.8f, 1.0f, 0.8f, 1.0f});
    info->bold = false;
    info->outline = false;
    info->bestFit = false;
    info->richText = false;  // log lines are shown as written
    info->alignment = TextAnchor::LowerLeft;
    auto* infoRect = info->gameObject().GetComponent<RectTransform>();
    infoRect->Stretch();
    infoRect->sizeDelta = {-24.0f, -76.0f};
    infoRect->anchoredPosition = {0.0f, 26.0f};
    GameObject* clear = world.CreateObject("bClear", panel);
    clear->AddComponent<RectTransform>()->Place({1.0f, 0.0f}, {-70, 30}, {120, 40});
    clear->AddComponent<Image>()->color = {0.3f, 0.3f, 0.3f, 0.9f};
    Button* clearButton = clear->AddComponent<Button>();
    Text* clearLabel =
        MakeLabel(world, clear, "tClear", {0.5f, 0.5f}, {0, 0}, {120, 40}, 20, look::kIvory);
    clearLabel->text = "Clear";

    auto* console = root->AddComponent<DebugConsole>();
    console->Info = info;
    console->Cosole = panel;
    auto* keys = root->AddComponent<DeveloperKeys>();
    keys->console = console;
    keys->frameCounter = &fps->gameObject();
    root->SetActive(true);
    panel->SetActive(false);
    clearButton->onClick.AddListener([console] { console->ClearConsole(); });
}

}  // namespace

void ApplySettingsInEveryScene(Runtime& rt) {
    rt.AddSceneLoadedListener([&rt](const SceneInfo&) {
        // A pause belongs to the scene it was made in: "Menu" from a paused game must not
        // leave the menus silent (a Resume with sound effects off keeps its own scene paused).
        audio::AudioListener::SetPaused(false);
        ApplySettings(rt);
        if (!rt.world().Find(kOverlayName)) BuildDeveloperOverlay(rt.world());
    });
}

void MakeMenuMusic(Runtime& rt) {
    if (MusicPlayer::I) return MusicPlayer::I->Apply();
    GameObject* o = rt.world().CreateObject("Music");
    o->SetActive(false);
    auto* source = o->AddComponent<AudioSourceComponent>();
    source->SetClip("MusicLoop");
    source->SetLoop(true);
    o->AddComponent<MusicPlayer>()->scenes = {kTitleScene, "MainMenu"};
    o->SetActive(true);
}

void MakeAchievements(Runtime& rt) {
    Achievements* a = Achievements::I;
    if (!a) a = rt.world().CreateObject("Achievements")->AddComponent<Achievements>();
    // The service's screens are built here, with the other screens of the game.
    if (!a->presenter) a->presenter = OpenAchievementsPage;
    if (!a->notifier)
        a->notifier = [](Runtime& r, const AchievementRow& row) { ShowAchievementNotice(r, row); };
}

void MakeLongLivedServices(Runtime& rt) {
    MakeMenuMusic(rt);
    MakeAchievements(rt);
    if (ADSManager::I) return;
    GameObject* o = rt.world().CreateObject("ADSManager");
    o->SetActive(false);  // woken once its sound is set: the cards are made then
    auto* ads = o->AddComponent<ADSManager>(AdUnitIds::Load(rt.services().resources), nullptr);
    // A tap on a card sounds like every button: through the running scene's AudioManager.
    ads->tapSound = [&rt] {
        if (auto* sounds = rt.world().FindObjectOfType<AudioManager>()) sounds->PlayClick();
    };
    o->SetActive(true);
}

}  // namespace scenes
