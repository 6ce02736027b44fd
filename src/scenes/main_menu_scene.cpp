// "MainMenu": the main screen with a button per mode, and behind a short fade each mode's
// page — twelve level buttons with their stars on two snapping pages and the mode's rating —,
// the battle page and the networked-match page.
//
// Layout: one canvas scaled from 1280x720 (canvas.h), so a landscape window is about 1280
// units wide and 720 tall and a portrait phone 720 wide and 1280 tall; a small phone's canvas
// is narrower (620 units at 360x640, where a unit may not get smaller). Every page keeps its
// content inside a column kColumnWidth wide around the middle, which fits all of them, and a
// wide, short window down to about 500 units under the banner; held upright, the content
// keeps its place under the title (NearTopWhenUpright).
#include <cmath>

#include "battle/battle.h"
#include "core/effects.h"
#include "frontend/battle_menu.h"
#include "frontend/menu.h"
#include "frontend/menu_multiplayer.h"
#include "frontend/widgets.h"
#include "l10n/labels.h"
#include "platform/render/camera.h"
#include "platform/render/textures.h"
#include "platform/runtime/game_object.h"
#include "platform/system.h"
#include "platform/ui/animation.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"
#include "scenes/game_scenes.h"
#include "scenes/modes.h"
#include "scenes/multiplayer_lobby.h"
#include "scenes/table_scene.h"
#include "services/achievements.h"
#include "services/ads_layout.h"

namespace scenes {

using namespace platform;

namespace {

// Between the top edge (below the advertising banner's strip) and a page's title.
constexpr float kTopRoom = 12.0f;
constexpr float kColumnWidth = 600.0f;  // the narrowest canvas is 620
constexpr glm::vec4 kButtonColour{0.16f, 0.12f, 0.09f, 0.9f};
constexpr glm::vec4 kPanelColour{0.10f, 0.08f, 0.06f, 0.75f};
constexpr glm::vec4 kHintColour{0.80f, 0.76f, 0.68f, 1.0f};
// Level buttons: two pages of three by two.
constexpr int kLevelsPerPage = 6;
constexpr int kLevelColumns = 3;
// With an arrow at each side the grid fits the narrowest canvas (620 units).
constexpr glm::vec2 kLevelButtonSize{130, 124};
constexpr float kLevelGap = 14.0f;
constexpr float kGridWidth = kLevelColumns * kLevelButtonSize.x + (kLevelColumns - 1) * kLevelGap;
constexpr float kPageViewHeight = 2 * kLevelButtonSize.y + kLevelGap + 12.0f;

GameObject* UiObject(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                     glm::vec2 position, glm::vec2 size) {
    GameObject* o = world.CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Place(anchor, position, size);
    return o;
}

// A label localised from group Menu by its object's name.
Text* MenuLabel(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                glm::vec2 position, glm::vec2 size, float fontSize, glm::vec4 colour) {
    Text* t = MakeLabel(world, parent, name, anchor, position, size, fontSize, colour);
    t->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Menu);
    return t;
}

// A button with a label localised from group Menu (item = the button's name) and the click.
Button* MenuButton(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
                   glm::vec2 position, glm::vec2 size, const std::function<void()>& onClick,
                   float fontSize = 30.0f) {
    GameObject* o = UiObject(world, parent, name, anchor, position, size);
    o->AddComponent<Image>()->color = kButtonColour;
    auto* b = o->AddComponent<Button>();
    AddClickSound(*b);
    b->onClick.AddListener(onClick);
    Text* label = MenuLabel(world, o, name, {0.5f, 0.5f}, {0, 0}, size - glm::vec2(16, 4), fontSize,
                            look::kIvory);
    label->gameObject().GetComponent<RectTransform>()->Stretch();
    label->gameObject().GetComponent<RectTransform>()->sizeDelta = {-16, -4};
    label->wrap = false;  // a long word shrinks to fit rather than break
    label->gameObject().AddComponent<DimCaption>();
    return b;
}

// A page of the menu: fills the canvas, hidden until the controller shows it, with its title
// under the banner's room and a Back button in the bottom left corner.
GameObject* MakePage(World& world, GameObject* root, const std::string& name,
                     const std::string& titleItem, const std::function<void()>& onBack) {
    GameObject* page = world.CreateObject(name, root);
    page->AddComponent<RectTransform>()->Stretch();
    MenuLabel(world, page, titleItem, {0.5f, 1.0f}, {0, -kTopRoom}, {kColumnWidth, 72}, 58,
              look::kBannerGold);
    MenuButton(world, page, "bMenuBack", {0, 0}, {24, 24}, {200, ui::kTouchSize}, onBack);
    page->SetActive(false);
    return page;
}

// ---- pictures ---------------------------------------------------------------------------------

// A small padlock, drawn in code like the game's other pictures.
SpritePtr PadlockPicture() {
    auto t = std::make_shared<Texture>();
    t->name = "padlock";
    t->width = 48;
    t->height = 48;
    t->rgba.assign(48 * 48 * 4, 0);
    t->linearFilter = true;
    auto put = [&](int x, int y, glm::vec4 c) {
        std::uint8_t* p = &t->rgba[(static_cast<std::size_t>(y) * 48 + x) * 4];
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(std::lround(c[i] * 255));
    };
    const glm::vec4 metal{0.85f, 0.80f, 0.70f, 1.0f};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const float dx = x + 0.5f - 24.0f, dy = y + 0.5f - 20.0f;
            const float r = std::hypot(dx, dy);
            const bool shackle = y < 22 && r > 9.0f && r < 14.0f;
            const bool body = y >= 20 && y < 44 && x >= 8 && x < 40;
            const bool keyhole = std::hypot(x + 0.5f - 24.0f, y + 0.5f - 30.0f) < 3.5f ||
                                 (x >= 23 && x < 25 && y >= 30 && y < 38);
            if ((shackle || body) && !keyhole) put(x, y, metal);
        }
    return MakeSprite(t, {0, 0, 1, 1}, t->name);
}

