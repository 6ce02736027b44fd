#pragma once
// Tells the player when progress cannot be saved, and keeps trying to save it.
//
// The store never drops a write silently (platform/store.h): what it cannot write it keeps in
// memory and names the reason. This component, kept across scene loads for the whole run,
// shows that reason once per problem, for kShowSeconds, over whatever scene is running ("Progress
// cannot be saved: the disk is full"), and asks the store every kRetrySeconds to write what
// it kept; when that succeeds the store says so in the log and the next problem is told
// afresh. Main thread only; times are unscaled, so a paused game is told too.
#include "platform/runtime/component.h"

namespace platform {
class GameObject;
class Text;
}  // namespace platform

class SaveNotice : public platform::Behaviour<SaveNotice> {
  public:
    static constexpr double kShowSeconds = 8.0;
    static constexpr double kRetrySeconds = 5.0;

    /// The banner and its label (set up by whoever builds it; the banner starts switched off).
    platform::GameObject* banner = nullptr;
    platform::Text* label = nullptr;

    void Update() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "SaveNotice"; }

  private:
    int told_ = 0;         // the store's problem count last shown
    double hideAt_ = 0.0;  // unscaled time
    double retryAt_ = 0.0;
};
