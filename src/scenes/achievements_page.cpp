// The achievements page over the main menu (the local game-services screen), and the short
// notice an achievement unlocked in play brings up.
#include "scenes/achievements_page.h"

#include <algorithm>

#include "core/effects.h"
#include "frontend/achievements_page.h"
#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"
#include "services/ads_layout.h"

namespace scenes {

namespace {

using namespace platform;

// Look of the list, in canvas units of a 1280 x 720 reference screen.
constexpr glm::vec2 kReference{1280.0f, 720.0f};
constexpr int kSortingOrder = 1000;  // over every HUD and menu canvas
constexpr glm::vec2 kWindowSize{780.0f, 640.0f};
constexpr glm::vec2 kMargin{20.0f, 40.0f};  // around the window on a small canvas
constexpr float kRowHeight = 84.0f;
constexpr float kRowGap = 8.0f;
constexpr float kListTop = 112.0f;    // below the title and the count
constexpr float kListBottom = 96.0f;  // above the close button
constexpr glm::vec2 kCloseSize{240.0f, platform::ui::kTouchSize};
const glm::vec4 kBackdrop{0.0f, 0.0f, 0.0f, 0.6f};
const glm::vec4 kWindowColour{0.20f, 0.13f, 0.08f, 0.97f};  // dark wood, like the board's rim
const glm::vec4 kRowColour{0.36f, 0.25f, 0.15f, 1.0f};
const glm::vec4 kLockedVeil{0.05f, 0.04f, 0.03f, 0.62f};  // dims a row not yet unlocked
const glm::vec4 kButtonColour{0.80f, 0.62f, 0.30f, 1.0f};
const glm::vec4 kTitleColour{1.0f, 0.92f, 0.75f, 1.0f};
const glm::vec4 kTextColour{1.0f, 0.97f, 0.90f, 1.0f};
const glm::vec4 kDimTextColour{0.90f, 0.84f, 0.74f, 1.0f};

GameObject* Child(platform::Runtime& rt, const std::string& name, GameObject* parent) {
    GameObject* o = rt.world().CreateObject(name, parent);
    o->AddComponent<platform::RectTransform>();
    return o;
}

platform::RectTransform& Rect(GameObject* o) {
    return *o->GetComponent<platform::RectTransform>();
}

// A band across the parent's width, `top` below its top edge, `height` tall, `inset` from
// the sides.
void Band(GameObject* o, float top, float height, float inset) {
    platform::RectTransform& r = Rect(o);
    r.anchorMin = {0.0f, 1.0f};
    r.anchorMax = {1.0f, 1.0f};
    r.pivot = {0.5f, 1.0f};
    r.anchoredPosition = {0.0f, -top};
    r.sizeDelta = {-2.0f * inset, height};
}

platform::Text* Label(platform::Runtime& rt, const std::string& name, GameObject* parent,
                      const std::string& text, float size, bool bold,
                      platform::TextAnchor alignment, glm::vec4 colour) {
    GameObject* o = Child(rt, name, parent);
    platform::Text* t = o->AddComponent<platform::Text>();
    t->text = text;
    t->richText = false;  // names come from data: shown as written
    t->fontSize = size;
    t->bold = bold;
    t->alignment = alignment;
    t->color = colour;
    // Long names on a narrow window shrink rather than spill out of their row.
    t->wrap = false;
    t->bestFit = true;
    t->bestFitMinSize = size * 0.6f;
    return t;
}

}  // namespace

namespace {

// The button sound of the scene, through its AudioManager.
void PlayButtonSound(Runtime& rt) {
    if (auto* sound = rt.world().FindObjectOfType<AudioManager>()) sound->PlayClick();
}

}  // namespace

GameObject* OpenAchievementsPage(Runtime& rt, const std::vector<AchievementRow>& rows) {
    if (PageAchievement* open = PageAchievement::Find(rt)) rt.world().Destroy(&open->gameObject());
    const std::string lang = Localization::Language(rt);
    auto menuText = [&](const char* item) {
        return Localization::SwitchLang(rt, Localization::kMenu, item, lang);
    };

    GameObject* root = rt.world().CreateObject(PageAchievement::kObjectName);
    root->SetActive(false);  // built whole, then woken at once
    platform::Canvas* canvas = root->AddComponent<platform::Canvas>();
    canvas->sortingOrder = kSortingOrder;
    canvas->reservedTop = ads::kBannerHeight;
    platform::CanvasScaler* scaler = root->AddComponent<platform::CanvasScaler>();
    scaler->referenceResolution = kReference;
    PageAchievement* page = root->AddComponent<PageAchievement>();
    // A phone held upright gives a narrow canvas: the window shrinks to fit it, with a margin.
    const glm::vec2 screen(static_cast<float>(rt.screen().width),
                           static_cast<float>(rt.screen().height));
    const glm::vec2 canvasSize =
        screen / std::max(scaler->ScaleFor(screen, rt.screen().dpiScale), 1e-3f) -
        glm::vec2(0.0f, ads::kBannerHeight);
    const glm::vec2 windowSize = glm::min(kWindowSize, canvasSize - 2.0f * kMargin);

    // The backdrop takes every touch that misses the window, so the menu below stays still.
    GameObject* backdrop = Child(rt, "Backdrop", root);
    Rect(backdrop).Stretch();
    backdrop->AddComponent<platform::Image>()->color = kBackdrop;

    GameObject* window = Child(rt, "Window", root);
    Rect(window).Place({0.5f, 0.5f}, {0.0f, 0.0f}, windowSize);
    window->AddComponent<platform::Image>()->color = kWindowColour;

    int unlocked = 0;
    for (const AchievementRow& row : rows) unlocked += row.unlocked ? 1 : 0;
    Band(&Label(rt, "tAchievementsTitle", window, menuText("tAchievementsTitle"), 40.0f, true,
                platform::TextAnchor::MiddleCenter, kTitleColour)
              ->gameObject(),
         18.0f, 52.0f, 24.0f);
    Band(&Label(rt, "tAchievementsUnlocked", window,
                menuText("tAchievementsUnlocked") + std::to_string(unlocked) + "/" +
                    std::to_string(rows.size()),
                22.0f, false, platform::TextAnchor::MiddleCenter, kDimTextColour)
              ->gameObject(),
         72.0f, 30.0f, 24.0f);

    // The list: a masked view that scrolls its content up and down under the finger.
    GameObject* view = Child(rt, "View", window);
    platform::RectTransform& viewRect = Rect(view);
    viewRect.Stretch();
    viewRect.anchoredPosition = {0.0f, (kListBottom - kListTop) / 2.0f};
    viewRect.sizeDelta = {-48.0f, -(kListTop + kListBottom)};
    view->AddComponent<platform::Image>()->color = glm::vec4(0.0f, 0.0f, 0.0f, 0.15f);
    view->AddComponent<platform::RectMask2D>();
    platform::ScrollRect* scroll = view->AddComponent<platform::ScrollRect>();
    scroll->horizontal = false;
    scroll->movementType = platform::ScrollRect::MovementType::Elastic;

    GameObject* content = Child(rt, "Content", view);
    Band(content, 0.0f, static_cast<float>(rows.size()) * (kRowHeight + kRowGap) + kRowGap, 0.0f);
    scroll->content = &Rect(content);

    float top = kRowGap;
    for (const AchievementRow& row : rows) {
        // The entry is named by its identifier: AchievementCheck reads the store under it.
        GameObject* entry = Child(rt, row.id, content);
        Band(entry, top, kRowHeight, kRowGap);
        entry->AddComponent<platform::Image>()->color = kRowColour;
        top += kRowHeight + kRowGap;

        Band(&Label(rt, "Name", entry, row.name, 26.0f, true, platform::TextAnchor::MiddleLeft,
                    kTextColour)
                  ->gameObject(),
             8.0f, 34.0f, 18.0f);
        Band(&Label(rt, "Description", entry, row.description, 19.0f, false,
                    platform::TextAnchor::MiddleLeft, kDimTextColour)
                  ->gameObject(),
             44.0f, 30.0f, 18.0f);

        // Drawn last, over the texts: the veil of an achievement still to win.
        GameObject* marker = Child(rt, "Locked", entry);
        Rect(marker).Stretch();
        platform::Image* veil = marker->AddComponent<platform::Image>();
        veil->color = kLockedVeil;
        veil->raycastTarget = false;
        marker->AddComponent<AchievementCheck>();
    }

    GameObject* close = Child(rt, "bBack", window);
    Rect(close).Place({0.5f, 0.0f}, {0.0f, 20.0f}, kCloseSize);
    close->AddComponent<platform::Image>()->color = kButtonColour;
    platform::Button* button = close->AddComponent<platform::Button>();
    Rect(&Label(rt, "tAchievementsBack", close, menuText("tAchievementsBack"), 28.0f, true,
                platform::TextAnchor::MiddleCenter, kWindowColour)
              ->gameObject())
        .Stretch();

    root->SetActive(true);
    // Wired after waking, on the live objects.
    button->onClick.AddListener([page, &rt] {
        PlayButtonSound(rt);
        page->ButtonBack();
    });
    return root;
}

GameObject* ShowAchievementNotice(Runtime& rt, const AchievementRow& row) {
    constexpr glm::vec2 kNoticeSize{560.0f, 88.0f};
    constexpr float kGap = 10.0f;
    // Notices that come together stack downwards instead of covering each other.
    const int open = static_cast<int>(rt.world().FindObjectsOfType<AchievementItem>().size());
    GameObject* root = rt.world().CreateObject(kNoticeName);
    root->SetActive(false);
    Canvas* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = kNoticeOrder;
    canvas->reservedTop = ads::kBannerHeight;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();

    GameObject* panel = Child(rt, "Panel", root);
    // At the foot of the screen: the HUD's lines sit at the top, the banner above them.
    Rect(panel).Place({0.5f, 0.0f}, {0.0f, kGap + open * (kNoticeSize.y + kGap)}, kNoticeSize);
    Image* back = panel->AddComponent<Image>();
    back->color = kWindowColour;
    back->raycastTarget = false;  // the game goes on under it

    GameObject* star = Child(rt, "Picture", panel);
    Rect(star).Place({0.0f, 0.5f}, {14.0f, 0.0f}, {60.0f, 60.0f});
    Rect(star).pivot = {0.0f, 0.5f};
    Image* picture = star->AddComponent<Image>();
    picture->sprite = StarsPicture(1, 1);
    picture->raycastTarget = false;

    const std::string lang = Localization::Language(rt);
    Text* heading =
        Label(rt, "tAchievementUnlocked", panel,
              Localization::SwitchLang(rt, Localization::kMenu, "tAchievementUnlocked", lang),
              20.0f, false, TextAnchor::MiddleLeft, kDimTextColour);
    Band(&heading->gameObject(), 10.0f, 28.0f, 0.0f);
    Rect(&heading->gameObject()).sizeDelta = {-100.0f, 28.0f};
    Rect(&heading->gameObject()).anchoredPosition = {40.0f, -10.0f};
    Text* name =
        Label(rt, "Name", panel, row.name, 28.0f, true, TextAnchor::MiddleLeft, kTitleColour);
    Band(&name->gameObject(), 40.0f, 38.0f, 0.0f);
    Rect(&name->gameObject()).sizeDelta = {-100.0f, 38.0f};
    Rect(&name->gameObject()).anchoredPosition = {40.0f, -40.0f};

    AchievementItem* item = root->AddComponent<AchievementItem>();
    item->image = picture;
    item->text = name;
    item->lifetime = kNoticeSeconds;
    root->SetActive(true);
    return root;
}

}  // namespace scenes
