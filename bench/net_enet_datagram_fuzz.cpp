// libFuzzer target for the ENet receive path of the room server: each input
// is sent as the commands of one datagram from a connected peer, with a valid
// header and checksum, so it reaches command parsing and fragment assembly.
// Every input gets a server host and peer of its own: with one peer for the
// whole run, ENet took later inputs' reliable commands for duplicates of
// earlier ones and never parsed them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "net_fuzz_targets.hpp"

int FuzzEnetDatagram(const std::uint8_t* data, std::size_t size) {
    using namespace vellumbra::net;
    ServerCore core{ServerSettings{}, [](LogLevel, std::string_view) {}};
    auto probe = EnetDatagramProbe::Create(core, [](LogLevel, std::string_view) {});
    if (!probe.IsOk()) {
        // A loopback connection that cannot be made is the machine's fault,
        // not the input's; a fuzz run stops rather than report it.
        std::abort();
    }
    probe.Value()->Inject(std::span<const std::uint8_t>(data, size));
    return 0;
}

#ifdef VELLUMBRA_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzEnetDatagram(data, size);
}
#endif
