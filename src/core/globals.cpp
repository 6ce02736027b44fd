/*
 * Defines the match state that pawns and controllers share, and the reset that clears it between
 * scenes.
 */
#include "core/globals.h"

#include "platform/runtime/runtime.h"

bool ZGlobals::startGame = false;
bool ZGlobals::nextTurn = false;
bool ZGlobals::enemyCollide = false;
bool ZGlobals::playerCollide = false;
int ZGlobals::playerCount = 0;
int ZGlobals::maxCombo = 0;
ZController* ZGlobals::controller = nullptr;

// Play stays closed afterwards: while startGame is false, ZPawn::OnCollisionEnter returns at once,
// so contacts count nothing.
void ZGlobals::Reset(ZController* gameController) {
    startGame = false;
    nextTurn = false;
    enemyCollide = false;
    playerCollide = false;
    playerCount = 0;
    maxCombo = 0;
    controller = gameController;
}

void ZGlobals::LoadScene(platform::Runtime& runtime, const std::string& sceneName) {
    runtime.LoadScene(sceneName);
}
