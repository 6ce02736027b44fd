#include "frontend/achievements_page.h"

#include "platform/input/input.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"

void PageAchievement::ButtonBack() {
    runtime().LoadScene(kMenuScene);
}

void PageAchievement::Update() {
    // Runs after the menu's own back handling (the page is made later), so its load wins.
    if (platform::Input* in = runtime().services().input; in && in->backPressed()) ButtonBack();
}

PageAchievement* PageAchievement::Find(platform::Runtime& runtime) {
    return runtime.world().FindObjectOfType<PageAchievement>();
}
