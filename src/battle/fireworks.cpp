/*
 * Shows the localized player-win caption in the winner label, if present.
 */
#include "battle/fireworks.h"

#include "l10n/localization.h"
#include "platform/ui/graphic.h"

void FireworksCPU::Init() {
    pWin = Localization::Caption(runtime(), "tPlayerWin");
    if (wText) wText->text = pWin;
}
