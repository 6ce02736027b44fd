#pragma once
// The advertising client the game ships: it shows the game's own cards, made from local
// content, so no network and no account are needed.
//
// - The banner is a strip of ads::kBannerHeight across the top of the screen, over every
//   scene, with a line about one of the game's modes. It shows once loaded, as a mobile
//   banner does; a tap on it reports "opening" and "closed".
// - The interstitial is a full-screen card that takes every touch while it shows. Its close
//   button appears after kCloseDelay seconds of real time (a paused game still counts them);
//   closing it reports "closed". An interstitial shows once.
// - Loads complete on the next frame. An ad unit the client has no cards for fails to load
//   with a reason naming it.
//
// The cards live on a canvas under the object the client is given (the manager's, kept
// across scene loads), so a card stays up while scenes change under it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/component.h"
#include "services/ads.h"

namespace platform {
class GameObject;
}

class LocalAdsClient final : public IAdsClient {
  public:
    static constexpr double kCloseDelay = 2.0;
    /// Over the HUD and the menus, under the developer's overlay and the title's fade.
    static constexpr int kSortingOrder = 4000;
    /// The object names of the cards, for tests and the driver.
    static constexpr const char* kBannerName = "AdBanner";
    static constexpr const char* kInterstitialName = "AdInterstitial";
    static constexpr const char* kCloseName = "bAdClose";

    /// `host` (not owned) carries the cards' canvas; it must outlive the client's views.
    /// `tapSound`, if set, is played whenever a card's button is tapped.
    explicit LocalAdsClient(platform::GameObject& host, std::function<void()> tapSound = {});

    void Initialize(std::function<void()> done) override;
    std::shared_ptr<IBannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                              AdPosition position) override;
    std::shared_ptr<IInterstitialAd> CreateInterstitial(const std::string& adUnitId) override;

    /// The ad units this client has cards for.
    static bool Serves(const std::string& adUnitId);

  private:
    platform::GameObject& host_;
    std::function<void()> tapSound_;
    int cardsShown_ = 0;  // picks the next card, so cards take turns
};

/// Runs the local client's timers on the cards' host: loads due next frame, the close
/// button's delay. Unscaled time, so a paused game does not freeze an ad.
class LocalAdsTicker : public platform::Behaviour<LocalAdsTicker> {
  public:
    /// Calls `fn` at the end of the next Update (a load completing).
    void NextFrame(std::function<void()> fn) { due_.push_back(std::move(fn)); }
    /// Calls `fn` once `seconds` of real time have passed.
    void After(double seconds, std::function<void()> fn);
    void Update() override;
    const char* TypeName() const override { return "LocalAdsTicker"; }

  private:
    struct Timer {
        double at;
        std::function<void()> fn;
    };
    std::vector<std::function<void()>> due_;
    std::vector<Timer> timers_;
    double now_ = 0.0;
};
