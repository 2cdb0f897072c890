#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/limits.hpp>
#include <vellumbra/net/value.hpp>

namespace vellumbra::net {

// Bumped whenever a message changes shape; both sides refuse any other.
inline constexpr std::uint32_t PROTOCOL_VERSION = 2;

// Transport channels. Reliable is ordered and carries everything except
// streams (unreliable, sequenced) and voice.
enum class Channel : std::uint8_t { Reliable = 0, Stream = 1, Voice = 2 };
inline constexpr std::size_t CHANNEL_COUNT = 3;

enum class CallTarget : std::uint8_t { All = 0, Others = 1, Master = 2 };
enum class EventTarget : std::uint8_t { Master = 0, Listed = 1 };
// Fixed: only the creator ever owns the object (player objects). Transferable:
// any peer may take it over (shared objects; scene objects always are).
enum class OwnershipRule : std::uint8_t { Fixed = 0, Transferable = 1 };

// Why a connection ended. None only ever appears before a connection ended.
enum class DisconnectCause : std::uint8_t {
    None = 0,
    ClientLeft,
    ServerShutdown,
    Timeout,
    ConnectFailed,
    ProtocolMismatch,
    IdentityMismatch,
    VersionMismatch,
    ServerFull,
    MalformedMessages,
    RateLimitExceeded,
    BacklogExceeded,
    // The server's operator ended the connection.
    Kicked,
};
inline constexpr std::uint8_t DISCONNECT_CAUSE_LAST =
    static_cast<std::uint8_t>(DisconnectCause::Kicked);

// The cause as one word, e.g. "VersionMismatch", as shown to users.
const char* DisconnectCauseName(DisconnectCause cause);

// Why the server refused a request; the Refusal message adds a sentence.
enum class RefusalCode : std::uint8_t {
    None = 0,
    NotConnected,
    InvalidState,
    InvalidName,
    RoomExists,
    RoomNotFound,
    RoomFull,
    RoomClosed,
    TooManyRooms,
    NoSuchObject,
    NotAllowed,
    NoSuchPeer,
    CacheFull,
    TooManyObjects,
    TooManyProperties,
    RateLimited,
    // A conditional property set found its key holding another value; nothing was set.
    ConditionFailed,
};
inline constexpr std::uint8_t REFUSAL_CODE_LAST =
    static_cast<std::uint8_t>(RefusalCode::ConditionFailed);

const char* RefusalCodeName(RefusalCode code);

struct RoomOptions {
    bool Listed = true;
    bool Joinable = true;
    // 0 = no limit of the room's own; the server's cap still applies.
    std::uint32_t PeerLimit = 0;
    // When a peer finally leaves, remove its networked objects and its
    // buffered calls and creations.
    bool ClearOnFinalLeave = true;
    // How long a room without peers survives, and how long a peer that left
    // as inactive is kept, in milliseconds.
    std::uint32_t EmptyRoomLifetimeMs = 0;
    std::uint32_t InactivePeerLifetimeMs = 0;

