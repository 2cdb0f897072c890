#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/client/client_link.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

struct ClientSettings {
    std::string AppIdentity = "vellumbra";
    // Tags the connection; a server that names a version refuses others.
    std::string GameVersion;
    // State-stream writes per second for every object this peer controls.
    std::uint32_t SendRateHz = 10;
    // How often the client measures the round trip for its server-time estimate.
    std::int64_t PingIntervalMs = 2000;
    // A create or join redirected to another server of a cluster fails
    // when that server has not taken it within this long.
    std::int64_t RedirectTimeoutMs = 5000;
};

// Opens a link to another server ("host", port) for a redirect; nullptr
// when it cannot.
using LinkFactory =
    std::function<std::unique_ptr<ClientLink>(const std::string& host, std::uint16_t port)>;

enum class ClientState : std::uint8_t {
    Disconnected = 0,
    Connecting,
    // Lobby and room operations are allowed.
    Connected,
    Joining,
    InRoom,
    Leaving,
};

// What the client knows of one networked object.
struct ObjectInfo {
    std::uint32_t Id = 0;
    // 0 = nobody (a scene object nobody took): the master controls it.
    std::int32_t Owner = 0;
    OwnershipRule Rule = OwnershipRule::Fixed;
    bool IsScene = false;
    std::string Template;
    glm::vec3 Position{0.0f};
    glm::quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t Group = 0;
    ValueArray Data;
};

// The device's side of one networked object. The client calls it only from
// Deliver and Flush (and a call to all, from Call itself); it never owns it.
class ObjectHandler {
public:
    virtual ~ObjectHandler() = default;
    virtual void OnCall(const std::string& method, const ValueArray& args, std::int32_t sender) {
        (void)method, (void)args, (void)sender;
    }
    // On the controlling peer at the send rate: append the stream's values in
    // order; nothing is sent when none are appended.
    virtual void OnStreamWrite(ValueArray& values) { (void)values; }
    // On the other peers, with the values in the order written.
    virtual void OnStreamRead(const ValueArray& values, std::int32_t sender) {
        (void)values, (void)sender;
    }
    virtual void OnOwnerChanged(std::int32_t owner, std::int32_t previous) {
        (void)owner, (void)previous;
    }
    // The service removed the object (destroyed by its controller, or its
    // creator left for good); the client forgets the handler right after.
    virtual void OnDestroyed() {}
};

// Builds the device's copy of an object another peer created (or that a
// join replays). Returning nullptr leaves the object without a handler:
// its calls and streams are dropped.
class ObjectSpawner {
public:
    virtual ~ObjectSpawner() = default;
    virtual ObjectHandler* Spawn(const ObjectInfo& info) = 0;
};

// Room notifications. Every registered listener receives each one, in the
// order added, from Deliver only.
class RoomListener {
public:
    virtual ~RoomListener() = default;
    virtual void OnConnected() {}
    virtual void OnDisconnected(DisconnectCause cause) { (void)cause; }
    virtual void OnLobbyEntered() {}
    // Every listed room, in a stable order (by name).
    virtual void OnRoomListChanged(const std::vector<RoomListing>& rooms) { (void)rooms; }
    virtual void OnRoomCreated() {}
    virtual void OnCreateFailed(RefusalCode code, const std::string& message) {
        (void)code, (void)message;
    }
    virtual void OnJoined() {}
    virtual void OnJoinFailed(RefusalCode code, const std::string& message) {
        (void)code, (void)message;
    }
    virtual void OnLeft() {}
    virtual void OnPeerEntered(const PeerInfo& peer) { (void)peer; }
    virtual void OnPeerLeft(const PeerInfo& peer, bool inactive) { (void)peer, (void)inactive; }
    virtual void OnNicknameChanged(const PeerInfo& peer) { (void)peer; }
    virtual void OnMasterChanged(std::int32_t master) { (void)master; }
    // The keys and values that changed, after the server applied them.
    virtual void OnPropertiesChanged(const std::vector<Property>& changed, std::int32_t sender) {
        (void)changed, (void)sender;
    }
    virtual void OnOwnerChanged(std::uint32_t objectId, std::int32_t owner, std::int32_t previous) {
        (void)objectId, (void)owner, (void)previous;
    }
    virtual void OnRoomEvent(std::uint8_t code, const ValueArray& payload, std::int32_t sender) {
        (void)code, (void)payload, (void)sender;
    }
    virtual void OnVoice(const Bytes& frame, std::int32_t sender) { (void)frame, (void)sender; }
    // Any other refused request (cache full, not allowed, no such peer...).
    virtual void OnRefused(std::uint8_t request, RefusalCode code, const std::string& message) {
        (void)request, (void)code, (void)message;
    }
};

