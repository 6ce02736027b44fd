#include "platform/web/persist.h"

#include <emscripten.h>

namespace platform::web {

void FlushToBrowser() {
    EM_ASM({
        if (Module.pawnflickFlush) Module.pawnflickFlush();
    });
}

int StorageProblemKind() {
    return EM_ASM_INT({ return (Module.storageProblemKind | 0); });
}

}  // namespace platform::web
