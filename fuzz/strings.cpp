// The string table, through the lookup every label and HUD line uses. The input is the table;
// the lookups are the ones a scene start makes.
#include "fuzz_common.h"
#include "l10n/localization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table = fuzz::AsText(data, size);
    static const char* const kLookups[][2] = {
        {"Misc", "tRound"}, {"Menu", "tRank"}, {"Achievements", "Ach1"}, {"Misc", ""}};
    for (const auto& [group, item] : kLookups)
        for (const char* lang : {"en", "ru"})
            (void)Localization::SwitchLangInText(table, "Languages", group, item, lang);
    return 0;
}
