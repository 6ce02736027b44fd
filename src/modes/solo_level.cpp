#include "modes/solo_level.h"

#include "core/game_tally.h"
#include "core/layout.h"
#include "core/level_notice.h"
#include "core/table_hud.h"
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
#include "progress/progress.h"
#include "services/achievements.h"

// ---- levels --------------------------------------------------------------------------------

bool SoloLevel::Create(ZController& c, int level, platform::GameObject*& goPlayer,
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
        const std::string layout = c.LayoutResource();
        if (!SetCoordsXML::SetCoordsFromXML(level, *goBlacks, layout)) {
            // The level is not laid out, so it is not shown either.
            goBlacks->SetActive(false);
            LevelNotice::Stop(c, layout + ": no usable layout for level " + std::to_string(level));
            return false;
        }
    }
    if (goPlayer) goPlayer->SetActive(true);
    SetCoordsXML::Settle(c.runtime(), {goBlacks, goPlayer});
    return true;
}

bool SoloLevel::NextLevel(ZController& c, int& round, platform::GameObject*& goPlayer,
                          platform::GameObject*& goBlacks) {
    TableHud::SetActive(c.tResult, false);
    if (goPlayer) c.world().Destroy(goPlayer);
    round += 1;
    return Create(c, round, goPlayer, goBlacks);
}

std::vector<platform::GameObject*> SoloLevel::Blacks(const ZController& c) {
    // Relies on a fallen black pawn losing the tag "Pawn"; one that kept it would stop a level
    // from counting as cleared.
    return c.world().FindGameObjectsWithTag("Pawn");
}

void SoloLevel::Watch(ZController& c, std::vector<platform::GameObject*>& pawns) {
    pawns = Blacks(c);
    c.m_Pawns = c.ActiveBodies();
}

// ---- ratings against limits ----------------------------------------------------------------

int SoloLevel::Rating(int used, int first, int second, int third) {
    // Limits are inclusive: with 3, 5 and 8, a count of 5 rates 3 and 6 rates 2. With third at
    // kNoLimit the last return is never reached, so the lowest rating is 2.
    if (used <= first) return 4;
    if (used <= second) return 3;
    if (used <= third) return 2;
    return 1;
}

void SoloLevel::ShowReachable(ZController& c, int used, int first, int second, int third) {
    if (first < used && used <= second) {
        ShowPicture(c.tAttempts, c.tAttempt2);
        TableHud::SetActive(c.t1st, false);
    } else if (second < used && used <= third) {
        ShowPicture(c.tAttempts, c.tAttempt1);
        TableHud::SetActive(c.t2nd, false);
    } else if (used > third) {
        TableHud::SetActive(c.tAttempts, false);
        TableHud::SetActive(c.t3rd, false);
    }
}

void SoloLevel::ShowLimits(ZController& c, int first, int second, int third) {
    const std::pair<platform::Text*, int> limits[] = {
        {c.t1st, first}, {c.t2nd, second}, {c.t3rd, third}};
    for (const auto& [label, value] : limits) {
        // An unused limit leaves its label untouched. The others are switched on again because
        // ShowReachable may have turned them off in the level before.
        if (!label || value == kNoLimit) continue;
        label->text = std::to_string(value);
        label->gameObject().SetActive(true);
    }
}

bool SoloLevel::AllThreeStars(const platform::Store& store, std::string_view prefix) {
    int sum = 0;
    for (int level = 1; level <= progress::kLevels; ++level)
        sum += progress::LevelValue(store, prefix, level);
    // A three-star level is stored as 4, so twelve give (48 - 12) / 12 = 3. One level at 3 gives
    // 35 / 12, which integer division cuts to 2, and the test fails.
    return (sum - progress::kLevels) / progress::kLevels >= progress::kMaxStarsPerLevel;
}

// ---- small steps ---------------------------------------------------------------------------

void SoloLevel::ShowPicture(platform::Image* image, const platform::SpritePtr& picture) {
    if (image) image->sprite = picture;
}

platform::Store& SoloLevel::StoreOf(const ZController& c) {
    return *c.runtime().services().store;
}

// ---- what a cleared level says ------------------------------------------------------------

std::string SoloLevel::Fill(std::string caption, int n) {
    const auto at = caption.find("{n}");
    if (at != std::string::npos) caption.replace(at, 3, std::to_string(n));
    return caption;
}

void SoloLevel::ShowResult(ZController& c, int stars, int opened) {
    GameTally::Current().Cleared(stars, opened);
    if (!c.tResult) return;
    platform::Runtime& rt = c.runtime();
    std::string line;
    if (stars >= 0) line = Fill(Localization::Caption(rt, "tStarsEarned"), stars) + " · ";
    line += opened > 0 ? Fill(Localization::Caption(rt, "tLevelOpened"), opened)
                       : Localization::Caption(rt, "tLastLevel");
    c.tResult->text = line;
    c.tResult->gameObject().SetActive(true);
}
