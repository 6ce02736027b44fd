/*
 * Adapts a HUD that is already built: one function swaps the attempts pictures for stars and
 * switches on the limit lines, the other puts a new label where the score stands. Both read the
 * labels the UI holds, so that HUD must exist first, and both cope with a label that is null.
 */
#include "scenes/solo_hud.h"

#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "scenes/table_scene.h"

namespace scenes {

using namespace platform;

namespace {
// The limit labels move right by the width of their star picture and a gap.
constexpr glm::vec2 kLimitStarsSize{96.0f, 32.0f};
constexpr float kLimitStarsGap = 10.0f;
}  // namespace

// Call this once per HUD: a second call would move the labels again and add another picture to
// each.
void UseStarRating(UI& ui, int limits) {
    ui.tAttempt1 = StarsPicture(1);
    ui.tAttempt2 = StarsPicture(2);
    ui.tAttempt3 = StarsPicture(3);
    if (ui.tAttempts) ui.tAttempts->sprite = ui.tAttempt3;
    Text* labels[] = {ui.t1st, ui.t2nd, ui.t3rd};
    for (int i = 0; i < limits && i < 3; ++i) {
        Text* label = labels[i];
        if (!label) continue;
        GameObject& o = label->gameObject();
        auto* rect = o.GetComponent<RectTransform>();
        rect->anchoredPosition.x += kLimitStarsSize.x + kLimitStarsGap;
        GameObject* stars = ui.world().CreateObject(o.name + "Stars", &o);
        auto* starsRect = stars->AddComponent<RectTransform>();
        // With its pivot on the right edge, the picture ends 10 left of the label. A label at x =
        // 24 moves to 130 and its picture fills 24 to 120.
        starsRect->Place({0.0f, 0.5f}, {-kLimitStarsGap, 0.0f}, kLimitStarsSize);
        starsRect->pivot = {1.0f, 0.5f};
        auto* picture = stars->AddComponent<Image>();
        picture->sprite = StarsPicture(3 - i);
        picture->preserveAspect = true;
        picture->raycastTarget = false;
        o.SetActive(true);
    }
}

Text* MakeCornerLabel(UI& ui, const std::string& name, bool replacesScore) {
    Text* score = ui.tScore;
    auto* scoreRect = score ? score->gameObject().GetComponent<RectTransform>() : nullptr;
    const glm::vec2 position = scoreRect ? scoreRect->anchoredPosition : glm::vec2{24, -16};
    const glm::vec2 size = scoreRect ? scoreRect->sizeDelta : glm::vec2{420, 64};
    Text* t = MakeLabel(ui.world(), &ui.gameObject(), name, {0, 1}, position, size,
                        score ? score->fontSize : 40.0f, score ? score->color : look::kIvory);
    t->alignment = TextAnchor::UpperLeft;
    // Switched off, not destroyed, because the game-over panel keeps a pointer to it.
    if (score && replacesScore) score->gameObject().SetActive(false);
    return t;
}

}  // namespace scenes