// ---- the pages --------------------------------------------------------------------------------

struct MenuParts {
    World& world;
    GameObject* root;
    MenuController* mc;
};

// One level button "Button_<n>" of a mode: its number, the stars of its stored rank (modes
// that have stars) and a padlock while it is not open.
void MakeLevelButton(MenuParts& m, GameObject* parent, const Mode& mode, int level,
                     glm::vec2 position, const SpritePtr& padlock) {
    World& world = m.world;
    // Built inactive, so SetRank (which acts when created) finds its parent named and placed.
    GameObject* o = UiObject(world, parent, "Button_" + std::to_string(level), {0.5f, 0.5f},
                             position, kLevelButtonSize);
    o->SetActive(false);
    o->AddComponent<Image>()->color = kButtonColour;
    auto* b = o->AddComponent<Button>();
    // The first levels of Classic and Quest are open before anything is stored.
    b->interactable = level == 1 && (mode.name == "Classic" || mode.name == "Quest");
    AddClickSound(*b);
    MenuController* mc = m.mc;
    b->onClick.AddListener([mc, level] { mc->LoadLevel(level); });

    Text* number =
        MakeLabel(world, o, "Number", {0.5f, 1.0f}, {0, -10}, {140, 64}, 48, look::kIvory);
    number->text = std::to_string(level);
    // A level not open yet shows its padlock and no number.
    number->gameObject().AddComponent<DisableText>();

    GameObject* rank = UiObject(world, o, "Rank", {0.5f, 0.0f}, {0, 12}, {120, 40});
    auto* image = rank->AddComponent<Image>();
    image->raycastTarget = false;
    image->preserveAspect = true;
    auto* setRank = rank->AddComponent<SetRank>();
    setRank->gameType = mode.gameType;
    setRank->gameName = std::string(RankPrefix(mode.gameType));
    if (progress::RankShowsStars(mode.gameType)) {
        image->sprite = StarsPicture(0);
        setRank->rank1 = StarsPicture(1);
        setRank->rank2 = StarsPicture(2);
        setRank->rank3 = StarsPicture(3);
    } else {
        image->color.a = 0.0f;  // no stars in this mode: the number alone
    }

    // Where the number would be: a locked level shows the padlock in its place.
    GameObject* lock = UiObject(world, o, "Lock", {0.5f, 1.0f}, {0, -14}, {52, 52});
    auto* lockImage = lock->AddComponent<Image>();
    lockImage->sprite = padlock;
    lockImage->raycastTarget = false;
    lock->AddComponent<LevelLock>();
    o->SetActive(true);
}

