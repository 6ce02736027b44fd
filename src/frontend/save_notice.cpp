#include "frontend/save_notice.h"

#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"

namespace {

// The reason in the player's language; the store's own text (English, with details) goes to
// the log and the driver.
const char* ReasonCaption(platform::SaveProblemKind kind) {
    switch (kind) {
        case platform::SaveProblemKind::ReadOnly:
            return "tSaveWhyReadOnly";
        case platform::SaveProblemKind::DiskFull:
            return "tSaveWhyDiskFull";
        case platform::SaveProblemKind::Busy:
            return "tSaveWhyBusy";
        case platform::SaveProblemKind::CannotOpen:
            return "tSaveWhyCannotOpen";
        case platform::SaveProblemKind::SideFiles:
            return "tSaveWhySideFiles";
        case platform::SaveProblemKind::Browser:
            return "tSaveWhyBrowser";
        case platform::SaveProblemKind::CannotWrite:
        case platform::SaveProblemKind::None:
            break;
    }
    return "tSaveWhyCannotWrite";
}

}  // namespace

void SaveNotice::Update() {
    platform::Store* store = runtime().services().store;
    if (!store) return;
    const double now = runtime().time().unscaledTime();
    // retryAt_ starts at 0, so the first unsaved write is retried at once, later ones at least 5 s
    // apart.
    if (store->UnsavedCount() > 0 && now >= retryAt_) {
        retryAt_ = now + kRetrySeconds;
        store->RetryUnsaved();
    }
    // Comparing counts shows a lasting problem once, not every frame.
    if (store->SaveProblemCount() != told_ && !store->SaveProblem().empty()) {
        told_ = store->SaveProblemCount();
        if (label)
            label->text =
                Localization::Caption(runtime(), "tSaveProblem") +
                Localization::Caption(runtime(), ReasonCaption(store->SaveProblemKindNow()));
        if (banner) banner->SetActive(true);
        hideAt_ = now + kShowSeconds;
    }
    // A banner raised at 100 s goes at 108 s, unless a new problem moves hideAt_ on.
    if (banner && banner->activeSelf() && now >= hideAt_) banner->SetActive(false);
}

void SaveNotice::RemapRefs(const platform::RefMap& map) {
    map(banner);
    map(label);
}
