#include "frontend/menu.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/battle_menu.h"
#include "frontend/menu_multiplayer.h"
#include "l10n/localization.h"
#include "platform/input/input.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/animation.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "progress/progress.h"

// ---- MenuController ---------------------------------------------------------------------------

std::string MenuController::mode;

// Covers every object pointer of the class, including menu, which may point at one of the pages
// above it. showAchievements is a callback and is not remapped.
void MenuController::RemapRefs(const platform::RefMap& map) {
    map(fadePlane);
    map(mainMenu);
    map(mClassic);
    map(mTimeAttack);
    map(mTheOne);
    map(mChallenges);
    map(mBattle);
    map(mQuest);
    map(mMultiplayer);
    map(bAchievements);
    map(battleMenu);
    map(multiplayerMenu);
    map(menu);
}

platform::GameObject* MenuController::PageOf(const std::string& modeName) const {
    if (modeName == "Classic") return mClassic;
    if (modeName == "TimeAttack") return mTimeAttack;
    if (modeName == "TheOne") return mTheOne;
    if (modeName == "Challenges") return mChallenges;
    if (modeName == "Quest") return mQuest;
    // Battle and the networked match have no name here, as their buttons hand the page straight to
    // OpenPage and never set mode.
    return nullptr;
}

void MenuController::Start() {
    // An empty mode leaves the screens just as the scene built them.
    if (mode.empty()) return;
    // Back from a mode's scene: straight onto that mode's page, no fade.
    menu = PageOf(mode);
    menuState = true;
    SwitchScreen();
}

void MenuController::OpenMode(const std::string& name) {
    mode = name;
    OpenPage(PageOf(name));
}

void MenuController::OpenPage(platform::GameObject* page) {
    menu = page;
    menuState = true;
    StartFade();
}

void MenuController::ButtonBack() {
    mode.clear();
    // menuState changes at once although the page stays visible until the fade reaches
    // SwitchScreen. The menu pointer is left alone; it has no effect while menuState is false.
    menuState = false;
    StartFade();
}

void MenuController::ButtonAchievements() {
    if (showAchievements) showAchievements();
}

void MenuController::StartFade() {
    // Callers must set menuState and menu beforehand: without a fade plane the swap happens inside
    // this call, with one it comes later from the animation event.
    if (fadePlane)
        fadePlane->Play("FadeMenu");
    else
        SwitchScreen();
}

void MenuController::SwitchScreen() {
    if (menuState) {
        if (menu) menu->SetActive(true);
        if (mainMenu) mainMenu->SetActive(false);
        if (bAchievements) bAchievements->SetActive(false);
        return;
    }
    // Hides all the pages and not just menu, so the result does not depend on which one was open.
    for (platform::GameObject* page :
         {mClassic, mTimeAttack, mTheOne, mChallenges, mBattle, mMultiplayer, mQuest})
        if (page) page->SetActive(false);
    if (bAchievements) bAchievements->SetActive(true);
    if (mainMenu) mainMenu->SetActive(true);
}

void MenuController::LoadLevel(int num) {
    if (startLevel) startLevel(mode, num);
}

void MenuController::Update() {
    platform::Input* in = runtime().services().input;
    if (!in || !in->backPressed()) return;
    // ButtonBack clears menuState before the fade has swapped anything, so without this check a
    // second press during the fade would count as one on the main screen and load scene 0.
    if (fadePlane && fadePlane->isPlaying()) return;  // a page change is under way
    if (!menuState) {
        // The main screen is the first page of the menus: back is the title.
        if (runtime().scenes().ByIndex(0) && runtime().activeScene().buildIndex != 0)
            runtime().LoadScene(0);
        return;
    }
    // These two pages handle back themselves. If their behaviour is not set, the press falls
    // through to the plain return to the main screen.
    if (menu && menu == mBattle && battleMenu) {
        battleMenu->BackOnePage();
    } else if (menu && menu == mMultiplayer && multiplayerMenu) {
        multiplayerMenu->ButtonBack();
    } else {
        ButtonBack();
    }
}

// ---- AnimationSwitch --------------------------------------------------------------------------

