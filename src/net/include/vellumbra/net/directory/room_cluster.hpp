#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vellumbra/net/directory/room_directory.hpp>
#include <vellumbra/net/directory/room_ticket.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/server/room_placement.hpp>
#include <vellumbra/net/server/server_core.hpp>

namespace vellumbra::net {

struct ClusterSettings {
    // Where clients reach this server ("host:port"); its name in the
    // directory, so it must be unique in the cluster.
    std::string PublicAddress;
    // Peers this server takes; with its peer count, how much room it has.
    std::uint32_t Capacity = 4096;
    // Signs and checks the redirect tickets; the same on every server.
    std::string Secret;
    // How often the record, the claims and the listings are refreshed, and
    // how long each lives unrefreshed: a server that stops drops out within
    // the lifetime.
    std::int64_t RefreshIntervalMs = 1000;
    std::int64_t LifetimeMs = 3000;
    std::int64_t TicketLifetimeMs = 10000;
    // While the directory is away, one warning per this interval.
    std::int64_t WarningIntervalMs = 60000;
    // Change notices are looked for at most this often.
    std::int64_t NoticePollIntervalMs = 20;
};

// One server's membership of a cluster: registers it in the directory,
// claims the rooms it hosts, publishes its listings and merges the others'
// into its lobby, and answers the core's placement questions (redirecting
// to the owner of a room, or to the server with the most room for a new
// one, with a signed ticket). When the directory is away, the server serves
// its own rooms and lobby list alone, warns once a minute, and registers and
// claims again when the directory returns. Driven from the core's thread;
// the core and the cluster must outlive each other's use (the cluster
// detaches itself from the core when destroyed).
class RoomCluster : public RoomPlacement {
public:
    RoomCluster(ClusterSettings settings, std::unique_ptr<RoomDirectory> directory,
                ServerCore& core, LogSink log = {});
    ~RoomCluster() override;
    RoomCluster(const RoomCluster&) = delete;
    RoomCluster& operator=(const RoomCluster&) = delete;

    // Runs what is due. nowMs is the core's clock; wallMs milliseconds since
    // the Unix epoch, which tickets carry between servers.
    void Update(std::int64_t nowMs, std::int64_t wallMs);
    // A clean stop: releases every claim and removes the record, so the
    // names are free at once instead of after their lifetime.
    void Leave(std::int64_t nowMs);

    // Empty while the directory answers; otherwise what is wrong, for the
    // readiness answer.
    std::optional<std::string> DirectoryProblem() const;
    const ClusterSettings& Settings() const { return _settings; }

    // ---- RoomPlacement ----
    Placement PlaceNewRoom(const std::string& room, const std::string& nickname, bool canHostHere,
                           std::int64_t nowMs) override;
    Placement FindRoom(const std::string& room, const std::string& nickname,
                       std::int64_t nowMs) override;
    TicketVerdict RedeemTicket(const Bytes& ticket, const std::string& room,
                               const std::string& nickname, bool create,
                               std::int64_t nowMs) override;
    void RoomEnded(const std::string& room, std::int64_t nowMs) override;

private:
    void Refresh(std::int64_t nowMs);
    void Publish(bool changed, std::int64_t nowMs);
    void FetchListings(std::int64_t nowMs);
    // Notes a failed call: the first warns and drops the other servers'
    // rooms from the lobby; later ones warn once an interval.
    void Lost(const std::string& error, std::int64_t nowMs);
    // The live server, other than this one, with the most free capacity
    // (ties to the lowest address); nullopt when none has any.
    std::optional<ServerRecord> RoomiestOther() const;
    Placement Redirect(const std::string& room, const std::string& nickname, bool create,
                       const std::string& address, std::int64_t nowMs) const;
    void Write(LogLevel level, std::string_view line) const;

    ClusterSettings _settings;
    std::unique_ptr<RoomDirectory> _directory;
    ServerCore& _core;
    LogSink _log;
    TicketBook _tickets;

    bool _reachable = false;
    bool _everReached = false;
    std::string _problem = "the room directory has not answered yet";
    std::int64_t _nextRefreshMs = 0;
    std::int64_t _nextNoticePollMs = 0;
    std::int64_t _nextWarningMs = 0;
    std::int64_t _wallOffsetMs = 0;
    bool _publishSoon = false;
    std::vector<RoomListing> _published;
    bool _hasPublished = false;
    std::vector<ServerRecord> _servers;
};

}  // namespace vellumbra::net
