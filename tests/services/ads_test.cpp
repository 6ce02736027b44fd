// Advertising: when the manager asks for a banner and interstitials, and the game's own cards
// as a player meets them on the way from the title into the menu.
#include "services/ads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/canvas.h"
#include "scenes/game_scenes.h"
#include "services/ads_local.h"

namespace {

// Checks advertising at two levels. AdsRuleTest drives ADSManager with a fake client over empty
// scenes and counts the ads it asks for; HouseAdsTest plays the headless game through text
// commands and looks for the cards in its world. Scene loads move the manager on in both: arrivals
// at MainMenu are counted, and the first and sixth bring an interstitial. Log checks count
// matching lines in a process-wide log, so both fixtures clear it before the steps they measure.
int LogLinesWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : platform::log::Recent())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// A client that records what it is asked and loads (or fails) at once.
class RecordingClient : public IAdsClient {
  public:
    // Serves as banner and interstitial alike: one override answers for a method that both
    // interfaces declare, so both kinds of ad are recorded the same way.
    struct View : IBannerView, IInterstitialAd {
        // A plain back pointer, set by the two Create methods right after construction. It must be
        // set before LoadAd, which reads the owner's fail flag.
        RecordingClient* owner;
        std::string unit;
        AdEvents events;
        bool loaded = false;
        int shows = 0;
        bool destroyed = false;
        // Has to come before LoadAd, which fires its event during the call; handlers set later
        // would miss it.
        void SetEvents(AdEvents e) override { events = std::move(e); }
        void LoadAd(const AdRequest&) override {
            if (owner->fail) {
                if (events.failedToLoad) events.failedToLoad("no fill");
                return;
            }
            // Set before the event fires, so a handler that asks IsLoaded gets true and can show
            // the ad straight away.
            loaded = true;
            if (events.loaded) events.loaded();
        }
        bool IsLoaded() const override { return loaded; }
        void Show() override { ++shows; }
        void Hide() override {}
        void Destroy() override { destroyed = true; }
    };
    void Initialize(std::function<void()> done) override {
        ++initialised;
        // Runs within Initialize, so the manager hears back before its creation is over. Unlike
        // the ad events, this callback must not be empty.
        done();
    }
    std::shared_ptr<IBannerView> CreateBanner(const std::string& unit, AdSize,
                                              AdPosition) override {
        banners.push_back(std::make_shared<View>());
        banners.back()->owner = this;
        banners.back()->unit = unit;
        return banners.back();
    }
    std::shared_ptr<IInterstitialAd> CreateInterstitial(const std::string& unit) override {
        interstitials.push_back(std::make_shared<View>());
        interstitials.back()->owner = this;
        interstitials.back()->unit = unit;
        return interstitials.back();
    }
    int initialised = 0;
    // Read at each load rather than at creation, so a test can switch it on at any time before the
    // load it should spoil.
    bool fail = false;
    // Shared ownership keeps the views alive after the manager lets go of them, so a test can
    // still read shows and destroyed.
    std::vector<std::shared_ptr<View>> banners, interstitials;
};

class AdsRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scenes are empty: only their names and the fact of loading them matter to these
        // rules.
        for (auto [name, index] :
             {std::pair{"Title", 0}, std::pair{"MainMenu", 1}, std::pair{"Classic", 2}})
            rt.scenes().Register(name, index, [](platform::Runtime&) {});
        platform::log::SetEcho(false);
        platform::log::ClearRecent();
    }
    void TearDown() override {
        // Takes the manager down while the client still exists and the echo is still off. Left to
        // the destructors, client would go before rt, as it is declared after it.
        rt.world().Clear();
        platform::log::SetEcho(true);
    }
    ADSManager* Make() {
        return rt.world().CreateObject("ADSManager")->AddComponent<ADSManager>(AdUnitIds{}, client);
    }
    platform::Runtime rt;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

