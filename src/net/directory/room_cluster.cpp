/*
 * Places rooms across several game servers that share a room directory, and keeps this server's
 * view of that directory current. Update drives the periodic work: a refresh registers the server,
 * renews its room claims, publishes its listed rooms and fetches those of the others. The core
 * calls in through the placement interface to create, find or end rooms, and gets back either a
 * default answer, meaning it carries on by itself, or a refusal or a signed ticket for another
 * server. Directory failures reported through Lost clear the reachable flag, after which placement
 * falls back to local behaviour until a refresh succeeds.
 */
#include <fmt/format.h>

#include <algorithm>
#include <vellumbra/net/directory/room_cluster.hpp>

namespace vellumbra::net {

RoomCluster::RoomCluster(ClusterSettings settings, std::unique_ptr<RoomDirectory> directory,
                         ServerCore& core, LogSink log)
    : _settings(std::move(settings)),
      _directory(std::move(directory)),
      _core(core),
      _log(std::move(log)),
      _tickets(_settings.Secret, _settings.TicketLifetimeMs) {
    // The core is given a raw pointer to this object, so the destructor takes it back; the core
    // must therefore outlive the cluster.
    _core.SetRoomPlacement(this);
}

RoomCluster::~RoomCluster() {
    _core.SetRoomPlacement(nullptr);
}

void RoomCluster::Write(LogLevel level, std::string_view line) const {
    if (_log) {
        _log(level, line);
    }
}

std::optional<std::string> RoomCluster::DirectoryProblem() const {
    if (_reachable) {
        return std::nullopt;
    }
    return _problem;
}

void RoomCluster::Update(std::int64_t nowMs, std::int64_t wallMs) {
    // Tickets are checked on other machines, so their times must be wall-clock times, while the
    // rest runs on nowMs. With nowMs 5000 and wallMs 905000 the offset is 900000, and a ticket
    // issued at nowMs 6000 is stamped from 906000.
    _wallOffsetMs = wallMs - nowMs;
    // A refresh runs even while the directory is unreachable, as this is the way back to it. It
    // also publishes and fetches, so the steps below are skipped on that tick.
    if (nowMs >= _nextRefreshMs) {
        _nextRefreshMs = nowMs + _settings.RefreshIntervalMs;
        Refresh(nowMs);
        return;
    }
    if (!_reachable) {
        return;
    }
    if (_publishSoon) {
        Publish(true, nowMs);
    }
    if (nowMs >= _nextNoticePollMs) {
        _nextNoticePollMs = nowMs + _settings.NoticePollIntervalMs;
        auto notice = _directory->TakeChangeNotice(nowMs);
        if (!notice) {
            return Lost(notice.ErrorMessage(), nowMs);
        }
        if (notice.Value()) {
            FetchListings(nowMs);
        }
    }
}

void RoomCluster::Refresh(std::int64_t nowMs) {
    ServerRecord record{_settings.PublicAddress,
                        static_cast<std::uint32_t>(_core.ConnectionCount()), _settings.Capacity};
    if (auto registered = _directory->Register(record, _settings.LifetimeMs, nowMs); !registered) {
        return Lost(registered.ErrorMessage(), nowMs);
    }
    std::vector<std::string> names;
    for (const RoomListing& room : _core.RoomListings()) {
        names.push_back(room.Name);
    }
    // The result holds those of our rooms whose claim belongs to another server; an empty list
    // means every claim was renewed.
    auto lost =
        _directory->RefreshClaims(_settings.PublicAddress, names, _settings.LifetimeMs, nowMs);
    if (!lost) {
        return Lost(lost.ErrorMessage(), nowMs);
    }
    for (const std::string& room : lost.Value()) {
        // Both servers made the room while they could not see each other;
        // each keeps serving its own peers, and new joiners go to the owner.
        Write(LogLevel::Warning,
              fmt::format("room '{}' is claimed by another server too (made while the room "
                          "directory was away); new joiners go to that server",
                          room));
    }
    if (!_reachable) {
        _reachable = true;
        Write(LogLevel::Info, fmt::format("room directory {}: {} registered with {} rooms",
                                          _everReached ? "reachable again" : "reached",
                                          _settings.PublicAddress, names.size()));
        _everReached = true;
        // Whatever changed while away, the others hear of it now.
        _hasPublished = false;
    }
    Publish(false, nowMs);
    // Publish returns nothing, so a failure inside it shows up here as the flag that Lost has
    // cleared.
    if (!_reachable) {
        return;
    }
    auto servers = _directory->Servers(nowMs);
    if (!servers) {
        return Lost(servers.ErrorMessage(), nowMs);
    }
    _servers = std::move(servers).Value();
    FetchListings(nowMs);
}

void RoomCluster::Publish(bool changed, std::int64_t nowMs) {
    // Cleared before the attempt: if publishing fails, the next successful refresh resets
    // _hasPublished and so sends the list as changed anyway.
    _publishSoon = false;
    std::vector<RoomListing> listed = _core.RoomListings();
    std::erase_if(listed, [](const RoomListing& room) { return !room.Listed; });
    // An unchanged list is still sent, with the flag false, so that its lifetime is renewed
    // without announcing a change.
    changed = changed || !_hasPublished || listed != _published;
    if (auto published = _directory->PublishListings(_settings.PublicAddress, listed, changed,
                                                     _settings.LifetimeMs, nowMs);
        !published) {
        return Lost(published.ErrorMessage(), nowMs);
    }
    _published = std::move(listed);
    _hasPublished = true;
}

void RoomCluster::FetchListings(std::int64_t nowMs) {
    auto listings = _directory->Listings(nowMs);
    if (!listings) {
        return Lost(listings.ErrorMessage(), nowMs);
    }
    std::vector<RoomListing> remote;
    for (auto& [address, rooms] : listings.Value()) {
        if (address != _settings.PublicAddress) {
            remote.insert(remote.end(), rooms.begin(), rooms.end());
        }
    }
    // Two servers may list one name for a moment (a claim just moved); the
    // lobby shows it once.
    std::stable_sort(remote.begin(), remote.end(),
                     [](const RoomListing& a, const RoomListing& b) { return a.Name < b.Name; });
    // std::unique drops adjacent duplicates only, so it depends on the sort by name above. The
    // size limit comes last, so duplicates don't use up places and the names kept are the first in
    // order.
    remote.erase(
        std::unique(remote.begin(), remote.end(),
                    [](const RoomListing& a, const RoomListing& b) { return a.Name == b.Name; }),
        remote.end());
    if (remote.size() > MAX_LISTED_ROOMS) {
        remote.resize(MAX_LISTED_ROOMS);
    }
    _core.SetRemoteRooms(std::move(remote), nowMs);
}

void RoomCluster::Lost(const std::string& error, std::int64_t nowMs) {
    _problem = fmt::format("{}; serving this server's own rooms only", error);
    // The first failure after a working spell is logged at once, repeats at most once per
    // interval. With an interval of 30000, a loss at 10000 is logged and further failures stay
    // silent until 40000.
    if (_reachable || nowMs >= _nextWarningMs) {
        Write(LogLevel::Warning, _problem);
        _nextWarningMs = nowMs + _settings.WarningIntervalMs;
    }
    // Servers and remote rooms are dropped once, on the change to unreachable, so that players
    // aren't shown or sent to places that can no longer be checked.
    if (_reachable) {
        _reachable = false;
        _servers.clear();
        _core.SetRemoteRooms({}, nowMs);
    }
}

// Works on the server list from the last refresh, so the free capacities may be slightly out of
// date. Free capacities of 3, 7 and 7 give the first 7; if every other server is full the result
// is empty.
std::optional<ServerRecord> RoomCluster::RoomiestOther() const {
    std::optional<ServerRecord> best;
    for (const ServerRecord& server : _servers) {
        if (server.Address == _settings.PublicAddress || server.FreeCapacity() == 0) {
            continue;
        }
        // _servers is ordered by address, so a tie keeps the lower one.
        if (!best || server.FreeCapacity() > best->FreeCapacity()) {
            best = server;
        }
    }
    return best;
}

// The ticket is bound to the target's address. RedeemTicket fills in its own address when
// checking, so another server would refuse it.
Placement RoomCluster::Redirect(const std::string& room, const std::string& nickname, bool create,
                                const std::string& address, std::int64_t nowMs) const {
    Placement placed;
    placed.What = Placement::Kind::Elsewhere;
    placed.Address = address;
    placed.Ticket =
        _tickets.Issue(TicketGrant{room, nickname, create, address}, nowMs + _wallOffsetMs);
    return placed;
}

Placement RoomCluster::PlaceNewRoom(const std::string& room, const std::string& nickname,
                                    bool canHostHere, std::int64_t nowMs) {
    if (!_reachable) {
        // Alone, the server answers as a single server does.
        return {};
    }
    bool hasRoomHere = canHostHere && _core.ConnectionCount() < _settings.Capacity;
    if (!hasRoomHere) {
        // Looked up first so that a taken name is refused here instead of after a redirect. No
        // claim is made for the target; it claims the name itself when the ticket is redeemed.
        auto owner = _directory->OwnerOf(room, nowMs);
        if (!owner) {
            Lost(owner.ErrorMessage(), nowMs);
            return {};
        }
        if (owner.Value()) {
            return {Placement::Kind::Taken, *owner.Value(), {}};
        }
        if (auto target = RoomiestOther()) {
            return Redirect(room, nickname, true, target->Address, nowMs);
        }
        // When only the connection count is at capacity and no other server has space, the room is
        // still made here: 100 of 100 connections with canHostHere true goes on to the claim
        // below.
        if (!canHostHere) {
            // Nobody has room: the core refuses as a full server does.
            return {};
        }
    }
    auto holder = _directory->ClaimRoom(room, _settings.PublicAddress, _settings.LifetimeMs, nowMs);
    if (!holder) {
        Lost(holder.ErrorMessage(), nowMs);
        return {};
    }
    // The claim returns whoever holds the name, so a different address means another server got
    // there first.
    if (holder.Value() != _settings.PublicAddress) {
        return {Placement::Kind::Taken, holder.Value(), {}};
    }
    _publishSoon = true;
    return {};
}

Placement RoomCluster::FindRoom(const std::string& room, const std::string& nickname,
                                std::int64_t nowMs) {
    if (!_reachable) {
        return {};
    }
    auto owner = _directory->OwnerOf(room, nowMs);
    if (!owner) {
        Lost(owner.ErrorMessage(), nowMs);
        return {};
    }
    // An unowned room and one of our own are both left to the core, which knows its local rooms.
    if (!owner.Value() || *owner.Value() == _settings.PublicAddress) {
        return {};
    }
    return Redirect(room, nickname, false, *owner.Value(), nowMs);
}

TicketVerdict RoomCluster::RedeemTicket(const Bytes& ticket, const std::string& room,
                                        const std::string& nickname, bool create,
                                        std::int64_t nowMs) {
    // The ticket is checked before the directory is touched, so a refused one can't claim a name.
    // It counts as used from here on, even if the claim below finds the name taken.
    std::string refusal =
        _tickets.Redeem(ticket, TicketGrant{room, nickname, create, _settings.PublicAddress},
                        nowMs + _wallOffsetMs);
    if (!refusal.empty()) {
        return {RefusalCode::NotAllowed, std::move(refusal)};
    }
    if (create && _reachable) {
        auto holder =
            _directory->ClaimRoom(room, _settings.PublicAddress, _settings.LifetimeMs, nowMs);
        // A failed directory call doesn't refuse the player: the room goes ahead locally, and a
        // later refresh warns if another server holds the name.
        if (!holder) {
            Lost(holder.ErrorMessage(), nowMs);
        } else if (holder.Value() != _settings.PublicAddress) {
            return {RefusalCode::RoomExists,
                    fmt::format("A room named '{}' already exists.", room)};
        }
    }
    _publishSoon = create;
    return {};
}

void RoomCluster::RoomEnded(const std::string& room, std::int64_t nowMs) {
    // Set even while unreachable. The claim isn't released in that case, but the ended room is no
    // longer among the names that Refresh renews.
    _publishSoon = true;
    if (!_reachable) {
        return;
    }
    if (auto released = _directory->ReleaseRoom(room, _settings.PublicAddress, nowMs); !released) {
        Lost(released.ErrorMessage(), nowMs);
    }
}

// Gives up the room claims before the registration, and stops at the first failure without going
// through Lost, so no warning is logged.
void RoomCluster::Leave(std::int64_t nowMs) {
    if (!_reachable) {
        return;
    }
    for (const RoomListing& room : _core.RoomListings()) {
        if (auto released = _directory->ReleaseRoom(room.Name, _settings.PublicAddress, nowMs);
            !released) {
            return;
        }
    }
    (void)_directory->Unregister(_settings.PublicAddress, nowMs);
}

}  // namespace vellumbra::net
