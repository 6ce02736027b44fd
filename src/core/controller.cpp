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
    map(tResult);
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
    InvokeRepeating([this] { Check(); }, settle::kFirstCheck, settle::kCheckPeriod);
}

void ZController::Check() {
    if (!settle::AtRest(m_Pawns)) return;
    CancelInvoke();
    StartCalc();
}

settle::Bodies ZController::ActiveBodies() const {
    return settle::ActiveBodies(world());
}

void ZController::OnDestroy() {
    // The statics outlive the scene; a dangling controller must not be called in the next.
    if (ZGlobals::controller == this) ZGlobals::controller = nullptr;
}
