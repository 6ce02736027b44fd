#pragma once
// The main menu's behaviours: the controller that swaps the main screen and the mode pages
// behind a fade, the level buttons' rank display (SetRank), the rating lines (MenuScroll),
// page views that come to rest on whole pages (ScrollRectSnap), and the first-run tutorial
// overlay of the first Classic level (Tutorial).
//
// Statics that outlive scene loads: MenuController::mode (the last mode page, reopened when
// the player comes back from that mode) and ScrollRectSnap::startIndex (the page a page view
// reopens at, shared by every page view).
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/texture.h"
#include "platform/runtime/component.h"
#include "platform/ui/events.h"
#include "platform/ui/graphic.h"

namespace platform {
class Animator;
class Button;
class Image;
class ScrollRect;
class Scrollbar;
class Text;
}  // namespace platform

class ButtonsBattleMode;
class ButtonsMultiplayer;

class MenuController : public platform::Behaviour<MenuController> {
  public:
    /// The last mode page chosen ("Classic", "TimeAttack", "TheOne", "Challenges", "Quest"),
    /// or empty for the main screen. Cleared only by ButtonBack.
    static std::string mode;

    platform::Animator* fadePlane = nullptr;   ///< plays "FadeMenu", which calls SwitchScreen
    platform::GameObject* mainMenu = nullptr;  ///< the main screen's mode buttons
    platform::GameObject* mClassic = nullptr;
    platform::GameObject* mTimeAttack = nullptr;
    platform::GameObject* mTheOne = nullptr;
    platform::GameObject* mChallenges = nullptr;
    platform::GameObject* mBattle = nullptr;
    platform::GameObject* mQuest = nullptr;
    /// The networked-match page (the lobby's page once the lobby is in the menu).
    platform::GameObject* mMultiplayer = nullptr;
    platform::GameObject* bAchievements = nullptr;  ///< shown on the main screen only
    ButtonsBattleMode* battleMenu = nullptr;        ///< the battle page, for the back key
    ButtonsMultiplayer* multiplayerMenu = nullptr;  ///< the networked page, for the back key
    /// Opens the achievements page (set by the scene).
    std::function<void()> showAchievements;
    /// Starts level `level` of the mode named `mode` (its controller's level, its scene);
    /// bound where the main menu scene is built, from the table of modes. A mode without a
    /// scene or a level to set starts nothing.
    std::function<void(const std::string& mode, int level)> startLevel;

    /// A mode page is to be shown (false: the main screen).
    bool menuState = false;
    /// The page SwitchScreen shows while menuState is set.
    platform::GameObject* menu = nullptr;

    void Start() override;
    /// The back key: one page back (the main screen goes back to the title).
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "MenuController"; }

    void ButtonClassic() { OpenMode("Classic"); }
    void ButtonTimeAttack() { OpenMode("TimeAttack"); }
    void ButtonTheOne() { OpenMode("TheOne"); }
    void ButtonChallenges() { OpenMode("Challenges"); }
    void ButtonQuest() { OpenMode("Quest"); }
    /// The battle page; `mode` stays as it is.
    void ButtonBattle() { OpenPage(mBattle); }
    /// The networked-match page; `mode` stays as it is.
    void ButtonMultiplayer() { OpenPage(mMultiplayer); }
    /// Back to the main screen: `mode` cleared.
    void ButtonBack();
    void ButtonAchievements();
    /// Plays the fade; it swaps the pages when the screen is black.
    void StartFade();
    /// Shows `menu` (menuState) or the main screen.
    void SwitchScreen();
    /// Starts level `num` of the current mode, through startLevel.
    void LoadLevel(int num);

    /// The page of a mode name, or null.
    platform::GameObject* PageOf(const std::string& modeName) const;

  private:
    void OpenMode(const std::string& name);
    void OpenPage(platform::GameObject* page);
};

/// Lets the fade animation's "SwitchScreen" event reach the controller, and keeps the fade
/// plane from taking touches except while it plays (so a press mid-fade does nothing).
class AnimationSwitch : public platform::Behaviour<AnimationSwitch> {
  public:
    MenuController* mc = nullptr;

    void Awake() override;
    void LateUpdate() override;
    void SwitchScreen();
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "AnimationSwitch"; }
};

/// On a horizontal scroll view whose content holds one child per page: lays the pages out a
/// canvas width apart (again whenever the canvas width changes) and, after a drag, moves the
/// view to the nearest page, or one page on for a quick flick.
class ScrollRectSnap : public platform::Behaviour<ScrollRectSnap>, public platform::DragHandler {
  public:
    /// The current page; shared by every page view and kept across scene loads.
    static int startIndex;

