#pragma once
// The notice a level shows when it cannot be played: its layout data is missing, unreadable
// or lacks the level. The level then does not open at all (nothing to flick, nothing stored,
// no achievement), the notice says why and its button leads back to the main menu. Without
// it a broken file gave a level that could never be cleared, or one that "cleared" at the
// first flick and stored stars.
//
// The scene builds the panel hidden (its title and button localised like every label) and
// puts this component on an active object; a controller whose level cannot be laid out
// calls Stop. Main thread only.
#include <string>

#include "platform/runtime/component.h"

namespace platform {
class GameObject;
class Text;
}  // namespace platform

class LevelNotice : public platform::Behaviour<LevelNotice> {
  public:
    /// The panel (switched off until needed) and the label under its title that names the
    /// file and what is wrong with it (set up by the scene).
    platform::GameObject* panel = nullptr;
    platform::Text* detail = nullptr;

    /// The level run by `controller` cannot be played because of `reason` (a file name and
    /// what is wrong, as logged): stops the controller's sequences and switches it off,
    /// closes play (the table modes' startGame and nextTurn), and shows the notice of the
    /// controller's scene with `reason` (only logged when the scene has none).
    static void Stop(platform::Component& controller, const std::string& reason);

    void Show(const std::string& reason);
    bool shown() const;

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "LevelNotice"; }
};
