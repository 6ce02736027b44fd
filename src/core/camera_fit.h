#pragma once
// ZCamera: keeps the table camera's horizontal view angle whatever the screen's shape, so
// the whole board stays in view on a tall phone as on a wide monitor. A screen wider than
// kWidestAspect keeps the vertical angle of that shape instead (and sees more of the table
// at the sides), so a letterbox window does not crop the far pawns and the near edge.
//
// On a screen taller than wide the kept angle would leave the board a small picture in the
// middle of the felt, too small for a finger: there the camera closes in until the objects
// named in `frame` fill the width, short of a thin margin, while staying wholly in view
// below the banner and the HUD's top rows. Between square and 16:9 it eases from one to the
// other, so resizing a window never makes the board jump. On every shape the far edge stays
// below the banner strip across the top: a wide screen widens its angle as far as that takes.
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "platform/render/camera.h"
#include "platform/runtime/component.h"

class ZCamera : public platform::Behaviour<ZCamera> {
  public:
    /// Horizontal field of view to keep, in degrees.
    float fov = 57.0f;
    /// The widest shape (width / height) whose horizontal angle is kept: 16:9, the shape the
    /// table is framed for.
    static constexpr float kWidestAspect = 16.0f / 9.0f;
    /// Room left free at each side of the frame on a tall screen, as a share of the width.
    static constexpr float kSideMargin = 0.04f;
    /// Room left free under the frame, as a share of the height.
    static constexpr float kBottomMargin = 0.03f;
    /// Canvas units left free between the banner strip and the far edge's pawns.
    static constexpr float kStripGap = 10.0f;

    /// Objects (with their children) whose meshes must fill a tall screen's width and stay
    /// in view: the board, and whatever a scene lays on the felt beside it.
    std::vector<std::string> frame{"Board"};
    /// The banner and the HUD's top rows, in canvas units of the 1280x720 reference canvas:
    /// the frame stays below them on a tall screen.
    float hudTop = 290.0f;
    /// The strip across the top of every shape of screen (the banner's), in the same units:
    /// the far edge stays below it on a wide screen too. The scene sets it from the banner.
    float stripTop = 0.0f;

    /// The vertical angle, in degrees, that frames the board on a screen of `aspectRatio`.
    static float FittedVerticalFOV(float hFOVInDeg, float aspectRatio);

    /// The vertical angle, in degrees, that shows `hFOVInDeg` across a screen of the given
    /// width-to-height ratio.
    static float CalcVertivalFOV(float hFOVInDeg, float aspectRatio);

    void Start() override;
    /// Also refits when the window changes shape (a phone turned, a window resized) or the
    /// camera moves (player 2's view goes round the board).
    void LateUpdate() override;
    void RemapRefs(const platform::RefMap& map) override { map(camera_); }
    const char* TypeName() const override { return "ZCamera"; }

  private:
    void Fit();
    /// tan(vertical half angle) that keeps the frame below `topUnits` of the top of the
    /// screen (canvas units) and, when `whole`, fills the width of a tall screen with it,
    /// short of the margins; 0 when there is nothing to frame.
    float FrameFitTan(float topUnits, bool whole) const;
    platform::Camera* camera_ = nullptr;  // the camera on this object, found at Start
    float fittedAspect_ = 0.0f;
    glm::vec3 fittedPosition_{0.0f};
    glm::quat fittedRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};
