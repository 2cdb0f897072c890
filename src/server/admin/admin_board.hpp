#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::admin {

// What the admin listener shows: the room thread's latest snapshot and the
// transport's view of each connection, both about a second old at most.
struct AdminView {
    net::ServerSnapshot Server;
    std::vector<net::PeerLink> Links;
    // When the room thread published it (steady clock).
    std::chrono::steady_clock::time_point PublishedAt;
};

// An operator's request for the room thread.
enum class AdminCommandKind { Kick, CloseRoom };

// Where the room thread and the admin listener meet. The room thread calls
// Pump once per pass; the listener's threads read views and submit commands.
// No call of the listener's ever waits on the room thread's work: views are
// copies published about once a second, and commands wait in a queue that
// the room thread empties at the end of a pass.
class AdminBoard {
public:
    // ---- Room thread ----

    // The UDP hosts are bound: readiness may now turn true.
    void MarkBound();
    // Notes the pass, runs queued commands, and publishes a view when one is
    // due (transport may be null, as over the in-process network).
    void Pump(net::ServerCore& core, const net::EnetServer* transport, std::int64_t nowMs);

    // ---- Any thread ----

    // The latest view; null until the first pass.
    std::shared_ptr<const AdminView> View() const;
    // Empty when ready; otherwise the reason the server is not.
    std::optional<std::string> NotReadyReason() const;
    // Queues a command and waits up to `timeout` for the room thread to run
    // it. True when it applied (the peer or room existed); an error when the
    // room thread did not get to it in time.
    engine::Result<bool> Submit(AdminCommandKind kind, std::uint32_t connection, std::string room,
                                std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // From now on readiness reports the drain.
    void MarkDraining();
    // A remark the readiness answer adds while the server is ready (the room
    // directory being away); empty: none.
    void SetReadyRemark(std::string remark);
    // "ready", with the remark when there is one.
    std::string ReadyText() const;

private:
    struct Command {
        AdminCommandKind Kind;
        std::uint32_t Connection = 0;
        std::string Room;
        std::promise<bool> Done;
    };
    static std::int64_t SteadyNs();
    void Publish(net::ServerCore& core, const net::EnetServer* transport, std::int64_t nowMs);

    std::atomic<bool> _isBound{false};
    std::atomic<bool> _isDraining{false};
    std::atomic<std::int64_t> _lastPassNs{0};
    std::atomic<bool> _hasCommands{false};
    std::int64_t _lastPublishMs = 0;
    bool _hasPublished = false;

    mutable std::mutex _mutex;
    std::string _readyRemark;
    std::shared_ptr<const AdminView> _view;
    std::vector<std::unique_ptr<Command>> _commands;
};

}  // namespace vellumbra::admin