struct CallOptions {
    // Kept by the server and replayed to later joiners in the order sent.
    bool Buffered = false;
    // With Buffered: replaces this peer's older buffered call of the same
    // object and group. 0 = none.
    std::uint32_t ReplacementGroup = 0;
};

// The device's connection to the room service. Nothing happens behind the
// caller's back: Deliver handles what arrived and raises the notifications,
// Flush writes the due state streams and sends what is queued. Operations
// that fail return the reason at once and raise their failure notification
// in the next Deliver.
class RoomClient {
public:
    RoomClient(ClientSettings settings, std::unique_ptr<ClientLink> link, LogSink log = {});
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // ---- Frame steps ----
    void Deliver(std::int64_t nowMs);
    void Flush(std::int64_t nowMs);
    // The link's descriptor that turns readable when traffic arrives (see
    // ClientLink::WaitHandle); -1 when there is none.
    int WaitHandle() const { return _link->WaitHandle(); }

    // While held, Deliver keeps what arrives for later, in order; the hold may
    // begin inside any notification, and then holds the rest of that batch.
    void HoldDelivery();
    // The held messages are delivered by the next Deliver, before new ones.
    void ReleaseDelivery();
    bool IsHoldingDelivery() const { return _holding; }

    // ---- Listeners ----
    // Listeners and the spawner are not owned; remove them before they die.
    void AddListener(RoomListener* listener);
    void RemoveListener(RoomListener* listener);
    void SetSpawner(ObjectSpawner* spawner) { _spawner = spawner; }
    // How to reach another server of a cluster when a create or join is
    // redirected there. Without one, a redirect fails the request.
    void SetLinkFactory(LinkFactory factory) { _linkFactory = std::move(factory); }

    // ---- Connection, lobby, rooms ----
    // Tags the connection with the application's version (ClientSettings'
    // GameVersion), sent at the next Connect; a connection under way keeps
    // the version it was opened with.
    void SetGameVersion(std::string version) { _settings.GameVersion = std::move(version); }
    const std::string& GameVersion() const { return _settings.GameVersion; }
    engine::Status Connect(std::int64_t nowMs);
    void Disconnect(std::int64_t nowMs);
    engine::Status EnterLobby();
    engine::Status CreateRoom(const std::string& name, const RoomOptions& options);
    engine::Status JoinRoom(const std::string& name);
    engine::Status LeaveRoom(bool stayInactive);
    // Kept for later rooms too; published to every peer while in a room.
    void SetNickname(const std::string& nickname);
    // The local peer's nickname as last set here, before the server echoes it.
    const std::string& Nickname() const { return _nickname; }

    // ---- Networked objects ----
    // Creates the object here at once, owned by the local peer, and on every
    // other peer through the server. Returns its id.
    engine::Result<std::uint32_t> CreateObject(const std::string& templateName,
                                               const glm::vec3& position, const glm::quat& rotation,
                                               std::uint8_t group, ValueArray data,
                                               OwnershipRule rule, ObjectHandler* handler);
    // A scene object: the same id (1 to OBJECT_IDS_PER_PEER - 1) on every peer,
    // no owner until one takes it over.
    engine::Status AddSceneObject(std::uint32_t id, ObjectHandler* handler);
    engine::Status DestroyObject(std::uint32_t id);
    // Asks for ownership; the change arrives as a notification, in the order
    // the server settled it.
    engine::Status RequestOwnership(std::uint32_t id);

    // A call to all runs on this peer inside Call, then on the others.
    engine::Status Call(std::uint32_t id, const std::string& method, CallTarget target,
                        ValueArray args, CallOptions options = {});
    engine::Status SendEvent(std::uint8_t code, ValueArray payload, EventTarget target,
                             std::vector<std::int32_t> recipients = {});
    engine::Status SetRoomProperties(std::vector<Property> properties);
    // Sets `properties` only if key `expected.Key` still holds `expected.Data`
    // on the server (null Data: the key is absent); otherwise the server
    // refuses with ConditionFailed and nothing changes.
    engine::Status SetRoomPropertiesIf(std::vector<Property> properties, Property expected);
    void SendVoice(Bytes frame);

