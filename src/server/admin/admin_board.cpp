#include "server/admin/admin_board.hpp"

#include <fmt/format.h>

namespace vellumbra::admin {

namespace {

// On the core's clock, so that tests stepping it see views as a server would.
constexpr std::int64_t PUBLISH_INTERVAL_MS = 1000;
// A room thread that made no pass for this long is stuck, not idle: it
// wakes every few milliseconds even with no traffic.
constexpr std::int64_t READY_PASS_NS = 1'000'000'000;

}  // namespace

std::int64_t AdminBoard::SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AdminBoard::MarkBound() {
    _isBound.store(true);
}

void AdminBoard::MarkDraining() {
    _isDraining.store(true);
}

void AdminBoard::Pump(net::ServerCore& core, const net::EnetServer* transport, std::int64_t nowMs) {
    std::int64_t now = SteadyNs();
    _lastPassNs.store(now, std::memory_order_relaxed);
    if (_hasCommands.load(std::memory_order_acquire)) {
        std::vector<std::unique_ptr<Command>> commands;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            commands.swap(_commands);
            _hasCommands.store(false, std::memory_order_relaxed);
        }
        for (auto& command : commands) {
            bool applied = command->Kind == AdminCommandKind::Kick
                               ? core.Kick(command->Connection, nowMs)
                               : core.CloseRoom(command->Room, nowMs);
            command->Done.set_value(applied);
        }
        // The operator expects the change to show at once, not a second later.
        _hasPublished = false;
    }
    if (!_hasPublished || nowMs - _lastPublishMs >= PUBLISH_INTERVAL_MS) {
        _hasPublished = true;
        _lastPublishMs = nowMs;
        Publish(core, transport, nowMs);
    }
}

void AdminBoard::Publish(net::ServerCore& core, const net::EnetServer* transport,
                         std::int64_t nowMs) {
    auto view = std::make_shared<AdminView>();
    view->Server = core.Snapshot(nowMs);
    if (transport) {
        view->Links = transport->Links();
    }
    view->PublishedAt = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(_mutex);
    _view = std::move(view);
}

std::shared_ptr<const AdminView> AdminBoard::View() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _view;
}

void AdminBoard::SetReadyRemark(std::string remark) {
    std::lock_guard<std::mutex> lock(_mutex);
    _readyRemark = std::move(remark);
}

std::string AdminBoard::ReadyText() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _readyRemark.empty() ? "ready" : "ready; " + _readyRemark;
}

std::optional<std::string> AdminBoard::NotReadyReason() const {
    if (_isDraining.load()) {
        return "draining: the server is shutting down";
    }
    if (!_isBound.load()) {
        return "the UDP hosts are not bound yet";
    }
    std::int64_t last = _lastPassNs.load(std::memory_order_relaxed);
    if (last == 0) {
        return "the room thread has not made a pass yet";
    }
    std::int64_t since = SteadyNs() - last;
    if (since > READY_PASS_NS) {
        return fmt::format("the room thread made no pass for {} ms", since / 1'000'000);
    }
    return std::nullopt;
}

engine::Result<bool> AdminBoard::Submit(AdminCommandKind kind, std::uint32_t connection,
                                        std::string room, std::chrono::milliseconds timeout) {
    auto command = std::make_unique<Command>();
    command->Kind = kind;
    command->Connection = connection;
    command->Room = std::move(room);
    std::future<bool> done = command->Done.get_future();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _commands.push_back(std::move(command));
        _hasCommands.store(true, std::memory_order_release);
    }
    if (done.wait_for(timeout) != std::future_status::ready) {
        // The command stays queued and still runs when the room thread gets
        // to it; the operator is only told that it did not answer in time.
        return engine::Error{"the room thread did not answer in time; the command is still queued"};
    }
    try {
        return done.get();
    } catch (const std::future_error&) {
        return engine::Error{"the room thread stopped before it ran the command"};
    }
}

}  // namespace vellumbra::admin
