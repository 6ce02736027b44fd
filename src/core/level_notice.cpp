#include "core/level_notice.h"

#include "core/globals.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/ui/graphic.h"

void LevelNotice::Stop(platform::Component& controller, const std::string& reason) {
    platform::log::Error("the level cannot be played: " + reason);
    // A step of the controller's own sequence may be what calls this: the scheduler lets it
    // run to its next wait and never resumes it.
    controller.runtime().scheduler().StopAll(controller);
    controller.runtime().scheduler().CancelInvoke(controller);
    controller.SetEnabled(false);
    ZGlobals::startGame = false;
    ZGlobals::nextTurn = false;
    if (LevelNotice* notice = controller.world().FindObjectOfType<LevelNotice>())
        notice->Show(reason);
}

void LevelNotice::Show(const std::string& reason) {
    if (detail) detail->text = reason;
    if (panel) panel->SetActive(true);
}

bool LevelNotice::shown() const {
    return panel && panel->activeSelf();
}

void LevelNotice::RemapRefs(const platform::RefMap& map) {
    map(panel);
    map(detail);
}
