#pragma once
// Achievements: the game's 19 achievements, reported by number to the game-services client.
//
// The modes report an achievement the moment its condition holds, with
// Achievements::I->Unlock(n), n = 1..19; nothing is kept by this component, so the same
// achievement is reported again every time its condition holds (the local client keeps one
// record per achievement, see game_services.h). A number without an achievement is logged as
// "Achievement not found: " + the number and dropped.
//
// One Achievements lives from the first scene that holds it to the end of the game: it keeps
// its object (its root) across scene loads, and a copy that a later scene brings destroys its
// own object when created.
//
// The identifiers the client knows the achievements by are settings: each defaults to the
// achievement's key (the constant's name in AchievementIds), and the optional text resource
// "AchievementIds" may replace any of them for another account:
//   <achievementIds>
//     <achievement key="achievement01_classic" id="the account's identifier"/>
//   </achievementIds>
// Texts (the list's names and descriptions) stay keyed by the achievement key, so replacing
// identifiers never loses them.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/component.h"
#include "services/game_services.h"

namespace platform {
class Image;
class Resources;
class Runtime;
class Text;
}  // namespace platform

/// The 19 achievements: one named constant per achievement, whose name is the program's key
/// for it and whose value is its default game-services identifier.
struct AchievementIds {
    static constexpr const char* achievement01_classic = "achievement01_classic";
    static constexpr const char* achievement02_classsic_champion =
        "achievement02_classsic_champion";
    static constexpr const char* achievement03_combo_x3 = "achievement03_combo_x3";
    static constexpr const char* achievement04_bad_day = "achievement04_bad_day";
    static constexpr const char* achievement05_combo_x4 = "achievement05_combo_x4";
    static constexpr const char* achievement06_the_ideal_strategy =
        "achievement06_the_ideal_strategy";
    static constexpr const char* achievement07_maximum_combo = "achievement07_maximum_combo";
    static constexpr const char* achievement08_skill_check = "achievement08_skill_check";
    static constexpr const char* achievement09_so_why_do_we_need_points =
        "achievement09_so_why_do_we_need_points";
    static constexpr const char* achievement10_hard_strike = "achievement10_hard_strike";
    static constexpr const char* achievement11_complete_time_attack =
        "achievement11_complete_time_attack";
    static constexpr const char* achievement12_time_attack_champion =
        "achievement12_time_attack_champion";
    static constexpr const char* achievement13_im_the_one = "achievement13_im_the_one";
    static constexpr const char* achievement14_only_one = "achievement14_only_one";
    static constexpr const char* achievement15_fast_touch = "achievement15_fast_touch";
    static constexpr const char* achievement16_trick_master = "achievement16_trick_master";
    static constexpr const char* achievement17_fighter = "achievement17_fighter";
    static constexpr const char* achievement18_head_to_head = "achievement18_head_to_head";
    static constexpr const char* achievement19_master_finger = "achievement19_master_finger";

    struct Row {
        int number;
        const char* key;
    };
    static constexpr int kCount = 19;
    /// Numbers 1..19 in order.
    static const std::array<Row, kCount>& Table();
    /// The key of an achievement number, or null.
    static const char* KeyOf(int number);

    /// The optional resource that replaces identifiers.
    static constexpr const char* kResource = "AchievementIds";
    /// Number -> identifier: the defaults, with the replacements of the resource "AchievementIds"
    /// when `resources` serves it. A replacement for an unknown key, or with an empty id, is
    /// logged and ignored.
    static std::map<int, std::string> Load(const platform::Resources* resources);
};

/// One line of the achievements list, ready to show.
struct AchievementRow {
    std::string id;           ///< the list entry's object name (what AchievementCheck reads)
    std::string name;         ///< localised
    std::string description;  ///< localised: what to do for it
    bool unlocked = false;
};

class Achievements : public platform::Behaviour<Achievements> {
  public:
    /// The one instance, or null before the first scene that holds it (and after it is gone).
    static Achievements* I;

    /// Number -> game-services identifier; filled before the first frame.
    std::map<int, std::string> Ids;
    /// The client reports go to. Left empty, the local client is made over the runtime's
    /// store when the component starts; a scene or test may set its own before that.
    std::shared_ptr<IGameServices> client;
    /// How the local client's screen and notices are shown: the pages are the scenes' (set
    /// by the scene that makes the service, before it starts). Without a presenter the
    /// screen is said to be missing in the log; without a notifier unlocks show nothing.
    std::function<void(platform::Runtime&, const std::vector<AchievementRow>&)> presenter;
    std::function<void(platform::Runtime&, const AchievementRow&)> notifier;

    Achievements() = default;
    /// A copy takes the configuration (client, presenter, notifier); it fills its map and
    /// signs in by itself.
    Achievements(const Achievements& other)
        : Behaviour(other),
          client(other.client),
          presenter(other.presenter),
          notifier(other.notifier) {}
    ~Achievements() override;

    void Awake() override;
    /// Fills Ids, makes the client if none was given, and signs in (CanPromptOnce) without
    /// waiting for the answer.
    void Start() override;
    void OnDestroy() override;
    const char* TypeName() const override { return "Achievements"; }

    /// Reports achievement `num` as fully achieved. A report that comes before Start is not
    /// lost: the map and the client are set up first.
    void Unlock(int num);
    /// Opens the client's achievements screen (the main menu's achievements button).
    void ShowAchievements();

    /// Unlock through I; when no instance exists (a scene entered without the title scene)
    /// the report is logged and dropped instead of failing.
    static void Report(int num);

    /// The list lines for `entries`: names and descriptions in the device language, looked up
    /// by achievement key in group "Achievements" ("<key>" and "<key>_desc").
    static std::vector<AchievementRow> ListRows(platform::Runtime& runtime,
                                                const std::map<int, std::string>& ids,
                                                const std::vector<AchievementEntry>& entries);

  private:
    void SetUp();
    bool setUp_ = false;
};

/// On the "locked" marker image of an achievements list entry (the entry is its parent):
/// before its first frame, when the store holds 1 under the entry's name, the marker image is
/// switched off.
class AchievementCheck : public platform::Behaviour<AchievementCheck> {
  public:
    void Start() override;
    const char* TypeName() const override { return "AchievementCheck"; }
};

/// An achievement notice with its picture and caption; End() removes it.
class AchievementItem : public platform::Behaviour<AchievementItem> {
  public:
    platform::Image* image = nullptr;
    platform::Text* text = nullptr;
    /// Seconds of real time before the notice ends itself (a tutorial or the pause menu may
    /// stop the game's clock meanwhile); 0 keeps it until End().
    double lifetime = 0.0;

    void Update() override;
    /// Destroys the notice's object (at the end of the frame).
    void End();
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "AchievementItem"; }

  private:
    double shown_ = 0.0;
};
