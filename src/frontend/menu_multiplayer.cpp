#include "frontend/menu_multiplayer.h"

#include <algorithm>

#include "frontend/menu.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/canvas.h"

void ButtonsMultiplayer::RemapRefs(const platform::RefMap& map) {
    map(rootMenu);
    map(rootWiFiDirect);
    map(menuWifi);
    map(menuWifiDirect);
    map(menuBluetooth);
    map(menuController);
}

void ButtonsMultiplayer::ShowPanel(platform::GameObject* panel) {
    for (platform::GameObject* p : {menuWifi, menuWifiDirect, menuBluetooth})
        if (p) p->SetActive(p == panel);
    if (rootWiFiDirect) rootWiFiDirect->anchoredPosition.x = 0.0f;
    page = 1;
    StartSequence(SlideToPanel());
}

void ButtonsMultiplayer::ButtonWiFi() {
    ShowPanel(menuWifi);
}

void ButtonsMultiplayer::ButtonWiFiDirect() {
    ShowPanel(menuWifiDirect);
}

void ButtonsMultiplayer::ButtonBluetooth() {
    ShowPanel(menuBluetooth);
}

void ButtonsMultiplayer::ButtonJoin() {
    if (page != 1) return;
    page = 2;
    StartSequence(SlideToSecondPage());
}

void ButtonsMultiplayer::ButtonBack() {
    if (closeWindow && closeWindow()) return;
    switch (page) {
        case 0:
            if (menuController) menuController->ButtonBack();
            break;
        case 1:
            StartSequence(SlideBack(rootMenu));
            for (platform::GameObject* p : {menuWifi, menuWifiDirect, menuBluetooth})
                if (p) p->SetActive(false);
            page = 0;
            break;
        case 2:
            StartSequence(SlideBack(rootWiFiDirect));
            page = 1;
            break;
        case 3:
            if (menuController) menuController->ButtonBack();
            page = 2;
            break;
        default:
            break;
    }
}

platform::Sequence ButtonsMultiplayer::SlideToPanel() {
    if (!rootMenu) co_return;
    // Each frame places the strip anew from the start, so the slide takes the same time at
    // any frame rate.
    while (rootMenu->anchoredPosition.x > -kPageWidth) {
        counter += kSlideAcceleration;
        // At 60 frames a second t grows by 5/60 a frame and reaches 1 on about the twelfth, at 30
        // on about the sixth. The cap puts the strip at exactly -kPageWidth, which ends the loop.
        const float t = std::min(static_cast<float>(runtime().time().deltaTime()) * counter, 1.0f);
        rootMenu->anchoredPosition.x = -kPageWidth * t;
        co_await platform::NextFrame();
    }
    counter = 0.0f;
}

platform::Sequence ButtonsMultiplayer::SlideToSecondPage() {
    if (!rootWiFiDirect) co_return;
    // As the slide to a panel: placed anew from the start each frame. A back pressed on the
    // way stops it (page is no longer 2) and slides the strip home from where it got to.
    while (page == 2 && rootWiFiDirect->anchoredPosition.x > -kPageWidth) {
        counter += kSlideAcceleration;
        const float t = std::min(static_cast<float>(runtime().time().deltaTime()) * counter, 1.0f);
        rootWiFiDirect->anchoredPosition.x = -kPageWidth * t;
        co_await platform::NextFrame();
    }
    counter = 0.0f;
}

platform::Sequence ButtonsMultiplayer::SlideBack(platform::RectTransform* strip) {
    if (!strip) co_return;
    while (strip->anchoredPosition.x < 0.0f) {
        counter += kSlideAcceleration;
        const float t = std::min(static_cast<float>(runtime().time().deltaTime()) * counter, 1.0f);
        // Covers a share of the distance left: from -444, t = 0.25 gives -333. At t = 1 x becomes
        // exactly 0 and the loop ends.
        strip->anchoredPosition.x += (0.0f - strip->anchoredPosition.x) * t;
        co_await platform::NextFrame();
    }
    counter = 0.0f;
}
