#include "services/game_services.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/store.h"

namespace {

// The value an unlocked achievement is kept under; the achievements list hides the entry's
// locked marker for exactly this value.
constexpr int kUnlocked = 1;
constexpr double kFullProgress = 100.0;

void Tell(const IGameServices::ResultCallback& done, bool success) {
    if (done) done(success);
}

}  // namespace

LocalGameServices::LocalGameServices(platform::Store* store,
                                     std::vector<std::string> achievementIds)
    : store_(store), ids_(std::move(achievementIds)) {
    if (!store_) platform::log::Warning("game services: no store, achievements are not kept");
}

void LocalGameServices::Authenticate(SignInMode, ResultCallback done) {
    // The local profile is always there: every mode signs in at once, without a prompt.
    signedIn_ = true;
    Tell(done, true);
}

bool LocalGameServices::Knows(const std::string& achievementId) const {
    return std::find(ids_.begin(), ids_.end(), achievementId) != ids_.end();
}

void LocalGameServices::ReportProgress(const std::string& achievementId, double progress,
                                       ResultCallback done) {
    if (!signedIn_ || !store_) return Tell(done, false);
    if (!Knows(achievementId)) {
        platform::log::Warning("game services: no achievement \"" + achievementId +
                               "\"; report dropped");
        return Tell(done, false);
    }
    ++reportsTaken_;
    // Conditions hold again and again (every score past 9999): one write is enough.
    if (progress >= kFullProgress && store_->GetInt(achievementId) != kUnlocked) {
        store_->SetInt(achievementId, kUnlocked);
        platform::log::Info("game services: achievement unlocked: " + achievementId);
        if (onUnlocked_) onUnlocked_(achievementId);
    }
    Tell(done, true);
}

bool LocalGameServices::IsUnlocked(const std::string& achievementId) const {
    return store_ && store_->GetInt(achievementId) == kUnlocked;
}

std::vector<AchievementEntry> LocalGameServices::Entries() const {
    std::vector<AchievementEntry> entries;
    entries.reserve(ids_.size());
    for (const std::string& id : ids_) entries.push_back({id, IsUnlocked(id)});
    return entries;
}

void LocalGameServices::ShowAchievementsUI() {
    if (!presenter_) {
        platform::log::Warning("game services: no screen to show the achievements on");
        return;
    }
    presenter_(Entries());
}
