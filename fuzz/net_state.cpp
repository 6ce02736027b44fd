// The state reader of networked objects: the initial and the delta form of the match's
// classes (controller, pawn, player, lobby player), read the way a client reads them, checked
// whole first and then applied. The first byte picks the class and the form. What an initial
// form leaves in an object must survive a trip through the wire unchanged: written, read back
// and written again, the bytes are the same.
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "net_fixture.h"
#include "platform/runtime/runtime.h"

namespace {

struct Objects {
    platform::Runtime rt;
    std::vector<platform::net::NetworkBehaviour*> all;
    Objects() {
        fuzz::RegisterClasses();
        auto* o = rt.world().CreateObject("objects");
        all = {o->AddComponent<fuzz::Controller>(), o->AddComponent<fuzz::Pawn>(),
               o->AddComponent<fuzz::Player>(), o->AddComponent<fuzz::LobbyPlayer>()};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::AsText(data, size);
    static Objects objects;
    if (size == 0) return 0;
    platform::net::NetworkBehaviour* b = objects.all[data[0] % objects.all.size()];
    const bool initial = (data[0] & 0x80) != 0;
    const std::span<const std::uint8_t> state(data + 1, size - 1);
    platform::net::ReadStream check(state);
    if (!b->ReadState(check, initial, false) || !check.atEnd()) return 0;
    platform::net::ReadStream apply(state);
    if (!b->ReadState(apply, initial, true)) __builtin_trap();  // checked, then refused
    if (initial) {
        std::vector<std::uint8_t> once, twice;
        platform::net::WriteStream w1(once);
        b->WriteState(w1, true);
        platform::net::ReadStream back(once);
        if (!w1.ok() || !b->ReadState(back, true, true) || !back.atEnd()) __builtin_trap();
        platform::net::WriteStream w2(twice);
        b->WriteState(w2, true);
        if (once != twice) __builtin_trap();
    }
    return 0;
}
