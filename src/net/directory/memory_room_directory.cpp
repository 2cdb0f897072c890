/*
 * Keeps the room directory in the memory of one process. The handles that share a store see the
 * same servers, room claims and listings, and each has its own pending flag for change notices.
 * Calls that touch the records go through Reach first, which fails while the store is marked
 * unreachable and otherwise drops what has expired by the caller's nowMs. Time comes only from
 * that argument, so a record past its end stays in the maps until the next call.
 */
#include <algorithm>
#include <utility>
#include <vellumbra/net/directory/room_directory.hpp>

namespace vellumbra::net {

// Ends are inclusive: a record registered at 1000 for 500 ms is kept at 1499 and dropped at 1500.
// Expired listings go without a notice.
void MemoryDirectoryStore::Expire(std::int64_t nowMs) {
    for (auto it = _serverExpiry.begin(); it != _serverExpiry.end();) {
        if (it->second <= nowMs) {
            // The address is read from the iterator, so the server has to go before its expiry
            // entry is erased.
            _servers.erase(it->first);
            it = _serverExpiry.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(_claims,
                  [nowMs](const auto& claim) { return claim.second.ExpiresAtMs <= nowMs; });
    std::erase_if(_listings,
                  [nowMs](const auto& listing) { return listing.second.ExpiresAtMs <= nowMs; });
}

// A publisher does not hear its own notice: it knows its own rooms.
void MemoryDirectoryStore::Notify(const void* publisher) {
    for (auto& [handle, pending] : _pending) {
        // The flag is only ever raised here, so an earlier notice that is not yet taken survives a
        // later one from the handle itself.
        pending = pending || handle != publisher;
    }
}

MemoryRoomDirectory::MemoryRoomDirectory(std::shared_ptr<MemoryDirectoryStore> store)
    : _store(std::move(store)) {
    // A new handle hears only of changes published after it came.
    _store->_pending[this] = false;
}

// The store may outlive this handle, so the key must go, or Notify would keep flagging a handle
// that no longer exists.
MemoryRoomDirectory::~MemoryRoomDirectory() {
    _store->_pending.erase(this);
}

// Runs before a method reads or writes records, so the code after it never meets an expired one.
engine::Status MemoryRoomDirectory::Reach(std::int64_t nowMs) {
    if (!_store->_reachable) {
        return engine::Error{"the room directory cannot be reached"};
    }
    _store->Expire(nowMs);
    return {};
}

engine::Status MemoryRoomDirectory::Register(const ServerRecord& server, std::int64_t lifetimeMs,
                                             std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return reached;
    }
    // Registering again replaces the record and restarts its lifetime. Both maps are written
    // together because Expire finds servers through the expiry map alone.
    _store->_servers[server.Address] = server;
    _store->_serverExpiry[server.Address] = nowMs + lifetimeMs;
    return {};
}

engine::Status MemoryRoomDirectory::Unregister(const std::string& address, std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return reached;
    }
    _store->_servers.erase(address);
    _store->_serverExpiry.erase(address);
    // Other handles are told only when a listing really went away; a server that published none
    // leaves quietly. Claims are not touched and end by release or expiry.
    if (_store->_listings.erase(address) != 0) {
        _store->Notify(this);
    }
    return {};
}

engine::Result<std::vector<ServerRecord>> MemoryRoomDirectory::Servers(std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return engine::Error{reached.ErrorMessage()};
    }
    std::vector<ServerRecord> servers;
    for (const auto& [address, record] : _store->_servers) {
        servers.push_back(record);
    }
    return servers;
}

engine::Result<std::string> MemoryRoomDirectory::ClaimRoom(const std::string& room,
                                                           const std::string& owner,
                                                           std::int64_t lifetimeMs,
                                                           std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return engine::Error{reached.ErrorMessage()};
    }
    // Adds an empty claim if the room has none. A new claim or one already held by this owner gets
    // a fresh lifetime; another owner's claim stays as it was, and the caller learns of it from
    // the returned name.
    auto [it, added] = _store->_claims.try_emplace(room);
    if (added || it->second.Text == owner) {
        it->second = {owner, nowMs + lifetimeMs};
    }
    return it->second.Text;
}

// Claims each room again, so a claim that had expired is taken anew if nobody else holds it. Only
// rooms held by another owner come back as lost. With no rooms, the store is not reached at all.
engine::Result<std::vector<std::string>> MemoryRoomDirectory::RefreshClaims(
    const std::string& owner, const std::vector<std::string>& rooms, std::int64_t lifetimeMs,
    std::int64_t nowMs) {
    std::vector<std::string> lost;
    for (const std::string& room : rooms) {
        auto holder = ClaimRoom(room, owner, lifetimeMs, nowMs);
        if (!holder) {
            return engine::Error{holder.ErrorMessage()};
        }
        if (holder.Value() != owner) {
            lost.push_back(room);
        }
    }
    return lost;
}

engine::Status MemoryRoomDirectory::ReleaseRoom(const std::string& room, const std::string& owner,
                                                std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return reached;
    }
    auto it = _store->_claims.find(room);
    // Releasing a room that is free or held by someone else changes nothing and still succeeds.
    if (it != _store->_claims.end() && it->second.Text == owner) {
        _store->_claims.erase(it);
    }
    return {};
}

engine::Result<std::optional<std::string>> MemoryRoomDirectory::OwnerOf(const std::string& room,
                                                                        std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return engine::Error{reached.ErrorMessage()};
    }
    auto it = _store->_claims.find(room);
    if (it == _store->_claims.end()) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{it->second.Text};
}

engine::Status MemoryRoomDirectory::PublishListings(const std::string& address,
                                                    const std::vector<RoomListing>& rooms,
                                                    bool changed, std::int64_t lifetimeMs,
                                                    std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return reached;
    }
    // The list replaces the previous one whole, cut to the first MAX_LISTED_ROOMS rooms. The
    // lifetime restarts even when nothing changed, so an unchanged list can be kept alive without
    // waking the other handles.
    auto& listing = _store->_listings[address];
    listing.Rooms.assign(rooms.begin(), rooms.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            rooms.size(), MAX_LISTED_ROOMS)));
    listing.ExpiresAtMs = nowMs + lifetimeMs;
    if (changed) {
        _store->Notify(this);
    }
    return {};
}

engine::Result<ClusterListings> MemoryRoomDirectory::Listings(std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return engine::Error{reached.ErrorMessage()};
    }
    ClusterListings listings;
    for (const auto& [address, listing] : _store->_listings) {
        // Listings and servers expire separately, so a listing may outlast its server; such a
        // listing is left out here.
        if (_store->_servers.count(address) != 0) {
            listings[address] = listing.Rooms;
        }
    }
    return listings;
}

engine::Result<bool> MemoryRoomDirectory::TakeChangeNotice(std::int64_t nowMs) {
    if (auto reached = Reach(nowMs); !reached) {
        return engine::Error{reached.ErrorMessage()};
    }
    // Reading the flag also clears it, so any number of changes since the last call yield one
    // true, then false.
    return std::exchange(_store->_pending[this], false);
}

}  // namespace vellumbra::net
