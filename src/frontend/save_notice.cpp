#include "frontend/save_notice.h"

#include "l10n/localization.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"

void SaveNotice::Update() {
    platform::Store* store = runtime().services().store;
    if (!store) return;
    const double now = runtime().time().unscaledTime();
    if (store->UnsavedCount() > 0 && now >= retryAt_) {
        retryAt_ = now + kRetrySeconds;
        store->RetryUnsaved();
    }
    if (store->SaveProblemCount() != told_ && !store->SaveProblem().empty()) {
        told_ = store->SaveProblemCount();
        if (label)
            label->text = Localization::SwitchLang(runtime(), Localization::kMisc, "tSaveProblem",
                                                   Localization::Language(runtime())) +
                          store->SaveProblem();
        if (banner) banner->SetActive(true);
        hideAt_ = now + kShowSeconds;
    }
    if (banner && banner->activeSelf() && now >= hideAt_) banner->SetActive(false);
}

void SaveNotice::RemapRefs(const platform::RefMap& map) {
    map(banner);
    map(label);
}
