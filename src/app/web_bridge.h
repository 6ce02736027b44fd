#pragma once
// The page's hook for tests and debugging: `Module.drive("state")` in the browser answers
// like a line of the desktop's `--drive`, on the running game. Only the browser build has
// it; elsewhere Attach does nothing.
namespace app {

class App;

/// Makes `app` the game the page's drive hook talks to (call once, before the loop).
void AttachWebDriver(App& app);

}  // namespace app
