/*
 * Copies the scene's HUD references into a mode controller and runs its turn cycle: PlayerTurned
 * starts a repeating Check, which polls the watched bodies and calls StartCalc once they rest.
 * Init needs the UI holder to have awoken first.
 */
#include "core/controller.h"

#include "core/globals.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"

UI* UI::I = nullptr;

void HudRefs::Remap(const platform::RefMap& map) {
    map(tScore);
    map(tAttempts);
    map(tRestart);
    map(tRound);
    map(t1st);
    map(t2nd);
    map(t3rd);
    map(tDraw);
    map(tFault);
    map(tLose);
    map(tCombo);
    map(particleFX);
    map(starsFX);
    map(tNextTurn);
    map(tGreat);
    map(tGameOver);
    map(player);
    map(blacks);
}

void ZController::RemapRefs(const platform::RefMap& map) {
    Remap(map);
}

void ZController::Init() {
    if (!UI::I) {
        platform::log::Error("ZController: the scene has no UI holder");
        return;
    }
    // Copies only the HudRefs part; later changes to the holder's pointers do not reach this
    // controller.
    static_cast<HudRefs&>(*this) = static_cast<const HudRefs&>(*UI::I);
}

void ZController::PlayerTurned() {
    turnCount += 1;
    ZGlobals::nextTurn = false;
    InvokeRepeating([this] { Check(); }, kFirstCheck, kCheckPeriod);
}

void ZController::Check() {
    for (const auto& handle : m_Pawns) {
        platform::Rigidbody* body = handle.get();
        if (!body) continue;
        glm::vec3 v = body->velocity();
        // One moving body postpones the verdict to the next tick; an empty list counts as settled.
        if (glm::dot(v, v) > kRestSpeedSquared) return;
    }
    // Stopped before scoring, so a flick scores once and calls scheduled inside StartCalc are not
    // cancelled.
    CancelInvoke();
    StartCalc();
}

std::vector<platform::Handle<platform::Rigidbody>> ZController::ActiveBodies() const {
    std::vector<platform::Handle<platform::Rigidbody>> out;
    for (platform::Rigidbody* b : world().FindObjectsOfType<platform::Rigidbody>())
        out.emplace_back(b);
    return out;
}

void ZController::OnDestroy() {
    // The statics outlive the scene; a dangling controller must not be called in the next.
    if (ZGlobals::controller == this) ZGlobals::controller = nullptr;
}