void AnimationSwitch::RemapRefs(const platform::RefMap& map) {
    map(mc);
}

void AnimationSwitch::Awake() {
    if (auto* anim = gameObject().GetComponent<platform::Animator>())
        anim->SetEventHandler("SwitchScreen",
                              [this](const platform::AnimationEvent&) { SwitchScreen(); });
}

// Worked out afresh each frame, so the plane stops blocking touches once the animation ends.
// Without an animator it never blocks.
void AnimationSwitch::LateUpdate() {
    auto* anim = gameObject().GetComponent<platform::Animator>();
    if (auto* image = gameObject().GetComponent<platform::Image>())
        image->raycastTarget = anim && anim->isPlaying();
}

void AnimationSwitch::SwitchScreen() {
    if (mc) mc->SwitchScreen();
}

// ---- ScrollRectSnap ---------------------------------------------------------------------------

int ScrollRectSnap::startIndex = 0;

void ScrollRectSnap::RemapRefs(const platform::RefMap& map) {
    map(scroll);
    map(previousButton);
    map(nextButton);
}

// Sizes and places the pages and computes each page's scroll position. With a canvas 800 wide and
// three pages, the centres lie at 400, 1200 and 2000, the content is 2400 wide and points become
// 0, 0.5 and 1.
void ScrollRectSnap::Layout() {
    if (!scroll || !scroll->content) return;
    const platform::Canvas* canvas = platform::ui::CanvasOf(gameObject());
    if (!canvas) return;
    const float w = canvas->rootCanvas().size().x;
    // Update compares the canvas width with this value to decide when to lay out again.
    laidOutWidth_ = w;
    platform::Transform& content = scroll->content->transform();
    screens = static_cast<int>(content.children().size());
    for (int i = 0; i < screens; ++i) {
        auto* page = content.children()[i]->gameObject().GetComponent<platform::RectTransform>();
        // A child without a rectangle still counts as a page, so its slot stays empty and the
        // later pages keep their places.
        if (!page) continue;
        page->SetSize({w, page->size().y});
        page->anchoredPosition = {w * 0.5f + w * static_cast<float>(i), page->anchoredPosition.y};
    }
    // The content spans the pages, so the view's normalised position runs over them.
    scroll->content->SetSize({w * static_cast<float>(screens), scroll->content->size().y});
    points.assign(screens, 0.0f);
    // A single page would make the step undefined; it simply stays at 0.
    stepSize = screens > 1 ? 1.0f / static_cast<float>(screens - 1) : 1.0f;
    for (int i = 0; i < screens; ++i) points[i] = stepSize * static_cast<float>(i);
}

void ScrollRectSnap::Start() {
    scroll = gameObject().GetComponent<platform::ScrollRect>();
    if (!scroll) return;
    scroll->inertia = true;
    Layout();
    SetPage(startIndex);
}

void ScrollRectSnap::SetPage(int index) {
    if (!scroll || points.empty()) return;
    // startIndex is shared by all page views, so it may come from one with more pages: index 4 in
    // a three-page view becomes 2. startIndex itself is not changed here.
    index = std::clamp(index, 0, static_cast<int>(points.size()) - 1);
    scroll->SetHorizontalNormalizedPosition(points[index]);
}

