#pragma once
// The page's saved data: the data dir lives in the browser's IndexedDB (emscripten's IDBFS,
// mounted and read back by web/shell.html before the game starts). Writes land in the page's
// file system at once; FlushToBrowser copies them to IndexedDB, which is asynchronous, so the
// page reports when the copy is done (`Module.pawnflickSaved()`, for tests) and flushes again
// when it is hidden or closed. A no-op outside the browser build.
namespace platform::web {

/// Asks the page to copy the data dir to IndexedDB soon (coalesced: one copy at a time,
/// another after it when more was written meanwhile).
void FlushToBrowser();

/// Why the browser keeps nothing the game writes, as the page found out (0: it keeps it;
/// 1 no IndexedDB, 2 the saved copy cannot be read, 3 a copy failed, 4 the browser's storage
/// is full). The page plays on in memory either way.
int StorageProblemKind();

}  // namespace platform::web
