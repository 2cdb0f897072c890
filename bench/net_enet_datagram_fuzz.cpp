// libFuzzer target for the ENet receive path of the room server: each input
// is sent as the commands of one datagram from a connected peer, with a valid
// header and checksum, so it reaches command parsing and fragment assembly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellumbra::net;
    // One server and probe for the whole run: connecting costs far more than
    // a datagram, and a server that survives many inputs is the point.
    static ServerCore core{ServerSettings{}};
    static std::unique_ptr<EnetDatagramProbe> probe = [] {
        auto created = EnetDatagramProbe::Create(core);
        if (!created.IsOk()) {
            std::abort();
        }
        return std::move(created.Value());
    }();
    probe->Inject(std::span<const std::uint8_t>(data, size));
    return 0;
}
