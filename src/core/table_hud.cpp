/*
 * Fills in and sets off the table's captions, banners and bursts, keeping no state between calls.
 * Each call works only on the pieces passed in and looks up animators, sounds and particles on
 * them at that moment, so a piece lacking one of these still gets the rest. ShowFault and
 * Celebrate both go through PlayBanner, which expects its banner to be switched on already or to
 * need no switching.
 */
#include "core/table_hud.h"

#include <glm/glm.hpp>

#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/animation.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/graphic.h"
#include "platform/ui/particles.h"

void TableHud::ShowRound(platform::Text* tRound, const std::string& caption, int number) {
    if (!tRound) return;
    tRound->text = caption + std::to_string(number);
    tRound->gameObject().SetActive(true);
}

int TableHud::ShowCombo(platform::Text* tCombo, int maxCombo, const std::string& comboString,
                        const std::string& superCombo) {
    // A null caption also gives 0, so without the text piece even a combo of 5 reports no
    // achievement.
    if (maxCombo < 2 || !tCombo) return 0;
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
    // Combos 2 to 4 index the table from 0: maxCombo 3 takes rows[1], which gives " x3", cyan and
    // achievement 3. From 5 up the table is not read and the initial 7 stands.
    if (maxCombo <= 4) {
        const Row& r = rows[maxCombo - 2];
        tCombo->text = comboString + r.suffix;
        tCombo->color = r.colour;
        achievement = r.achievement;
    } else {
        tCombo->text = superCombo;
        tCombo->color = {1.0f, 0.0f, 0.0f, 1.0f};
    }
    tCombo->gameObject().SetActive(true);
    if (auto* anim = tCombo->gameObject().GetComponent<platform::Animator>())
        anim->Play("ComboAnimation");
    return achievement;
}

void TableHud::PlayBanner(platform::GameObject* banner, const char* state) {
    if (!banner) return;
    if (auto* anim = banner->GetComponent<platform::Animator>()) anim->Play(state);
    if (auto* sound = banner->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

void TableHud::ShowFault(platform::Text* tFault) {
    if (!tFault) return;
    tFault->gameObject().SetActive(true);
    // The object is switched on first, so the animation and sound start on an active object.
    PlayBanner(&tFault->gameObject(), "DrawAnimation");
}

void TableHud::Celebrate(platform::GameObject* tGreat, platform::ParticleSystem* starsFX) {
    PlayBanner(tGreat, "DrawAnimation");
    if (starsFX) starsFX->Play();
}

void TableHud::PlayParticles(platform::GameObject* fx) {
    if (!fx) return;
    if (auto* ps = fx->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (auto* sound = fx->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

void TableHud::ShowNextTurn(platform::Runtime& runtime, platform::GameObject* tNextTurn,
                            platform::GameObject* particleFX) {
    // The upper bound is exclusive, so k runs from 0 to 3; k = 3 shifts the strip by 0.6.
    const int k = runtime.random().Range(0, 4);
    if (tNextTurn)
        if (auto* r = tNextTurn->GetComponent<platform::MeshRenderer>())
            r->material().mainTextureOffset = {0.0f, k * 0.2f};
    if (particleFX)
        if (auto* ps = particleFX->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (tNextTurn)
        if (auto* anim = tNextTurn->GetComponent<platform::LegacyAnimation>()) anim->Play();
    if (particleFX)
        if (auto* sound = particleFX->GetComponent<platform::AudioSourceComponent>()) sound->Play();
}

// Takes any component, so callers can pass a text or a button without checking for null first.
void TableHud::SetActive(platform::Component* c, bool on) {
    if (c) c->gameObject().SetActive(on);
}
