#pragma once
// FireworksMultiplayer, the networked match's result screen ("FireworkMultiplayer"): the two
// final scores, the winner's text, and a rocket launched every `fireRate` seconds from the
// bottom of the view until the player goes back; the back key returns to "MainMenu". The
// battle's screen (battle/fireworks.h) is this one with its own winner text.
#include <string>

#include <glm/glm.hpp>

#include "platform/runtime/component.h"

namespace platform {
class Text;
}

class FireworksMultiplayer : public platform::Behaviour<FireworksMultiplayer> {
  public:
    platform::GameObject* firework = nullptr;  ///< template of one rocket (Firework)
    platform::Text* wText = nullptr;           ///< the winner's text (rich text)
    platform::Text* t1Score = nullptr;         ///< optional
    platform::Text* t2Score = nullptr;         ///< optional
    /// The world point at the bottom left corner of the view, on the near plane.
    glm::vec3 pos{0.0f};
    float fireRate = 1.0f;  ///< seconds between rockets
    float nextFire = 0.0f;  ///< scaled time of the next rocket
    std::string p1ScoreString, p2ScoreString, p1Win, p2Win;

    /// Before the first frame: finds `pos` through the main camera, then Init.
    void Start() override;
    /// The texts: scores and the winner from the networked match's result, whose winner
    /// flags it then clears, so the menu does not bring the screen back.
    void Init();
    /// A rocket when one is due; the back key leaves.
    void Update() override;
    void Exit();

    /// The x of a rocket's start, a whole number drawn from [kLaunchMinX, kLaunchMaxX].
    static constexpr int kLaunchMinX = -10;
    static constexpr int kLaunchMaxX = 9;
    /// The z plane the rockets fly in.
    static constexpr float kLaunchZ = 3.0f;

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "FireworksMultiplayer"; }
};
