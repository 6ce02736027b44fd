#include "modes/solo_level.h"

#include "core/layout.h"
#include "frontend/progress.h"
#include "l10n/localization.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/particles.h"
#include "services/achievements.h"

// ---- levels --------------------------------------------------------------------------------

void SoloLevel::Create(ZController& c, int level, platform::GameObject*& goPlayer,
                       platform::GameObject*& goBlacks) {
    platform::World& world = c.world();
    // Every level plays in a fresh physics world, so a level plays the same whether it is
    // reached from the previous one or loaded on its own.
    if (auto* physics = platform::Physics::Of(c.runtime())) physics->ResetWorld();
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
    for (platform::GameObject* set : {goBlacks, goPlayer})
        if (set) StartAsleep(*set);
}

void SoloLevel::StartAsleep(platform::GameObject& set) {
    // Placed pawns stand exactly on the board: asleep instead of settling for a moment, the
    // level stands the same however long its banner shows or the player waits.
    for (auto* body : set.GetComponentsInChildren<platform::Rigidbody>()) body->Sleep();
}

void SoloLevel::NextLevel(ZController& c, int& round, platform::GameObject*& goPlayer,
                          platform::GameObject*& goBlacks) {
    if (goPlayer) c.world().Destroy(goPlayer);
    round += 1;
    Create(c, round, goPlayer, goBlacks);
}

std::vector<platform::GameObject*> SoloLevel::Blacks(const ZController& c) {
    return c.world().FindGameObjectsWithTag("Pawn");
}

void SoloLevel::Watch(ZController& c, std::vector<platform::GameObject*>& pawns) {
    pawns = Blacks(c);
    c.m_Pawns = c.ActiveBodies();
}

// ---- captions and banners ------------------------------------------------------------------

std::string SoloLevel::Caption(platform::Runtime& runtime, const char* item) {
    return Localization::SwitchLang(runtime, Localization::kMisc, item,
                                    Localization::Language(runtime));
}

void SoloLevel::ShowRound(ZController& c, const std::string& caption, int number) {
    if (!c.tRound) return;
    c.tRound->text = caption + std::to_string(number);
    c.tRound->gameObject().SetActive(true);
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

void SoloLevel::ShowFault(ZController& c) {
    if (!c.tFault) return;
    c.tFault->gameObject().SetActive(true);
    PlayBanner(&c.tFault->gameObject(), "DrawAnimation");
}

void SoloLevel::Celebrate(ZController& c) {
    PlayBanner(c.tGreat, "DrawAnimation");
    if (c.starsFX) c.starsFX->Play();
}

void SoloLevel::PlayParticles(platform::GameObject* fx) {
    if (!fx) return;
    if (auto* ps = fx->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (auto* sound = fx->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

void SoloLevel::ShowNextTurn(ZController& c) {
    const int k = c.runtime().random().Range(0, 4);
    if (c.tNextTurn)
        if (auto* r = c.tNextTurn->GetComponent<platform::MeshRenderer>())
            r->material().mainTextureOffset = {0.0f, k * 0.2f};
    if (c.particleFX)
        if (auto* ps = c.particleFX->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (c.tNextTurn)
        if (auto* anim = c.tNextTurn->GetComponent<platform::LegacyAnimation>()) anim->Play();
    if (c.particleFX)
        if (auto* sound = c.particleFX->GetComponent<platform::AudioSourceComponent>())
            sound->Play();
}

// ---- ratings against limits ----------------------------------------------------------------

int SoloLevel::Rating(int used, int first, int second, int third) {
    if (used <= first) return 4;
    if (used <= second) return 3;
    if (used <= third) return 2;
    return 1;
}

void SoloLevel::ShowReachable(ZController& c, int used, int first, int second, int third) {
    if (first < used && used <= second) {
        ShowPicture(c.tAttempts, c.tAttempt2);
        SetActive(c.t1st, false);
    } else if (second < used && used <= third) {
        ShowPicture(c.tAttempts, c.tAttempt1);
        SetActive(c.t2nd, false);
    } else if (used > third) {
        SetActive(c.tAttempts, false);
        SetActive(c.t3rd, false);
    }
}

void SoloLevel::ShowLimits(ZController& c, int first, int second, int third) {
    const std::pair<platform::Text*, int> limits[] = {
        {c.t1st, first}, {c.t2nd, second}, {c.t3rd, third}};
    for (const auto& [label, value] : limits) {
        if (!label || value == kNoLimit) continue;
        label->text = std::to_string(value);
        label->gameObject().SetActive(true);
    }
}

bool SoloLevel::AllThreeStars(const platform::Store& store, std::string_view prefix) {
    int sum = 0;
    for (int level = 1; level <= progress::kLevels; ++level)
        sum += progress::LevelValue(store, prefix, level);
    return (sum - progress::kLevels) / progress::kLevels >= progress::kMaxStarsPerLevel;
}

// ---- small steps ---------------------------------------------------------------------------

void SoloLevel::SetActive(platform::Component* c, bool on) {
    if (c) c->gameObject().SetActive(on);
}

void SoloLevel::ShowPicture(platform::Image* image, const platform::SpritePtr& picture) {
    if (image) image->sprite = picture;
}

void SoloLevel::Unlock(int number) {
    Achievements::Report(number);
}

platform::Store& SoloLevel::StoreOf(const ZController& c) {
    return *c.runtime().services().store;
}
