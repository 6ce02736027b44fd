// The game's scene list and what the driver reports of it.
#include "app/game_hooks.h"

namespace app {

GameHooks MakeGameHooks() {
    GameHooks h;
    h.registerScenes = [](platform::SceneCatalogue& scenes) {
        scenes.Register("Empty", 0, [](platform::Runtime&) {});
    };
    h.firstScene = "Empty";
    return h;
}

}  // namespace app