    // ---- State ----
    ClientState State() const { return _state; }
    bool IsConnected() const {
        return _state != ClientState::Disconnected && _state != ClientState::Connecting;
    }
    bool IsInRoom() const { return _state == ClientState::InRoom; }
    const std::string& RoomName() const { return _roomName; }
    std::int32_t LocalPeer() const { return _localPeer; }
    std::int32_t MasterPeer() const { return _master; }
    bool IsMaster() const { return IsInRoom() && _master == _localPeer; }
    // Active peers of the room, the local one included, by number.
    const std::map<std::int32_t, PeerInfo>& Peers() const { return _peers; }
    // Peers the room keeps inactive, by number, until their lifetime ends.
    const std::map<std::int32_t, PeerInfo>& InactivePeers() const { return _inactivePeers; }
    // The peer with this number, active or inactive; nullptr when the room
    // keeps none. Valid until the next Deliver.
    const PeerInfo* FindPeer(std::int32_t number) const;
    const std::map<std::string, Value>& RoomProperties() const { return _properties; }
    const std::vector<RoomListing>& RoomList() const { return _roomList; }
    const ObjectInfo* Object(std::uint32_t id) const;
    // The owner while it is in the room, otherwise the master.
    std::int32_t Controller(std::uint32_t id) const;
    bool IsControlledLocally(std::uint32_t id) const;
    // The estimated common server time now, from the best round trip so far.
    std::int32_t ServerTime(std::int64_t nowMs) const;
    // The last measured round trip in milliseconds (0 before the first).
    std::int64_t RoundTripMs() const { return _roundTripMs; }
    // Creates and joins completed on another server after a redirect, since
    // this client was made.
    std::uint32_t RedirectedJoins() const { return _redirectedJoins; }

private:
    struct Tracked {
        ObjectInfo Info;
        ObjectHandler* Handler = nullptr;
    };

    void Send(const ClientMessage& message, Channel lane = Channel::Reliable);
    void Handle(const ServerMessage& message, std::int64_t nowMs);
    void HandleLink(LinkEvent& event, std::int64_t nowMs);
    void ResetRoom();
    engine::Status Fail(std::uint8_t request, RefusalCode code, std::string message);
    engine::Status RequireRoom(std::uint8_t request);
    template <class F>
    void Notify(F&& f);
    void Note(LogLevel level, std::string_view line) const;
    void SampleServerTime(std::int32_t serverTime, std::int64_t atMs, std::int64_t roundTripMs);
    // A redirected create or join: the link to the server that serves it,
    // opened beside the first until the room is joined there.
    struct Transfer {
        std::unique_ptr<ClientLink> Link;
        std::string Address;
        RedeemTicket Request;
        std::int64_t DeadlineMs = 0;
        DisconnectCause Goodbye = DisconnectCause::None;
    };
    void BeginTransfer(const Redirect& redirect, std::int64_t nowMs);
    void ServiceTransfer(std::int64_t nowMs);
    // Gives up a transfer: the request fails with code and message and the
    // client stays on the first server.
    void FailTransfer(RefusalCode code, const std::string& message);
    // The room is joined on the new server: it becomes the only link.
    void CompleteTransfer(std::int64_t nowMs);

    ClientSettings _settings;
    std::unique_ptr<ClientLink> _link;
    LogSink _log;
    std::vector<RoomListener*> _listeners;
    ObjectSpawner* _spawner = nullptr;
    LinkFactory _linkFactory;
    std::uint32_t _redirectedJoins = 0;
    std::unique_ptr<Transfer> _transfer;
    // What the pending create or join asked for, for a redirect to repeat.
    std::string _requestedNickname;
    RoomOptions _requestedOptions;

    ClientState _state = ClientState::Disconnected;
    std::string _nickname;
    std::string _roomName;
    std::int32_t _localPeer = 0;
    std::int32_t _master = 0;
    std::map<std::int32_t, PeerInfo> _peers;
    std::map<std::int32_t, PeerInfo> _inactivePeers;
    std::map<std::string, Value> _properties;
    std::vector<RoomListing> _roomList;
    std::map<std::uint32_t, Tracked> _objects;
    std::uint32_t _nextObjectIndex = 1;

    bool _holding = false;
    std::deque<ServerMessage> _held;
    std::vector<std::function<void()>> _notices;
    DisconnectCause _goodbyeCause = DisconnectCause::None;

    std::int64_t _lastStreamMs = 0;
    std::int64_t _lastPingMs = 0;
    std::int64_t _roundTripMs = 0;
    std::optional<std::int64_t> _bestRoundTripMs;
    std::int32_t _serverTimeBase = 0;
    std::int64_t _serverTimeLocalMs = 0;
    bool _hasServerTime = false;
    std::int64_t _nowMs = 0;
};

}  // namespace vellumbra::net
