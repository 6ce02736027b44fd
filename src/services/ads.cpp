/*
 * Reads the two ad unit identifiers and runs the one manager that turns scene loads into ad
 * requests. Awake claims I, subscribes to scene loads and makes sure there is a client; from then
 * on OnSceneLoaded decides when a banner or an interstitial is created. Each view gets its events
 * before LoadAd, and the closed events of both kinds meet in HandleAdClosed. Release undoes the
 * subscription and the views, and runs only for the instance that holds I.
 */
#include "services/ads.h"

#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/xml.h"
#include "services/ads_local.h"

// ---- ad units -------------------------------------------------------------------------------

AdUnitIds AdUnitIds::Load(const platform::Resources* resources) {
    AdUnitIds ids;
    // The file is optional: its absence (the usual case) says nothing.
    if (!resources || !resources->PathOf(kResource)) return ids;
    const std::optional<std::string> text = resources->LoadText(kResource);
    if (!text) return ids;
    platform::xml::Reader reader(*text, kResource);
    // Elements are taken in document order, so when several adUnits elements give the same
    // attribute, the last non-empty value wins.
    while (reader.Read()) {
        if (reader.Type() != platform::xml::NodeType::Element || reader.Name() != "adUnits")
            continue;
        for (auto [attribute, field] :
             {std::pair{"banner", &ids.banner}, std::pair{"interstitial", &ids.interstitial}}) {
            std::optional<std::string> value = reader.GetAttribute(attribute);
            if (!value) continue;
            if (value->empty())
                platform::log::Warning(std::string(kResource) + ": empty " + attribute +
                                       " ad unit; the default stays");
            else
                *field = *value;
        }
    }
    return ids;
}

// ---- the manager ----------------------------------------------------------------------------

ADSManager* ADSManager::I = nullptr;

ADSManager::ADSManager(AdUnitIds ids, std::shared_ptr<IAdsClient> adsClient)
    : banner_id(std::move(ids.banner)),
      interstitial_id(std::move(ids.interstitial)),
      client(std::move(adsClient)) {}

// A copy takes the configuration; it has no views and counts from zero.
ADSManager::ADSManager(const ADSManager& other)
    : Behaviour(other),
      banner_id(other.banner_id),
      interstitial_id(other.interstitial_id),
      client(other.client),
      tapSound(other.tapSound) {}

ADSManager::~ADSManager() {
    // The runtime's teardown may free objects without OnDestroy.
    if (I == this) I = nullptr;
}

void ADSManager::Awake() {
    // A second manager leaves before it subscribes or makes a client, so destroying its object has
    // nothing to undo and the first keeps I.
    if (I && I != this) {
        world().Destroy(&gameObject());
        return;
    }
    I = this;
    // The listener holds a bare this, so it has to be removed before the manager goes; Release
    // does that.
    listener_ = runtime().AddSceneLoadedListener(
        [this](const platform::SceneInfo& s) { OnSceneLoaded(s); });
    subscribed_ = true;
    world().KeepAcrossLoads(&gameObject());
    // The local client hangs its cards and its ticker on this object, which was just kept across
    // loads, so they outlast the scene too.
    if (!client) client = std::make_shared<LocalAdsClient>(gameObject(), tapSound);
    // Requests do not wait for this.
    client->Initialize([] {});
}

void ADSManager::OnDestroy() {
    if (I != this) return;
    I = nullptr;
    Release();
}

void ADSManager::Release() {
    if (subscribed_) runtime().RemoveSceneLoadedListener(listener_);
    subscribed_ = false;
    // Letting go of a local view does not take its card off the screen, so Destroy comes before
    // the reset.
    if (bannerView) bannerView->Destroy();
    if (interstitial) interstitial->Destroy();
    bannerView.reset();
    interstitial.reset();
}

void ADSManager::OnSceneLoaded(const platform::SceneInfo& scene) {
    const bool menu = scene.name == kMenuScene;
    // When the client gave no banner, the pointer is still null and the next scene load asks
    // again.
    if (!bannerView)
        RequestBanner();
    else if (menu)
        bannerView->Show();
    if (!menu) return;
    // The counter is tested before it grows: the first arrival sees 0 and requests, the next four
    // see 1 to 4 and do not, the sixth sees 5 and requests.
    if (interstitialCounter % kInterstitialEvery == 0) RequestInterstitial();
    ++interstitialCounter;
}

void ADSManager::RequestBanner() {
    bannerView = client->CreateBanner(banner_id, AdSize::Banner, AdPosition::Top);
    if (!bannerView) return;
    AdEvents events;
    events.loaded = [] { platform::log::Info("HandleOnAdLoaded"); };
    events.failedToLoad = [](const std::string& reason) {
        platform::log::Warning("HandleOnAdFailedToLoad" + (reason.empty() ? "" : ": " + reason));
    };
    events.opening = [] { platform::log::Info("HandleOnAdOpened"); };
    // The handle tells whether the manager still exists when the event comes, which may be after
    // it was destroyed.
    events.closed = [self = platform::Handle<ADSManager>(this)] {
        if (self) self->HandleAdClosed();
    };
    bannerView->SetEvents(std::move(events));
    bannerView->LoadAd(AdRequest{});
}

void ADSManager::RequestInterstitial() {
    // The previous one is let go, not destroyed: one still on screen stays until closed.
    interstitial = client->CreateInterstitial(interstitial_id);
    if (!interstitial) return;
    // The handler is stored inside the ad itself, so a shared pointer here would keep the ad alive
    // through its own events.
    std::weak_ptr<IInterstitialAd> ad = interstitial;
    AdEvents events;
    events.closed = [self = platform::Handle<ADSManager>(this)] {
        if (self) self->HandleAdClosed();
    };
    events.loaded = [ad] {
        platform::log::Info("OnAdLoaded");
        // Shown the moment it has loaded, over whatever scene runs then.
        if (auto shown = ad.lock()) shown->Show();
    };
    events.opening = [] { platform::log::Info("OnAdOpening"); };
    interstitial->SetEvents(std::move(events));
    interstitial->LoadAd(AdRequest{});
}

void ADSManager::HandleAdClosed() {
    platform::log::Info("HandleAdClosed event received");
    if (OnAdClosed) OnAdClosed();
}

void ADSManager::Show(std::function<void()> onClosed) {
    // Stored before the ad is shown, so the closed event finds it; an empty onClosed also clears
    // the callback of an earlier call.
    OnAdClosed = std::move(onClosed);
    if (interstitial && interstitial->IsLoaded()) {
        interstitial->Show();
        RequestInterstitial();
    } else if (OnAdClosed) {
        OnAdClosed();
    }
}