TEST_F(AdsRuleTest, OneBannerEverAndAnInterstitialOnArrivalsOneAndSixAtTheMenu) {
    ASSERT_TRUE(rt.LoadSceneNow("Title"));
    ADSManager* ads = Make();
    EXPECT_EQ(client->initialised, 1);
    EXPECT_TRUE(client->banners.empty());  // the first notification comes after creation
    // arrival:     -      1           -          2..5 (with a game between)         6
    const char* loads[] = {"Classic", "MainMenu", "Classic",  "MainMenu", "MainMenu",
                           "Classic", "MainMenu", "MainMenu", "MainMenu"};
    std::vector<int> interstitialsAfter;
    for (const char* scene : loads) {
        ASSERT_TRUE(rt.LoadSceneNow(scene));
        interstitialsAfter.push_back(static_cast<int>(client->interstitials.size()));
    }
    // One value per load. The first Classic brings nothing and the first MainMenu brings one;
    // arrivals 2 to 5 leave the count at 1, and the ninth load, arrival 6, makes it 2. Loading
    // MainMenu from MainMenu counts as an arrival too.
    EXPECT_EQ(interstitialsAfter, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 2}));
    ASSERT_EQ(client->banners.size(), 1u);
    EXPECT_EQ(client->banners[0]->unit, AdUnitIds::kDefaultBanner);
    EXPECT_EQ(client->banners[0]->shows, 6);  // shown again on every arrival at the menu
    for (const auto& i : client->interstitials) {
        EXPECT_EQ(i->unit, AdUnitIds::kDefaultInterstitial);
        EXPECT_EQ(i->shows, 1);  // shown as soon as it loaded
    }
    EXPECT_EQ(ads->interstitialCounter, 6);
    EXPECT_EQ(LogLinesWith("HandleOnAdLoaded"), 1);
    // The search text is also part of HandleOnAdLoaded, so the banner's one line is counted along
    // with the two from the interstitials.
    EXPECT_EQ(LogLinesWith("OnAdLoaded"), 3);  // the banner's line, and each interstitial's
}

TEST_F(AdsRuleTest, ALaterCopyRemovesItselfAndAsksForNothing) {
    ASSERT_TRUE(rt.LoadSceneNow("Title"));
    ADSManager* first = Make();
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));
    Make();  // brought by the menu scene
    // The copy's removal is complete only after a frame, so the object count is checked after this
    // one.
    rt.RunFrame(1.0 / 60.0);
    EXPECT_EQ(ADSManager::I, first);
    EXPECT_EQ(rt.world().FindObjectsOfType<ADSManager>(true).size(), 1u);
    ASSERT_TRUE(rt.LoadSceneNow("Classic"));
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));  // arrival 2
    EXPECT_EQ(client->banners.size(), 1u);
    EXPECT_EQ(client->interstitials.size(), 1u);
    // The copy was given the same client, so a second initialisation would show up here.
    EXPECT_EQ(client->initialised, 1);
}

TEST_F(AdsRuleTest, AFailedBannerIsLoggedAndNotRetriedAFailedInterstitialNotShown) {
    // Set before the manager exists, so its very first load already fails.
    client->fail = true;
    ASSERT_TRUE(rt.LoadSceneNow("Title"));
    Make();
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));
    // Two menu arrivals, yet one failure line and one banner: the second arrival does not start
    // another attempt.
    EXPECT_EQ(LogLinesWith("HandleOnAdFailedToLoad: no fill"), 1);
    EXPECT_EQ(client->banners.size(), 1u);
    ASSERT_EQ(client->interstitials.size(), 1u);
    EXPECT_EQ(client->interstitials[0]->shows, 0);
    // Asked on demand, nothing loaded: the caller hears "closed" at once.
    int closed = 0;
    // The callback must run inside Show, as no frame follows before the check. A caller that waits
    // for the ad to close before going on would otherwise be stuck.
    ADSManager::I->Show([&] { ++closed; });
    EXPECT_EQ(closed, 1);
}

TEST_F(AdsRuleTest, DestroyingTheManagerRemovesItsAdsAndStopsListening) {
    ASSERT_TRUE(rt.LoadSceneNow("Title"));
    ADSManager* ads = Make();
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));
    // The object is gone after the next frame, hence the RunFrame before the checks.
    rt.world().Destroy(&ads->gameObject());
    rt.RunFrame(1.0 / 60.0);
    EXPECT_EQ(ADSManager::I, nullptr);
    EXPECT_TRUE(client->banners[0]->destroyed);
    EXPECT_TRUE(client->interstitials[0]->destroyed);
    // A scene load after the manager's death: a subscription left behind would call into a
    // destroyed object here.
    ASSERT_TRUE(rt.LoadSceneNow("MainMenu"));
    EXPECT_EQ(client->banners.size(), 1u);
}

