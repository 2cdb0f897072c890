// libFuzzer target for the room logic: one input is a session of several
// peers, who connect, greet, enter the lobby, create, join and leave rooms,
// create, claim and destroy objects, send calls, events, streams, properties
// and voice, send raw bytes, time out and are kicked, interleaved as the
// input says, with the clock moving on. After every step the core's state
// must hold together; once every peer has gone and every lifetime has run
// out, nothing may be left. Traps otherwise.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>
#include <vellumbra/net/protocol.hpp>
#include <vellumbra/net/server/server_core.hpp>

#include "fuzz_input.hpp"
#include "net_fuzz_targets.hpp"

namespace {

using namespace vellumbra::net;

constexpr std::size_t SESSION_PEERS = 6;
constexpr std::size_t SESSION_MAX_STEPS = 400;
// Lifetimes the input may give rooms and inactive peers stay below this.
constexpr std::int64_t SESSION_LONGEST_LIFETIME_MS = 60000;

// "k" and a letter: a few keys, nicknames and methods that recur.
std::string Named(char kind, std::uint32_t n) {
    return std::string{kind, static_cast<char>('a' + n)};
}

// A few names, so that peers meet in the same rooms.
std::string RoomName(FuzzInput& in) {
    static const std::array<const char*, 5> names = {"alpha", "beta", "gamma", "delta", ""};
    return names[in.Small(names.size())];
}

// Object ids: the peers' own ranges, scene objects, and ids of nobody.
std::uint32_t ObjectId(FuzzInput& in) {
    static const std::array<std::uint32_t, 8> ids = {1, 2, 1001, 1002, 2001, 3001, 0, 0xFFFFFFFF};
    return ids[in.Small(ids.size())];
}

Value SessionValue(FuzzInput& in) {
    switch (in.Small(6)) {
        case 0:
            return Value{};
        case 1:
            return Value{static_cast<std::int32_t>(in.Byte()) - 128};
        case 2:
            return Value{std::string(in.Small(16), 'x')};
        case 3: {
            // Sized to reach the caches' and rates' limits in a few steps.
            Bytes bytes(static_cast<std::size_t>(in.Byte()) * 512, 0xAB);
            return Value{std::move(bytes)};
        }
        case 4:
            return Value{static_cast<float>(in.Byte()) / 7.0f};
        default:
            return Value{ValueArray{Value{true}, Value{std::string("nested")}}};
    }
}

ValueArray SessionValues(FuzzInput& in) {
    ValueArray values;
    for (std::uint32_t n = in.Small(4); n > 0; --n) {
        values.push_back(SessionValue(in));
    }
    return values;
}

std::vector<Property> SessionProperties(FuzzInput& in) {
    std::vector<Property> properties;
    for (std::uint32_t n = in.Small(4); n > 0; --n) {
        properties.push_back(Property{Named('k', in.Small(12)), SessionValue(in)});
    }
    return properties;
}

RoomOptions SessionRoomOptions(FuzzInput& in) {
    RoomOptions options;
    std::uint8_t flags = in.Byte();
    options.Listed = (flags & 1) != 0;
    options.Joinable = (flags & 2) == 0;
    options.ClearOnFinalLeave = (flags & 4) == 0;
    options.PeerLimit = (flags >> 3) & 3;
    options.EmptyRoomLifetimeMs = in.Small(4) * 10000;
    options.InactivePeerLifetimeMs = in.Small(4) * 10000;
    return options;
}

ClientMessage SessionMessage(FuzzInput& in) {
    switch (in.Small(17)) {
        case 0:
            return Hello{in.Bit() ? "vellumbra" : "other", in.Bit() ? "" : "2.0"};
        case 1:
            return EnterLobby{};
        case 2:
            return CreateRoom{RoomName(in), SessionRoomOptions(in), Named('n', in.Small(4))};
        case 3:
            return JoinRoom{RoomName(in), Named('n', in.Small(4))};
        case 4:
            return LeaveRoom{in.Bit()};
        case 5:
            return SetNickname{std::string(in.Small(40), 'n')};
        case 6: {
            CreateObject create;
            create.ObjectId = ObjectId(in);
            create.Template = "block";
            create.Group = in.Byte();
            create.Rule = in.Bit() ? OwnershipRule::Transferable : OwnershipRule::Fixed;
            create.Data = SessionValues(in);
            return create;
        }
        case 7:
            return DestroyObject{ObjectId(in)};
        case 8:
            return ClaimObject{ObjectId(in)};
        case 9: {
            SendCall call;
            call.ObjectId = ObjectId(in);
            call.Method = Named('m', in.Small(3));
            call.Target = static_cast<CallTarget>(in.Small(3));
            call.Buffered = in.Bit();
            call.ReplacementGroup = in.Small(3);
            call.Args = SessionValues(in);
            return call;
        }
        case 10: {
            SendEvent event;
            event.Code = in.Byte();
            event.Target = in.Bit() ? EventTarget::Listed : EventTarget::Master;
            for (std::uint32_t n = in.Small(4); n > 0; --n) {
                event.Recipients.push_back(static_cast<std::int32_t>(in.Small(8)) - 1);
            }
            event.Payload = SessionValues(in);
            return event;
        }
        case 11:
            return WriteStream{ObjectId(in), SessionValues(in)};
        case 12:
            return SetRoomProperties{SessionProperties(in)};
        case 13: {
            SetRoomPropertiesIf set;
            set.Properties = SessionProperties(in);
            set.Expected = Property{Named('k', in.Small(12)), SessionValue(in)};
            return set;
        }
        case 14: {
            auto frame = in.Take(in.Small(200));
            return SendVoice{Bytes(frame.begin(), frame.end())};
        }
        case 15:
            return Ping{in.Byte()};
        default: {
            RedeemTicket redeem;
            redeem.Name = RoomName(in);
            redeem.Create = in.Bit();
            auto ticket = in.Take(in.Small(40));
            redeem.Ticket.assign(ticket.begin(), ticket.end());
            return redeem;
        }
    }
}

// The session's view of its connections: which are open, by peer.
struct SessionPeers {
    std::array<ConnectionId, SESSION_PEERS> Ids{};
    std::set<ConnectionId> Open;
    ConnectionId Next = 1;
};

// Every message goes to a connection the transport still has open, and a
// message that ends a connection is its last.
void CheckOutgoing(ServerCore& core, SessionPeers& peers) {
    for (const Outgoing& out : core.TakeOutgoing()) {
        FuzzTrap(peers.Open.count(out.To) == 0);
        FuzzTrap(!out.Message || out.Message->Bytes.empty());
        if (out.CloseAfter) {
            peers.Open.erase(out.To);
        }
    }
}

// The core's counts agree with the connections; every room's master is one
// of its active peers when it has any; no connection is in two rooms; caps
// hold.
void CheckState(const ServerCore& core, const SessionPeers& peers, const ServerSettings& settings,
                std::int64_t nowMs) {
    ServerSnapshot snapshot = core.Snapshot(nowMs);
    FuzzTrap(snapshot.Connections != core.ConnectionCount());
    FuzzTrap(core.ConnectionCount() > peers.Open.size());
    FuzzTrap(snapshot.Rooms.size() != core.RoomCount() || core.RoomCount() > settings.MaxRooms);
    std::set<std::uint32_t> inRooms;
    std::size_t active = 0;
    for (const RoomSnapshot& room : snapshot.Rooms) {
        FuzzTrap(room.CacheBytes > settings.MaxCacheBytesPerRoom);
        FuzzTrap(room.CacheBytes != core.CacheBytes(room.Name));
        bool masterActive = false;
        std::size_t activeHere = 0;
        std::set<std::int32_t> numbers;
        for (const PeerSnapshot& peer : room.Peers) {
            FuzzTrap(!numbers.insert(peer.Number).second);
            if (peer.Inactive) {
                continue;
            }
            ++activeHere;
            FuzzTrap(peers.Open.count(peer.Connection) == 0);
            FuzzTrap(!inRooms.insert(peer.Connection).second);
            masterActive = masterActive || peer.Number == room.Master;
        }
        // Inactive peers no longer count towards the room's limit.
        FuzzTrap(activeHere > settings.MaxPeersPerRoom);
        FuzzTrap((activeHere > 0) != masterActive);
        active += activeHere;
    }
    FuzzTrap(snapshot.PeersInRooms != active);
}

}  // namespace

