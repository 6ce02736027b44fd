// The level layout file, through the loader the solo modes and battles read it with. The first
// byte picks the level (1..12) and the pawn element; the rest is the file.
#include "core/layout.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kElements[] = {"Pawn", "Player", "Enemy"};
    const int level = 1 + data[0] % 12;
    const char* element = kElements[(data[0] / 12) % 3];
    const std::string_view text = fuzz::AsText(data + 1, size - 1);
    if (auto read = SetCoordsXML::ReadLevel(text, "XmlFile", element, level)) {
        // What a placing form relies on: numbers rise and stay below the count.
        int last = 0;
        for (const SetCoordsXML::Entry& e : read->pawns) {
            if (e.number <= last || e.number >= read->nextNumber) __builtin_trap();
            last = e.number;
        }
    }
    return 0;
}
