/*
 * Binds ENet settings into a callable that opens client links.
 */
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::net {

LinkFactory EnetLinkFactory(EnetSettings settings) {
    // Captured by copy, since settings dies on return.
    return [settings](const std::string& host, std::uint16_t port) {
        return CreateEnetClientLink(host, port, settings);
    };
}

}  // namespace vellumbra::net
