#pragma once
// The drawable size of the screen or window, in pixels. The window backend writes it;
// cameras and canvases read it. Headless runs keep the size they were given.
namespace platform {

struct Screen {
    int width = 1280;
    int height = 720;
    float dpiScale = 1.0f;  ///< drawable pixels per window point (high-DPI displays)
    float aspect() const { return height > 0 ? static_cast<float>(width) / height : 1.0f; }
};

}  // namespace platform
