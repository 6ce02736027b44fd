#pragma once
// FireworksCPU, the battle's result screen ("FireworkCPU"), reached only after the player has
// won a battle: the networked match's result screen (net/fireworks.h) with the player-win
// text in the winner label. Its Init() runs after the base's start-up; the scene calls it
// (the base's own start-up knows nothing of it).
#include <string>

#include "net/fireworks.h"

class FireworksCPU : public platform::Behaviour<FireworksCPU, FireworksMultiplayer> {
  public:
    std::string pWin;  ///< the player-win text

    FireworksCPU() { fireRate = 1.0f; }
    /// Puts the player-win text in the winner label (after the base's start-up).
    void Init();
    const char* TypeName() const override { return "FireworksCPU"; }
};
