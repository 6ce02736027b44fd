#include "core/effects.h"

#include <string_view>

#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/audio_source_component.h"
#include "platform/ui/particles.h"
#include "progress/settings.h"

// ---- AudioManager ---------------------------------------------------------------------------

void AudioManager::Awake() {
    ad = gameObject().GetComponent<platform::AudioSourceComponent>();
    platform::Store* store = runtime().services().store;
    if (ad && store && !progress::Settings::Read(store).sfxInGame) ad->SetMute(true);
    // A button that leaves the scene (a level, Menu, Restart) clicks as the scene goes: the
    // click plays to its end instead of being cut with this scene's objects.
    if (ad) ad->SetRingOut(true);
}

void AudioManager::PlayClick() {
    if (!ad) return;
    ad->SetVolume(1.0f);
    ad->PlayOneShotOverPause(next);
}

void AudioManager::PlayAudio(const std::string& sfx) {
    if (!ad) return;
    ad->SetVolume(1.0f);
    // Built on each call, so a clip assigned after Awake is still found. A name outside the table
    // plays nothing.
    const struct {
        std::string_view name;
        const platform::audio::Clip* clip;
    } table[] = {{"Draw", draw}, {"Dropped", dropped}, {"Complete", complete},
                 {"Fail", fail}, {"Hitted", hitted},   {"Next", next},
                 {"Push", push}, {"Slide", slide}};
    for (const auto& row : table)
        if (row.name == sfx) {
            ad->PlayOneShot(row.clip);
            return;
        }
}

// ---- StarController -------------------------------------------------------------------------

namespace {
// The number left of a name once every occurrence of `prefix` is removed; 0 if none.
int NumberAfterRemoving(std::string name, const std::string& prefix) {
    // "pStar12" becomes "12" and yields 12. The search restarts from the front after each erase,
    // so the prefix must not be empty or the loop would never end.
    for (std::size_t at; (at = name.find(prefix)) != std::string::npos;)
        name.erase(at, prefix.size());
    int n = 0;
    for (char ch : name) {
        // Any other character left over, as in "3b", makes the whole result 0, not 3.
        if (ch < '0' || ch > '9') return 0;
        n = n * 10 + (ch - '0');
    }
    return n;
}
}  // namespace

void StarController::Start() {
    const platform::GameObject& go = gameObject();
    // An object with neither tag keeps the num it was given.
    if (go.CompareTag("StarP")) num = NumberAfterRemoving(go.name, "pStar");
    if (go.CompareTag("StarE")) num = NumberAfterRemoving(go.name, "eStar");
}

void StarController::SetRank(int rank) {
    // Rank 3 lights the stars numbered 0, 1 and 2; rank 0 lights none of them. Start must have
    // run, or num is still its initial value.
    if (rank - 1 < num) return;
    if (auto* r = gameObject().GetComponent<platform::MeshRenderer>()) r->SetEnabled(true);
}

// ---- DestroyFX ------------------------------------------------------------------------------

void DestroyFX::Start() {
    Invoke([this] { world().Destroy(&gameObject()); }, kLifetime);
}

// ---- Firework -------------------------------------------------------------------------------

void Firework::Start() {
    StartSequence(Launch());
}

platform::Sequence Firework::Launch() {
    platform::Random& random = runtime().random();
    auto* aud = gameObject().GetComponent<platform::AudioSourceComponent>();
    if (aud) {
        aud->SetVolume(static_cast<float>(random.Range(1, 10)) / 10.0f);
        // This lowered pitch also applies to the burst sound; it returns to 1 only before the last
        // clip.
        aud->SetPitch(static_cast<float>(random.Range(36, 57)) / 100.0f);
    }
    const auto& kids = transform().children();
    sub1 = kids.size() > 0 ? &kids[0]->gameObject() : nullptr;
    sub2 = kids.size() > 1 ? &kids[1]->gameObject() : nullptr;
    if (auto* body = gameObject().GetComponent<platform::Rigidbody>()) {
        // A kinematic body ignores forces, so this has to come before the impulse.
        body->SetKinematic(false);
        body->AddForce({static_cast<float>(random.Range(-10, 10)), 50.0f, 0.0f},
                       platform::ForceMode::Impulse);
    }
    // The flight lasts 1 to 2.5 seconds; with the fixed waits of 2 and 3 seconds below, the object
    // lives 6 to 7.5 seconds after launch.
    co_await platform::WaitSeconds(1.0 + random.Range(0.0f, 1.5f));
    if (aud) aud->PlayOneShot(explode);
    if (sub1)
        if (auto* ps = sub1->GetComponent<platform::ParticleSystem>()) ps->Play();
    if (sub2)
        if (auto* ps = sub2->GetComponent<platform::ParticleSystem>()) ps->Stop();
    co_await platform::WaitSeconds(2.0);
    if (aud) {
        aud->SetPitch(1.0f);
        aud->PlayOneShot(fire);
    }
    co_await platform::WaitSeconds(3.0);
    world().Destroy(&gameObject());
}
