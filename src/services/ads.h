#pragma once
// Advertising: a banner across the top of the screen from the first scene on, and a
// full-screen interstitial on the 1st, 6th, 11th... arrival at the main menu in a run.
//
// ADSManager talks to an advertising client (IAdsClient) the way a mobile ad service is
// used: views are created for an ad-unit identifier, loaded with a request, and report back
// through events (loaded, failed to load, opening, closed) on the main thread. The game ships
// a local client (ads_local.h) that shows its own cards; the client is chosen when the
// manager is made.
//
// Load failures are logged by the banner's handler only ("HandleOnAdFailedToLoad") and never
// retried; an interstitial that fails to load is simply not shown.
//
// The ad-unit identifiers are settings: each has a default here, and the optional text
// resource "AdUnits" may replace either for another account:
//   <adUnits banner="the banner's ad unit" interstitial="the interstitial's ad unit"/>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/component.h"

namespace platform {
class Resources;
struct SceneInfo;
}  // namespace platform

/// What an ad view tells its owner. Each handler may be empty.
struct AdEvents {
    std::function<void()> loaded;
    std::function<void(const std::string& reason)> failedToLoad;
    std::function<void()> opening;
    std::function<void()> closed;
};

/// An ad request; the game asks for nothing in particular.
struct AdRequest {};

/// A banner view, made for one ad unit at the top of the screen.
class IBannerView {
  public:
    virtual ~IBannerView() = default;
    virtual void SetEvents(AdEvents events) = 0;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    /// Removes the banner; the view does nothing afterwards.
    virtual void Destroy() = 0;
};

/// A full-screen ad, made for one ad unit.
class IInterstitialAd {
  public:
    virtual ~IInterstitialAd() = default;
    virtual void SetEvents(AdEvents events) = 0;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
};

/// The standard banner size, placed at the top of the screen.
enum class AdSize { Banner };
enum class AdPosition { Top };

class IAdsClient {
  public:
    virtual ~IAdsClient() = default;
    /// Once, before the first request; `done` may come later (nothing waits for it).
    virtual void Initialize(std::function<void()> done) = 0;
    virtual std::shared_ptr<IBannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                                      AdPosition position) = 0;
    virtual std::shared_ptr<IInterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;
};

/// The two ad units.
struct AdUnitIds {
    static constexpr const char* kDefaultBanner = "house-banner";
    static constexpr const char* kDefaultInterstitial = "house-interstitial";
    static constexpr const char* kResource = "AdUnits";

    std::string banner = kDefaultBanner;
    std::string interstitial = kDefaultInterstitial;

    /// The defaults, with what the resource "AdUnits" replaces when `resources` serves it. An
    /// empty value keeps the default (said in the log).
    static AdUnitIds Load(const platform::Resources* resources);
};

class ADSManager : public platform::Behaviour<ADSManager> {
  public:
    /// Interstitials come on arrivals at the menu whose count so far is a multiple of this.
    static constexpr int kInterstitialEvery = 5;
    static constexpr const char* kMenuScene = "MainMenu";

    /// The one instance, or null.
    static ADSManager* I;

    /// `client` null: the local client is made when the manager wakes.
    ADSManager(AdUnitIds ids, std::shared_ptr<IAdsClient> client);
    ADSManager(const ADSManager& other);
    ~ADSManager() override;

    const std::string banner_id;
    const std::string interstitial_id;
    std::shared_ptr<IAdsClient> client;
    std::shared_ptr<IBannerView> bannerView;
    std::shared_ptr<IInterstitialAd> interstitial;
    int interstitialCounter = 0;
    /// Called when an interstitial (or the banner) closes, if set.
    std::function<void()> OnAdClosed;
    /// The game's button sound, played when a card of the local client is tapped; given by
    /// the scenes, which know how the game sounds. Set before the manager wakes.
    std::function<void()> tapSound;

    void Awake() override;
    void OnDestroy() override;
    const char* TypeName() const override { return "ADSManager"; }

    /// The engine's scene-loaded notification.
    void OnSceneLoaded(const platform::SceneInfo& scene);
    /// Shows the interstitial now if one has loaded (and asks for the next), else calls
    /// `onClosed` at once.
    void Show(std::function<void()> onClosed = {});

  private:
    void RequestBanner();
    void RequestInterstitial();
    void HandleAdClosed();
    void Release();
    int listener_ = 0;
    bool subscribed_ = false;
};