// A mode's page: title, rating line (solo modes), two pages of level buttons in a snapping
// view with a bar that shows which page is in view.
GameObject* MakeModePage(MenuParts& m, const Mode& mode, const char* titleItem,
                         const SpritePtr& padlock, Text** rating) {
    World& world = m.world;
    MenuController* mc = m.mc;
    GameObject* page = MakePage(world, m.root, "m" + std::string(mode.name), titleItem,
                                [mc] { mc->ButtonBack(); });
    if (rating) {
        *rating = MakeLabel(world, page, "tRating", {0.5f, 1.0f}, {0, -kTopRoom - 74},
                            {kColumnWidth, 44}, 32, kHintColour);
    }
    // A mode that Classic stars open says so while it is shut, in the rating line's place.
    const struct {
        const char* prefix;
        int opensAbove;
    } opened[] = {{progress::kTimeAttack, progress::kTimeAttackOpensAbove},
                  {progress::kChallenge, progress::kChallengeOpensAbove},
                  {progress::kTheOne, progress::kTheOneOpensAbove}};
    for (const auto& o : opened) {
        if (mode.prefix != o.prefix) continue;
        Text* hint = MakeLabel(world, page, "tLocked", {0.5f, 1.0f}, {0, -kTopRoom - 74},
                               {kColumnWidth, 44}, 28, look::kBannerGold);
        hint->bestFit = true;
        hint->bestFitMinSize = 16.0f;
        auto* lock = hint->gameObject().AddComponent<ModeLock>();
        lock->prefix = o.prefix;
        lock->opensAbove = o.opensAbove;
        lock->rating = rating ? *rating : nullptr;
    }

    GameObject* view =
        UiObject(world, page, "Levels", {0.5f, 0.5f}, {0, -16}, {0, kPageViewHeight});
    auto* viewRect = view->GetComponent<RectTransform>();
    viewRect->anchorMin = {0.0f, 0.5f};
    viewRect->anchorMax = {1.0f, 0.5f};
    viewRect->sizeDelta = {0.0f, kPageViewHeight};
    // Drags start anywhere on the view, between the buttons too.
    view->AddComponent<Image>()->color = {0, 0, 0, 0};
    view->AddComponent<RectMask2D>();
    GameObject* content =
        UiObject(world, view, "Content", {0.0f, 0.5f}, {0, 0}, {1280.0f * 2, kPageViewHeight});
    content->GetComponent<RectTransform>()->pivot = {0.0f, 0.5f};
    auto* scroll = view->AddComponent<ScrollRect>();
    scroll->content = content->GetComponent<RectTransform>();
    scroll->vertical = false;
    const int pages = progress::kLevels / kLevelsPerPage;
    for (int p = 0; p < pages; ++p) {
        // ScrollRectSnap sets each page's width and place from the canvas width.
        GameObject* grid = UiObject(world, content, "Page" + std::to_string(p + 1), {0.0f, 0.5f},
                                    {0, 0}, {1280, kPageViewHeight});
        grid->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
        for (int i = 0; i < kLevelsPerPage; ++i) {
            const int col = i % kLevelColumns, row = i / kLevelColumns;
            const glm::vec2 at{(col - 1) * (kLevelButtonSize.x + kLevelGap),
                               (0.5f - row) * (kLevelButtonSize.y + kLevelGap)};
            MakeLevelButton(m, grid, mode, p * kLevelsPerPage + i + 1, at, padlock);
        }
    }
    auto* snap = view->AddComponent<ScrollRectSnap>();
    view->AddComponent<NearTopWhenUpright>();
    // A slow drag over a third of the grid turns the page, as a flick does.
    snap->turnDistance = kGridWidth / 3.0f;
    // And an arrow at each side of the grid, over the view (it takes the touch there).
    const float arrowX = kGridWidth * 0.5f + ui::kTouchGap + ui::kTouchSize * 0.5f;
    const glm::vec2 arrowSize{ui::kTouchSize, ui::kTouchSize};
    snap->previousButton = MenuButton(
        world, page, "bPrevPage", {0.5f, 0.5f}, {-arrowX, -16}, arrowSize,
        [snap] { snap->TurnPage(-1); }, 34);
    snap->nextButton = MenuButton(
        world, page, "bNextPage", {0.5f, 0.5f}, {arrowX, -16}, arrowSize,
        [snap] { snap->TurnPage(1); }, 34);
    snap->previousButton->gameObject().AddComponent<NearTopWhenUpright>();
    snap->nextButton->gameObject().AddComponent<NearTopWhenUpright>();

    GameObject* barObject = UiObject(world, page, "PageBar", {0.5f, 0.5f},
                                     {0, -16 - kPageViewHeight * 0.5f - 18}, {220, 12});
    barObject->AddComponent<NearTopWhenUpright>();
    auto* barBack = barObject->AddComponent<Image>();
    barBack->color = {1, 1, 1, 0.15f};
    barBack->raycastTarget = false;
    GameObject* handle = world.CreateObject("Handle", barObject);
    auto* handleRect = handle->AddComponent<RectTransform>();
    handleRect->sizeDelta = {0, 0};  // the bar sets its anchors: it spans them exactly
    auto* handleImage = handle->AddComponent<Image>();
    handleImage->color = look::kBannerGold;
    handleImage->raycastTarget = false;
    auto* bar = barObject->AddComponent<Scrollbar>();
    bar->handleRect = handleRect;
    bar->interactable = false;
    bar->disabledColor = glm::vec4(1.0f);
    bar->SetSize(1.0f / static_cast<float>(pages));

    auto* ratings = page->AddComponent<MenuScroll>();
    ratings->scroll = bar;
    scroll->onValueChanged.AddListener([ratings](glm::vec2 v) { ratings->SetValue(v); });
    if (rating) {
        if (mode.name == "Classic") ratings->ratingClassic = *rating;
        if (mode.name == "TimeAttack") ratings->ratingTimeAttack = *rating;
        if (mode.name == "TheOne") ratings->ratingTheOne = *rating;
        if (mode.name == "Challenges") ratings->ratingChallenge = *rating;
    }
    return page;
}

