// libFuzzer target for everything that reads untrusted bytes in the room
// service: both message decoders and the packet framing. Built with clang as
// a fuzzer; with other compilers net_fuzz_replay_main.cpp replays saved inputs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vellumbra/net/protocol.hpp>

#include "transport/enet/packet_bundle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellumbra::net;
    std::span<const std::uint8_t> bytes(data, size);
    auto client = DecodeClientMessage(bytes);
    auto server = DecodeServerMessage(bytes);
    // Whatever decodes must encode to bytes that decode and encode the same
    // (bytes, not values: a NaN position never equals itself).
    if (client.IsOk()) {
        std::vector<std::uint8_t> once = Encode(client.Value());
        auto again = DecodeClientMessage(once);
        if (!again.IsOk() || Encode(again.Value()) != once) {
            __builtin_trap();
        }
    }
    if (server.IsOk()) {
        std::vector<std::uint8_t> once = Encode(server.Value());
        auto again = DecodeServerMessage(once);
        if (!again.IsOk() || Encode(again.Value()) != once) {
            __builtin_trap();
        }
    }
    ForEachFrame(bytes, MAX_MESSAGE_BYTES,
                 [](std::span<const std::uint8_t> frame) { (void)DecodeClientMessage(frame); });
    (void)PeekProtocolVersion(bytes);
    return 0;
}
