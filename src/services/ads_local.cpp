#include "services/ads_local.h"

#include <algorithm>

#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "services/ads_layout.h"

namespace {

using platform::GameObject;

// The cards: what each says is in the string table (group "Misc"), by these items.
constexpr int kCards = 3;
// The language is read when a card is built; a card already on screen keeps its text.
std::string CardText(platform::Runtime& rt, const std::string& item) {
    return Localization::SwitchLang(rt, Localization::kMisc, item, Localization::Language(rt));
}

const glm::vec4 kBannerColour{0.11f, 0.20f, 0.15f, 0.96f};  // the felt, a shade lighter
const glm::vec4 kTagColour{1.0f, 0.84f, 0.25f, 1.0f};
const glm::vec4 kBackdrop{0.0f, 0.0f, 0.0f, 0.8f};
const glm::vec4 kCardColour{0.20f, 0.13f, 0.08f, 0.98f};
const glm::vec4 kTitleColour{1.0f, 0.84f, 0.25f, 1.0f};
const glm::vec4 kTextColour{0.96f, 0.92f, 0.84f, 1.0f};
const glm::vec4 kCloseColour{0.80f, 0.62f, 0.30f, 1.0f};
// The largest size of the interstitial's card; the margin below is kept free on each side when the
// canvas is too small for it.
constexpr glm::vec2 kCardSize{760.0f, 460.0f};
constexpr glm::vec2 kCardMargin{24.0f, 40.0f};

// Code here uses the RectTransform of these objects without a null check, so UI children should be
// made through this helper.
GameObject* UiChild(GameObject* parent, const std::string& name) {
    GameObject* o = parent->world().CreateObject(name, parent);
    o->AddComponent<platform::RectTransform>();
    return o;
}

// The text may shrink to 55% of the asked size to fit its box, so a longer translation still has
// room: size 20 goes down to 11.
platform::Text* Label(GameObject* parent, const std::string& name, const std::string& text,
                      float size, glm::vec4 colour, platform::TextAnchor alignment) {
    GameObject* o = UiChild(parent, name);
    auto* t = o->AddComponent<platform::Text>();
    t->text = text;
    t->richText = false;
    t->fontSize = size;
    t->bold = true;
    t->color = colour;
    t->alignment = alignment;
    t->bestFit = true;
    t->bestFitMinSize = size * 0.55f;
    return t;
}

// The canvas the cards sit on, made once under the host.
GameObject* CardsCanvas(GameObject& host) {
    // Found by name among the host's direct children, so the banner and the interstitials share
    // one canvas; renaming the object elsewhere would lead to a second one.
    for (platform::Transform* child : host.transform().children())
        if (child->gameObject().name == "AdCards") return &child->gameObject();
    GameObject* root = host.world().CreateObject("AdCards", &host);
    root->AddComponent<platform::Canvas>()->sortingOrder = LocalAdsClient::kSortingOrder;
    root->AddComponent<platform::CanvasScaler>();
    root->AddComponent<platform::RectTransform>()->Stretch();
    return root;
}

// One ticker per host, made on first use, so the client and its views run on the same clock.
LocalAdsTicker& Ticker(GameObject& host) {
    if (auto* t = host.GetComponent<LocalAdsTicker>()) return *t;
    return *host.AddComponent<LocalAdsTicker>();
}

// A tap on a card sounds like every button of the game, when the game gave its sound.
void Click(const std::function<void()>& tapSound) {
    if (tapSound) tapSound();
}

// Events are fired through a copy, so a handler may replace the view's events or drop the
// view itself.
void Fire(const std::function<void()>& f) {
    if (!f) return;
    const std::function<void()> copy = f;
    copy();
}
void FireFailed(const std::function<void(const std::string&)>& f, const std::string& reason) {
    if (!f) return;
    const std::function<void(const std::string&)> copy = f;
    copy(reason);
}

class LocalBanner final : public IBannerView, public std::enable_shared_from_this<LocalBanner> {
  public:
    LocalBanner(GameObject& host, std::string unit, int card, std::function<void()> tapSound)
        : host_(host), unit_(std::move(unit)), card_(card), tapSound_(std::move(tapSound)) {}
    // Dropping a view leaves the world alone: at teardown the world may be gone already.
    // Destroy() is what removes the card.