int ScrollRectSnap::FindNearest(float f, const std::vector<float>& array) {
    // An empty array also gives 0, so callers check that points has entries before indexing with
    // the result.
    int best = 0;
    float distance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < static_cast<int>(array.size()); ++i) {
        const float d = std::abs(array[i] - f);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

void ScrollRectSnap::OnDrag(const platform::PointerEvent&) {
    // Only the first move of a drag records the starting page; DragEnd sets dragInit again for the
    // next one.
    if (dragInit && scroll) {
        dragStartNearest = FindNearest(scroll->horizontalNormalizedPosition(), points);
        dragInit = false;
    }
    LerpH = false;  // the finger stops a running snap
}

void ScrollRectSnap::DragEnd() {
    if (!scroll || points.empty()) return;
    const float x = scroll->horizontalNormalizedPosition();
    startIndex = FindNearest(x, points);
    const float cutoff = inertiaCutoffMagnitude;
    const glm::vec2 v = scroll->velocity;
    // How far the drag took the view from its page, in canvas units (a page is the canvas's
    // width; the view's position runs over all but the last).
    const float page = points.size() > 1 ? points[1] - points[0] : 1.0f;
    const float dragged = (x - points[dragStartNearest]) / page * laidOutWidth_;
    if (startIndex == dragStartNearest && std::abs(dragged) >= turnDistance) {
        // A slow drag short of half a page: still a page on, the way it went.
        startIndex = std::clamp(dragStartNearest + (dragged > 0.0f ? 1 : -1), 0,
                                static_cast<int>(points.size()) - 1);
    } else if (startIndex == dragStartNearest && v.x * v.x + v.y * v.y > cutoff * cutoff) {
        // A quick flick that did not cross half a page: one page on. The previous page only
        // for a speed above 1, as the page views have always done.
        if (v.x < 0.0f)
            startIndex = dragStartNearest + 1;
        else if (v.x > 1.0f)
            startIndex = dragStartNearest - 1;
        startIndex = std::clamp(startIndex, 0, static_cast<int>(points.size()) - 1);
    }
    // Beyond either end the view's own spring brings it back.
    if (scroll->horizontal && snapInH && x > 0.0f && x < 1.0f) {
        targetH = points[startIndex];
        LerpH = true;
        scroll->StopMovement();  // coasting would pull against the snap
    }
    dragInit = true;
}

void ScrollRectSnap::TurnPage(int step) {
    if (!scroll || points.empty()) return;
    const int from =
        LerpH ? startIndex : FindNearest(scroll->horizontalNormalizedPosition(), points);
    startIndex = std::clamp(from + step, 0, static_cast<int>(points.size()) - 1);
    targetH = points[startIndex];
    LerpH = true;
    scroll->StopMovement();
}

void ScrollRectSnap::ShowArrows() {
    const int page =
        LerpH ? startIndex : FindNearest(scroll->horizontalNormalizedPosition(), points);
    if (previousButton) previousButton->interactable = page > 0;
    if (nextButton) nextButton->interactable = page + 1 < static_cast<int>(points.size());
}

void ScrollRectSnap::Update() {
    if (!scroll) return;
    ShowArrows();
    const platform::Canvas* canvas = platform::ui::CanvasOf(gameObject());
    if (canvas && canvas->rootCanvas().size().x != laidOutWidth_) {
        // The window changed size: the pages follow, and the view stays on its page.
        Layout();
        SetPage(startIndex);
    }
    if (!LerpH) return;
    const float current = scroll->horizontalNormalizedPosition();
    const float t = std::clamp(snapSpeed * static_cast<float>(runtime().time().unscaledDeltaTime()),
                               0.0f, 1.0f);
    const float next = current + (targetH - current) * t;
    scroll->SetHorizontalNormalizedPosition(next);
    const float tolerance = std::max(0.000001f * std::max(std::abs(next), std::abs(targetH)),
                                     8.0f * std::numeric_limits<float>::denorm_min());
    // The view ignores moves of less than a hundredth of a unit, so the last steps of the
    // approach may not move it at all: it has then arrived as near as it can.
    const bool stalled = t > 0.0f && scroll->horizontalNormalizedPosition() == current;
    if (std::abs(targetH - next) < tolerance || stalled) LerpH = false;
}

// ---- SetRank, LevelLock -----------------------------------------------------------------------

void SetRank::Awake() {
    platform::Transform* parent = transform().parent();
    if (!parent) return;
    platform::GameObject& button = parent->gameObject();
    // A name that yields no number is looked up as level 0; without a store the rank is 0.
    const int n = progress::LevelFromButtonName(button.name).value_or(0);
    const platform::Store* store = runtime().services().store;
    rank = store ? progress::LevelValue(*store, gameName, n) : 0;
    // Above 3 the image is left as the scene made it. Otherwise a picture number outside 1 to 3
    // clears the override.
    if (gameType <= 3) {
        if (auto* image = gameObject().GetComponent<platform::Image>()) {
            const int picture = progress::RankPicture(rank);
            image->overrideSprite = picture == 3   ? rank3
                                    : picture == 2 ? rank2
                                    : picture == 1 ? rank1
                                                   : nullptr;
        }
    }
    // Only ever switches the button on, so one the scene built usable stays usable whatever its
    // rank. LevelLock reads the result in its Start, so it must be settled by then.
    if (progress::LevelButtonUsable(rank))
        if (auto* b = button.GetComponent<platform::Button>()) b->interactable = true;
}

void LevelLock::Start() {
    platform::Transform* parent = transform().parent();
    const auto* b = parent ? parent->gameObject().GetComponent<platform::Button>() : nullptr;
    // Decided once, so a button enabled later keeps its padlock. Without a parent button the
    // padlock shows.
    gameObject().SetActive(!b || !b->interactable);
}

void ModeLock::Start() {
    const platform::Store* store = runtime().services().store;
    auto* text = gameObject().GetComponent<platform::Text>();
    if (!store || !text || progress::LevelValue(*store, prefix, 1) >= progress::kLevelOpen) {
        gameObject().SetActive(false);
        return;
    }
    std::string line = Localization::SwitchLang(runtime(), Localization::kMenu, "tModeLocked",
                                                Localization::Language(runtime()));
    auto put = [&line](std::string_view field, int value) {
        const auto at = line.find(field);
        if (at != std::string::npos) line.replace(at, field.size(), std::to_string(value));
    };
    put("{need}", opensAbove + 1);
    put("{have}", progress::StarTotal(*store, progress::kClassic));
    text->text = line;
    if (rating) rating->gameObject().SetActive(false);
}

// Checked every frame, unlike the padlock, so the caption follows a button that changes while the
// page is open. Only the alpha is touched, and a caption without a button stays fully opaque.
void DimCaption::LateUpdate() {
    platform::Transform* parent = transform().parent();
    const auto* b = parent ? parent->gameObject().GetComponent<platform::Button>() : nullptr;
    if (auto* text = gameObject().GetComponent<platform::Text>())
        text->color.a = !b || b->IsInteractable() ? 1.0f : kDisabledAlpha;
}

// ---- MenuScroll -------------------------------------------------------------------------------

void MenuScroll::RemapRefs(const platform::RefMap& map) {
    map(scroll);
    map(ratingClassic);
    map(ratingChallenge);
    map(ratingTimeAttack);
    map(ratingTheOne);
}

int MenuScroll::TotalRating(const std::string& type) const {
    const platform::Store* store = runtime().services().store;
    return store ? progress::StarTotal(*store, type) : 0;
}

void MenuScroll::Start() {
    const platform::Store* store = runtime().services().store;
    // Without a store the rating texts keep what the scene gave them.
    if (!store) return;
    const std::string rankText = Localization::SwitchLang(runtime(), Localization::kMenu, "tRank",
                                                          Localization::Language(runtime()));
    const progress::RatingLines lines = progress::MakeRatingLines(*store, rankText);
    if (ratingClassic) ratingClassic->text = lines.classic;
    if (ratingChallenge) ratingChallenge->text = lines.challenge;
    if (ratingTimeAttack) ratingTimeAttack->text = lines.timeAttack;
    if (ratingTheOne) ratingTheOne->text = lines.theOne;
}

void MenuScroll::SetValue(glm::vec2 value) {
    // Sets the bar without its change notification, which could otherwise feed the move back to
    // the view.
    if (scroll) scroll->SetValueWithoutNotify(value.x);
}

// ---- Tutorial ---------------------------------------------------------------------------------

void Tutorial::Start() {
    const platform::Store* store = runtime().services().store;
    const bool show = store && progress::TutorialShows(*store);
    // Time stays stopped until TapTutorial runs, so the overlay must offer a way to call it.
    // Without a store nothing is stopped and the overlay is hidden.
    if (show) runtime().time().timeScale = 0.0;
    if (tutorial) tutorial->SetActive(show);
}

void Tutorial::TapTutorial() {
    // Sets normal speed outright; an earlier different timeScale is not restored.
    runtime().time().timeScale = 1.0;
    if (tutorial) tutorial->SetActive(false);
}
