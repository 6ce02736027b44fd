/*
 * Keeps the game's numbered achievements and passes their unlocks to a game services client. A
 * number is turned into an id by a map that starts from the built-in table and may be overridden
 * by an optional XML resource. One instance, held in the static I, survives scene loads, and
 * Report forwards to it from anywhere. Set-up runs once, on Start or on the first unlock or list
 * request, and makes a local client if none was given. That client's callbacks turn ids back into
 * localised rows for the presenter and notifier hooks.
 */
#include "services/achievements.h"

#include <algorithm>

#include "l10n/localization.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"
#include "platform/xml.h"

// ---- identifiers ---------------------------------------------------------------------------

const std::array<AchievementIds::Row, AchievementIds::kCount>& AchievementIds::Table() {
    // Each key serves three purposes: the default id, the name matched in the replacement file and
    // the localisation item. Numbers must stay unique and non-zero, since Load uses 0 for "no such
    // key".
    static const std::array<Row, kCount> table = {{
        {1, achievement01_classic},
        {2, achievement02_classsic_champion},
        {3, achievement03_combo_x3},
        {4, achievement04_bad_day},
        {5, achievement05_combo_x4},
        {6, achievement06_the_ideal_strategy},
        {7, achievement07_maximum_combo},
        {8, achievement08_skill_check},
        {9, achievement09_so_why_do_we_need_points},
        {10, achievement10_hard_strike},
        {11, achievement11_complete_time_attack},
        {12, achievement12_time_attack_champion},
        {13, achievement13_im_the_one},
        {14, achievement14_only_one},
        {15, achievement15_fast_touch},
        {16, achievement16_trick_master},
        {17, achievement17_fighter},
        {18, achievement18_head_to_head},
        {19, achievement19_master_finger},
    }};
    return table;
}

// Returns null for a number outside the table, which ListRows checks before it builds a name from
// the key.
const char* AchievementIds::KeyOf(int number) {
    for (const Row& row : Table())
        if (row.number == number) return row.key;
    return nullptr;
}

// The defaults go in first, so every early return still yields an id for each row of the table and
// the file need only name the ids it changes.
std::map<int, std::string> AchievementIds::Load(const platform::Resources* resources) {
    std::map<int, std::string> ids;
    for (const Row& row : Table()) ids[row.number] = row.key;
    // The replacement file is optional: ask whether it is there before reading it, so that
    // its absence (the usual case) says nothing in the log.
    if (!resources || !resources->PathOf(kResource)) return ids;
    const std::optional<std::string> text = resources->LoadText(kResource);
    if (!text) return ids;
    platform::xml::Reader reader(*text, kResource);
    while (reader.Read()) {
        if (reader.Type() != platform::xml::NodeType::Element || reader.Name() != "achievement")
            continue;
        const std::string key = reader.GetAttribute("key").value_or("");
        const std::string id = reader.GetAttribute("id").value_or("");
        const std::string where =
            std::string(kResource) + " line " + std::to_string(reader.LineNumber()) + ": ";
        // Stays 0 when no row has this key. If a key occurs twice in the file, the later non-empty
        // id wins.
        int number = 0;
        for (const Row& row : Table())
            if (key == row.key) number = row.number;
        if (number == 0)
            platform::log::Warning(where + "no achievement \"" + key + "\"; ignored");
        else if (id.empty())
            platform::log::Warning(where + "\"" + key + "\" has no id; the default stays");
        else
            ids[number] = id;
    }
    return ids;
}

// ---- the service component -----------------------------------------------------------------

Achievements* Achievements::I = nullptr;

Achievements::~Achievements() {
    // The runtime's teardown frees objects without OnDestroy; I must not outlive us either way.
    if (I == this) I = nullptr;
}

void Achievements::Awake() {
    if (I && I != this) {
        world().Destroy(&gameObject());
        return;
    }
    I = this;
    world().KeepAcrossLoads(&gameObject());
}

void Achievements::Start() {
    if (I != this) return;  // a copy on its way out
    SetUp();
}

void Achievements::OnDestroy() {
    if (I == this) I = nullptr;
}

