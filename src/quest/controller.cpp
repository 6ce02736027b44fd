#include "quest/controller.h"

#include "core/table_hud.h"
#include "progress/progress.h"
#include "l10n/localization.h"
#include "platform/audio/audio_source.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"
#include "quest/mechanisms.h"
#include "services/achievements.h"

GameControllerAdv* GameControllerAdv::I = nullptr;
bool GameControllerAdv::collide = false;
bool GameControllerAdv::nextTurn = false;
bool GameControllerAdv::startGame = false;
bool GameControllerAdv::fault = false;
bool GameControllerAdv::gameOver = false;
int GameControllerAdv::round = 1;
int GameControllerAdv::moveCount = 0;
int GameControllerAdv::pMoveCount = 0;
int GameControllerAdv::commonCount = 0;
bool GameControllerAdv::startCalc = false;

bool GameControllerAdv::FlagFailed() {
    return aFlag::fail;
}

std::string GameControllerAdv::LevelKey(int level) {
    return progress::LevelKey(progress::kQuest, level);
}

void GameControllerAdv::Start() {
    StartSequence(Init());
}

void GameControllerAdv::OnDestroy() {
    // Another controller's Awake may already have replaced I; clearing it then would lose the live
    // one.
    if (I == this) I = nullptr;
}

void GameControllerAdv::RemapRefs(const platform::RefMap& map) {
    map(tTurns);
    map(tChallenge);
    map(tFault);
    map(tGreat);
    map(starsFX);
    map(pauseMenu);
}

platform::Sequence GameControllerAdv::Init() {
    platform::Runtime& rt = runtime();
    turnsString = Localization::Caption(rt, "tTurns");
    challengeString = Localization::Caption(rt, "tQuest");
    collide = false;
    nextTurn = false;
    challengeName = rt.activeScene().name;
    if (tTurns) tTurns->text = turnsString + std::to_string(turns);
    if (tChallenge) {
        tChallenge->text = challengeString + " " + std::to_string(round);
        tChallenge->gameObject().SetActive(true);
    }
    moveCount = 0;
    pMoveCount = 0;
    fault = false;
    nextTurn = true;
    gameOver = false;
    startGame = true;
    startCalc = false;
    pawns = world().FindGameObjectsWithTag("Pawn");
    commonCount = static_cast<int>(pawns.size());
    co_await platform::WaitSeconds(kTitleSeconds);
    TableHud::SetActive(tChallenge, false);
}

void GameControllerAdv::Update() {
    if (tTurns) tTurns->text = turnsString + std::to_string(turns);
    if (startCalc && moveCount == 0 && pMoveCount == 0) {
        StartSequence(Calc());
        // Cleared so that one report gives one evaluation, not one per frame.
        startCalc = false;
    }
}

// Counts the target pawns afresh and judges the turn. If one of two was knocked off and is gone,
// collide is true and fault stays false, yet commonCount is 1, so a flick is spent; a turn that
// drops none sets fault and spends one too.
platform::Sequence GameControllerAdv::Calc() {
    pawns = world().FindGameObjectsWithTag("Pawn");
    if (!collide) fault = true;
    commonCount = static_cast<int>(pawns.size());
    // The override lifts the conditions on fallen and remaining target pawns but not gameOver, so
    // a fallen player's pawn still loses.
    if (failOverride) {
        fault = false;
        commonCount = 0;
    }
    if (commonCount > 0 || fault || gameOver) {
        StartSequence(Fault());
        collide = false;
    }
    if (commonCount == 0 && startGame && !fault && !gameOver) {
        nextTurn = false;
        startGame = false;
        // Stored before round changes below, since round tells which level was won.
        if (platform::Store* store = runtime().services().store)
            progress::CompleteLevel(*store, progress::kQuest, round, progress::kLevelCompleted);
        TableHud::PlayBanner(tGreat, "DrawAnimation");
        if (starsFX) starsFX->Play();
        if (round == kLastLevel) {
            Achievements::Report(19);
            round = 1;
            co_await platform::WaitSeconds(kWonSeconds);
            runtime().LoadScene("MainMenu");
            co_return;
        }
        co_await platform::WaitSeconds(kWonSeconds);
        round += 1;
        runtime().LoadScene("Quest_" + std::to_string(round));
        co_return;
    }
    fault = false;
}

// With turns at 3 it drops to 2 and the player may flick again; at 1 it drops to 0 and the level
// restarts. gameOver restarts it whatever is left, and turns already at 0 goes to -1, which counts
// as none.
platform::Sequence GameControllerAdv::Fault() {
    turns -= 1;
    nextTurn = true;
    if (turns > 0 && !gameOver) co_return;
    nextTurn = false;
    startGame = false;
    if (tFault) {
        tFault->gameObject().SetActive(true);
        TableHud::PlayBanner(&tFault->gameObject(), "DrawAnimation");
    }
    co_await platform::WaitSeconds(kLostSeconds);
    runtime().LoadScene(challengeName);
}

void GameControllerAdv::ShowPauseMenu() {
    if (!pauseMenu) {
        platform::GameObject* menu = world().FindWithTag("Pause");
        if (!menu) return;
        pauseMenu = menu->GetComponent<platform::Canvas>();
        if (!pauseMenu) return;
    }
    PauseMenu();
}

void GameControllerAdv::PauseMenu() {
    if (pauseMenu) pauseMenu->SetEnabled(true);
    runtime().time().timeScale = 0.0;
    platform::audio::AudioListener::SetPaused(true);
}
