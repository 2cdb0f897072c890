#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/client/client_link.hpp>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/server/server_core.hpp>

namespace vellumbra::net {

// Limits of the UDP transport. ENet's own defaults (32 MiB packets and
// waiting data, 4095 peers from one address, no checksum) are far too loose
// for a public server; these follow our message caps instead.
struct EnetSettings {
    // Peer slots over all of the server's hosts. One ENet host holds at most
    // 4095, so the server runs as many hosts on its port as this needs (at
    // least one per I/O thread), several to a thread where threads are fewer.
    std::size_t MaxConnections = 4095;
    // Connections accepted from one IP address. Tests and the load tool,
    // which all come from 127.0.0.1, raise it.
    std::size_t MaxPeersPerAddress = 8;
    // Bytes queued towards one peer and not yet acknowledged beyond which the
    // server disconnects it (BacklogExceeded) instead of growing.
    std::size_t MaxBacklogBytes = 8 * 1024 * 1024;
    // A peer silent for this long is disconnected (Timeout).
    std::uint32_t PeerTimeoutMs = 10000;
    // The server socket's receive and send buffers (the system caps them at
    // net.core.rmem_max and wmem_max): enough for a connection storm.
    std::size_t SocketBufferBytes = 4 * 1024 * 1024;
    // The cookie exchange before ENet's connect: a server drops connects
    // without a valid cookie, a client fetches one first. Off only towards
    // plain ENet hosts (the bare relay of the load tool).
    bool ConnectCookie = true;
    // Threads that run the server's ENet hosts, one or more each on the same
    // port, so that sockets, ENet, decoding and bundling run beside the room
    // logic. 0 runs everything on the thread that calls Service.
    std::size_t IoThreads = 0;
    // State streams and voice queued for one peer within this many
    // milliseconds leave together, one bundle per channel (split where it
    // would outgrow a datagram), instead of a datagram per pass: fewer
    // datagrams for up to this much more latency. 0 sends every pass.
    std::uint32_t SendIntervalMs = 0;
    // Reliable messages (calls, events, properties, room notifications) leave
    // at once whatever the interval; false holds them to the interval too.
    bool SendReliableAtOnce = true;
};

// What the transport knows of one connection that the core does not.
struct PeerLink {
    ConnectionId Id = 0;
    // "a.b.c.d:port".
    std::string Address;
    std::uint32_t RoundTripMs = 0;
};

// The room server on UDP feeding one ServerCore, which only the thread that
// calls Service ever touches. With IoThreads 0 that thread also runs the one
// ENet host; otherwise each I/O thread runs its own host on the shared port
// and hands decoded requests over. Messages bound for one peer in one pass
// share a packet per channel, and with a send interval, messages of several
// passes do. The core must outlive the server.
class EnetServer {
public:
    // bindAddress is an IPv4 address or host name; port 0 lets the system
    // choose (see Port()).
    static engine::Result<std::unique_ptr<EnetServer>> Create(const std::string& bindAddress,
                                                              std::uint16_t port,
                                                              const EnetSettings& settings,
                                                              ServerCore& core, LogSink log = {});
    ~EnetServer();
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    std::uint16_t Port() const;
    // Milliseconds since this server was created: the clock its core runs on.
    std::int64_t NowMs() const;
    // Waits for traffic, at most waitMs and never past the core's next
    // deadline, hands everything that arrived to the core, runs the core's
    // timers and sends what it produced. With nothing arriving it sleeps the
    // whole wait, so a long wait costs no CPU. Call it from one thread only.
    void Service(std::uint32_t waitMs);
    // Tells every peer the server is shutting down and sends it.
    void Shutdown();

    struct Counters {
        std::uint64_t MessagesIn = 0;
        std::uint64_t MessagesOut = 0;
        std::uint64_t PacketsOut = 0;
    };
    // Totals so far, over every I/O thread.
    Counters Stats() const;

    // Counts go to metrics from now on (nullptr: none); it must outlive the
    // server. Call it from the thread that calls Service.
    void SetMetrics(ServerMetrics* metrics);
    // Connections the transport still holds, goodbyes not yet delivered
    // included. Call it from the thread that calls Service.
    std::size_t OpenConnections() const;
    // The address and round-trip time of every connection, as the I/O
    // threads last published them (about once a second).
    std::vector<PeerLink> Links() const;
    // What the I/O threads have handed to the room logic and it has not yet
    // applied, as an upper estimate of the bytes it holds; 0 without I/O
    // threads. Any thread may ask.
    std::size_t HandOverBytes() const;

private:
    struct Impl;
    explicit EnetServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

// For tests and fuzzing: an ENet server host on loopback with one connected
// raw peer, through which hand-made datagrams reach the host's receive path
// exactly as if that peer had sent them (valid header and checksum).
class EnetDatagramProbe {
public:
    static engine::Result<std::unique_ptr<EnetDatagramProbe>> Create(ServerCore& core,
                                                                     LogSink log = {});
    ~EnetDatagramProbe();
    EnetDatagramProbe(const EnetDatagramProbe&) = delete;
    EnetDatagramProbe& operator=(const EnetDatagramProbe&) = delete;

    // Sends ENet protocol commands (everything after the datagram header) as
    // one datagram from the connected peer, then lets the server handle it.
    void Inject(std::span<const std::uint8_t> commands);
    // The server's port, for further clients.
    std::uint16_t Port() const;
    // Lets the server handle whatever is waiting, for about waitMs.
    void Service(std::uint32_t waitMs);

private:
    struct Impl;
    explicit EnetDatagramProbe(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

// A client's link to a room server over UDP.
std::unique_ptr<ClientLink> CreateEnetClientLink(std::string host, std::uint16_t port,
                                                 EnetSettings settings = {});
// Links like that to any server, for a client that follows redirects.
LinkFactory EnetLinkFactory(EnetSettings settings = {});

}  // namespace vellumbra::net
