/*
 * Runs the rules of a room server without touching a socket or a clock: callers pass in connection
 * ids, bytes and the time, and collect the replies. A message passes the byte budget, decoding and
 * the request budget, then goes to the handler for its type, which changes the room and queues
 * messages in one shared outgoing list until TakeOutgoing empties it. Timed work (expiring peers,
 * empty rooms, the lobby list) happens in Update, and whatever schedules some must lower the
 * shared deadline. A disconnection erases the connection at once, so a handler returns right after
 * causing one. Nothing here takes a lock.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <list>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vellumbra/net/server/server_core.hpp>

namespace vellumbra::net {

namespace {

// Peer numbers above this would give object ids past 32 bits.
constexpr std::int32_t LAST_PEER_NUMBER =
    static_cast<std::int32_t>(std::numeric_limits<std::uint32_t>::max() / OBJECT_IDS_PER_PEER - 1);

// A peer over its rate limit builds up excess, which drains at this share of
// the rate; past one burst of excess it is disconnected. Short spikes pass,
// a steady flood does not.
constexpr double EXCESS_DRAIN_SHARE = 0.1;

// Finds the position of T among a variant's alternatives at compile time; the specialization below
// unpacks the alternatives from the variant type.
template <class T, class Variant>
struct IndexOf;
template <class T, class... Ts>
struct IndexOf<T, std::variant<Ts...>> {
    // Steps the index once for each alternative before T and stops stepping once T is found. For
    // the third of five types the steps are 1, 1, 0, 0, 0, giving 2. A type that is not an
    // alternative yields the number of alternatives, not an error.
    static constexpr std::size_t Find() {
        std::size_t index = 0;
        bool found = false;
        ((found = found || std::is_same_v<T, Ts>, index += found ? 0 : 1), ...);
        return index;
    }
};

// The wire kind of a client message type, for refusals.
template <class T>
constexpr std::uint8_t ClientKind() {
    // Kinds are numbered from 1 in the order of the variant, so the first alternative (index 0) is
    // kind 1.
    return static_cast<std::uint8_t>(1 + IndexOf<T, ClientMessage>::Find());
}
// Pins the numbering at two points: inserting, removing or moving an alternative before Ping
// changes the number of Ping and stops the build, instead of silently changing the kinds named in
// refusals.
static_assert(ClientKind<Hello>() == 1 && ClientKind<Ping>() == 15);

// Ids split into blocks of OBJECT_IDS_PER_PEER. Block 0 belongs to the scene and block n to peer
// n, with the first id of each block unused. Were the block size 1000, ids 1 to 999 would be scene
// objects and 2001 to 2999 those of peer 2.
bool IsSceneObject(std::uint32_t id) {
    return id != 0 && id < OBJECT_IDS_PER_PEER;
}

// One message replayed to later joiners: the creation of an object or a buffered call on one. Its
// encoded size counts against both the room and its sender, so entries are added and removed only
// through AddCacheEntry and EraseCacheEntry, which keep the totals right.
struct CacheEntry {
    std::int32_t Sender = 0;
    std::uint32_t ObjectId = 0;
    bool IsCreation = false;
    // The replacement group of a buffered call; 0 means that nothing replaces the entry and that
    // Replaceable holds no key for it. Creations carry 0.
    std::uint32_t Group = 0;
    // Shared with the copies queued for sending, so a replay to a joiner costs no second encoding.
    std::shared_ptr<const OutboundMessage> Message;
};

// A peer's place in a room. It can outlast the connection: an inactive peer keeps its number, its
// name and its objects until ExpiresAtMs, while Connection is 0.
struct RoomPeer {
    std::int32_t Number = 0;
    ConnectionId Connection = 0;
    std::string Nickname;
    bool Active = true;
    // Has a meaning only while Active is false; LeaveRoom sets it.
    std::int64_t ExpiresAtMs = 0;
    // Objects this peer created that still exist, checked against MaxObjectsPerPeer. An object
    // taken over by another peer still counts for its creator.
    std::size_t ObjectCount = 0;
};

// The server's record of an object: only who may act on it, not its position or its streamed
// state. Owner and Creator are both 0 for a scene object nobody has claimed.
struct NetObject {
    std::uint32_t Id = 0;
    // Changes only by a claim. It keeps naming a peer that has left, which is why rights are
    // checked through Room::Controller and not by this field alone.
    std::int32_t Owner = 0;
    // Fixed for the life of the object; clean-up and the object limit go by it, not by the owner.
    std::int32_t Creator = 0;
    OwnershipRule Rule = OwnershipRule::Fixed;
};

// Everything a room holds. Peers and Members must change together, as must Cache with its byte
// totals and Replaceable, and Properties with PropertyBytes and their total. The address of a room
// stays valid until it is erased from the map, which lets connections point at it.
struct Room {
    std::string Name;
    RoomOptions Options;
    std::map<std::int32_t, RoomPeer> Peers;
    // The active peers' numbers and connections in the order of Peers, so
    // that a broadcast (one per stream write) walks an array, not the tree.
    std::vector<std::pair<std::int32_t, ConnectionId>> Members;
    // Only ever counts up, so a number is never given out twice in one room and the object ids
    // derived from it cannot collide with those of a peer that left.
    std::int32_t NextNumber = 1;
    // The number of the active peer that controls what no active owner does; 0 when no peer is
    // active.
    std::int32_t Master = 0;
    std::map<std::uint32_t, NetObject> Objects;
    // Creations and buffered calls in the order they were sent; later joiners
    // receive them in this order.
    std::list<CacheEntry> Cache;
    // The newest buffered call per (object, replacement group, sender), so a
    // newer one replaces it; keyed per sender so that clean-up on leave only
    // ever touches the leaving peer's entries.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>,
             std::list<CacheEntry>::iterator>
        Replaceable;
    // The sum of the encoded sizes in Cache, kept up to date so that a limit check need not walk
    // the list.
    std::size_t CacheBytes = 0;
    // Cache bytes per sender, against each peer's share.
    std::map<std::int32_t, std::size_t> SenderBytes;
    // Holds no null values: setting a property to null removes its key.
    std::map<std::string, Value> Properties;
    // The size each property was charged with when it was set, so that exactly this much is
    // released when it is replaced or removed.
    std::map<std::string, std::size_t> PropertyBytes;
    std::size_t PropertyBytesTotal = 0;
    // Set when the last peer entry goes, inactive ones included, and reset when somebody enters. A
    // room whose peers are all inactive is therefore not yet counted as empty.
    std::optional<std::int64_t> EmptySinceMs;
    std::int64_t CreatedAtMs = 0;

    // Counts only connected peers, so inactive ones take no place against the peer limit.
    std::size_t ActiveCount() const {
        return static_cast<std::size_t>(std::count_if(
            Peers.begin(), Peers.end(), [](const auto& p) { return p.second.Active; }));
    }
    bool IsActive(std::int32_t number) const {
        auto it = Peers.find(number);
        return it != Peers.end() && it->second.Active;
    }
    // The peer whose word counts for an object: its owner while connected, otherwise the master.
    // With owner 0, as for an unclaimed scene object, it is the master too, because no peer has
    // the number 0.
    std::int32_t Controller(const NetObject& object) const {
        return IsActive(object.Owner) ? object.Owner : Master;
    }
    // The cache and the properties share one limit, MaxCacheBytesPerRoom; every check against it
    // has to use this sum.
    std::size_t HeldBytes() const { return CacheBytes + PropertyBytesTotal; }
};

// Tokens that refill at a steady rate per second up to a burst.
struct TokenBucket {
    // Fractions are kept, so that frequent small refills at a low rate are not rounded away.
    double Tokens = 0.0;
    std::int64_t LastRefillMs = 0;

    // Starts a bucket full, so a new connection may spend a whole burst at once.
    void Fill(double burst, std::int64_t nowMs) {
        Tokens = burst;
        LastRefillMs = nowMs;
    }
    // Returns the milliseconds since the last refill.
    double Refill(double ratePerSecond, double burst, std::int64_t nowMs) {
        // A time before the last refill counts as no time passed, so this step never takes tokens
        // away.
        double elapsed = static_cast<double>(std::max<std::int64_t>(0, nowMs - LastRefillMs));
        LastRefillMs = nowMs;
        // At 60 tokens a second, 50 ms add 50 * 60 / 1000 = 3 tokens. What would go beyond the
        // burst is lost, so a long silence earns one burst and no more.
        Tokens = std::min(burst, Tokens + elapsed * ratePerSecond / 1000.0);
        return elapsed;
    }
    // Takes the whole amount or nothing: a refused request leaves the tokens there for a smaller
    // one.
    bool Take(double amount) {
        if (Tokens < amount) {
            return false;
        }
        Tokens -= amount;
        return true;
    }
};

// Bytes over the current and the previous whole second.
struct RecentBytes {
    // The whole second that Current counts; Roll moves it along before any read or write.
    std::int64_t Second = 0;
    std::size_t Current = 0;
    std::size_t Previous = 0;

    // Moves the counts to the second of nowMs. From second 5 to second 6, Current becomes
    // Previous; from 5 to 8 both become 0, since second 7 saw no bytes.
    void Roll(std::int64_t nowMs) {
        std::int64_t second = nowMs / 1000;
        if (second != Second) {
            Previous = second == Second + 1 ? Current : 0;
            Current = 0;
            Second = second;
        }
    }
    void Add(std::size_t bytes, std::int64_t nowMs) {
        Roll(nowMs);
        Current += bytes;
    }
    // Covers the running second and the whole one before it: asked at 7300 ms, it returns the
    // bytes since 6000 ms. It is not const because it rolls the counts first.
    std::size_t Total(std::int64_t nowMs) {
        Roll(nowMs);
        return Current + Previous;
    }
};

// What the server keeps per connection. RoomName, CurrentRoom and Number are set together on
// entering a room and cleared together on leaving it; a room must not be erased while a connection
// still points at it.
struct Connection {
    ConnectionId Id = 0;
    // Set by an accepted Hello; until then Dispatch treats every other message as malformed.
    bool Greeted = false;
    bool InLobby = false;
    std::string Nickname;
    std::string RoomName;
    // The room RoomName names, so that a request finds it without a lookup
    // by name. Rooms are nodes of an ordered map, which stay where they are
    // until erased, and a room is erased only when no connection is in it.
    Room* CurrentRoom = nullptr;
    std::int32_t Number = 0;
    // Budget for requests that are not control requests, and for messages that did not decode.
    TokenBucket Messages;
    // Separate budget for the requests IsControlRequest names; running it dry disconnects instead
    // of dropping the request.
    TokenBucket Control;
    TokenBucket Bytes;
    // Lets ReportBacklog judge who filled a receiver's queue.
    RecentBytes Recent;
    // Messages refused lately, less what has drained since; Admit disconnects once this passes one
    // burst.
    double Excess = 0.0;
    // Far enough in the past that the first warning is due at once, and only half the minimum so
    // that subtracting it from the current time cannot overflow.
    std::int64_t LastRateWarningMs = std::numeric_limits<std::int64_t>::min() / 2;
    // Never reset, so the limit on malformed messages covers the whole life of the connection.
    std::uint32_t Malformed = 0;
    // The voice byte bucket, full at the first frame.
    bool VoiceStarted = false;
    double VoiceTokens = 0.0;
    std::int64_t LastVoiceRefillMs = 0;
    std::int64_t LastVoiceWarningMs = std::numeric_limits<std::int64_t>::min() / 2;
    std::uint64_t VoiceDroppedSinceWarning = 0;
};

}  // namespace

// All of the server's state and the logic on it; the public methods at the end look up the
// connection or room and call in here. Messages are only queued, in the order the changes were
// made, and receivers rely on that order.
struct ServerCore::State {
    ServerSettings Settings;
    LogSink Log;
    std::unordered_map<ConnectionId, Connection> Connections;
    std::map<std::string, Room> Rooms;
    // The connections that receive room lists. OnEnterLobby adds one only outside a room, and
    // EnterRoom and Forget take it out again.
    std::set<ConnectionId> Lobby;
    // Messages queued since the last TakeOutgoing, in sending order.
    std::vector<Outgoing> Out;
    ServerMetrics* Metrics = nullptr;
    // Shares rooms with the other servers of a cluster; nullptr alone.
    RoomPlacement* PlacementHook = nullptr;
    // What the other servers list, ordered by name.
    std::vector<RoomListing> RemoteRooms;
    bool Draining = false;
    std::uint64_t VoiceFramesRelayed = 0;
    std::uint64_t VoiceFramesDropped = 0;

    // The room list may have changed since it was last sent; SendListIfDue clears this.
    bool ListDirty = false;
    std::int64_t LastListMs = std::numeric_limits<std::int64_t>::min() / 2;
    // The list last sent to the lobby, kept to skip a resend of an equal one and to answer
    // newcomers without building it again.
    std::shared_ptr<const OutboundMessage> LastList;
    // The earliest time Update has work to do. It may be too early, which costs one idle pass, but
    // must not be too late: code that schedules something lowers it with std::min.
    std::int64_t NextDeadlineMs = std::numeric_limits<std::int64_t>::max();

    void Write(LogLevel level, std::string_view line) const {
        if (Log) {
            Log(level, line);
        }
    }

    // Encodes once and shares the result, so a broadcast to 50 peers queues 50 pointers to one
    // buffer. The encoding comes before the move, which empties the message.
    static std::shared_ptr<const OutboundMessage> Pack(ServerMessage message) {
        auto out = std::make_shared<OutboundMessage>();
        out->Bytes = Encode(message);
        out->Message = std::move(message);
        return out;
    }

    // Only queues; nothing leaves before the caller takes the outgoing list. The final false is
    // true just for the Goodbye that Disconnect queues.
    void Send(ConnectionId to, std::shared_ptr<const OutboundMessage> message,
              Channel lane = Channel::Reliable) {
        Out.push_back(Outgoing{to, lane, std::move(message), false});
    }
    void Send(ConnectionId to, ServerMessage message) { Send(to, Pack(std::move(message))); }

    // To every active peer of the room except `except` (0 = nobody).
    void Broadcast(const Room& room, const std::shared_ptr<const OutboundMessage>& message,
                   std::int32_t except, Channel lane = Channel::Reliable) {
        // Members holds active peers only, so an inactive peer, whose connection id is 0, is never
        // sent anything.
        for (const auto& [number, connection] : room.Members) {
            if (number != except) {
                Send(connection, message, lane);
            }
        }
    }

    // Turns a request down with a count, a log line and an answer that names the kind of request,
    // while the connection stays open. The text is logged before it is moved into the answer.
    void Refuse(ConnectionId to, std::uint8_t request, RefusalCode code, std::string message) {
        if (Metrics) {
            Metrics->Refusals[static_cast<std::uint8_t>(code)].Add();
        }
        Write(LogLevel::Warning,
              fmt::format("refused {} from connection {}: {}", KindName(request), to, message));
        Send(to, Refusal{request, code, std::move(message)});
    }

    // Ends a connection from the server's side: it queues a Goodbye and then forgets the
    // connection. The reference passed in is dangling afterwards, so callers must return without
    // touching it.
    void Disconnect(Connection& connection, DisconnectCause cause, std::string detail,
                    std::int64_t nowMs) {
        if (Metrics) {
            Metrics->Disconnects[static_cast<std::uint8_t>(cause)].Add();
        }
        // Shutting down is routine; every other cause is worth a warning.
        Write(cause == DisconnectCause::ServerShutdown ? LogLevel::Info : LogLevel::Warning,
              fmt::format("disconnecting connection {}: {} ({})", connection.Id,
                          DisconnectCauseName(cause), detail));
        // Copied because Forget destroys the connection it would otherwise be read from.
        ConnectionId id = connection.Id;
        // The Goodbye is the last message queued for this connection: Forget takes the peer out of
        // its room's Members before it tells the room, so none of those broadcasts reach it.
        Out.push_back(
            Outgoing{id, Channel::Reliable, Pack(Goodbye{cause, std::move(detail)}), true});
        Forget(id, nowMs);
    }

    // Erases a connection from everything that refers to it, whether it closed by itself or was
    // disconnected. An unknown id does nothing, so a close reported after a disconnect is
    // harmless.
    void Forget(ConnectionId id, std::int64_t nowMs) {
        auto it = Connections.find(id);
        if (it == Connections.end()) {
            return;
        }
        // Asks to stay inactive, unlike a LeaveRoom request, which chooses for itself: a lost
        // connection keeps its place for as long as the room's options allow. It must come before
        // the erase, since LeaveRoom reads the connection.
        if (!it->second.RoomName.empty()) {
            LeaveRoom(it->second, true, nowMs);
        }
        Lobby.erase(id);
        Connections.erase(it);
    }

    // ---- Rate limit ----

    // Requests that change where a peer is or what it holds. A client whose
    // LeaveRoom was dropped would believe it had left while the server kept
    // it in the room, so these are never dropped: they have their own budget.
    static bool IsControlRequest(const ClientMessage& message) {
        return std::holds_alternative<Hello>(message) ||
               std::holds_alternative<net::EnterLobby>(message) ||
               std::holds_alternative<CreateRoom>(message) ||
               std::holds_alternative<JoinRoom>(message) ||
               std::holds_alternative<net::RedeemTicket>(message) ||
               std::holds_alternative<net::LeaveRoom>(message) ||
               std::holds_alternative<ClaimObject>(message);
    }

    // Streams and voice are unreliable and superseded by the next write; a
    // refusal for each would only add traffic.
    static bool ExpectsAnswer(const ClientMessage& message) {
        return !std::holds_alternative<WriteStream>(message) &&
               !std::holds_alternative<SendVoice>(message);
    }

    // Whether a request may be handled. `message` is null for one that did
    // not decode, which counts against the message bucket only. May
    // disconnect the connection, which is gone when this returns false.
    bool Admit(Connection& connection, const ClientMessage* message, std::int64_t nowMs) {
        // Control requests touch neither the message bucket nor the excess, so a client that
        // floods streams can still leave its room.
        if (message && IsControlRequest(*message)) {
            connection.Control.Refill(Settings.ControlRequestsPerSecond,
                                      Settings.ControlRequestBurst, nowMs);
            if (connection.Control.Take(1.0)) {
                return true;
            }
            Disconnect(connection, DisconnectCause::RateLimitExceeded,
                       fmt::format("more than {} room and ownership requests a second",
                                   Settings.ControlRequestsPerSecond),
                       nowMs);
            return false;
        }
        double rate = Settings.MessagesPerSecond;
        double elapsed = connection.Messages.Refill(rate, Settings.MessageBurst, nowMs);
        // Drained for the time passed before this message is judged. With a rate of 100 and a
        // burst of 200, 105 messages a second add 5 and drain 10, so the excess stays near 0. At
        // 150 a second it grows by 40 a second and passes 200 about five seconds after the bucket
        // ran dry.
        connection.Excess =
            std::max(0.0, connection.Excess - elapsed * rate * EXCESS_DRAIN_SHARE / 1000.0);
        if (connection.Messages.Take(1.0)) {
            return true;
        }
        connection.Excess += 1.0;
        // This message alone would only be dropped; passing one whole burst of refused messages
        // marks a lasting flood.
        if (connection.Excess > Settings.MessageBurst) {
            Disconnect(connection, DisconnectCause::RateLimitExceeded,
                       fmt::format("more than {} messages a second", rate), nowMs);
            return false;
        }
        // At most one warning a second for each connection, so that a flood does not fill the log
        // too.
        if (nowMs - connection.LastRateWarningMs >= 1000) {
            connection.LastRateWarningMs = nowMs;
            Write(LogLevel::Warning,
                  fmt::format("connection {} is over {} messages a second; dropping its messages",
                              connection.Id, rate));
        }
        // Answered without a log line each: the warning above covers them.
        if (message && ExpectsAnswer(*message)) {
            Send(connection.Id,
                 Refusal{KindOf(*message), RefusalCode::RateLimited,
                         fmt::format("Over {} messages a second; the request was dropped.", rate)});
        }
        return false;
    }

    // Counts a message's bytes; false when the connection ran its byte
    // bucket dry and was disconnected.
    bool AdmitBytes(Connection& connection, std::size_t bytes, std::int64_t nowMs) {
        // Counted before the bucket decides, so that Recent also includes the message that ran it
        // dry.
        connection.Recent.Add(bytes, nowMs);
        connection.Bytes.Refill(Settings.BytesPerSecond, Settings.ByteBurst, nowMs);
        if (connection.Bytes.Take(static_cast<double>(bytes))) {
            return true;
        }
        Disconnect(connection, DisconnectCause::RateLimitExceeded,
                   fmt::format("more than {} bytes a second", Settings.BytesPerSecond), nowMs);
        return false;
    }

    // Decides who has to go when the queue towards a receiver is too long: one peer that plainly
    // caused it, or else the receiver. With `again` set no culprit is looked for and the receiver
    // goes.
    void ReportBacklog(Connection& receiver, std::size_t backlogBytes, bool again,
                       std::string detail, std::int64_t nowMs) {
        Room* room = again ? nullptr : RoomOf(receiver);
        Connection* flooder = nullptr;
        std::size_t most = 0;
        std::size_t others = 0;
        if (room) {
            for (const auto& [number, peer] : room->Peers) {
                auto it = Connections.find(peer.Connection);
                // Inactive peers have no connection to blame, and the receiver cannot have filled
                // its own queue by sending to others.
                if (!peer.Active || number == receiver.Number || it == Connections.end()) {
                    continue;
                }
                std::size_t sent = it->second.Recent.Total(nowMs);
                if (sent > most) {
                    // The former leader joins the others, so that at the end `others` is the sum
                    // of everyone but the top sender.
                    others += most;
                    most = sent;
                    flooder = &it->second;
                } else {
                    others += sent;
                }
            }
        }
        // Blames a sender only if it sent more than all others together and at least a quarter of
        // the backlog. With 8 MB queued, 3 MB against 1 MB from the rest is enough. Three peers
        // with 2 MB each are not, since 2 is not more than 4, and the slow receiver is dropped.
        if (flooder && most > others && most >= backlogBytes / 4) {
            return Disconnect(
                *flooder, DisconnectCause::RateLimitExceeded,
                fmt::format("sent {} bytes in two seconds, overfilling peer {}'s queue", most,
                            receiver.Number),
                nowMs);
        }
        Disconnect(receiver, DisconnectCause::BacklogExceeded, std::move(detail), nowMs);
    }

    // Counts one bad message and disconnects at the limit; below it the message is only dropped.
    // Callers must not use the connection afterwards, as it may be gone.
    void Malformed(Connection& connection, const std::string& reason, std::int64_t nowMs) {
        ++connection.Malformed;
        if (Metrics) {
            Metrics->MalformedMessages.Add();
        }
        Write(LogLevel::Warning, fmt::format("dropped a malformed message from connection {}: {}",
                                             connection.Id, reason));
        if (connection.Malformed >= Settings.MaxMalformedMessages) {
            Disconnect(connection, DisconnectCause::MalformedMessages,
                       fmt::format("{} malformed messages", connection.Malformed), nowMs);
        }
    }

    // ---- Lobby ----

    std::shared_ptr<const OutboundMessage> BuildList() const {
        RoomList list;
        auto remote = RemoteRooms.begin();
        // Both sides are ordered by name, so the merge keeps the list ordered.
        auto addRemoteBefore = [&](const std::string* name) {
            // Takes every remote room up to and including the given name, or all that remain for
            // null. A remote room with that same name is passed over, so the local entry wins:
            // remote a, b, c and local b, d give a, b, c, d with b from this server.
            for (; remote != RemoteRooms.end() && (!name || remote->Name <= *name); ++remote) {
                if ((!name || remote->Name != *name) && list.Rooms.size() < MAX_LISTED_ROOMS) {
                    list.Rooms.push_back(*remote);
                }
            }
        };
        for (const auto& [name, room] : Rooms) {
            if (!room.Options.Listed || list.Rooms.size() >= MAX_LISTED_ROOMS) {
                continue;
            }
            addRemoteBefore(&name);
            list.Rooms.push_back(RoomListing{name, static_cast<std::uint32_t>(room.ActiveCount()),
                                             EffectiveLimit(room), room.Options.Joinable, true});
        }
        // The remote rooms that sort after the last local one.
        addRemoteBefore(nullptr);
        return Pack(std::move(list));
    }

    // Changes to an unlisted room cause no list traffic, since BuildList leaves it out.
    void MarkListChanged(const Room& room) {
        if (room.Options.Listed) {
            MarkListDirty();
        }
    }

    // Schedules a list no sooner than one interval after the last. With an interval of 500 ms and
    // a list sent at 10000, changes at 10100 and 10300 both wait for 10500 and go out as one.
    void MarkListDirty() {
        ListDirty = true;
        NextDeadlineMs = std::min(NextDeadlineMs, LastListMs + Settings.RoomListIntervalMs);
    }

    void SendListIfDue(std::int64_t nowMs) {
        if (!ListDirty || nowMs - LastListMs < Settings.RoomListIntervalMs) {
            return;
        }
        // Cleared even when the list turns out equal below: the state has been looked at, and the
        // next change sets it again.
        ListDirty = false;
        auto list = BuildList();
        // A peer who joined and another who left between two lists can cancel out. LastListMs then
        // stays as it is, so the next real change need not wait another interval.
        if (LastList && LastList->Message == list->Message) {
            return;
        }
        LastListMs = nowMs;
        LastList = list;
        for (ConnectionId id : Lobby) {
            Send(id, list);
        }
    }

    // The smallest of the server's limit, the room's own and the protocol's. A room limit of 0
    // means none of its own: with a server limit of 20, a room limit of 8 gives 8 and 0 gives 20,
    // unless MAX_ROOM_PEERS is lower.
    std::uint32_t EffectiveLimit(const Room& room) const {
        std::uint32_t limit = Settings.MaxPeersPerRoom;
        if (room.Options.PeerLimit != 0) {
            limit = std::min(limit, room.Options.PeerLimit);
        }
        return std::min<std::uint32_t>(limit, MAX_ROOM_PEERS);
    }

    // ---- Rooms ----

    Room* RoomOf(const Connection& connection) {
        // Has to be called before RoomName is cleared, since the name decides whether the pointer
        // counts.
        return connection.RoomName.empty() ? nullptr : connection.CurrentRoom;
    }

    // Seats a connection and brings it up to date. The caller has checked that it is in no room,
    // that the room has space and that Nickname is set. A peer always gets a new number, also one
    // whose earlier entry is still here as inactive.
    void EnterRoom(Connection& connection, Room& room, std::int64_t nowMs) {
        std::int32_t number = room.NextNumber++;
        RoomPeer peer;
        peer.Number = number;
        peer.Connection = connection.Id;
        peer.Nickname = connection.Nickname;
        room.Peers[number] = peer;
        // Numbers only grow, so the new peer is the last in order.
        room.Members.emplace_back(number, connection.Id);
        room.EmptySinceMs.reset();
        connection.RoomName = room.Name;
        connection.CurrentRoom = &room;
        connection.Number = number;
        connection.InLobby = false;
        Lobby.erase(connection.Id);
        // Settled before RoomJoined is filled in, so that the newcomer learns the right master.
        // Nobody else needs telling: a room without an active master has no active peers.
        if (room.Master == 0 || !room.IsActive(room.Master)) {
            room.Master = number;
        }

        RoomJoined joined;
        joined.Name = room.Name;
        joined.LocalPeer = number;
        joined.MasterPeer = room.Master;
        for (const auto& [n, p] : room.Peers) {
            (p.Active ? joined.Peers : joined.InactivePeers).push_back(PeerInfo{n, p.Nickname});
        }
        for (const auto& [key, value] : room.Properties) {
            joined.Properties.push_back(Property{key, value});
        }
        joined.Options = room.Options;
        joined.ServerTime = ServerTime(nowMs);
        // Must precede the cached messages below, which refer to peers and to a room the client
        // first hears of here.
        Send(connection.Id, ServerMessage{std::move(joined)});

        // The cache replays in the order sent, so each object's creation comes
        // before its buffered calls; owners that changed since come last.
        std::map<std::uint32_t, std::int32_t> createdWith;
        for (const CacheEntry& entry : room.Cache) {
            Send(connection.Id, entry.Message);
            if (entry.IsCreation) {
                // The owner named in the cached creation, which is what the newcomer now believes;
                // a later claim does not rewrite that message.
                createdWith[entry.ObjectId] = std::get<ObjectCreated>(entry.Message->Message).Owner;
            }
        }
        for (const auto& [id, object] : room.Objects) {
            auto created = createdWith.find(id);
            // Scene objects have no creation in the cache, so the newcomer takes them as owned by
            // 0. An object created by peer 2 and claimed by peer 5 sends OwnerChanged from 2 to 5.
            std::int32_t initial = created == createdWith.end() ? 0 : created->second;
            if (object.Owner != initial) {
                Send(connection.Id, OwnerChanged{id, object.Owner, initial});
            }
        }

        Broadcast(room, Pack(PeerEntered{PeerInfo{number, peer.Nickname}}), number);
        MarkListChanged(room);
        Write(LogLevel::Info, fmt::format("connection {} joined room '{}' as peer {}",
                                          connection.Id, room.Name, number));
    }

    // Takes a connection out of its room. The order matters: the peer is marked inactive and out
    // of Members before anything is broadcast, then the master moves on, then the entry stays or
    // goes, and last the room itself may close. After that final call the room pointer may be
    // dangling.
    void LeaveRoom(Connection& connection, bool stayInactive, std::int64_t nowMs) {
        Room* room = RoomOf(connection);
        std::int32_t number = connection.Number;
        // Cleared first, so the connection counts as outside a room whatever way this returns.
        connection.RoomName.clear();
        connection.CurrentRoom = nullptr;
        connection.Number = 0;
        if (!room) {
            return;
        }
        auto it = room->Peers.find(number);
        if (it == room->Peers.end()) {
            return;
        }
        // Both sides must agree: the leaver asks to stay, and the room has a lifetime for inactive
        // peers. With a lifetime of 0 everyone leaves for good.
        bool inactive = stayInactive && room->Options.InactivePeerLifetimeMs > 0;
        Write(LogLevel::Info, fmt::format("peer {} left room '{}'{}", number, room->Name,
                                          inactive ? " (inactive)" : ""));
        it->second.Active = false;
        it->second.Connection = 0;
        std::erase_if(room->Members, [&](const auto& member) { return member.first == number; });
        // A drain disconnects every peer at once: a departure told to peers
        // that are being disconnected too would make them drop each other
        // from an offline room, in the order the drain happened to take.
        if (!Draining) {
            Broadcast(*room, Pack(PeerLeft{number, inactive}), number);
        }
        MigrateMaster(*room);
        if (inactive) {
            it->second.ExpiresAtMs = nowMs + room->Options.InactivePeerLifetimeMs;
            // Makes sure Update runs when this entry expires.
            NextDeadlineMs = std::min(NextDeadlineMs, it->second.ExpiresAtMs);
        } else {
            RemovePeer(*room, number, nowMs);
        }
        MarkListChanged(*room);
        RemoveRoomIfDue(room->Name, nowMs);
    }

    // Gives the room a new master if the current one is no longer active. Peers are ordered by
    // number, so the first active one is the one that has been here longest.
    void MigrateMaster(Room& room) {
        if (room.IsActive(room.Master)) {
            return;
        }
        std::int32_t next = 0;
        for (const auto& [number, peer] : room.Peers) {
            if (peer.Active) {
                next = number;
                break;
            }
        }
        // Becomes 0 when nobody is active; the next peer to enter then takes over in EnterRoom.
        room.Master = next;
        if (next != 0) {
            Broadcast(room, Pack(MasterChanged{next}), 0);
        }
    }

    // The peer is gone for good: with clean-up on, its objects and cached
    // messages go too.
    void RemovePeer(Room& room, std::int32_t number, std::int64_t nowMs) {
        room.Peers.erase(number);
        if (room.Options.ClearOnFinalLeave) {
            std::vector<std::uint32_t> gone;
            for (const auto& [id, object] : room.Objects) {
                // Goes by creator, not owner: an object this peer made is destroyed even if
                // another peer has claimed it since.
                if (object.Creator == number) {
                    gone.push_back(id);
                }
            }
            for (std::uint32_t id : gone) {
                // Ids were gathered first because this erases from the map that the loop above
                // walks.
                DestroyObject(room, id);
            }
            // What is left are the peer's buffered calls on objects of others and of the scene.
            EraseCacheIf(room, [&](const CacheEntry& e) { return e.Sender == number; });
        }
        // Only now does the empty-room lifetime start. The room is not erased here, since callers
        // still hold a reference to it; RemoveRoomIfDue does that.
        if (room.Peers.empty()) {
            room.EmptySinceMs = nowMs;
            NextDeadlineMs =
                std::min(NextDeadlineMs, nowMs + std::int64_t{room.Options.EmptyRoomLifetimeMs});
        }
    }

    // Removes an object with everything cached about it, and tells all active peers, including the
    // one that asked.
    void DestroyObject(Room& room, std::uint32_t id) {
        auto it = room.Objects.find(id);
        if (it == room.Objects.end()) {
            return;
        }
        if (it->second.Creator != 0) {
            // Gives the creator its slot back. During clean-up in RemovePeer the creator's entry
            // is already gone, so nothing is found and nothing needs correcting.
            auto creator = room.Peers.find(it->second.Creator);
            if (creator != room.Peers.end() && creator->second.ObjectCount > 0) {
                --creator->second.ObjectCount;
            }
        }
        room.Objects.erase(it);
        // Calls buffered by any sender go too; a later joiner would otherwise get calls on an
        // object it never saw created.
        EraseCacheIf(room, [&](const CacheEntry& e) { return e.ObjectId == id; });
        Broadcast(room, Pack(ObjectDestroyed{id}), 0);
    }

    template <class Predicate>
    void EraseCacheIf(Room& room, Predicate predicate) {
        for (auto it = room.Cache.begin(); it != room.Cache.end();) {
            if (predicate(*it)) {
                // The iterator moves on before the entry is erased, because erasing a list node
                // invalidates only iterators to that node.
                EraseCacheEntry(room, it++);
            } else {
                ++it;
            }
        }
    }

    // The one way out of the cache. Everything read from the entry is read before the final erase,
    // which destroys it.
    void EraseCacheEntry(Room& room, std::list<CacheEntry>::iterator it) {
        if (it->Group != 0) {
            auto key = std::make_tuple(it->ObjectId, it->Group, it->Sender);
            auto found = room.Replaceable.find(key);
            // The index may already point to a newer entry with the same key; only the key of this
            // very entry is removed.
            if (found != room.Replaceable.end() && found->second == it) {
                room.Replaceable.erase(found);
            }
        }
        std::size_t bytes = it->Message->Bytes.size();
        room.CacheBytes -= bytes;
        auto sender = room.SenderBytes.find(it->Sender);
        // Subtracts within the condition, and drops the sender's row once it holds nothing, so the
        // map does not keep rows for peers without entries.
        if (sender != room.SenderBytes.end() && (sender->second -= bytes) == 0) {
            room.SenderBytes.erase(sender);
        }
        room.Cache.erase(it);
    }

    // The one way into the cache, always at the end to keep the sending order. It checks no limit,
    // so CheckCache has to come first. The size is read before the entry is moved.
    void AddCacheEntry(Room& room, CacheEntry entry) {
        std::size_t bytes = entry.Message->Bytes.size();
        room.CacheBytes += bytes;
        room.SenderBytes[entry.Sender] += bytes;
        room.Cache.push_back(std::move(entry));
    }

    // Erases the room if it has been empty for its whole lifetime. The name is taken by value
    // because LeaveRoom passes the room's own name, which dies with the room while RoomEnded still
    // needs it.
    void RemoveRoomIfDue(std::string name, std::int64_t nowMs) {
        auto it = Rooms.find(name);
        if (it == Rooms.end() || !it->second.Peers.empty() || !it->second.EmptySinceMs) {
            return;
        }
        // With a lifetime of 0 this holds in the same call that emptied the room, so it closes at
        // once.
        if (nowMs - *it->second.EmptySinceMs >=
            std::int64_t{it->second.Options.EmptyRoomLifetimeMs}) {
            Write(LogLevel::Info, fmt::format("room '{}' closed", name));
            // Needs the room's options, so it comes before the erase.
            MarkListChanged(it->second);
            Rooms.erase(it);
            if (PlacementHook) {
                PlacementHook->RoomEnded(name, nowMs);
            }
        }
    }

    // The server's clock as sent to clients: 32 bits that wrap. The sum is made in unsigned
    // arithmetic, where overflow is defined: a start of 2147483647 at 1 ms gives -2147483648.
    std::int32_t ServerTime(std::int64_t nowMs) const {
        auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(nowMs));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(Settings.ServerTimeStart) +
                                         ticks);
    }

    // ---- Requests ----

    void OnHello(Connection& c, const Hello& m, std::int64_t nowMs) {
        // Counts as malformed, not as a refusal: it is dropped and brings the connection closer to
        // the limit.
        if (c.Greeted) {
            return Malformed(c, "a second Hello", nowMs);
        }
        if (m.AppIdentity != Settings.AppIdentity) {
            return Disconnect(c, DisconnectCause::IdentityMismatch,
                              fmt::format("this server serves '{}'", Settings.AppIdentity), nowMs);
        }
        // An empty configured version accepts clients of every version.
        if (!Settings.GameVersion.empty() && m.GameVersion != Settings.GameVersion) {
            return Disconnect(c, DisconnectCause::VersionMismatch,
                              fmt::format("this server accepts version '{}', not '{}'",
                                          Settings.GameVersion, m.GameVersion),
                              nowMs);
        }
        c.Greeted = true;
        Write(LogLevel::Info,
              fmt::format("connection {} connected (version '{}')", c.Id, m.GameVersion));
        Send(c.Id, Welcome{ServerTime(nowMs)});
    }

    void OnEnterLobby(Connection& c, const EnterLobby&, std::int64_t) {
        if (!c.RoomName.empty()) {
            return Refuse(c.Id, ClientKind<EnterLobby>(), RefusalCode::InvalidState,
                          "Leave the room before entering the lobby.");
        }
        c.InLobby = true;
        Lobby.insert(c.Id);
        Send(c.Id, LobbyEntered{});
        // While a change is waiting, LastList is out of date, so the newcomer gets a fresh list.
        // It is not stored as LastList: the others in the lobby have not seen it and must still be
        // sent the change.
        Send(c.Id, LastList && !ListDirty ? LastList : BuildList());
    }

    void OnCreateRoom(Connection& c, const CreateRoom& m, std::int64_t nowMs) {
        constexpr std::uint8_t KIND = ClientKind<CreateRoom>();
        if (!c.RoomName.empty()) {
            return Refuse(c.Id, KIND, RefusalCode::InvalidState, "Already in a room.");
        }
        if (m.Name.empty()) {
            return Refuse(c.Id, KIND, RefusalCode::InvalidName, "A room needs a name.");
        }
        // A name in use here is refused before the cluster is asked.
        if (Rooms.count(m.Name) != 0) {
            return RefuseExisting(c, m.Name);
        }
        // Passed to the placement as well, so that a full server can still send the client
        // elsewhere; the refusal follows only if the room would have to be here.
        bool full = Rooms.size() >= Settings.MaxRooms;
        if (PlacementHook) {
            Placement placed = PlacementHook->PlaceNewRoom(m.Name, m.Nickname, !full, nowMs);
            if (placed.What == Placement::Kind::Taken) {
                return RefuseExisting(c, m.Name);
            }
            if (placed.What == Placement::Kind::Elsewhere) {
                return SendRedirect(c, KIND, m.Name, std::move(placed));
            }
        }
        if (full) {
            return RefuseFull(c);
        }
        CreateHere(c, m.Name, m.Options, m.Nickname, nowMs);
    }

    void RefuseExisting(Connection& c, const std::string& name) {
        Refuse(c.Id, ClientKind<CreateRoom>(), RefusalCode::RoomExists,
               fmt::format("A room named '{}' already exists.", name));
    }

    void RefuseFull(Connection& c) {
        Refuse(c.Id, ClientKind<CreateRoom>(), RefusalCode::TooManyRooms,
               fmt::format("The server holds its limit of {} rooms.", Settings.MaxRooms));
    }

    void SendRedirect(Connection& c, std::uint8_t kind, const std::string& name, Placement placed) {
        Write(LogLevel::Info,
              fmt::format("connection {} sent to {} for room '{}'", c.Id, placed.Address, name));
        Send(c.Id, Redirect{kind, name, std::move(placed.Address), std::move(placed.Ticket)});
    }

    // Makes the room and seats its creator, who becomes peer 1 and master. The name must not exist
    // yet: the lookup would return the present room and its options would be overwritten.
    void CreateHere(Connection& c, const std::string& name, const RoomOptions& options,
                    const std::string& nickname, std::int64_t nowMs) {
        Room& room = Rooms[name];
        room.Name = name;
        room.Options = options;
        room.CreatedAtMs = nowMs;
        c.Nickname = nickname;
        Write(LogLevel::Info, fmt::format("connection {} created room '{}'", c.Id, name));
        // Queued before EnterRoom, so the client hears that the room was created before it hears
        // that it joined.
        Send(c.Id, RoomCreated{});
        EnterRoom(c, room, nowMs);
    }

    void OnJoinRoom(Connection& c, const JoinRoom& m, std::int64_t nowMs) {
        constexpr std::uint8_t KIND = ClientKind<JoinRoom>();
        if (!c.RoomName.empty()) {
            return Refuse(c.Id, KIND, RefusalCode::InvalidState, "Already in a room.");
        }
        // The placement is asked only about rooms that are not here. Unless it answers Elsewhere,
        // JoinHere continues and refuses an unknown name as RoomNotFound.
        if (PlacementHook && Rooms.count(m.Name) == 0) {
            Placement placed = PlacementHook->FindRoom(m.Name, m.Nickname, nowMs);
            if (placed.What == Placement::Kind::Elsewhere) {
                return SendRedirect(c, KIND, m.Name, std::move(placed));
            }
        }
        JoinHere(c, m.Name, m.Nickname, nowMs);
    }

    void JoinHere(Connection& c, const std::string& name, const std::string& nickname,
                  std::int64_t nowMs) {
        constexpr std::uint8_t KIND = ClientKind<JoinRoom>();
        auto it = Rooms.find(name);
        if (it == Rooms.end()) {
            return Refuse(c.Id, KIND, RefusalCode::RoomNotFound,
                          fmt::format("No room named '{}'.", name));
        }
        Room& room = it->second;
        if (!room.Options.Joinable) {
            return Refuse(c.Id, KIND, RefusalCode::RoomClosed,
                          fmt::format("Room '{}' is closed.", name));
        }
        // Counts active peers only: with a limit of 4, three connected peers and two inactive ones
        // still leave one place.
        if (room.ActiveCount() >= EffectiveLimit(room)) {
            return Refuse(c.Id, KIND, RefusalCode::RoomFull,
                          fmt::format("Room '{}' is full ({} peers).", name, EffectiveLimit(room)));
        }
        // Checked before the number is handed out, because object ids of a higher one would not
        // fit 32 bits. Numbers are not reused, so this counts all entries the room ever had, not
        // those present.
        if (room.NextNumber > LAST_PEER_NUMBER) {
            return Refuse(c.Id, KIND, RefusalCode::RoomFull,
                          fmt::format("Room '{}' has used all its peer numbers.", name));
        }
        c.Nickname = nickname;
        EnterRoom(c, room, nowMs);
    }

    // A create or join another server sent here: served here or refused,
    // never sent on again, so that two servers cannot pass a client back and
    // forth.
    void OnRedeemTicket(Connection& c, const net::RedeemTicket& m, std::int64_t nowMs) {
        // Refusals name the create or join that the ticket stands for, not the ticket message
        // itself.
        const std::uint8_t kind = m.Create ? ClientKind<CreateRoom>() : ClientKind<JoinRoom>();
        if (!c.RoomName.empty()) {
            return Refuse(c.Id, kind, RefusalCode::InvalidState, "Already in a room.");
        }
        if (!PlacementHook) {
            return Refuse(c.Id, kind, RefusalCode::NotAllowed,
                          "This server belongs to no cluster and takes no tickets.");
        }
        // Checked before the ticket is presented to the placement, so a create that cannot succeed
        // here does not get that far. For a join, the state of the room is checked afterwards, in
        // JoinHere.
        if (m.Create && Rooms.count(m.Name) != 0) {
            return RefuseExisting(c, m.Name);
        }
        if (m.Create && Rooms.size() >= Settings.MaxRooms) {
            return RefuseFull(c);
        }
        TicketVerdict verdict =
            PlacementHook->RedeemTicket(m.Ticket, m.Name, m.Nickname, m.Create, nowMs);
        if (verdict.Code != RefusalCode::None) {
            Write(LogLevel::Warning, fmt::format("connection {} refused a ticket for room '{}': {}",
                                                 c.Id, m.Name, verdict.Message));
            return Refuse(c.Id, kind, verdict.Code, std::move(verdict.Message));
        }
        if (m.Create) {
            CreateHere(c, m.Name, m.Options, m.Nickname, nowMs);
        } else {
            JoinHere(c, m.Name, m.Nickname, nowMs);
        }
    }

    // The type needs its namespace here because the method LeaveRoom of this struct hides the
    // name.
    void OnLeaveRoom(Connection& c, const net::LeaveRoom& m, std::int64_t nowMs) {
        if (c.RoomName.empty()) {
            return Refuse(c.Id, ClientKind<net::LeaveRoom>(), RefusalCode::InvalidState,
                          "Not in a room.");
        }
        LeaveRoom(c, m.StayInactive, nowMs);
        // The leaver is no longer in Members and hears nothing of its own departure from the room,
        // so it gets this answer instead.
        Send(c.Id, RoomLeft{});
    }

    void OnSetNickname(Connection& c, const SetNickname& m, std::int64_t) {
        // Kept even outside a room, though creating or joining one replaces it with the nickname
        // in that request.
        c.Nickname = m.Nickname;
        Room* room = RoomOf(c);
        if (!room) {
            return;
        }
        room->Peers[c.Number].Nickname = m.Nickname;
        Broadcast(*room, Pack(NicknameChanged{c.Number, m.Nickname}), 0);
    }

    // Cache bytes a new entry may take after `freed` bytes are released.
    bool Fits(const Room& room, std::size_t bytes, std::size_t freed = 0) const {
        // With a limit of 1000, 900 held and 200 freed, 250 new bytes fit: 950. `freed` must be
        // the size of something the room holds, or the unsigned subtraction would wrap.
        return room.HeldBytes() - freed + bytes <= Settings.MaxCacheBytesPerRoom;
    }

    std::size_t SenderBytes(const Room& room, std::int32_t sender) const {
        auto it = room.SenderBytes.find(sender);
        return it == room.SenderBytes.end() ? 0 : it->second;
    }

    // The same sum for one sender. `freed` has to be an entry of that sender, which holds because
    // the replacement key contains the sender's number.
    bool FitsShare(const Room& room, std::int32_t sender, std::size_t bytes,
                   std::size_t freed = 0) const {
        return SenderBytes(room, sender) - freed + bytes <= Settings.MaxCacheBytesPerPeer;
    }

    // Refuses what would overflow the sender's share or the room's cache;
    // false when it did.
    bool CheckCache(Connection& c, Room& room, std::uint8_t kind, std::size_t bytes,
                    std::size_t freed = 0) {
        if (!FitsShare(room, c.Number, bytes, freed)) {
            Refuse(c.Id, kind, RefusalCode::CacheFull,
                   fmt::format("Peer {} holds {} bytes in the cache of room '{}', its share is {} "
                               "bytes; the message was not sent.",
                               c.Number, SenderBytes(room, c.Number), room.Name,
                               Settings.MaxCacheBytesPerPeer));
            return false;
        }
        if (!Fits(room, bytes, freed)) {
            Refuse(c.Id, kind, RefusalCode::CacheFull, CacheFullMessage(room, bytes));
            return false;
        }
        return true;
    }

    std::string CacheFullMessage(const Room& room, std::size_t bytes) const {
        return fmt::format(
            "The cache of room '{}' is full ({} of {} bytes; {} more needed); the message was "
            "not sent.",
            room.Name, room.HeldBytes(), Settings.MaxCacheBytesPerRoom, bytes);
    }

    void OnCreateObject(Connection& c, Room& room, const CreateObject& m, std::int64_t) {
        constexpr std::uint8_t KIND = ClientKind<CreateObject>();
        // The id itself tells whose it is. Were the block size 1000, id 2005 would belong to peer
        // 2, while 2000 is refused because an id at the start of a block is unused.
        std::int32_t owner = static_cast<std::int32_t>(m.ObjectId / OBJECT_IDS_PER_PEER);
        if (owner != c.Number || m.ObjectId % OBJECT_IDS_PER_PEER == 0) {
            return Refuse(
                c.Id, KIND, RefusalCode::NotAllowed,
                fmt::format("Object id {} is outside peer {}'s range.", m.ObjectId, c.Number));
        }
        if (room.Objects.count(m.ObjectId) != 0) {
            return Refuse(c.Id, KIND, RefusalCode::NotAllowed,
                          fmt::format("Object id {} is already in use.", m.ObjectId));
        }
        RoomPeer& peer = room.Peers[c.Number];
        if (peer.ObjectCount >= Settings.MaxObjectsPerPeer) {
            return Refuse(c.Id, KIND, RefusalCode::TooManyObjects,
                          fmt::format("Peer {} holds its limit of {} objects.", c.Number,
                                      Settings.MaxObjectsPerPeer));
        }
        auto message = Pack(ObjectCreated{m.ObjectId, c.Number, m.Template, m.Position, m.Rotation,
                                          m.Group, m.Rule, m.Data});
        if (!CheckCache(c, room, KIND, message->Bytes.size())) {
            return;
        }
        ++peer.ObjectCount;
        // The creator is also the first owner. The cache entry below has group 0, as a creation
        // must not be replaced by a later message; m.Group travels only inside the message.
        room.Objects[m.ObjectId] = NetObject{m.ObjectId, c.Number, c.Number, m.Rule};
        AddCacheEntry(room, CacheEntry{c.Number, m.ObjectId, true, 0, message});
        // The creator is left out and gets no confirmation; it hears back only when refused.
        Broadcast(room, message, c.Number);
    }

    // Scene objects exist on every peer without a creation; the server learns
    // of one the first time a peer names it.
    NetObject* FindObject(Room& room, std::uint32_t id, bool createScene) {
        auto it = room.Objects.find(id);
        if (it != room.Objects.end()) {
            return &it->second;
        }
        if (createScene && IsSceneObject(id)) {
            return &(room.Objects[id] = NetObject{id, 0, 0, OwnershipRule::Transferable});
        }
        return nullptr;
    }

    void OnDestroyObject(Connection& c, Room& room, const net::DestroyObject& m, std::int64_t) {
        constexpr std::uint8_t KIND = ClientKind<net::DestroyObject>();
        NetObject* object = FindObject(room, m.ObjectId, false);
        // Scene objects cannot be destroyed, even once a claim has made them known here; they are
        // refused as if they did not exist.
        if (!object || IsSceneObject(m.ObjectId)) {
            return Refuse(c.Id, KIND, RefusalCode::NoSuchObject,
                          fmt::format("No object {} to destroy.", m.ObjectId));
        }
        // The master may destroy an object whose owner is no longer active, as its controller.
        if (room.Controller(*object) != c.Number) {
            return Refuse(c.Id, KIND, RefusalCode::NotAllowed,
                          fmt::format("Peer {} does not control object {}.", c.Number, m.ObjectId));
        }
        DestroyObject(room, m.ObjectId);
    }

    void OnClaimObject(Connection& c, Room& room, const ClaimObject& m, std::int64_t) {
        constexpr std::uint8_t KIND = ClientKind<ClaimObject>();
        // Records a scene object at its first claim, since from then on it has an owner to
        // remember.
        NetObject* object = FindObject(room, m.ObjectId, true);
        if (!object) {
            return Refuse(c.Id, KIND, RefusalCode::NoSuchObject,
                          fmt::format("No object {} to take over.", m.ObjectId));
        }
        if (object->Rule != OwnershipRule::Transferable) {
            return Refuse(c.Id, KIND, RefusalCode::NotAllowed,
                          fmt::format("Object {} keeps its owner.", m.ObjectId));
        }
        // Claiming what one already owns changes nothing, so nobody is told.
        if (object->Owner == c.Number) {
            return;
        }
        std::int32_t previous = object->Owner;
        object->Owner = c.Number;
        // Goes to the claimant too, as its confirmation. If two peers claim at once, both requests
        // succeed in order of arrival and everyone sees the same last owner.
        Broadcast(room, Pack(OwnerChanged{m.ObjectId, c.Number, previous}), 0);
    }

    void OnSendCall(Connection& c, Room& room, const SendCall& m, std::int64_t) {
        constexpr std::uint8_t KIND = ClientKind<SendCall>();
        // A call on a scene object needs no record of it, as nothing here depends on its owner.
        if (!FindObject(room, m.ObjectId, false) && !IsSceneObject(m.ObjectId)) {
            return Refuse(c.Id, KIND, RefusalCode::NoSuchObject,
                          fmt::format("No object {} for call '{}'.", m.ObjectId, m.Method));
        }
        // The cache is replayed to every later joiner, which would not fit a call meant for the
        // master alone.
        if (m.Buffered && m.Target == CallTarget::Master) {
            return Refuse(c.Id, KIND, RefusalCode::NotAllowed,
                          fmt::format("Call '{}' to the master cannot be buffered.", m.Method));
        }
        auto message = Pack(CallArrived{c.Number, m.ObjectId, m.Method, m.Args});
        if (m.Buffered) {
            std::size_t bytes = message->Bytes.size();
            auto key = std::make_tuple(m.ObjectId, m.ReplacementGroup, c.Number);
            std::optional<std::list<CacheEntry>::iterator> replaced;
            if (m.ReplacementGroup != 0) {
                auto found = room.Replaceable.find(key);
                if (found != room.Replaceable.end()) {
                    replaced = found->second;
                }
            }
            // The call about to be replaced counts as freed, so a peer at its limit can still
            // update a buffered call with one of the same size.
            std::size_t freed = replaced ? (*replaced)->Message->Bytes.size() : 0;
            if (!CheckCache(c, room, KIND, bytes, freed)) {
                return;
            }
            if (replaced) {
                // Erased only after the new call has passed the limits, so a refusal keeps the old
                // one. The new call goes to the end of the list: A, B and then a newer A replay as
                // B, A.
                EraseCacheEntry(room, *replaced);
            }
            AddCacheEntry(room,
                          CacheEntry{c.Number, m.ObjectId, false, m.ReplacementGroup, message});
            if (m.ReplacementGroup != 0) {
                // Points the key at the entry just appended, for the next call of the group to
                // find.
                room.Replaceable[key] = std::prev(room.Cache.end());
            }
        }
        if (m.Target == CallTarget::Master) {
            // Sent even if the sender is the master itself, which then gets its own call back.
            if (room.Master != 0) {
                Send(room.Peers[room.Master].Connection, message);
            }
            return;
        }
        // The sender ran a call to all at once; it is never echoed back.
        Broadcast(room, message, c.Number);
    }

    void OnSendEvent(Connection& c, Room& room, const SendEvent& m, std::int64_t) {
        auto message = Pack(EventArrived{c.Number, m.Code, m.Payload});
        if (m.Target == EventTarget::Master) {
            if (room.Master != 0) {
                Send(room.Peers[room.Master].Connection, message);
            }
            return;
        }
        // A set, so that a peer listed twice receives the event once.
        std::set<std::int32_t> recipients(m.Recipients.begin(), m.Recipients.end());
        for (std::int32_t number : recipients) {
            // All recipients are checked before the first is sent to: the event reaches everyone
            // named or nobody. A sender may name itself, and an empty list sends nothing.
            if (!room.IsActive(number)) {
                return Refuse(c.Id, ClientKind<SendEvent>(), RefusalCode::NoSuchPeer,
                              fmt::format("Peer {} is not in room '{}'; event {} was not sent.",
                                          number, room.Name, m.Code));
            }
        }
        for (std::int32_t number : recipients) {
            Send(room.Peers[number].Connection, message);
        }
    }

    void OnWriteStream(Connection& c, Room& room, const WriteStream& m, std::int64_t) {
        NetObject* object = FindObject(room, m.ObjectId, false);
        // A scene object nobody has claimed has no record, so the master controls it. An unknown
        // id gives 0, which matches no peer, so the write is dropped like a stale one.
        std::int32_t controller =
            object ? room.Controller(*object) : (IsSceneObject(m.ObjectId) ? room.Master : 0);
        // Streams from a peer that lost control in a transfer still arrive for
        // a while; they are stale, not hostile.
        if (controller != c.Number) {
            return;
        }
        Broadcast(room, Pack(StreamArrived{c.Number, m.ObjectId, m.Values}), c.Number,
                  Channel::Stream);
    }

    void OnSetRoomPropertiesIf(Connection& c, Room& room, const SetRoomPropertiesIf& m,
                               std::int64_t) {
        auto held = room.Properties.find(m.Expected.Key);
        // A missing property matches an expected null, so a client can set a value only if it is
        // not there yet. Check and change happen in one call, so of two clients racing for a key
        // only the first finds its condition met.
        const bool holds = held != room.Properties.end() ? held->second == m.Expected.Data
                                                         : m.Expected.Data.IsNull();
        if (!holds) {
            return Refuse(c.Id, ClientKind<SetRoomPropertiesIf>(), RefusalCode::ConditionFailed,
                          fmt::format("Property '{}' no longer holds the expected value; nothing "
                                      "was set.",
                                      m.Expected.Key));
        }
        ApplyRoomProperties(c, room, m.Properties, ClientKind<SetRoomPropertiesIf>());
    }

    void OnSetRoomProperties(Connection& c, Room& room, const SetRoomProperties& m, std::int64_t) {
        ApplyRoomProperties(c, room, m.Properties, ClientKind<SetRoomProperties>());
    }

    // Applies `properties` as one change, refused (as request `kind`) when the
    // room would hold too many keys or bytes.
    void ApplyRoomProperties(Connection& c, Room& room, const std::vector<Property>& properties,
                             std::uint8_t kind) {
        // Keeps the last value for a key that occurs twice, so that it is counted and stored once.
        std::map<std::string, Value> next;
        for (const Property& p : properties) {
            next[p.Key] = p.Data;
        }
        // The totals are worked out first and applied only if both limits hold. With three keys,
        // replacing one, removing one and adding one gives 3 - 1 + 1 - 1 + 1 = 3.
        std::size_t keys = room.Properties.size();
        std::size_t held = room.HeldBytes();
        for (const auto& [key, value] : next) {
            auto present = room.PropertyBytes.find(key);
            if (present != room.PropertyBytes.end()) {
                held -= present->second;
                keys -= 1;
            }
            if (!value.IsNull()) {
                held += PropertySize(key, value);
                keys += 1;
            }
        }
        if (keys > Settings.MaxPropertiesPerRoom) {
            return Refuse(c.Id, kind, RefusalCode::TooManyProperties,
                          fmt::format("Room '{}' would hold {} properties; the limit is {}.",
                                      room.Name, keys, Settings.MaxPropertiesPerRoom));
        }
        if (held > Settings.MaxCacheBytesPerRoom) {
            // The amount reported is the growth this change needs; the inner minimum keeps the
            // unsigned difference from wrapping.
            return Refuse(c.Id, kind, RefusalCode::CacheFull,
                          CacheFullMessage(room, held - std::min(held, room.HeldBytes())));
        }
        for (const auto& [key, value] : next) {
            auto bytes = room.PropertyBytes.find(key);
            // The old value and its charge go first, whatever the new value is; a null then simply
            // adds nothing back.
            if (bytes != room.PropertyBytes.end()) {
                room.PropertyBytesTotal -= bytes->second;
                room.PropertyBytes.erase(bytes);
                room.Properties.erase(key);
            }
            if (!value.IsNull()) {
                std::size_t size = PropertySize(key, value);
                room.Properties[key] = value;
                room.PropertyBytes[key] = size;
                room.PropertyBytesTotal += size;
            }
        }
        // The sender hears back too: its change counts only once applied here.
        Broadcast(room, Pack(PropertiesChanged{c.Number, properties}), 0);
    }

    // Charges a property with the size of a message that sets it alone. The limit check and the
    // stored charge both use this, so the totals agree.
    static std::size_t PropertySize(const std::string& key, const Value& value) {
        return Encode(SetRoomProperties{{Property{key, value}}}).size();
    }

    void OnSendVoice(Connection& c, Room& room, const SendVoice& m, std::int64_t nowMs) {
        const double burst = Settings.VoiceByteBurst;
        // Filled at the first frame and not when the connection opens, so VoiceTokens needs this
        // flag to tell a bucket not yet started from an empty one.
        if (!c.VoiceStarted) {
            c.VoiceStarted = true;
            c.VoiceTokens = burst;
            c.LastVoiceRefillMs = nowMs;
        }
        const double elapsed =
            static_cast<double>(std::max<std::int64_t>(0, nowMs - c.LastVoiceRefillMs));
        c.LastVoiceRefillMs = nowMs;
        // At 8000 bytes a second, 20 ms earn 160 bytes, up to the burst.
        c.VoiceTokens =
            std::min(burst, c.VoiceTokens + elapsed * Settings.VoiceBytesPerSecond / 1000.0);
        const auto bytes = static_cast<double>(m.Frame.size());
        // A dropped frame takes no tokens, so a smaller one right after it may still pass. The
        // sender gets no refusal, only the log says so, at most every ten seconds for a
        // connection.
        if (bytes > c.VoiceTokens) {
            // Over its voice rate: this peer's frame goes, nobody else's.
            ++VoiceFramesDropped;
            ++c.VoiceDroppedSinceWarning;
            if (nowMs - c.LastVoiceWarningMs >= 10000) {
                c.LastVoiceWarningMs = nowMs;
                Write(
                    LogLevel::Warning,
                    fmt::format("connection {} is over {} voice bytes a second; dropped {} of its "
                                "voice frames ({} relayed, {} dropped in all)",
                                c.Id, Settings.VoiceBytesPerSecond, c.VoiceDroppedSinceWarning,
                                VoiceFramesRelayed, VoiceFramesDropped));
                c.VoiceDroppedSinceWarning = 0;
            }
            return;
        }
        c.VoiceTokens -= bytes;
        // Counts frames, not deliveries: one frame sent on to nine peers adds one.
        ++VoiceFramesRelayed;
        Broadcast(room, Pack(VoiceArrived{c.Number, m.Frame}), c.Number, Channel::Voice);
    }

    void OnPing(Connection& c, const Ping& m, std::int64_t nowMs) {
        // Returns the client's own time unchanged beside the server's, so the client can work out
        // the round trip without the server remembering anything.
        Send(c.Id, Pong{m.ClientTimeMs, ServerTime(nowMs)});
    }

    // Hands an admitted message to its handler. The connection may be gone when this returns,
    // since handlers can disconnect it.
    void Dispatch(Connection& c, const ClientMessage& message, std::int64_t nowMs) {
        if (!c.Greeted && !std::holds_alternative<Hello>(message)) {
            return Malformed(c, fmt::format("{} before Hello", KindName(KindOf(message))), nowMs);
        }
        if (Draining && (std::holds_alternative<CreateRoom>(message) ||
                         std::holds_alternative<JoinRoom>(message))) {
            return Refuse(c.Id, KindOf(message), RefusalCode::RoomClosed,
                          "The server is shutting down.");
        }
        // A ticket is refused under the kind of request it stands for, as in OnRedeemTicket.
        if (const auto* ticketed = std::get_if<net::RedeemTicket>(&message); ticketed && Draining) {
            return Refuse(c.Id,
                          ticketed->Create ? ClientKind<CreateRoom>() : ClientKind<JoinRoom>(),
                          RefusalCode::RoomClosed, "The server is shutting down.");
        }
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, Hello>) {
                    OnHello(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, EnterLobby>) {
                    OnEnterLobby(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, CreateRoom>) {
                    OnCreateRoom(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, JoinRoom>) {
                    OnJoinRoom(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, net::RedeemTicket>) {
                    OnRedeemTicket(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, net::LeaveRoom>) {
                    OnLeaveRoom(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, SetNickname>) {
                    OnSetNickname(c, m, nowMs);
                } else if constexpr (std::is_same_v<M, Ping>) {
                    OnPing(c, m, nowMs);
                } else {
                    // The types left over all need a room, so the check is made once here. A new
                    // message type must get a branch: without one it compiles, and inside a room
                    // it is silently ignored.
                    Room* room = RoomOf(c);
                    if (!room) {
                        // Streams and voice sent just before leaving may arrive after it, and as
                        // nobody waits for an answer to them they are dropped without one.
                        if constexpr (!std::is_same_v<M, WriteStream> &&
                                      !std::is_same_v<M, SendVoice>) {
                            Refuse(c.Id, KindOf(message), RefusalCode::InvalidState,
                                   "Not in a room.");
                        }
                        return;
                    }
                    if constexpr (std::is_same_v<M, CreateObject>) {
                        OnCreateObject(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, net::DestroyObject>) {
                        OnDestroyObject(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, ClaimObject>) {
                        OnClaimObject(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, SendCall>) {
                        OnSendCall(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, SendEvent>) {
                        OnSendEvent(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, WriteStream>) {
                        OnWriteStream(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, SetRoomProperties>) {
                        OnSetRoomProperties(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, SetRoomPropertiesIf>) {
                        OnSetRoomPropertiesIf(c, *room, m, nowMs);
                    } else if constexpr (std::is_same_v<M, SendVoice>) {
                        OnSendVoice(c, *room, m, nowMs);
                    }
                }
            },
            message);
    }
};

ServerCore::ServerCore(ServerSettings settings, LogSink log) : _state(std::make_unique<State>()) {
    _state->Settings = std::move(settings);
    _state->Log = std::move(log);
}

// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
ServerCore::~ServerCore() = default;

void ServerCore::Open(ConnectionId id, std::int64_t nowMs) {
    State& s = *_state;
    // Opening an id twice keeps the first connection with its room and budgets.
    if (s.Connections.count(id) != 0) {
        return;
    }
    Connection& c = s.Connections[id];
    c.Id = id;
    // All three budgets start full, so the first messages are not refused for lack of elapsed
    // time.
    c.Messages.Fill(s.Settings.MessageBurst, nowMs);
    c.Control.Fill(s.Settings.ControlRequestBurst, nowMs);
    c.Bytes.Fill(s.Settings.ByteBurst, nowMs);
    if (s.Draining) {
        s.Disconnect(c, DisconnectCause::ServerShutdown, "server shutting down", nowMs);
    } else if (s.Connections.size() > s.Settings.MaxConnections) {
        s.Disconnect(
            c, DisconnectCause::ServerFull,
            fmt::format("the server holds its limit of {} connections", s.Settings.MaxConnections),
            nowMs);
    }
}

void ServerCore::Receive(ConnectionId id, std::span<const std::uint8_t> bytes, std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it == s.Connections.end()) {
        return;
    }
    Connection& c = it->second;
    // Charged before decoding, so that bytes that turn out to be unreadable cost as much as good
    // ones. On false the connection is gone and must not be touched.
    if (!s.AdmitBytes(c, bytes.size(), nowMs)) {
        return;
    }
    auto decoded = DecodeClientMessage(bytes);
    if (!decoded.IsOk()) {
        // An undecodable message also takes a message token; one over the rate is dropped here and
        // does not reach the malformed count.
        if (!s.Admit(c, nullptr, nowMs)) {
            return;
        }
        std::optional<std::uint32_t> version = PeekProtocolVersion(bytes);
        // Before the Hello, an unreadable message may come from a client of another protocol
        // version. It is told so, instead of having its messages counted as malformed.
        if (!c.Greeted && version && *version != PROTOCOL_VERSION) {
            return s.Disconnect(
                c, DisconnectCause::ProtocolMismatch,
                fmt::format("this server speaks protocol {}, not {}", PROTOCOL_VERSION, *version),
                nowMs);
        }
        return s.Malformed(c, decoded.ErrorMessage(), nowMs);
    }
    if (s.Metrics) {
        std::uint8_t kind = KindOf(decoded.Value());
        s.Metrics->MessagesIn[kind].Add();
        s.Metrics->BytesIn[kind].Add(bytes.size());
    }
    if (s.Admit(c, &decoded.Value(), nowMs)) {
        s.Dispatch(c, decoded.Value(), nowMs);
    }
}

// Takes a message decoded elsewhere, with its size on the wire, and applies the same budgets as
// Receive. AdmitBytes runs first, and if it disconnects, the second check is skipped by the && and
// does not touch the erased connection.
void ServerCore::Handle(ConnectionId id, const ClientMessage& message, std::size_t wireBytes,
                        std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it == s.Connections.end()) {
        return;
    }
    if (s.AdmitBytes(it->second, wireBytes, nowMs) && s.Admit(it->second, &message, nowMs)) {
        s.Dispatch(it->second, message, nowMs);
    }
}

// For a caller that decodes by itself and then uses Handle; the count and the limit are those of
// Receive.
void ServerCore::Malformed(ConnectionId id, const std::string& reason, std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it != s.Connections.end()) {
        s.Malformed(it->second, reason, nowMs);
    }
}

// For a connection that is already gone: no Goodbye is queued, but its room is told as after any
// other loss. The log line appears only for a known id.
void ServerCore::Close(ConnectionId id, std::int64_t nowMs) {
    State& s = *_state;
    if (s.Connections.count(id) != 0) {
        s.Write(LogLevel::Info, fmt::format("connection {} closed", id));
    }
    s.Forget(id, nowMs);
}

// For a disconnection the caller decides on, with its own cause. The client gets a Goodbye, and
// the room sees the peer leave.
void ServerCore::Drop(ConnectionId id, DisconnectCause cause, std::string detail,
                      std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it != s.Connections.end()) {
        s.Disconnect(it->second, cause, std::move(detail), nowMs);
    }
}

void ServerCore::ReportBacklog(ConnectionId id, std::size_t backlogBytes, bool again,
                               std::string detail, std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it != s.Connections.end()) {
        s.ReportBacklog(it->second, backlogBytes, again, std::move(detail), nowMs);
    }
}

// Runs what has come due and works out the next deadline. Calls before the deadline return at
// once, so it can be called on every pass.
void ServerCore::Update(std::int64_t nowMs) {
    State& s = *_state;
    if (nowMs < s.NextDeadlineMs) {
        return;
    }
    // Everything still pending below lowers this again; whatever is not looked at here would lose
    // its wake-up.
    s.NextDeadlineMs = std::numeric_limits<std::int64_t>::max();
    // The names are copied because closing a room erases it from the map that would otherwise be
    // walked.
    std::vector<std::string> names;
    for (auto& [name, room] : s.Rooms) {
        names.push_back(name);
    }
    for (const std::string& name : names) {
        auto it = s.Rooms.find(name);
        if (it == s.Rooms.end()) {
            continue;
        }
        // Valid only up to RemoveRoomIfDue below, which may erase the room; after that it is
        // looked up again.
        Room& room = it->second;
        // Gathered first because RemovePeer erases from the map of peers.
        std::vector<std::int32_t> expired;
        for (const auto& [number, peer] : room.Peers) {
            if (!peer.Active) {
                if (peer.ExpiresAtMs <= nowMs) {
                    expired.push_back(number);
                } else {
                    s.NextDeadlineMs = std::min(s.NextDeadlineMs, peer.ExpiresAtMs);
                }
            }
        }
        for (std::int32_t number : expired) {
            s.Write(LogLevel::Info,
                    fmt::format("inactive peer {} of room '{}' expired", number, room.Name));
            // The rosters of the peers present forget it.
            s.Broadcast(room, s.Pack(PeerLeft{number, false}), 0);
            s.RemovePeer(room, number, nowMs);
        }
        s.RemoveRoomIfDue(name, nowMs);
        auto still = s.Rooms.find(name);
        if (still != s.Rooms.end() && still->second.Peers.empty() && still->second.EmptySinceMs) {
            s.NextDeadlineMs = std::min(
                s.NextDeadlineMs, *still->second.EmptySinceMs +
                                      std::int64_t{still->second.Options.EmptyRoomLifetimeMs});
        }
    }
    // Comes after the rooms, so that rooms closed in this pass are already missing from the list.
    s.SendListIfDue(nowMs);
    // A change that has to wait for the interval needs its deadline back, since it was reset
    // above.
    if (s.ListDirty) {
        s.NextDeadlineMs = std::min(s.NextDeadlineMs, s.LastListMs + s.Settings.RoomListIntervalMs);
    }
}

namespace {

// Sums per kind first: one pass can hold thousands of messages of a few kinds.
void CountOutgoing(const std::vector<Outgoing>& out, ServerMetrics& metrics) {
    // One slot for each value a one-byte kind can take, so no kind can index outside.
    std::array<std::uint64_t, 256> messages{};
    std::array<std::uint64_t, 256> bytes{};
    for (const Outgoing& message : out) {
        std::uint8_t kind = KindOf(message.Message->Message);
        ++messages[kind];
        bytes[kind] += message.Message->Bytes.size();
    }
    for (std::size_t kind = 0; kind < messages.size(); ++kind) {
        if (messages[kind] != 0) {
            metrics.MessagesOut[kind].Add(messages[kind]);
            metrics.BytesOut[kind].Add(bytes[kind]);
        }
    }
    // Counts a relayed frame once per receiver, unlike VoiceFramesRelayed in State: a frame for
    // nine peers adds nine here.
    metrics.VoiceRelayed.Add(messages[KindOf(ServerMessage{VoiceArrived{}})]);
}

}  // namespace

// The maximum value when nothing is scheduled. It can move earlier with any request, so callers
// should ask again after handing messages in.
std::int64_t ServerCore::NextDeadlineMs() const {
    return _state->NextDeadlineMs;
}

// Returns the queue as a new vector; the overload below avoids the allocation by reusing the
// caller's.
std::vector<Outgoing> ServerCore::TakeOutgoing() {
    std::vector<Outgoing> out;
    TakeOutgoing(out);
    // The next pass is likely as busy as this one; growing to it again would
    // cost an allocation per doubling.
    _state->Out.reserve(out.size());
    return out;
}

void ServerCore::TakeOutgoing(std::vector<Outgoing>& into) {
    // Whatever the caller left in the vector is discarded. The swap then gives the server this
    // vector's storage for its next messages, so a caller that passes the same one each time keeps
    // two buffers going back and forth.
    into.clear();
    into.swap(_state->Out);
    if (ServerMetrics* metrics = _state->Metrics) {
        // Messages are counted as they are taken, not as they are queued.
        CountOutgoing(into, *metrics);
    }
}

std::int32_t ServerCore::ServerTime(std::int64_t nowMs) const {
    return _state->ServerTime(nowMs);
}

std::size_t ServerCore::ConnectionCount() const {
    return _state->Connections.size();
}

std::size_t ServerCore::RoomCount() const {
    return _state->Rooms.size();
}

// Includes the room's properties, as the limit does; an unknown room holds 0.
std::size_t ServerCore::CacheBytes(const std::string& roomName) const {
    auto it = _state->Rooms.find(roomName);
    return it == _state->Rooms.end() ? 0 : it->second.HeldBytes();
}

// Keeps the bare pointer, so the metrics must outlive their use here; nullptr stops the counting.
void ServerCore::SetMetrics(ServerMetrics* metrics) {
    _state->Metrics = metrics;
}

// Copies names and numbers out by value, so the result stays usable while rooms change or close.
// Rooms come in name order because the map is ordered.
ServerSnapshot ServerCore::Snapshot(std::int64_t nowMs) const {
    const State& s = *_state;
    ServerSnapshot snapshot;
    snapshot.TakenAtMs = nowMs;
    snapshot.Connections = s.Connections.size();
    snapshot.LobbyMembers = s.Lobby.size();
    snapshot.IsDraining = s.Draining;
    snapshot.Rooms.reserve(s.Rooms.size());
    for (const auto& [name, room] : s.Rooms) {
        RoomSnapshot& out = snapshot.Rooms.emplace_back();
        out.Name = name;
        out.Master = room.Master;
        out.Objects = room.Objects.size();
        out.CacheBytes = room.HeldBytes();
        out.CreatedAtMs = room.CreatedAtMs;
        out.Peers.reserve(room.Peers.size());
        for (const auto& [number, peer] : room.Peers) {
            out.Peers.push_back(PeerSnapshot{peer.Connection, number, peer.Nickname, !peer.Active});
            // Only active peers count here, though the inactive ones are listed too.
            snapshot.PeersInRooms += peer.Active ? 1 : 0;
        }
    }
    return snapshot;
}

// Returns false for an unknown id. The peer leaves its room as if its connection had been lost, so
// it may stay there as inactive.
bool ServerCore::Kick(ConnectionId id, std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Connections.find(id);
    if (it == s.Connections.end()) {
        return false;
    }
    s.Disconnect(it->second, DisconnectCause::Kicked, "kicked by the operator", nowMs);
    return true;
}

// Ends a room whoever is in it, without waiting for its lifetime. The connections stay open and
// may create or join another room.
bool ServerCore::CloseRoom(const std::string& roomName, std::int64_t nowMs) {
    State& s = *_state;
    auto it = s.Rooms.find(roomName);
    if (it == s.Rooms.end()) {
        return false;
    }
    s.Write(LogLevel::Info, fmt::format("room '{}' closed by the operator", roomName));
    std::vector<ConnectionId> present;
    for (const auto& [number, peer] : it->second.Peers) {
        if (peer.Active) {
            present.push_back(peer.Connection);
        }
    }
    // Leaving one by one would migrate the master and broadcast to peers
    // that are about to go too; the room simply ends for all of them.
    for (ConnectionId id : present) {
        // Cannot miss: Forget takes a connection out of its room before erasing it, so an active
        // peer always has one.
        Connection& connection = s.Connections.at(id);
        connection.RoomName.clear();
        // Has to be cleared for every peer before the room is erased, or a later request would
        // follow a dangling pointer.
        connection.CurrentRoom = nullptr;
        connection.Number = 0;
        s.Send(id, RoomLeft{});
    }
    s.MarkListChanged(it->second);
    s.Rooms.erase(it);
    if (s.PlacementHook) {
        s.PlacementHook->RoomEnded(roomName, nowMs);
    }
    return true;
}

// Keeps the bare pointer, which must stay valid while it is set; nullptr makes the server place
// every room itself.
void ServerCore::SetRoomPlacement(RoomPlacement* placement) {
    _state->PlacementHook = placement;
}

// Lists unlisted rooms too, with their flag, unlike BuildList; SetRemoteRooms filters by that flag
// on the receiving side.
std::vector<RoomListing> ServerCore::RoomListings() const {
    const State& s = *_state;
    std::vector<RoomListing> rooms;
    rooms.reserve(s.Rooms.size());
    for (const auto& [name, room] : s.Rooms) {
        rooms.push_back(RoomListing{name, static_cast<std::uint32_t>(room.ActiveCount()),
                                    s.EffectiveLimit(room), room.Options.Joinable,
                                    room.Options.Listed});
    }
    return rooms;
}

void ServerCore::SetRemoteRooms(std::vector<RoomListing> rooms, std::int64_t) {
    State& s = *_state;
    // BuildList merges by name and relies on this order.
    std::sort(rooms.begin(), rooms.end(),
              [](const RoomListing& a, const RoomListing& b) { return a.Name < b.Name; });
    std::erase_if(rooms, [](const RoomListing& room) { return !room.Listed; });
    // Compared after sorting and filtering, so the same rooms in another order, or a change to an
    // unlisted one, do not wake the lobby.
    if (rooms != s.RemoteRooms) {
        s.RemoteRooms = std::move(rooms);
        s.MarkListDirty();
    }
}

void ServerCore::Drain(std::int64_t nowMs) {
    State& s = *_state;
    // Set before the first disconnection, because LeaveRoom reads it to keep departures from peers
    // that are about to go too. It is never unset, so Open turns newcomers away from now on.
    s.Draining = true;
    std::vector<ConnectionId> ids;
    for (const auto& [id, connection] : s.Connections) {
        // Copied because each disconnection erases from the map. It erases only its own
        // connection, so the lookups below all succeed.
        ids.push_back(id);
    }
    for (ConnectionId id : ids) {
        s.Disconnect(s.Connections.at(id), DisconnectCause::ServerShutdown, "server shutting down",
                     nowMs);
    }
}

}  // namespace vellumbra::net
