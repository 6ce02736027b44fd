#pragma once
// ZCamera: keeps the table camera's horizontal view angle whatever the screen's shape, so
// the whole board stays in view on a tall phone as on a wide monitor.
#include "platform/render/camera.h"
#include "platform/runtime/component.h"

class ZCamera : public platform::Behaviour<ZCamera> {
  public:
    /// Horizontal field of view to keep, in degrees.
    float fov = 57.0f;

    /// The vertical angle, in degrees, that shows `hFOVInDeg` across a screen of the given
    /// width-to-height ratio.
    static float CalcVertivalFOV(float hFOVInDeg, float aspectRatio);

    void Start() override;
    /// Also refits when the window changes shape (a phone turned, a window resized).
    void LateUpdate() override;
    void RemapRefs(const platform::RefMap& map) override { map(camera_); }
    const char* TypeName() const override { return "ZCamera"; }

  private:
    void Fit();
    platform::Camera* camera_ = nullptr;  // the camera on this object, found at Start
    float fittedAspect_ = 0.0f;
};
