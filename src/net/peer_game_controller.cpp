#include "net/peer_game_controller.h"

bool PeerGameController::p1Win = false;
bool PeerGameController::p2Win = false;
int PeerGameController::p1TotalScore = 0;
int PeerGameController::p2TotalScore = 0;