void Achievements::SetUp() {
    if (setUp_) return;
    // Set before the work below, so that a nested call returns at once instead of making a second
    // client.
    setUp_ = true;
    platform::Runtime& rt = runtime();
    Ids = AchievementIds::Load(rt.services().resources);
    // A client assigned before set-up is kept, and then neither of the hooks below is connected
    // here.
    if (!client) {
        std::vector<std::string> order;
        // The map iterates by ascending number, so the local service gets the ids in table order
        // even when some were replaced.
        for (const auto& [number, id] : Ids) order.push_back(id);
        auto local = std::make_shared<LocalGameServices>(rt.services().store, std::move(order));
        // The screen is built in whatever scene is running when it is asked for; the hooks are
        // read when used, so a scene may set them after this.
        platform::Handle<Achievements> self(this);
        local->SetPresenter(
            [runtime = &rt, ids = Ids, self](const std::vector<AchievementEntry>& e) {
                if (!self || !self->presenter) {
                    platform::log::Warning("game services: no screen to show the achievements on");
                    return;
                }
                self->presenter(*runtime, ListRows(*runtime, ids, e));
            });
        // The callbacks hold a handle, not a bare pointer, because the client is shared and may
        // outlive this component. A single-entry list reuses ListRows for the localised texts.
        local->SetUnlockListener([runtime = &rt, ids = Ids, self](const std::string& id) {
            if (!self || !self->notifier) return;
            for (const AchievementRow& row : ListRows(*runtime, ids, {{id, true}}))
                self->notifier(*runtime, row);
        });
        client = std::move(local);
    }
    client->Authenticate(SignInMode::CanPromptOnce, [](bool) {});
}

void Achievements::Unlock(int num) {
    SetUp();
    auto it = Ids.find(num);
    if (it == Ids.end()) {
        platform::log::Error("Achievement not found: " + std::to_string(num));
        return;
    }
    client->ReportProgress(it->second, 100.0, [](bool) {});
}

void Achievements::ShowAchievements() {
    SetUp();
    client->ShowAchievementsUI();
}

void Achievements::Report(int num) {
    if (I) return I->Unlock(num);
    platform::log::Warning("no achievements service running; achievement " + std::to_string(num) +
                           " not reported");
}

std::vector<AchievementRow> Achievements::ListRows(platform::Runtime& runtime,
                                                   const std::map<int, std::string>& ids,
                                                   const std::vector<AchievementEntry>& entries) {
    const std::string lang = Localization::Language(runtime);
    std::vector<AchievementRow> rows;
    // Rows keep the order of the entries. An id that matches no number keeps the raw id as its
    // name and an empty description.
    for (const AchievementEntry& entry : entries) {
        AchievementRow row{entry.id, entry.id, "", entry.unlocked};
        for (const auto& [number, id] : ids)
            if (id == entry.id)
                if (const char* key = AchievementIds::KeyOf(number)) {
                    row.name =
                        Localization::SwitchLang(runtime, Localization::kAchievements, key, lang);
                    row.description = Localization::SwitchLang(runtime, Localization::kAchievements,
                                                               std::string(key) + "_desc", lang);
                }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- list entries --------------------------------------------------------------------------

void AchievementCheck::Start() {
    const platform::Transform* entry = transform().parent();
    platform::Store* store = runtime().services().store;
    if (!entry || !store) return;
    // The parent object's name is the store key; the image is hidden only when the stored value is
    // 1, and this is read once, at start.
    if (store->GetInt(entry->gameObject().name) != 1) return;
    if (platform::Image* image = gameObject().GetComponent<platform::Image>())
        image->SetEnabled(false);
}

void AchievementItem::Update() {
    // A lifetime of zero or less means no time limit. Unscaled time keeps the count running while
    // the game's time is stopped: with a lifetime of 3, shown_ at 2.9 and a frame of 0.2 give 3.1,
    // which ends the item.
    if (lifetime <= 0.0) return;
    shown_ += runtime().time().unscaledDeltaTime();
    if (shown_ >= lifetime) End();
}

void AchievementItem::End() {
    world().Destroy(&gameObject());
}

void AchievementItem::RemapRefs(const platform::RefMap& map) {
    map(image);
    map(text);
}