// The battle page: per battle type a Continue button (usable while that type's battle is in
// progress) and New game, which opens the choice of normal or hard.
GameObject* MakeBattlePage(MenuParts& m) {
    World& world = m.world;
    GameObject* page = MakePage(world, m.root, "mBattle", "bBattle", [&world] {
        // Back closes the difficulty panels as well.
        if (auto* b = world.FindObjectOfType<ButtonsBattleMode>()) b->Back();
    });
    auto* menu = page->AddComponent<ButtonsBattleMode>();
    MenuController* mc = m.mc;
    menu->menuBack = [mc] { mc->ButtonBack(); };
    menu->prepareBattle = ZBattleController::Prepare;

    const float columnWidth = 292.0f;  // two side by side fit the narrowest canvas, 620
    // Continue, New game and its choice of difficulty, a finger's height each.
    const float kRow = ui::kTouchSize;
    const float kContinueTop = 130.0f;
    const float kNewGameTop = kContinueTop + kRow + ui::kTouchGap;
    const float kChoiceTop = kNewGameTop + kRow + ui::kTouchGap;
    const float choiceWidth = (columnWidth - 40 - ui::kTouchGap) * 0.5f;
    for (int type : {progress::kBattleStandard, progress::kBattleDuel}) {
        const bool standard = type == progress::kBattleStandard;
        const float x = (standard ? -1.0f : 1.0f) * (columnWidth + ui::kTouchGap) * 0.5f;
        // A little low, so it clears the title in a short, wide window too.
        GameObject* column = UiObject(world, page, standard ? "Standard" : "Duel", {0.5f, 0.5f},
                                      {x, -35}, {columnWidth, kChoiceTop + kRow + 14.0f});
        column->AddComponent<Image>()->color = kPanelColour;
        column->AddComponent<NearTopWhenUpright>();
        MenuLabel(world, column, standard ? "tBattleStandard" : "tBattleDuel", {0.5f, 1.0f},
                  {0, -14}, {columnWidth - 20, 52}, 40, look::kBannerGold);
        Text* hint = MenuLabel(world, column, standard ? "tBattleStandardHint" : "tBattleDuelHint",
                               {0.5f, 1.0f}, {0, -66}, {columnWidth - 24, 60}, 22, kHintColour);
        hint->bold = false;
        Button* cont = MenuButton(world, column, standard ? "bContinueStandard" : "bContinueDuel",
                                  {0.5f, 1.0f}, {0, -kContinueTop}, {columnWidth - 40, kRow},
                                  [menu, type] { menu->Continue(type); });
        (standard ? menu->bContinueStandard : menu->bContinueDuel) = cont;

        GameObject* panel =
            UiObject(world, column, standard ? "DifficulityStandard" : "DifficulityDuel",
                     {0.5f, 1.0f}, {0, -kChoiceTop}, {columnWidth - 40, kRow});
        MenuButton(
            world, panel, "bBattleNormal", {0.0f, 1.0f}, {0, 0}, {choiceWidth, kRow},
            [menu, type] { menu->NewGameNormal(type); }, 26);
        MenuButton(
            world, panel, "bBattleHard", {1.0f, 1.0f}, {0, 0}, {choiceWidth, kRow},
            [menu, type] { menu->NewGameHard(type); }, 26);
        panel->SetActive(false);
        (standard ? menu->DifficulityStandard : menu->DifficulityDuel) = panel;
        // New game opens this type's choice of difficulty (and closes the other's).
        MenuButton(world, column, "bBattleNewGame", {0.5f, 1.0f}, {0, -kNewGameTop},
                   {columnWidth - 40, kRow}, [menu, panel] {
                       const bool open = !panel->activeSelf();
                       menu->DifficulityStandard->SetActive(false);
                       menu->DifficulityDuel->SetActive(false);
                       panel->SetActive(open);
                   });
    }
    m.mc->battleMenu = menu;
    return page;
}

