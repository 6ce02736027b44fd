#include "net/lobby_windows.h"

#include <cmath>

#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

// ---- WaitWindow ------------------------------------------------------------------------------

void WaitWindow::RemapRefs(const platform::RefMap& map) {
    map(tInfo);
    map(tTimer);
    map(bCancel);
    map(bOk);
    map(under);
}

int WaitWindow::Shown(float secondsLeft) {
    // For example, 2.5 and 1.5 both show 2, while 0.5 already shows 0.
    return static_cast<int>(std::nearbyint(secondsLeft));  // the default mode: halves to even
}

void WaitWindow::ShowTimer(int seconds) {
    if (tTimer) tTimer->text = wait + ": " + std::to_string(seconds);
}

void WaitWindow::Awake() {
    // Captions come first, because ShowTimer builds its label from wait.
    baseTitle = Localization::Caption(runtime(), "tWaitPlayer");
    wait = Localization::Caption(runtime(), "tWait");
    ShowTimer(Shown(elapseTime));
}

void WaitWindow::OnEnable() {
    currentTime = elapseTime;
    Cover(true);
}

void WaitWindow::OnDisable() {
    Cover(false);
}

void WaitWindow::Cover(bool on) {
    if (!under) return;
    under->alpha = on ? 0.0f : 1.0f;
    under->interactable = !on;
    under->blocksRaycasts = !on;
}

void WaitWindow::Update() {
    currentTime -= static_cast<float>(runtime().time().deltaTime());
    const int n = Shown(currentTime);
    ShowTimer(n);
    if (n == 0 && bCancel) bCancel->onClick.Invoke();
}

void WaitWindow::SetTittle(const std::string& tittle) {
    if (tInfo) tInfo->text = tittle;
    currentTime = elapseTime;
}

void WaitWindow::Reset() {
    if (tInfo) tInfo->text = baseTitle;
    currentTime = elapseTime;
    if (bOk) bOk->gameObject().SetActive(false);
}

// ---- LostInvite ------------------------------------------------------------------------------

void LostInvite::RemapRefs(const platform::RefMap& map) {
    map(panel);
    map(text);
}

void LostInvite::OnEnable() {
    // An earlier fade ends with alpha below zero, so a reused note would otherwise start
    // invisible.
    SetAlpha(1.0f);
    StartSequence(Fade());
}

void LostInvite::SetAlpha(float a) {
    alpha = a;
    if (panel) panel->color.a = a;
    if (text) text->color.a = a;
}

platform::Sequence LostInvite::Fade() {
    co_await platform::WaitSeconds(kShowSeconds);
    float a = 1.0f;
    while (true) {
        // The step is per frame, not per second: about 100 frames, or 1.7 s at 60 frames per
        // second.
        a -= 0.01f;
        SetAlpha(a);
        if (a < 0.0f) break;
        co_await platform::NextFrame();
    }
    gameObject().SetActive(false);
}
