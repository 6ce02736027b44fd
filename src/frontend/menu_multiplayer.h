#pragma once
// ButtonsMultiplayer: the networked-match page of the main menu. A choice page offers three
// ways to connect (WiFi, WiFi Direct, Bluetooth); each opens its panel, which slides in from
// the right, and Back walks back through the pages: the WiFi Direct panel's second page, the
// panel, the choice page, the main screen.
//
// `page`: 0 the choice page, 1 a connection panel, 2 the WiFi Direct panel's second page
// (3 also leaves for the main screen and comes back to 2).
#include <functional>

#include "platform/runtime/component.h"
#include "platform/runtime/sequence.h"

namespace platform {
class RectTransform;
}

class MenuController;

class ButtonsMultiplayer : public platform::Behaviour<ButtonsMultiplayer> {
  public:
    /// How far the strips move: the width of one page, canvas units. Wide enough for the
    /// keypad's three columns of fingertip keys with the address and Connect beside them, and
    /// narrower than the narrowest canvas (620).
    static constexpr float kPageWidth = 560.0f;
    /// The pages' height, canvas units: what the shortest canvas leaves between the page's
    /// title and its bottom row.
    static constexpr float kPageHeight = 380.0f;
    /// The width of the page's wide buttons (the choice, Create, Host, Join): the same on
    /// every panel.
    static constexpr float kButtonWidth = 400.0f;
    /// Speed growth per frame of a slide: it arrives in about 0.2 s at any frame rate.
    static constexpr float kSlideAcceleration = 5.0f;

    /// The strip with the choice page at x = 0 and the panels at x = kPageWidth: it shows the
    /// choice page at x = 0 and a panel at x = -kPageWidth.
    platform::RectTransform* rootMenu = nullptr;
    /// The strip inside the WiFi Direct panel; x = 0 shows its first page.
    platform::RectTransform* rootWiFiDirect = nullptr;
    platform::GameObject* menuWifi = nullptr;
    platform::GameObject* menuWifiDirect = nullptr;
    platform::GameObject* menuBluetooth = nullptr;
    MenuController* menuController = nullptr;
    int page = 0;
    float counter = 0.0f;
    /// Closes a window that lies over the page (the lobby's), if one is up: back takes that
    /// first. True when it closed one.
    std::function<bool()> closeWindow;

    void ButtonWiFi();
    void ButtonWiFiDirect();
    void ButtonBluetooth();
    /// The WiFi Direct panel's join choice: slides its strip on to the second page (the
    /// keypad).
    void ButtonJoin();
    void ButtonBack();

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ButtonsMultiplayer"; }

  private:
    void ShowPanel(platform::GameObject* panel);
    platform::Sequence SlideToPanel();
    platform::Sequence SlideToSecondPage();
    platform::Sequence SlideBack(platform::RectTransform* strip);
};
