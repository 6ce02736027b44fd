#include "modes/solo_mode.h"

#include "l10n/localization.h"

void ScoreCaptions::LookUpCaptions(platform::Runtime& rt) {
    scoreString = Localization::Caption(rt, "tScore");
    // The menus number levels; the banner says the same word.
    roundString = Localization::Caption(rt, "tLevel");
    startString = Localization::Caption(rt, "tStart");
    comboString = Localization::Caption(rt, "tCombo");
    superCombo = Localization::Caption(rt, "tSuperCombo");
}
