// The challenge file, through the reader the Challenges scene builds its arrangements with.
#include "modes/challenges.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ChallengeData::Read(fuzz::AsText(data, size), "Challenges");
    return 0;
}