// The networked-match page: the choice of connection, each panel sliding in from the right.
GameObject* MakeMultiplayerPage(MenuParts& m) {
    World& world = m.world;
    GameObject* page = MakePage(world, m.root, "mMultiplayer", "bMultiplayer", [&world] {
        if (auto* b = world.FindObjectOfType<ButtonsMultiplayer>()) b->ButtonBack();
    });
    auto* menu = page->AddComponent<ButtonsMultiplayer>();
    menu->menuController = m.mc;

    const float w = ButtonsMultiplayer::kPageWidth, h = ButtonsMultiplayer::kPageHeight;
    GameObject* viewport = UiObject(world, page, "Viewport", {0.5f, 0.5f}, {0, -20}, {w, h});
    viewport->AddComponent<RectMask2D>();
    viewport->AddComponent<NearTopWhenUpright>();
    GameObject* strip = UiObject(world, viewport, "rootMenu", {0.0f, 0.5f}, {0, 0}, {w * 2, h});
    strip->GetComponent<RectTransform>()->pivot = {0.0f, 0.5f};
    menu->rootMenu = strip->GetComponent<RectTransform>();

    GameObject* choice = UiObject(world, strip, "Choice", {0.0f, 0.5f}, {w * 0.5f, 0}, {w, h});
    choice->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
    const glm::vec2 size{ButtonsMultiplayer::kButtonWidth, ui::kTouchSize};
    const float step = size.y + ui::kTouchGap;
    MenuButton(world, choice, "bWiFi", {0.5f, 1.0f}, {0, -28}, size,
               [menu] { menu->ButtonWiFi(); });
    MenuButton(world, choice, "bWiFiDirect", {0.5f, 1.0f}, {0, -28 - step}, size,
               [menu] { menu->ButtonWiFiDirect(); });
    MenuButton(world, choice, "bBluetooth", {0.5f, 1.0f}, {0, -28 - 2 * step}, size,
               [menu] { menu->ButtonBluetooth(); });
    if (!platform::System::HasUdpSockets()) {
        // A browser page has no way to reach another device: it says so where the choice
        // of connection would be.
        for (platform::Transform* child : choice->transform().children())
            child->gameObject().SetActive(false);
        Text* t = MenuLabel(world, choice, "tNetworkNotInBrowser", {0.5f, 0.5f}, {0, 0},
                            {w - 40, 300}, 28, look::kIvory);
        t->bold = false;
    }

    // The panels wait for the networked match; until then each says so.
    auto panel = [&](const char* name, const char* text) {
        GameObject* p = UiObject(world, strip, name, {0.0f, 0.5f}, {w * 1.5f, 0}, {w, h});
        p->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
        p->AddComponent<Image>()->color = kPanelColour;
        Text* t = MenuLabel(world, p, text, {0.5f, 0.5f}, {0, 30}, {w - 40, 240}, 28, look::kIvory);
        t->bold = false;
        p->SetActive(false);
        return p;
    };
    menu->menuWifi = panel("menuWifi", "tWiFiSoon");
    menu->menuWifiDirect = panel("menuWifiDirect", "tWiFiDirectSoon");
    menu->menuBluetooth = panel("menuBluetooth", "tBluetoothSoon");
    GameObject* direct =
        UiObject(world, menu->menuWifiDirect, "rootWiFiDirect", {0.5f, 0.5f}, {0, 0}, {w, h});
    menu->rootWiFiDirect = direct->GetComponent<RectTransform>();
    MenuButton(world, direct, "bJoin", {0.5f, 0.0f}, {0, 24}, size, [menu] { menu->ButtonJoin(); });
    m.mc->multiplayerMenu = menu;
    return page;
}