// The shipped client, in the game: title, Start, menu, the card and its close button.
class HouseAdsTest : public ::testing::Test {
  protected:
    void Start(const std::string& adUnits = "") {
        // The file must be on disk before the game is built with this directory; the temporary
        // stream closes at the end of the statement.
        if (!adUnits.empty()) std::ofstream(dir.path() / "AdUnits.xml") << adUnits;
        game = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(),
                                                   adUnits.empty() ? "" : dir.path().string());
        platform::log::SetEcho(false);
        // Cleared after the game is built, so the counts cover only what happens from loading
        // Title on.
        platform::log::ClearRecent();
        Ok("load Title");
    }
    void TearDown() override { platform::log::SetEcho(true); }
    void Ok(const std::string& command) {
        const std::string r = game->Command(command);
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // carries on with its next line.
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    platform::GameObject* Find(const std::string& path) {
        return game->runtime().world().Find(path);
    }
    // Presses at the centre of the object's rectangle on screen and releases at the same place.
    // The object must exist and have a RectTransform.
    void Tap(platform::GameObject* o) {
        const glm::vec2 at = o->GetComponent<platform::RectTransform>()->ScreenCenter();
        Ok("touch down " + std::to_string(at.x) + " " + std::to_string(at.y));
        Ok("touch up");
    }
    fixtures::TempDir dir{"ads"};
    std::unique_ptr<app::HeadlessGame> game;
};

// The cards hang below the manager's own object, so they stay when the scene under them changes.
const std::string kCards = "ADSManager/AdCards/";

TEST_F(HouseAdsTest, BannerOverEverySceneAndACardWhoseCloseButtonComesAfterTwoSeconds) {
    Start();
    Ok("run 0.1");
    platform::GameObject* banner = Find(kCards + LocalAdsClient::kBannerName);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(platform::ui::IsShown(*banner));
    EXPECT_EQ(Find(kCards + LocalAdsClient::kInterstitialName), nullptr);

    Ok("load MainMenu");  // arrival 1
    Ok("run 0.1");
    EXPECT_EQ(Find(kCards + LocalAdsClient::kBannerName), banner);  // the same strip
    platform::GameObject* card = Find(kCards + LocalAdsClient::kInterstitialName);
    ASSERT_NE(card, nullptr);
    const std::string close =
        kCards + LocalAdsClient::kInterstitialName + "/Card/" + LocalAdsClient::kCloseName;
    // Checked at 0.1 s and 1.9 s after the card's arrival, when the button must be absent, and at
    // 2.1 s, when it must be there: the two-second delay falls between the last two.
    EXPECT_EQ(Find(close), nullptr);  // not yet
    Ok("run 1.8");
    EXPECT_EQ(Find(close), nullptr);
    Ok("run 0.2");
    ASSERT_NE(Find(close), nullptr);
    EXPECT_EQ(LogLinesWith("OnAdOpening"), 1);
    Tap(Find(close));
    Ok("run 0.1");
    EXPECT_EQ(Find(kCards + LocalAdsClient::kInterstitialName), nullptr);
    EXPECT_EQ(LogLinesWith("HandleAdClosed event received"), 1);

    // Arrivals 2 to 5 bring no card; a game scene neither.
    for (int i = 0; i < 4; ++i) {
        Ok("load Classic 1");
        Ok("run 0.1");
        EXPECT_EQ(Find(kCards + LocalAdsClient::kInterstitialName), nullptr);
        // Checked in the game scene, where no interstitial is due but the banner must still be
        // showing.
        EXPECT_TRUE(platform::ui::IsShown(*Find(kCards + LocalAdsClient::kBannerName)));
        Ok("load MainMenu");
        Ok("run 0.1");
        EXPECT_EQ(Find(kCards + LocalAdsClient::kInterstitialName), nullptr) << "arrival " << i + 2;
    }
    Ok("load MainMenu");  // arrival 6
    Ok("run 0.1");
    EXPECT_NE(Find(kCards + LocalAdsClient::kInterstitialName), nullptr);
    // Checked after all the loads above, so a copy left behind by any of them would be counted.
    EXPECT_EQ(game->runtime().world().FindObjectsOfType<ADSManager>(true).size(), 1u);
}

TEST_F(HouseAdsTest, AnAdUnitWithoutCardsFailsToLoadAndShowsNothing) {
    // Two different cases in one file: a banner unit that is accepted but has no cards, so its
    // load fails, and an empty interstitial unit, which is logged and leaves the default in force.
    Start(R"(<adUnits banner="someone-elses-banner" interstitial=""/>)");
    Ok("run 0.1");
    EXPECT_EQ(Find(kCards + LocalAdsClient::kBannerName), nullptr);
    EXPECT_EQ(LogLinesWith("HandleOnAdFailedToLoad: no house ads for ad unit "
                           "'someone-elses-banner'"),
              1);
    EXPECT_EQ(LogLinesWith("empty interstitial ad unit; the default stays"), 1);
    // The failed banner must not hold back the interstitial: the first arrival still brings its
    // card.
    Ok("load MainMenu");
    Ok("run 0.1");
    EXPECT_NE(Find(kCards + LocalAdsClient::kInterstitialName), nullptr);  // the default unit
}

}  // namespace
