#pragma once
// The result screens: fireworks over the final result until the player goes back.
//
// FireworksMultiplayer is the networked match's screen ("FireworkMultiplayer"): the two final
// scores, the winner's text, and a rocket launched every `fireRate` seconds from the bottom
// of the view; the back key returns to "MainMenu". FireworksCPU is the battle's screen
// ("FireworkCPU"), reached only after the player has won a battle: the same, with the
// player-win text in the winner label. Its Init() runs after the base's start-up; the scene
// calls it (the base's own start-up knows nothing of it).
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

class FireworksCPU : public platform::Behaviour<FireworksCPU, FireworksMultiplayer> {
  public:
    std::string pWin;  ///< the player-win text

    FireworksCPU() { fireRate = 1.0f; }
    /// Puts the player-win text in the winner label (after the base's start-up).
    void Init();
    const char* TypeName() const override { return "FireworksCPU"; }
};
