#pragma once
// ZCamera: keeps the table camera's horizontal view angle whatever the screen's shape, so
// the whole board stays in view on a tall phone as on a wide monitor. A screen wider than
// kWidestAspect keeps the vertical angle of that shape instead (and sees more of the table
// at the sides), so a letterbox window does not crop the far pawns and the near edge.
#include "platform/render/camera.h"
#include "platform/runtime/component.h"

class ZCamera : public platform::Behaviour<ZCamera> {
  public:
    /// Horizontal field of view to keep, in degrees.
    float fov = 57.0f;
    /// The widest shape (width / height) whose horizontal angle is kept: 16:9, the shape the
    /// table is framed for.
    static constexpr float kWidestAspect = 16.0f / 9.0f;

    /// The vertical angle, in degrees, that frames the board on a screen of `aspectRatio`.
    static float FittedVerticalFOV(float hFOVInDeg, float aspectRatio);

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