int FuzzRoomSession(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(std::span<const std::uint8_t>(data, size));
    ServerSettings settings;
    // Small caps, so that short inputs reach them.
    settings.MaxConnections = SESSION_PEERS - 1;
    settings.MaxRooms = 3;
    settings.MaxPeersPerRoom = 4;
    settings.MaxObjectsPerPeer = 4;
    settings.MaxPropertiesPerRoom = 6;
    settings.MaxCacheBytesPerRoom = 256 * 1024;
    settings.MaxCacheBytesPerPeer = 96 * 1024;
    settings.MessagesPerSecond = 50;
    settings.MessageBurst = 40;
    settings.ControlRequestsPerSecond = 5;
    settings.ControlRequestBurst = 20;
    settings.BytesPerSecond = 64 * 1024;
    settings.ByteBurst = 256 * 1024;
    settings.MaxMalformedMessages = 3;
    settings.RoomListIntervalMs = 500;
    ServerCore core{settings, [](LogLevel, std::string_view) {}};
    SessionPeers peers;
    std::int64_t now = 0;
    for (std::size_t step = 0; step < SESSION_MAX_STEPS && !in.IsEmpty(); ++step) {
        std::uint8_t op = in.Byte();
        ConnectionId& id = peers.Ids[(op >> 4) % SESSION_PEERS];
        bool open = peers.Open.count(id) != 0;
        switch (op & 0x0F) {
            case 0:
            case 1:
                if (!open) {
                    id = peers.Next++;
                    peers.Open.insert(id);
                    core.Open(id, now);
                }
                break;
            case 2:
                if (open) {
                    peers.Open.erase(id);
                    core.Close(id, now);
                }
                break;
            case 3: {
                if (open) {
                    auto bytes = in.Take(in.Byte());
                    core.Receive(id, bytes, now);
                }
                break;
            }
            case 4:
                if (open) {
                    std::vector<std::uint8_t> bytes = Encode(SessionMessage(in));
                    core.Receive(id, bytes, now);
                }
                break;
            case 5:
                now += in.Byte() * 50;
                core.Update(now);
                break;
            case 6:
                if (open && in.Bit()) {
                    // The peer is told why, and that message ends it.
                    core.Drop(id, DisconnectCause::BacklogExceeded, "fuzz", now);
                    CheckOutgoing(core, peers);
                    FuzzTrap(peers.Open.count(id) != 0);
                } else if (open) {
                    core.ReportBacklog(id, std::size_t{in.Byte()} << 16, in.Bit(), "fuzz", now);
                }
                break;
            case 7:
                (void)core.Kick(id, now);
                break;
            case 8:
                (void)core.CloseRoom(RoomName(in), now);
                break;
            default:
                if (open) {
                    ClientMessage message = SessionMessage(in);
                    core.Handle(id, message, Encode(message).size(), now);
                }
                break;
        }
        CheckOutgoing(core, peers);
        CheckState(core, peers, settings, now);
    }
    // Everyone goes; once every lifetime has run out nothing is left.
    std::vector<ConnectionId> still(peers.Open.begin(), peers.Open.end());
    for (ConnectionId id : still) {
        peers.Open.erase(id);
        core.Close(id, now);
        CheckOutgoing(core, peers);
    }
    // An inactive peer's lifetime runs out first, then its room's.
    for (int pass = 0; pass < 3; ++pass) {
        now += SESSION_LONGEST_LIFETIME_MS + 1000;
        core.Update(now);
        CheckOutgoing(core, peers);
    }
    FuzzTrap(core.ConnectionCount() != 0 || core.RoomCount() != 0);
    return 0;
}

#ifdef VELLUMBRA_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzRoomSession(data, size);
}
#endif