    void SetEvents(AdEvents events) override { events_ = std::move(events); }
    void LoadAd(const AdRequest&) override {
        // Only a weak reference waits in the ticker, so a banner dropped before the next frame is
        // not built.
        std::weak_ptr<LocalBanner> self = shared_from_this();
        Ticker(host_).NextFrame([self] {
            if (auto b = self.lock()) b->Loaded();
        });
    }
    void Show() override {
        if (view_) view_->SetActive(true);
    }
    void Hide() override {
        if (view_) view_->SetActive(false);
    }
    // The flag stops a pending load, the emptied events silence a later tap, and the null pointer
    // makes a second call harmless.
    void Destroy() override {
        destroyed_ = true;
        events_ = {};
        if (view_) host_.world().Destroy(view_);
        view_ = nullptr;
    }

  private:
    void Loaded() {
        if (destroyed_) return;
        if (!LocalAdsClient::Serves(unit_)) {
            FireFailed(events_.failedToLoad, "no house ads for ad unit '" + unit_ + "'");
            return;
        }
        Build();
        Fire(events_.loaded);
    }
    void Build() {
        platform::Runtime& rt = host_.runtime();
        GameObject* strip = UiChild(CardsCanvas(host_), LocalAdsClient::kBannerName);
        auto& r = *strip->GetComponent<platform::RectTransform>();
        r.anchorMin = {0.0f, 1.0f};
        r.anchorMax = {1.0f, 1.0f};
        r.pivot = {0.5f, 1.0f};
        r.sizeDelta = {0.0f, ads::kBannerHeight};
        strip->AddComponent<platform::Image>()->color = kBannerColour;
        platform::Button* button = strip->AddComponent<platform::Button>();
        const std::string n = std::to_string(card_ % kCards + 1);
        platform::Text* tag = Label(strip, "tAdTag", CardText(rt, "tAdTag"), 20.0f, kTagColour,
                                    platform::TextAnchor::MiddleCenter);
        auto& tr = *tag->gameObject().GetComponent<platform::RectTransform>();
        // Room for the longest tag up to the card's line (which keeps 140 clear on each side);
        // a longer one shrinks on one line rather than break in the middle of the word.
        tr.Place({0.0f, 0.5f}, {16.0f, 0.0f}, {120.0f, ads::kBannerHeight - 16.0f});
        tr.pivot = {0.0f, 0.5f};
        tag->wrap = false;
        tag->bestFit = true;
        tag->bestFitMinSize = 12.0f;
        platform::Text* line = Label(strip, "tAdBanner", CardText(rt, "tAdBanner" + n), 24.0f,
                                     kTextColour, platform::TextAnchor::MiddleCenter);
        auto& lr = *line->gameObject().GetComponent<platform::RectTransform>();
        lr.Stretch();
        lr.sizeDelta = {-280.0f, -8.0f};
        view_ = strip;
        std::weak_ptr<LocalBanner> self = shared_from_this();
        button->onClick.AddListener([self] {
            auto b = self.lock();
            if (!b) return;
            Click(b->tapSound_);
            // Nothing to open but the game itself: the tap is told and done.
            Fire(b->events_.opening);
            Fire(b->events_.closed);
        });
    }

