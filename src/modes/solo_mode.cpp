#include "modes/solo_mode.h"

#include "l10n/localization.h"

void ScoreCaptions::LookUpCaptions(platform::Runtime& rt) {
    scoreString = Localization::Caption(rt, "tScore");
    roundString = Localization::Caption(rt, "tRound");
    startString = Localization::Caption(rt, "tStart");
    comboString = Localization::Caption(rt, "tCombo");
    superCombo = Localization::Caption(rt, "tSuperCombo");
}
