#include "services/achievements.h"

#include <algorithm>

#include "l10n/localization.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/store.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/xml.h"

// ---- identifiers ---------------------------------------------------------------------------

const std::array<AchievementIds::Row, AchievementIds::kCount>& AchievementIds::Table() {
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

const char* AchievementIds::KeyOf(int number) {
    for (const Row& row : Table())
        if (row.number == number) return row.key;
    return nullptr;
}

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
    setUp_ = true;
    platform::Runtime& rt = runtime();
    Ids = AchievementIds::Load(rt.services().resources);
    if (!client) {
        std::vector<std::string> order;
        for (const auto& [number, id] : Ids) order.push_back(id);
        auto local = std::make_shared<LocalGameServices>(rt.services().store, std::move(order));
        // The screen is built in whatever scene is running when it is asked for.
        local->SetPresenter([runtime = &rt, ids = Ids](const std::vector<AchievementEntry>& e) {
            AchievementsList::Open(*runtime, ListRows(*runtime, ids, e));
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
    if (store->GetInt(entry->gameObject().name) != 1) return;
    if (platform::Image* image = gameObject().GetComponent<platform::Image>())
        image->SetEnabled(false);
}

void AchievementItem::End() {
    world().Destroy(&gameObject());
}

void AchievementItem::RemapRefs(const platform::RefMap& map) {
    map(image);
    map(text);
}

// ---- the list screen -----------------------------------------------------------------------

namespace {

using platform::GameObject;

// Look of the list, in canvas units of a 1280 x 720 reference screen.
constexpr glm::vec2 kReference{1280.0f, 720.0f};
constexpr int kSortingOrder = 1000;  // over every HUD and menu canvas
constexpr glm::vec2 kWindowSize{780.0f, 640.0f};
constexpr glm::vec2 kMargin{20.0f, 40.0f};  // around the window on a small canvas
constexpr float kRowHeight = 84.0f;
constexpr float kRowGap = 8.0f;
constexpr float kListTop = 112.0f;    // below the title and the count
constexpr float kListBottom = 96.0f;  // above the close button
constexpr glm::vec2 kCloseSize{240.0f, 60.0f};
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

AchievementsList* AchievementsList::Find(platform::Runtime& runtime) {
    return runtime.world().FindObjectOfType<AchievementsList>();
}

void AchievementsList::Close() {
    world().Destroy(&gameObject());
}

GameObject* AchievementsList::Open(platform::Runtime& rt, const std::vector<AchievementRow>& rows) {
    if (AchievementsList* open = Find(rt)) open->Close();
    const std::string lang = Localization::Language(rt);
    auto menuText = [&](const char* item) {
        return Localization::SwitchLang(rt, Localization::kMenu, item, lang);
    };

    GameObject* root = rt.world().CreateObject(kObjectName);
    root->SetActive(false);  // built whole, then woken at once
    platform::Canvas* canvas = root->AddComponent<platform::Canvas>();
    canvas->sortingOrder = kSortingOrder;
    platform::CanvasScaler* scaler = root->AddComponent<platform::CanvasScaler>();
    scaler->referenceResolution = kReference;
    AchievementsList* list = root->AddComponent<AchievementsList>();
    // A phone held upright gives a narrow canvas: the window shrinks to fit it, with a margin.
    const glm::vec2 screen(static_cast<float>(rt.screen().width),
                           static_cast<float>(rt.screen().height));
    const glm::vec2 canvasSize = screen / std::max(scaler->ScaleFor(screen), 1e-3f);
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

    GameObject* close = Child(rt, "Close", window);
    Rect(close).Place({0.5f, 0.0f}, {0.0f, 20.0f}, kCloseSize);
    close->AddComponent<platform::Image>()->color = kButtonColour;
    platform::Button* button = close->AddComponent<platform::Button>();
    Rect(&Label(rt, "tAchievementsClose", close, menuText("tAchievementsClose"), 28.0f, true,
                platform::TextAnchor::MiddleCenter, kWindowColour)
              ->gameObject())
        .Stretch();

    root->SetActive(true);
    // Wired after waking, on the live objects (a listener captures the list it closes).
    button->onClick.AddListener([list] { list->Close(); });
    return root;
}