    GameObject& host_;
    std::string unit_;
    int card_;
    std::function<void()> tapSound_;
    AdEvents events_;
    // Owned by the world; null before the strip is built and after Destroy.
    GameObject* view_ = nullptr;
    bool destroyed_ = false;
};

class LocalInterstitial final : public IInterstitialAd,
                                public std::enable_shared_from_this<LocalInterstitial> {
  public:
    LocalInterstitial(GameObject& host, std::string unit, int card, std::function<void()> tapSound)
        : host_(host), unit_(std::move(unit)), card_(card), tapSound_(std::move(tapSound)) {}

    void SetEvents(AdEvents events) override { events_ = std::move(events); }
    void LoadAd(const AdRequest&) override {
        std::weak_ptr<LocalInterstitial> self = shared_from_this();
        Ticker(host_).NextFrame([self] {
            auto ad = self.lock();
            if (!ad || ad->destroyed_) return;
            if (!LocalAdsClient::Serves(ad->unit_)) {
                FireFailed(ad->events_.failedToLoad,
                           "no house ads for ad unit '" + ad->unit_ + "'");
                return;
            }
            // Set before the event is fired, because the manager's loaded handler calls Show at
            // once and Show does nothing unless IsLoaded is true.
            ad->loaded_ = true;
            Fire(ad->events_.loaded);
        });
    }
    bool IsLoaded() const override { return loaded_ && !shown_ && !destroyed_; }
    void Show() override {
        if (!IsLoaded()) return;
        shown_ = true;
        // While it shows it keeps itself: the manager may let go of it for the next one.
        keepAlive_ = shared_from_this();
        Build();
        Fire(events_.opening);
    }
    // The events are emptied before the card goes, so an ad destroyed while on screen does not
    // report closed.
    void Destroy() override {
        destroyed_ = true;
        events_ = {};
        RemoveCard();
        keepAlive_.reset();
    }

  private:
    void RemoveCard() {
        if (cardView_) host_.world().Destroy(cardView_);
        cardView_ = nullptr;
        closeButton_ = nullptr;
    }
    void Close() {
        RemoveCard();
        AdEvents events = std::move(events_);
        events_ = {};
        Fire(events.closed);
        keepAlive_.reset();  // may be the last reference: nothing after this
    }
    void Build() {
        platform::Runtime& rt = host_.runtime();
        GameObject* root = UiChild(CardsCanvas(host_), LocalAdsClient::kInterstitialName);
        root->GetComponent<platform::RectTransform>()->Stretch();
        // The backdrop takes every touch that misses the card: the scene below stays still.
        root->AddComponent<platform::Image>()->color = kBackdrop;
        const std::string n = std::to_string(card_ % kCards + 1);

        // A phone held upright gives a narrow canvas: the card shrinks to fit, with a margin.
        const glm::vec2 canvas = root->GetComponent<platform::RectTransform>()->size();
        const glm::vec2 size = glm::min(kCardSize, canvas - 2.0f * kCardMargin);
        GameObject* card = UiChild(root, "Card");
        card->GetComponent<platform::RectTransform>()->Place({0.5f, 0.5f}, {0.0f, 0.0f}, size);
        card->AddComponent<platform::Image>()->color = kCardColour;

        auto band = [&](platform::Text* t, float top, float height) {
            auto& r = *t->gameObject().GetComponent<platform::RectTransform>();
            r.anchorMin = {0.0f, 1.0f};
            r.anchorMax = {1.0f, 1.0f};
            r.pivot = {0.5f, 1.0f};
            r.anchoredPosition = {0.0f, -top};
            r.sizeDelta = {-48.0f, height};
        };
        band(Label(card, "tAdTag", CardText(rt, "tAdTag"), 20.0f, kTagColour,
                   platform::TextAnchor::MiddleLeft),
             14.0f, 28.0f);
        band(Label(card, "tAdTitle", CardText(rt, "tAdTitle" + n), 44.0f, kTitleColour,
                   platform::TextAnchor::MiddleCenter),
             60.0f, 70.0f);
        platform::Text* text = Label(card, "tAdText", CardText(rt, "tAdText" + n), 28.0f,
                                     kTextColour, platform::TextAnchor::MiddleCenter);
        text->bold = false;
        band(text, 146.0f, size.y - 146.0f - 128.0f);

        GameObject* close = UiChild(card, LocalAdsClient::kCloseName);
        close->GetComponent<platform::RectTransform>()->Place({0.5f, 0.0f}, {0.0f, 24.0f},
                                                              {240.0f, platform::ui::kTouchSize});
        close->AddComponent<platform::Image>()->color = kCloseColour;
        platform::Button* button = close->AddComponent<platform::Button>();
        Label(close, "tAdClose", CardText(rt, "bAdClose"), 28.0f, kCardColour,
              platform::TextAnchor::MiddleCenter)
            ->gameObject()
            .GetComponent<platform::RectTransform>()
            ->Stretch();
        close->SetActive(false);
        cardView_ = root;

        std::weak_ptr<LocalInterstitial> self = shared_from_this();
        button->onClick.AddListener([self] {
            auto ad = self.lock();
            if (!ad) return;
            Click(ad->tapSound_);
            ad->Close();
        });
        closeButton_ = close;
        // The button belongs to the card: once the card is gone there is nothing to show.
        Ticker(host_).After(LocalAdsClient::kCloseDelay, [self] {
            auto ad = self.lock();
            if (ad && ad->cardView_) ad->closeButton_->SetActive(true);
        });
    }

    // A plain reference: the host has to outlive every call that reaches the world through it.
    GameObject& host_;
    std::string unit_;
    int card_;
    std::function<void()> tapSound_;
    AdEvents events_;
    GameObject* cardView_ = nullptr;
    GameObject* closeButton_ = nullptr;  // inside cardView_
    // Refers to the ad itself from Show until Close or Destroy; without the reset there the ad
    // would never be freed.
    std::shared_ptr<LocalInterstitial> keepAlive_;
    bool loaded_ = false;
    bool shown_ = false;
    bool destroyed_ = false;
};

}  // namespace