// The main screen: the game's name and a button per page, in two columns.
GameObject* MakeMainScreen(MenuParts& m, GameObject** achievements) {
    World& world = m.world;
    MenuController* mc = m.mc;
    GameObject* main = world.CreateObject("Main", m.root);
    main->AddComponent<RectTransform>()->Stretch();
    Text* title = MakeLabel(world, main, "Title", {0.5f, 1.0f}, {0, -kTopRoom}, {kColumnWidth, 96},
                            84, look::kBannerGold);
    title->text = "Pawnflick";

    // Four rows of a finger's height under the title, fitting the 500 units a short, wide
    // window leaves under the banner.
    const glm::vec2 size{296, ui::kTouchSize};
    const float dx = (size.x + ui::kTouchGap) * 0.5f, dy = size.y + ui::kTouchGap;
    const struct {
        const char* name;
        std::function<void()> open;
    } buttons[] = {
        {"bClassic", [mc] { mc->ButtonClassic(); }},
        {"bTimeAttack", [mc] { mc->ButtonTimeAttack(); }},
        {"bTheOne", [mc] { mc->ButtonTheOne(); }},
        {"bChallenges", [mc] { mc->ButtonChallenges(); }},
        {"bBattle", [mc] { mc->ButtonBattle(); }},
        {"bQuest", [mc] { mc->ButtonQuest(); }},
        {"bMultiplayer", [mc] { mc->ButtonMultiplayer(); }},
    };
    const float top = 112.0f;
    int i = 0;
    for (const auto& b : buttons) {
        const glm::vec2 at{(i % 2 == 0 ? -dx : dx), top - static_cast<float>(i / 2) * dy};
        MenuButton(world, main, b.name, {0.5f, 0.5f}, at, size, b.open, 32)
            ->gameObject()
            .AddComponent<NearTopWhenUpright>();
        ++i;
    }
    // Beside the last mode button, outside the main screen's group: the controller shows it
    // on the main screen only.
    const glm::vec2 at{dx, top - 3.0f * dy};
    *achievements = &MenuButton(
                         world, m.root, "bAchievements", {0.5f, 0.5f}, at, size,
                         [mc] { mc->ButtonAchievements(); }, 32)
                         ->gameObject();
    (*achievements)->AddComponent<NearTopWhenUpright>();
    return main;
}

