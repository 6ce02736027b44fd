/*
 * Calls the page's `pawnflickFlush` hook, or does nothing without one.
 */
#include "platform/web/persist.h"

#include <emscripten.h>

namespace platform::web {

void FlushToBrowser() {
    EM_ASM({
        if (Module.pawnflickFlush) Module.pawnflickFlush();
    });
}

}  // namespace platform::web