    int screens = 1;
    float snapSpeed = 10.0f;  ///< fraction of the way per second
    /// Canvas units per second above which a drag that stays within half a page is a flick.
    float inertiaCutoffMagnitude = 250.0f;
    /// Canvas units of a slow drag that turn the page the way it went (the scene sets a third
    /// of the level grid's width): a drag across a wide window need not cover half of it.
    float turnDistance = 160.0f;
    /// The arrows beside the page (either may be null): usable while there is a page their way.
    platform::Button* previousButton = nullptr;
    platform::Button* nextButton = nullptr;
    float stepSize = 1.0f;
    std::vector<float> points;
    platform::ScrollRect* scroll = nullptr;
    bool LerpH = false;
    float targetH = 0.0f;
    bool snapInH = true;
    bool dragInit = true;
    int dragStartNearest = 0;

    void Start() override;
    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ScrollRectSnap"; }

    void OnDrag(const platform::PointerEvent&) override;
    void OnEndDrag(const platform::PointerEvent&) override { DragEnd(); }
    void DragEnd();
    /// Moves the view to page `index` at once.
    void SetPage(int index);
    /// Slides one page on (`step` 1) or back (-1), as the arrows do.
    void TurnPage(int step);
    /// Index of the entry of `array` nearest `f`; the lower index on a tie.
    static int FindNearest(float f, const std::vector<float>& array);

  private:
    void Layout();
    void ShowArrows();
    float laidOutWidth_ = -1.0f;
};

/// On the rank image inside a level button "Button_<n>": reads the level's stored value once,
/// shows its stars (modes that have stars) and makes the button usable once the level is open.
/// The scene builds level buttons not usable, except the first Classic and Quest levels.
class SetRank : public platform::Behaviour<SetRank> {
  public:
    int gameType = 0;
    /// The key prefix; the scene sets it from the mode of `gameType`.
    std::string gameName = "Classic_";
    platform::SpritePtr rank1, rank2, rank3;
    int rank = 0;

    void Awake() override;
    const char* TypeName() const override { return "SetRank"; }
};

/// A padlock over a level button that is not usable; hidden once the button is.
class LevelLock : public platform::Behaviour<LevelLock> {
  public:
    void Start() override;
    const char* TypeName() const override { return "LevelLock"; }
};

/// On a mode page that Classic stars open: while the mode's first level is not open, says how
/// many Classic stars open it and how many the player has (Menu's "tModeLocked", with {need}
/// and {have} in it); hidden once the level is open.
class ModeLock : public platform::Behaviour<ModeLock> {
  public:
    std::string prefix;                ///< the mode's level key prefix ("TimeAttack_")
    int opensAbove = 0;                ///< the Classic total above which the mode opens
    platform::Text* rating = nullptr;  ///< the page's rating line, hidden while this shows
    void Start() override;
    void RemapRefs(const platform::RefMap& map) override { map(rating); }
    const char* TypeName() const override { return "ModeLock"; }
};

/// Dims a button's caption while the button does not react, so a locked level or a battle
/// with nothing to continue reads as such.
class DimCaption : public platform::Behaviour<DimCaption> {
  public:
    static constexpr float kDisabledAlpha = 0.35f;
    void LateUpdate() override;
    const char* TypeName() const override { return "DimCaption"; }
};

/// The mode pages' rating lines and the page view's scroll bar.
class MenuScroll : public platform::Behaviour<MenuScroll> {
  public:
    platform::Scrollbar* scroll = nullptr;
    platform::Text* ratingClassic = nullptr;
    platform::Text* ratingChallenge = nullptr;
    platform::Text* ratingTimeAttack = nullptr;
    platform::Text* ratingTheOne = nullptr;

    void Start() override;
    /// The star total of a mode's 12 levels (`type` is its key prefix).
    int TotalRating(const std::string& type) const;
    /// The scroll view moved: the bar follows its horizontal position.
    void SetValue(glm::vec2 value);
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "MenuScroll"; }
};

/// The first-run overlay: while the first Classic level has never been completed it stops
/// time and shows `tutorial` until the player taps it away.
class Tutorial : public platform::Behaviour<Tutorial> {
  public:
    platform::GameObject* tutorial = nullptr;

    void Start() override;
    void TapTutorial();
    void RemapRefs(const platform::RefMap& map) override { map(tutorial); }
    const char* TypeName() const override { return "Tutorial"; }
};