// ---- the client -----------------------------------------------------------------------------

LocalAdsClient::LocalAdsClient(GameObject& host, std::function<void()> tapSound)
    : host_(host), tapSound_(std::move(tapSound)) {}

// Either default is accepted for either kind of view; the check does not tell banner units from
// interstitial ones.
bool LocalAdsClient::Serves(const std::string& adUnitId) {
    return adUnitId == AdUnitIds::kDefaultBanner || adUnitId == AdUnitIds::kDefaultInterstitial;
}

void LocalAdsClient::Initialize(std::function<void()> done) {
    // The answer comes through the ticker, so done never runs inside Initialize.
    Ticker(host_).NextFrame(std::move(done));
}

std::shared_ptr<IBannerView> LocalAdsClient::CreateBanner(const std::string& adUnitId, AdSize,
                                                          AdPosition) {
    // The count is shared by both kinds and grows when a view is created, shown or not: a banner
    // made first gets card 0 and text 1, the interstitial after it card 1 and text 2.
    return std::make_shared<LocalBanner>(host_, adUnitId, cardsShown_++, tapSound_);
}

std::shared_ptr<IInterstitialAd> LocalAdsClient::CreateInterstitial(const std::string& adUnitId) {
    return std::make_shared<LocalInterstitial>(host_, adUnitId, cardsShown_++, tapSound_);
}

// ---- the ticker -----------------------------------------------------------------------------

void LocalAdsTicker::After(double seconds, std::function<void()> fn) {
    // The due time is on the ticker's own clock, which Update advances, not on the game's.
    timers_.push_back({now_ + seconds, std::move(fn)});
}

void LocalAdsTicker::Update() {
    // Unscaled time keeps the close button coming while the game's clock is stopped.
    now_ += runtime().time().unscaledDeltaTime();
    // Moved out before running, so a callback that adds to due_ does not change the list being
    // walked; its addition waits for the next Update.
    std::vector<std::function<void()>> due = std::move(due_);
    due_.clear();
    for (auto& fn : due)
        if (fn) fn();
    // Expired timers are collected before any runs, because a callback may call After, and a
    // push_back during the walk could invalidate the iterator. They run in the order they were
    // added, not by due time.
    std::vector<Timer> ready;
    for (auto it = timers_.begin(); it != timers_.end();) {
        // The tolerance absorbs rounding in the summed clock: ten steps of 0.1 add up to slightly
        // less than 1.0, and a timer set for 1.0 still fires on the tenth.
        if (it->at <= now_ + 1e-9) {
            ready.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    for (Timer& t : ready)
        if (t.fn) t.fn();
}
