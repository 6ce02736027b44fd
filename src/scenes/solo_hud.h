#pragma once
// HUD pieces that the solo modes after Classic add to the shared table HUD: the star rating of
// Time Attack and The One (star pictures, limits with the stars each stands for) and the
// mode's own line in the score's corner (the clock, the flicks left).
#include <string>

#include <glm/glm.hpp>

#include "core/controller.h"

namespace scenes {

/// Turns the attempts picture into the stars still reachable (three, two, one of three) and
/// puts a picture of the stars each limit stands for before the first `limits` of t1st,
/// t2nd, t3rd, which are switched on. The others stay off.
void UseStarRating(UI& ui, int limits);

/// A label in the score's place, top left, for the mode's own line; the score is switched off
/// when `replacesScore`.
platform::Text* MakeCornerLabel(UI& ui, const std::string& name, bool replacesScore);

}  // namespace scenes