// Black over everything, faded in and out when the pages change; the pages swap at black.
Animator* MakeFade(World& world, MenuController* mc) {
    GameObject* fade = world.CreateObject("FadePlane");
    auto* canvas = fade->AddComponent<Canvas>();
    canvas->sortingOrder = 100;
    fade->AddComponent<CanvasScaler>();
    fade->AddComponent<RectTransform>()->Stretch();
    auto* image = fade->AddComponent<Image>();
    image->color = {0, 0, 0, 0};
    image->raycastTarget = false;
    auto* anim = fade->AddComponent<Animator>();
    anim->unscaledTime = true;
    AnimationClip clip;
    clip.name = "FadeMenu";
    clip.Key(AnimProperty::Alpha, {{0.0f, 0.0f}, {0.15f, 1.0f}, {0.3f, 0.0f}});
    clip.Event(0.15f, "SwitchScreen");
    anim->AddState(clip);
    fade->AddComponent<AnimationSwitch>()->mc = mc;
    return anim;
}

}  // namespace

void BuildMainMenu(Runtime& rt) {
    World& world = rt.world();
    GameObject* cam = world.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>()->clearColor = {0.06f, 0.08f, 0.07f, 1.0f};
    BuildAudioManager(rt);
    // The menus' music and the achievements the button opens, also when the game starts here.
    MakeLongLivedServices(rt);

    GameObject* root = world.CreateObject("Menu");
    root->AddComponent<Canvas>()->reservedTop = ads::kBannerHeight;
    root->AddComponent<CanvasScaler>();
    root->AddComponent<RectTransform>()->Stretch();
    GameObject* felt = world.CreateObject("Background", root);
    felt->AddComponent<RectTransform>()->Stretch();
    auto* background = felt->AddComponent<Image>();
    background->sprite = MakeSprite(textures::Felt());
    background->uvRect = {0, 0, 6, 4};
    background->color = {0.55f, 0.62f, 0.58f, 1.0f};
    background->raycastTarget = false;

    auto* mc = root->AddComponent<MenuController>();
    MenuParts m{world, root, mc};
    mc->showAchievements = [] {
        if (Achievements::I) Achievements::I->ShowAchievements();
    };
    mc->startLevel = [&rt](const std::string& mode, int level) {
        const Mode* row = ModeNamed(mode);
        if (!row || !row->round || !row->hasScene()) return;
        *row->round = level;
        rt.LoadScene(row->SceneFor(level));
    };
    mc->mainMenu = MakeMainScreen(m, &mc->bAchievements);

    const SpritePtr padlock = PadlockPicture();
    Text* rating = nullptr;
    mc->mClassic = MakeModePage(m, *ModeNamed("Classic"), "bClassic", padlock, &rating);
    mc->mTimeAttack = MakeModePage(m, *ModeNamed("TimeAttack"), "bTimeAttack", padlock, &rating);
    mc->mTheOne = MakeModePage(m, *ModeNamed("TheOne"), "bTheOne", padlock, &rating);
    mc->mChallenges = MakeModePage(m, *ModeNamed("Challenges"), "bChallenges", padlock, &rating);
    mc->mQuest = MakeModePage(m, *ModeNamed("Quest"), "bQuest", padlock, nullptr);
    mc->mBattle = MakeBattlePage(m);
    mc->mMultiplayer = MakeMultiplayerPage(m);
    BuildLobbyPanels(rt, *mc->multiplayerMenu, *mc->mMultiplayer);
    mc->fadePlane = MakeFade(world, mc);
}

}  // namespace scenes