    friend bool operator==(const RoomOptions&, const RoomOptions&) = default;
};

struct PeerInfo {
    std::int32_t Number = 0;
    std::string Nickname;
    friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

struct Property {
    std::string Key;
    Value Data;
    friend bool operator==(const Property&, const Property&) = default;
};

struct RoomListing {
    std::string Name;
    std::uint32_t PeerCount = 0;
    std::uint32_t PeerLimit = 0;
    bool Joinable = true;
    bool Listed = true;
    friend bool operator==(const RoomListing&, const RoomListing&) = default;
};

// ---- Client to server ----

struct Hello {
    std::string AppIdentity;
    std::string GameVersion;
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct EnterLobby {
    friend bool operator==(const EnterLobby&, const EnterLobby&) = default;
};
struct CreateRoom {
    std::string Name;
    RoomOptions Options;
    std::string Nickname;
    friend bool operator==(const CreateRoom&, const CreateRoom&) = default;
};
struct JoinRoom {
    std::string Name;
    std::string Nickname;
    friend bool operator==(const JoinRoom&, const JoinRoom&) = default;
};
struct LeaveRoom {
    bool StayInactive = false;
    friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};
struct SetNickname {
    std::string Nickname;
    friend bool operator==(const SetNickname&, const SetNickname&) = default;
};
struct CreateObject {
    std::uint32_t ObjectId = 0;
    std::string Template;
    glm::vec3 Position{0.0f};
    glm::quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t Group = 0;
    OwnershipRule Rule = OwnershipRule::Fixed;
    ValueArray Data;
    friend bool operator==(const CreateObject&, const CreateObject&) = default;
};
struct DestroyObject {
    std::uint32_t ObjectId = 0;
    friend bool operator==(const DestroyObject&, const DestroyObject&) = default;
};
struct ClaimObject {
    std::uint32_t ObjectId = 0;
    friend bool operator==(const ClaimObject&, const ClaimObject&) = default;
};
struct SendCall {
    std::uint32_t ObjectId = 0;
    std::string Method;
    CallTarget Target = CallTarget::All;
    bool Buffered = false;
    // 0 = none. A buffered call with a group replaces the same sender's older
    // buffered call of the same object and group in the cache.
    std::uint32_t ReplacementGroup = 0;
    ValueArray Args;
    friend bool operator==(const SendCall&, const SendCall&) = default;
};
struct SendEvent {
    std::uint8_t Code = 0;
    EventTarget Target = EventTarget::Master;
    std::vector<std::int32_t> Recipients;
    ValueArray Payload;
    friend bool operator==(const SendEvent&, const SendEvent&) = default;
};
struct WriteStream {
    std::uint32_t ObjectId = 0;
    ValueArray Values;
    friend bool operator==(const WriteStream&, const WriteStream&) = default;
};
struct SetRoomProperties {
    std::vector<Property> Properties;
    friend bool operator==(const SetRoomProperties&, const SetRoomProperties&) = default;
};
// Sets Properties only while Expected.Key holds exactly Expected.Data (a null
// Data: while the key is absent); otherwise refused with ConditionFailed.
struct SetRoomPropertiesIf {
    std::vector<Property> Properties;
    Property Expected;
    friend bool operator==(const SetRoomPropertiesIf&, const SetRoomPropertiesIf&) = default;
};
struct SendVoice {
    Bytes Frame;
    friend bool operator==(const SendVoice&, const SendVoice&) = default;
};
struct Ping {
    std::uint32_t ClientTimeMs = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};

// A create or join that another server of the cluster sent here (see
// Redirect), with the ticket that server gave. Answered as CreateRoom or
// JoinRoom would be, refusals included, and never sent on again.
struct RedeemTicket {
    std::string Name;
    std::string Nickname;
    bool Create = false;
    // Used when Create.
    RoomOptions Options;
    Bytes Ticket;
    friend bool operator==(const RedeemTicket&, const RedeemTicket&) = default;
};

using ClientMessage =
    std::variant<Hello, EnterLobby, CreateRoom, JoinRoom, LeaveRoom, SetNickname, CreateObject,
                 DestroyObject, ClaimObject, SendCall, SendEvent, WriteStream, SetRoomProperties,
                 SendVoice, Ping, SetRoomPropertiesIf, RedeemTicket>;

// ---- Server to client ----

struct Welcome {
    std::int32_t ServerTime = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
// Sent just before the server ends the connection.
struct Goodbye {
    DisconnectCause Cause = DisconnectCause::None;
    std::string Detail;
    friend bool operator==(const Goodbye&, const Goodbye&) = default;
};
struct LobbyEntered {
    friend bool operator==(const LobbyEntered&, const LobbyEntered&) = default;
};
// Every listed room, ordered by name (byte order).
struct RoomList {
    std::vector<RoomListing> Rooms;
    friend bool operator==(const RoomList&, const RoomList&) = default;
};
struct RoomCreated {
    friend bool operator==(const RoomCreated&, const RoomCreated&) = default;
};
// A request was refused. Request is the refused message's kind number.
struct Refusal {
    std::uint8_t Request = 0;
    RefusalCode Code = RefusalCode::None;
    std::string Message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};
struct RoomJoined {
    std::string Name;
    std::int32_t LocalPeer = 0;
    std::int32_t MasterPeer = 0;
    // Active peers, the local one included, by number.
    std::vector<PeerInfo> Peers;
    // Peers the room keeps inactive (their objects stay until their lifetime
    // ends), by number: a joiner names their players from these.
    std::vector<PeerInfo> InactivePeers;
    std::vector<Property> Properties;
    RoomOptions Options;
    std::int32_t ServerTime = 0;
    friend bool operator==(const RoomJoined&, const RoomJoined&) = default;
};
struct RoomLeft {
    friend bool operator==(const RoomLeft&, const RoomLeft&) = default;
};
struct PeerEntered {
    PeerInfo Peer;
    friend bool operator==(const PeerEntered&, const PeerEntered&) = default;
};
// Inactive: the peer stays in the room as inactive. A peer that was inactive
// is reported once more, with Inactive false, when its lifetime ends.
struct PeerLeft {
    std::int32_t Number = 0;
    bool Inactive = false;
    friend bool operator==(const PeerLeft&, const PeerLeft&) = default;
};
struct NicknameChanged {
    std::int32_t Number = 0;
    std::string Nickname;
    friend bool operator==(const NicknameChanged&, const NicknameChanged&) = default;
};
struct MasterChanged {
    std::int32_t Number = 0;
    friend bool operator==(const MasterChanged&, const MasterChanged&) = default;
};
struct ObjectCreated {
    std::uint32_t ObjectId = 0;
    std::int32_t Owner = 0;
    std::string Template;
    glm::vec3 Position{0.0f};
    glm::quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t Group = 0;
    OwnershipRule Rule = OwnershipRule::Fixed;
    ValueArray Data;
    friend bool operator==(const ObjectCreated&, const ObjectCreated&) = default;
};
struct ObjectDestroyed {
    std::uint32_t ObjectId = 0;
    friend bool operator==(const ObjectDestroyed&, const ObjectDestroyed&) = default;
};
// Owner 0 means nobody: the master controls the object.
struct OwnerChanged {
    std::uint32_t ObjectId = 0;
    std::int32_t Owner = 0;
    std::int32_t Previous = 0;
    friend bool operator==(const OwnerChanged&, const OwnerChanged&) = default;
};
struct CallArrived {
    std::int32_t Sender = 0;
    std::uint32_t ObjectId = 0;
    std::string Method;
    ValueArray Args;
    friend bool operator==(const CallArrived&, const CallArrived&) = default;
};
struct EventArrived {
    std::int32_t Sender = 0;
    std::uint8_t Code = 0;
    ValueArray Payload;
    friend bool operator==(const EventArrived&, const EventArrived&) = default;
};
struct StreamArrived {
    std::int32_t Sender = 0;
    std::uint32_t ObjectId = 0;
    ValueArray Values;
    friend bool operator==(const StreamArrived&, const StreamArrived&) = default;
};
struct PropertiesChanged {
    std::int32_t Sender = 0;
    std::vector<Property> Properties;
    friend bool operator==(const PropertiesChanged&, const PropertiesChanged&) = default;
};
struct VoiceArrived {
    std::int32_t Sender = 0;
    Bytes Frame;
    friend bool operator==(const VoiceArrived&, const VoiceArrived&) = default;
};
struct Pong {
    std::uint32_t ClientTimeMs = 0;
    std::int32_t ServerTime = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};

// The room named in a CreateRoom or JoinRoom (Request: its kind number) is
// held by, or placed on, another server of the cluster: the client connects
// to Address ("host:port") and sends RedeemTicket with Ticket there. The
// ticket is opaque to the client and valid for a few seconds, once.
struct Redirect {
    std::uint8_t Request = 0;
    std::string Name;
    std::string Address;
    Bytes Ticket;
    friend bool operator==(const Redirect&, const Redirect&) = default;
};

using ServerMessage =
    std::variant<Welcome, Goodbye, LobbyEntered, RoomList, RoomCreated, Refusal, RoomJoined,
                 RoomLeft, PeerEntered, PeerLeft, NicknameChanged, MasterChanged, ObjectCreated,
                 ObjectDestroyed, OwnerChanged, CallArrived, EventArrived, StreamArrived,
                 PropertiesChanged, VoiceArrived, Pong, Redirect>;

// Kind numbers on the wire: client messages are 1 + their variant index,
// server messages SERVER_KIND_BASE + theirs, so neither decodes as the other.
inline constexpr std::uint8_t SERVER_KIND_BASE = 64;
std::uint8_t KindOf(const ClientMessage& message);
std::uint8_t KindOf(const ServerMessage& message);
// Message name for logs, e.g. "CreateRoom"; "unknown" for a number no
// message has.
const char* KindName(std::uint8_t kind);

// Encoding always succeeds for a message whose fields are within the limits;
// a field beyond them yields a message the receiver refuses.
std::vector<std::uint8_t> Encode(const ClientMessage& message);
std::vector<std::uint8_t> Encode(const ServerMessage& message);

// Decoding checks everything: size, envelope, version, kind, field count,
// each field's type and range, string lengths and UTF-8. The error names the
// message and field.
engine::Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes);
engine::Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes);

// The protocol version an envelope claims, when the bytes begin like one;
// lets a receiver tell an old peer from a broken one.
std::optional<std::uint32_t> PeekProtocolVersion(std::span<const std::uint8_t> bytes);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace vellumbra::net
