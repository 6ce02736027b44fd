#include "modes/classic.h"

#include "core/globals.h"
#include "core/layout.h"
#include "frontend/progress.h"
#include "l10n/localization.h"
#include "platform/log.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/particles.h"
#include "services/achievements.h"

namespace {

void Unlock(int n) {
    if (Achievements::I) Achievements::I->Unlock(n);
}

void SetActive(platform::Component* c, bool on) {
    if (c) c->gameObject().SetActive(on);
}

void ShowPicture(platform::Image* image, const platform::SpritePtr& picture) {
    if (image) image->sprite = picture;
}

}  // namespace

// ---- shared by the solo modes -----------------------------------------------------------

void SoloLevel::Create(ZController& c, int level, platform::GameObject*& goPlayer,
                       platform::GameObject*& goBlacks) {
    platform::World& world = c.world();
    goPlayer = c.player ? world.Instantiate(*c.player, c.player->transform().position(),
                                            glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
                        : nullptr;
    goBlacks = c.blacks ? world.Instantiate(*c.blacks, c.blacks->transform().position(),
                                            c.blacks->transform().rotation())
                        : nullptr;
    if (goBlacks) {
        goBlacks->SetActive(true);
        SetCoordsXML::SetCoordsFromXML(level, *goBlacks);
    }
    if (goPlayer) goPlayer->SetActive(true);
}

int SoloLevel::ShowCombo(ZController& c, int maxCombo, const std::string& comboString,
                         const std::string& superCombo) {
    if (maxCombo < 2 || !c.tCombo) return 0;
    struct Row {
        const char* suffix;
        glm::vec4 colour;
        int achievement;
    };
    static const Row rows[] = {
        {" x2", {0.0f, 1.0f, 0.0f, 1.0f}, 0},
        {" x3", {0.0f, 1.0f, 1.0f, 1.0f}, 3},
        {" x4", {1.0f, 0.92156863f, 0.015686275f, 1.0f}, 5},
    };
    int achievement = 7;
    if (maxCombo <= 4) {
        const Row& r = rows[maxCombo - 2];
        c.tCombo->text = comboString + r.suffix;
        c.tCombo->color = r.colour;
        achievement = r.achievement;
    } else {
        c.tCombo->text = superCombo;
        c.tCombo->color = {1.0f, 0.0f, 0.0f, 1.0f};
    }
    c.tCombo->gameObject().SetActive(true);
    if (auto* anim = c.tCombo->gameObject().GetComponent<platform::Animator>())
        anim->Play("ComboAnimation");
    return achievement;
}

void SoloLevel::PlayBanner(platform::GameObject* banner, const char* state) {
    if (!banner) return;
    if (auto* anim = banner->GetComponent<platform::Animator>()) anim->Play(state);
    if (auto* sound = banner->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

void SoloLevel::PlayParticles(platform::GameObject* fx) {
    if (!fx) return;
    if (auto* ps = fx->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (auto* sound = fx->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

std::string SoloLevel::Caption(platform::Runtime& runtime, const char* item) {
    return Localization::SwitchLang(runtime, Localization::kMisc, item,
                                    Localization::Language(runtime));
}

// ---- Classic ------------------------------------------------------------------------------

ZGameController* ZGameController::I = nullptr;
int ZGameController::round = 1;

platform::Store& ZGameController::store() const {
    return *runtime().services().store;
}

void ZGameController::Start() {
    StartSequence(StartRoutine());
}

void ZGameController::OnDestroy() {
    if (I == this) I = nullptr;
    ZController::OnDestroy();
}

void ZGameController::ShowScore() {
    if (tScore) tScore->text = scoreString + std::to_string(score);
}

void ZGameController::ShowRound() {
    ShowPicture(tAttempts, tAttempt3);
    if (tRound) {
        tRound->text = roundString + std::to_string(round);
        tRound->gameObject().SetActive(true);
    }
}

void ZGameController::OpenPlay() {
    pawns = world().FindGameObjectsWithTag("Pawn");
    m_Pawns = ActiveBodies();
}

platform::Sequence ZGameController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    platform::Runtime& rt = runtime();
    scoreString = SoloLevel::Caption(rt, "tScore");
    roundString = SoloLevel::Caption(rt, "tRound");
    startString = SoloLevel::Caption(rt, "tStart");
    comboString = SoloLevel::Caption(rt, "tCombo");
    superCombo = SoloLevel::Caption(rt, "tSuperCombo");
    ShowScore();
    SoloLevel::Create(*this, round, goPlayer, goBlacks);
    ShowRound();
    co_await platform::WaitSeconds(1.5);
    ZGlobals::nextTurn = true;
    ZGlobals::startGame = true;
    if (tRound) tRound->text = startString;
    SoloLevel::PlayParticles(particleFX);
    OpenPlay();
    co_await platform::WaitSeconds(1.0);
    SetActive(tRound, false);
}

void ZGameController::AddScore() {
    score += kPointsPerPawn;
    ShowScore();
    if (score > 9999) Unlock(9);
}

void ZGameController::StartCalc() {
    int achievement = SoloLevel::ShowCombo(*this, ZGlobals::maxCombo, comboString, superCombo);
    if (achievement) Unlock(achievement);
    ZGlobals::maxCombo = 0;
    StartSequence(Calc());
    if (gameOver) {
        SetActive(tScore, false);
        SetActive(tAttempts, false);
        SetActive(tCombo, false);
        if (tRestart) tRestart->SetActive(false);
        SetEnabled(false);
    }
}

platform::Sequence ZGameController::Calc() {
    pawns = world().FindGameObjectsWithTag("Pawn");
    if (!ZGlobals::enemyCollide) fault = true;
    const std::size_t n = pawns.size();
    if (n > 0 && !fault) {
        int k = runtime().random().Range(0, 4);
        if (tNextTurn) {
            if (auto* r = tNextTurn->GetComponent<platform::MeshRenderer>())
                r->material().mainTextureOffset = {0.0f, k * 0.2f};
        }
        if (particleFX)
            if (auto* ps = particleFX->GetComponent<platform::ParticleSystem>()) ps->Play();
        if (tNextTurn)
            if (auto* anim = tNextTurn->GetComponent<platform::LegacyAnimation>()) anim->Play();
        if (particleFX)
            if (auto* sound = particleFX->GetComponent<platform::AudioSourceComponent>())
                sound->Play();
        playerDumb = 0;
        ZGlobals::enemyCollide = false;
        ZGlobals::nextTurn = true;
        co_return;
    }
    if (fault && !gameOver) {
        StartSequence(Fault());
        ZGlobals::enemyCollide = false;
        fault = false;
        if (n > 0) co_return;
        co_await platform::WaitSeconds(1.5);
    } else if (fault && gameOver) {
        co_return;
    }
    // Level cleared.
    if (!(n == 0 && ZGlobals::startGame && !gameOver)) co_return;
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    progress::CompleteLevel(store(), progress::kClassic, round, turns + 1);
    if (turnCount <= 3) Unlock(6);
    if (round < kLevels) TotalRating();
    SoloLevel::PlayBanner(tGreat, "DrawAnimation");
    if (starsFX) starsFX->Play();
    if (round == kLevels) {
        if (ZGlobals::playerCount == 1) Unlock(8);
        Unlock(1);
        TotalRating();
        co_await platform::WaitSeconds(2.0);
        round = 1;
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    co_await platform::WaitSeconds(2.0);
    // Next level.
    if (goPlayer) world().Destroy(goPlayer);
    round += 1;
    SoloLevel::Create(*this, round, goPlayer, goBlacks);
    turns = kAttempts;
    co_await platform::WaitSeconds(1.0);
    OpenPlay();
    ZGlobals::maxCombo = 0;
    ShowRound();
    co_await platform::WaitSeconds(2.0);
    ZGlobals::nextTurn = true;
    playerDumb = 0;
    turnCount = 0;
    ZGlobals::playerCount = 0;
    ZGlobals::enemyCollide = false;
    fault = false;
    if (tRound) tRound->text = startString;
    ZGlobals::startGame = true;
    SoloLevel::PlayParticles(particleFX);
    co_await platform::WaitSeconds(1.0);
    SetActive(tRound, false);
}

platform::Sequence ZGameController::Fault() {
    const int before = turns;
    turns -= 1;
    if (before == 3) ShowPicture(tAttempts, tAttempt2);
    if (before == 2) ShowPicture(tAttempts, tAttempt1);
    // With attempts left but every one of the player's pawns fallen and black pawns still
    // standing there is nothing to flick: that ends the game as the last attempt would,
    // instead of waiting for ever. (With no black pawn left the level is cleared and the
    // next one brings a fresh set.)
    if (turns > 0 && (PlayerPawnsInPlay() > 0 || pawns.empty())) {
        SetActive(tFault, true);
        if (tFault) SoloLevel::PlayBanner(&tFault->gameObject(), "DrawAnimation");
        co_await platform::WaitSeconds(1.0);
        ZGlobals::nextTurn = true;
        if (playerDumb > 2) Unlock(4);
        playerDumb = 0;
        co_return;
    }
    if (tGameOver) tGameOver->SetActive(true);
    ZGlobals::startGame = false;
    gameOver = true;
    ZGlobals::nextTurn = false;
}

int ZGameController::PlayerPawnsInPlay() const {
    int n = 0;
    for (platform::GameObject* o : world().FindGameObjectsWithTag("Player"))
        if (auto* pawn = o->GetComponent<ZPawn>(); pawn && !pawn->destroyed) ++n;
    return n;
}

void ZGameController::TotalRating() {
    if (progress::IsClassicChampion(progress::UpdateClassicTotal(store()))) Unlock(2);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnEnemy::Logic() {
    if (ZGameController::I) ZGameController::I->AddScore();
    ZPawn::Logic();
}

void ZPawnPlayer::Logic() {
    ZGameController* c = ZGameController::I;
    if (!c) return;
    if (!dumbCounted) {
        dumbCounted = true;
        c->playerDumb += 1;
    }
    if (!wasFault) {
        wasFault = true;
        c->fault = true;
    }
}
