/*
 * Translates network messages to and from MessagePack bytes. A message travels as one flat array:
 * protocol version, kind number, then its fields in a fixed order without names. The Fields
 * overloads describe that order once, and FieldCounter, Writer and Reader are visitors run over
 * the same description, so array size, output and input cannot drift apart. Encoding goes from
 * Encode through EncodeVariant to Writer. Decoding goes through DecodeVariant, which checks size,
 * unpacks under limits, checks version and kind, then lets Reader fill the chosen variant
 * alternative and Finish confirm the field count. Failures come back as text naming the field.
 */
#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <exception>
#include <msgpack.hpp>
#include <type_traits>
#include <utility>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

namespace {

// Extension type numbers that tell a vector from a rotation on the wire. Writer and Reader share
// them, so changing one makes both ends disagree unless they are rebuilt together.
constexpr std::int8_t EXT_VECTOR = 1;
constexpr std::int8_t EXT_ROTATION = 2;

// Arrays: envelope, nested struct, list of structs, then the value itself.
constexpr std::size_t MAX_UNPACK_DEPTH = 3 + MAX_VALUE_DEPTH;

// ---- Field lists, shared by the writer, the counter and the reader ----
// Each message lists its fields once, in wire order. M is the message type,
// const when writing.

template <class M, class T>
concept Is = std::is_same_v<std::remove_const_t<M>, T>;

// Wraps a string's byte limit in its own type, so that the visitors pick the string overload and
// do not confuse it with the plain size passed for byte arrays and lists.
struct Text {
    std::size_t MaxBytes;
};

// Gives the highest number Reader accepts for an enum field. The general template has no body, so
// a field of a new enum type does not build until it gets a specialization. The check is one upper
// bound starting from 0, which relies on enumerators being numbered without gaps.
template <class E>
constexpr std::uint8_t EnumLast();
template <>
constexpr std::uint8_t EnumLast<CallTarget>() {
    // An enumerator added after Master is refused on receipt until this line names the new last
    // one.
    return static_cast<std::uint8_t>(CallTarget::Master);
}
template <>
constexpr std::uint8_t EnumLast<EventTarget>() {
    return static_cast<std::uint8_t>(EventTarget::Listed);
}
template <>
constexpr std::uint8_t EnumLast<OwnershipRule>() {
    return static_cast<std::uint8_t>(OwnershipRule::Transferable);
}
template <>
constexpr std::uint8_t EnumLast<DisconnectCause>() {
    // A cause numbered above this constant fails to decode, so appending a cause means raising the
    // constant as well.
    return DISCONNECT_CAUSE_LAST;
}
template <>
constexpr std::uint8_t EnumLast<RefusalCode>() {
    return REFUSAL_CODE_LAST;
}

// One overload exists per message or nested struct, selected by the constraint on M. The quoted
// names never reach the wire; Reader uses them in error texts. Plain calls handle single values,
// while Struct and List handle nested arrays. Adding or removing a field changes the array length,
// and a peer with the other list then refuses the message.
template <class V, class M>
requires Is<M, RoomOptions>
void Fields(V& v, M& m) {
    // Position is the sole identity of a field. If two neighbours of the same type were swapped on
    // one side only, decoding would still succeed with the values exchanged.
    v("Listed", m.Listed);
    v("Joinable", m.Joinable);
    v("PeerLimit", m.PeerLimit);
    v("ClearOnFinalLeave", m.ClearOnFinalLeave);
    v("EmptyRoomLifetimeMs", m.EmptyRoomLifetimeMs);
    v("InactivePeerLifetimeMs", m.InactivePeerLifetimeMs);
}
template <class V, class M>
requires Is<M, PeerInfo>
void Fields(V& v, M& m) {
    v("Number", m.Number);
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
}
template <class V, class M>
requires Is<M, Property>
void Fields(V& v, M& m) {
    v("Key", m.Key, Text{MAX_NAME_BYTES});
    v("Data", m.Data);
}
template <class V, class M>
requires Is<M, RoomListing>
void Fields(V& v, M& m) {
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v("PeerCount", m.PeerCount);
    v("PeerLimit", m.PeerLimit);
    // Joinable precedes Listed here, the reverse of RoomOptions. The two orders are independent
    // parts of the wire format, so aligning them would change it.
    v("Joinable", m.Joinable);
    v("Listed", m.Listed);
}

template <class V, class M>
requires Is<M, Hello>
void Fields(V& v, M& m) {
    v("AppIdentity", m.AppIdentity, Text{MAX_NAME_BYTES});
    v("GameVersion", m.GameVersion, Text{MAX_NAME_BYTES});
}
// These messages carry nothing beyond their kind, so they are sent as a two-element envelope. The
// empty body still matters: Finish then rejects any extra element.
template <class V, class M>
requires(Is<M, EnterLobby> || Is<M, LobbyEntered> || Is<M, RoomCreated> ||
         Is<M, RoomLeft>) void Fields(V&, M&) {}
template <class V, class M>
requires Is<M, CreateRoom>
void Fields(V& v, M& m) {
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v.Struct("Options", m.Options);
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
}
template <class V, class M>
requires Is<M, JoinRoom>
void Fields(V& v, M& m) {
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
}
template <class V, class M>
requires Is<M, LeaveRoom>
void Fields(V& v, M& m) {
    v("StayInactive", m.StayInactive);
}
template <class V, class M>
requires Is<M, SetNickname>
void Fields(V& v, M& m) {
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
}
// Both messages share one list, with Owner inserted second for ObjectCreated alone. Every later
// field therefore sits one position further along in that message than in CreateObject.
template <class V, class M>
requires(Is<M, CreateObject> || Is<M, ObjectCreated>) void Fields(V& v, M& m) {
    v("ObjectId", m.ObjectId);
    if constexpr (Is<M, ObjectCreated>) {
        v("Owner", m.Owner);
    }
    v("Template", m.Template, Text{MAX_NAME_BYTES});
    v("Position", m.Position);
    v("Rotation", m.Rotation);
    v("Group", m.Group);
    v("Rule", m.Rule);
    v("Data", m.Data);
}
template <class V, class M>
requires(Is<M, DestroyObject> || Is<M, ClaimObject> || Is<M, ObjectDestroyed>) void Fields(V& v,
                                                                                           M& m) {
    v("ObjectId", m.ObjectId);
}
template <class V, class M>
requires Is<M, SendCall>
void Fields(V& v, M& m) {
    v("ObjectId", m.ObjectId);
    v("Method", m.Method, Text{MAX_NAME_BYTES});
    v("Target", m.Target);
    v("Buffered", m.Buffered);
    v("ReplacementGroup", m.ReplacementGroup);
    v("Args", m.Args);
}
template <class V, class M>
requires Is<M, SendEvent>
void Fields(V& v, M& m) {
    v("Code", m.Code);
    v("Target", m.Target);
    // The plain size is an item limit when the field is a list of integers, but a byte limit when
    // the field is a Bytes value, as with Ticket or Frame.
    v("Recipients", m.Recipients, MAX_EVENT_RECIPIENTS);
    v("Payload", m.Payload);
}
template <class V, class M>
requires Is<M, WriteStream>
void Fields(V& v, M& m) {
    v("ObjectId", m.ObjectId);
    v("Values", m.Values);
}
template <class V, class M>
requires Is<M, SetRoomProperties>
void Fields(V& v, M& m) {
    // The limit is checked by Reader before it makes room for the list. Writer takes the same
    // argument and ignores it.
    v.List("Properties", m.Properties, MAX_PROPERTIES_PER_MESSAGE);
}
template <class V, class M>
requires Is<M, SetRoomPropertiesIf>
void Fields(V& v, M& m) {
    v.List("Properties", m.Properties, MAX_PROPERTIES_PER_MESSAGE);
    // Expected is one nested struct rather than a list, so it occupies a single element holding
    // its own small array.
    v.Struct("Expected", m.Expected);
}
template <class V, class M>
requires Is<M, SendVoice>
void Fields(V& v, M& m) {
    v("Frame", m.Frame, MAX_VOICE_FRAME_BYTES);
}
template <class V, class M>
requires Is<M, Ping>
void Fields(V& v, M& m) {
    v("ClientTimeMs", m.ClientTimeMs);
}

template <class V, class M>
requires Is<M, RedeemTicket>
void Fields(V& v, M& m) {
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
    v("Create", m.Create);
    // Options is sent whatever Create holds, because the field list has no conditions on values.
    // The count depends on the message type alone.
    v.Struct("Options", m.Options);
    v("Ticket", m.Ticket, MAX_TICKET_BYTES);
}
template <class V, class M>
requires Is<M, Redirect>
void Fields(V& v, M& m) {
    v("Request", m.Request);
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v("Address", m.Address, Text{MAX_NAME_BYTES});
    v("Ticket", m.Ticket, MAX_TICKET_BYTES);
}

template <class V, class M>
requires Is<M, Welcome>
void Fields(V& v, M& m) {
    v("ServerTime", m.ServerTime);
}
template <class V, class M>
requires Is<M, Goodbye>
void Fields(V& v, M& m) {
    v("Cause", m.Cause);
    v("Detail", m.Detail, Text{MAX_TEXT_BYTES});
}
template <class V, class M>
requires Is<M, RoomList>
void Fields(V& v, M& m) {
    v.List("Rooms", m.Rooms, MAX_LISTED_ROOMS);
}
template <class V, class M>
requires Is<M, Refusal>
void Fields(V& v, M& m) {
    v("Request", m.Request);
    v("Code", m.Code);
    v("Message", m.Message, Text{MAX_TEXT_BYTES});
}
template <class V, class M>
requires Is<M, RoomJoined>
void Fields(V& v, M& m) {
    v("Name", m.Name, Text{MAX_ROOM_NAME_BYTES});
    v("LocalPeer", m.LocalPeer);
    v("MasterPeer", m.MasterPeer);
    v.List("Peers", m.Peers, MAX_ROOM_PEERS);
    v.List("InactivePeers", m.InactivePeers, MAX_ROOM_PEERS);
    v.List("Properties", m.Properties, MAX_PROPERTIES_PER_MESSAGE);
    v.Struct("Options", m.Options);
    v("ServerTime", m.ServerTime);
}
template <class V, class M>
requires Is<M, PeerEntered>
void Fields(V& v, M& m) {
    v.Struct("Peer", m.Peer);
}
template <class V, class M>
requires Is<M, PeerLeft>
void Fields(V& v, M& m) {
    v("Number", m.Number);
    v("Inactive", m.Inactive);
}
template <class V, class M>
requires Is<M, NicknameChanged>
void Fields(V& v, M& m) {
    v("Number", m.Number);
    v("Nickname", m.Nickname, Text{MAX_NICKNAME_BYTES});
}
template <class V, class M>
requires Is<M, MasterChanged>
void Fields(V& v, M& m) {
    v("Number", m.Number);
}
template <class V, class M>
requires Is<M, OwnerChanged>
void Fields(V& v, M& m) {
    v("ObjectId", m.ObjectId);
    v("Owner", m.Owner);
    v("Previous", m.Previous);
}
template <class V, class M>
requires Is<M, CallArrived>
void Fields(V& v, M& m) {
    v("Sender", m.Sender);
    v("ObjectId", m.ObjectId);
    v("Method", m.Method, Text{MAX_NAME_BYTES});
    v("Args", m.Args);
}
template <class V, class M>
requires Is<M, EventArrived>
void Fields(V& v, M& m) {
    v("Sender", m.Sender);
    v("Code", m.Code);
    v("Payload", m.Payload);
}
template <class V, class M>
requires Is<M, StreamArrived>
void Fields(V& v, M& m) {
    v("Sender", m.Sender);
    v("ObjectId", m.ObjectId);
    v("Values", m.Values);
}
template <class V, class M>
requires Is<M, PropertiesChanged>
void Fields(V& v, M& m) {
    v("Sender", m.Sender);
    v.List("Properties", m.Properties, MAX_PROPERTIES_PER_MESSAGE);
}
template <class V, class M>
requires Is<M, VoiceArrived>
void Fields(V& v, M& m) {
    v("Sender", m.Sender);
    v("Frame", m.Frame, MAX_VOICE_FRAME_BYTES);
}
template <class V, class M>
requires Is<M, Pong>
void Fields(V& v, M& m) {
    v("ClientTimeMs", m.ClientTimeMs);
    v("ServerTime", m.ServerTime);
}

// ---- Counting fields, so the writer can open an array of the right size ----

struct FieldCounter {
    // Number of elements the visited type takes in its enclosing array.
    std::uint32_t Count = 0;
    // Accepts any argument list, so a new kind of field needs no change here. The arguments are
    // not looked at.
    template <class... A>
    void operator()(A&&...) {
        ++Count;
    }
    // A nested struct counts as one, however many fields it has, because the parent array holds it
    // as a single element. Writer::Struct counts the inner fields separately.
    template <class S>
    void Struct(const char*, S&) {
        ++Count;
    }
    // A list also fills one element of the parent, even when it is empty.
    template <class S>
    void List(const char*, S&, std::size_t) {
        ++Count;
    }
};

// Runs the message's own field list with a counting visitor. MessagePack needs the array length
// before the first element, and taking it from the same list that Writer follows keeps the header
// and the contents in step.
template <class M>
std::uint32_t FieldCount(const M& m) {
    FieldCounter counter;
    Fields(counter, m);
    return counter.Count;
}

// ---- Writing ----

struct ByteSink {
    // Borrowed from the caller: the vector must outlive the sink, and everything written is
    // appended to what it already holds.
    std::vector<std::uint8_t>& Out;
    // The name and signature are what msgpack::packer calls on its output stream, so neither can
    // be changed freely.
    void write(const char* data, std::size_t size) {
        Out.insert(Out.end(), reinterpret_cast<const std::uint8_t*>(data),
                   reinterpret_cast<const std::uint8_t*>(data) + size);
    }
};

// Stores the float's bits lowest byte first, independent of the host's byte order. For example
// 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F. This layout is for extension bodies only;
// PutFloat32 uses the opposite order that MessagePack requires.
void PutFloat(char* out, float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

// Reverses PutFloat and reads exactly four bytes, so callers check the length first.
float GetFloat(const char* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast to an unsigned byte has to come before widening. Where char is signed, a byte
        // 0x80 would otherwise become 0xFFFFFF80 and overwrite the higher bits.
        bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
    }
    return std::bit_cast<float>(bits);
}

// The visitor that appends a message to a byte vector. Envelope must run first, since it opens the
// array that the following Fields calls fill with exactly the announced number of elements. Names
// and limits from the field lists are ignored, so a value over a limit is written here and refused
// by the receiving Reader.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : _sink{out}, _packer(_sink) {}

    void Envelope(std::uint8_t kind, std::uint32_t fields) {
        // Version and kind are elements too, hence the 2. A message with one field, such as Ping,
        // opens an array of 3.
        _packer.pack_array(2 + fields);
        // The packer picks the shortest form that holds the number, which is why
        // PeekProtocolVersion has to understand several encodings of the version.
        _packer.pack_uint32(PROTOCOL_VERSION);
        _packer.pack_uint8(kind);
    }

    void operator()(const char*, bool value) { value ? _packer.pack_true() : _packer.pack_false(); }
    void operator()(const char*, std::uint8_t value) { _packer.pack_uint8(value); }
    void operator()(const char*, std::uint32_t value) { _packer.pack_uint32(value); }
    void operator()(const char*, std::int32_t value) { _packer.pack_int32(value); }
    // Enums travel as their number in one unsigned byte, so the enumerators have to fit in 8 bits;
    // a larger one would be cut by the cast.
    template <class E>
    requires std::is_enum_v<E>
    void operator()(const char*, E value) { _packer.pack_uint8(static_cast<std::uint8_t>(value)); }
    void operator()(const char*, const std::string& value, Text) { PutString(value); }
    void operator()(const char*, const glm::vec3& value) { PutVector(value); }
    void operator()(const char*, const glm::quat& value) { PutRotation(value); }
    void operator()(const char*, const Bytes& value, std::size_t) { PutBytes(value); }
    void operator()(const char*, const std::vector<std::int32_t>& values, std::size_t) {
        _packer.pack_array(static_cast<std::uint32_t>(values.size()));
        for (std::int32_t value : values) {
            _packer.pack_int32(value);
        }
    }
    void operator()(const char*, const Value& value) { PutValue(value); }
    void operator()(const char*, const ValueArray& values) { PutArray(values); }

    // Writes a nested array without version or kind, since the field list of the parent already
    // settles which type stands there.
    template <class S>
    void Struct(const char*, const S& value) {
        _packer.pack_array(FieldCount(value));
        Fields(*this, value);
    }
    // Writes an array of arrays, one inner array for each element. An empty list becomes an array
    // of length 0, which keeps the field's place.
    template <class S>
    void List(const char*, const std::vector<S>& values, std::size_t) {
        _packer.pack_array(static_cast<std::uint32_t>(values.size()));
        for (const S& value : values) {
            Struct("", value);
        }
    }

private:
    void PutString(const std::string& value) {
        // The header announces the length and the body call adds the raw bytes, so both must be
        // given the same size.
        _packer.pack_str(static_cast<std::uint32_t>(value.size()));
        _packer.pack_str_body(value.data(), static_cast<std::uint32_t>(value.size()));
    }
    // Written by hand: the packer stores a float without a fraction as an
    // integer, and the receiver must get back the kind that was sent.
    void PutFloat32(float value) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        // 0xCA is MessagePack's marker for a 32-bit float, followed by the bits highest byte
        // first: 1.0f becomes CA 3F 80 00 00. The bytes go straight to the sink, and they land in
        // the right place because the packer writes through to that sink without a buffer of its
        // own.
        char out[5] = {static_cast<char>(0xCA), static_cast<char>(bits >> 24),
                       static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                       static_cast<char>(bits)};
        _sink.write(out, sizeof(out));
    }
    void PutBytes(const Bytes& value) {
        _packer.pack_bin(static_cast<std::uint32_t>(value.size()));
        _packer.pack_bin_body(reinterpret_cast<const char*>(value.data()),
                              static_cast<std::uint32_t>(value.size()));
    }
    // A vector is an extension with a 12-byte body, x, y and z in turn. ReadVector tests both the
    // type number and that length, so a change of layout has to be made in both.
    void PutVector(const glm::vec3& value) {
        char body[12];
        PutFloat(body, value.x);
        PutFloat(body + 4, value.y);
        PutFloat(body + 8, value.z);
        _packer.pack_ext(sizeof(body), EXT_VECTOR);
        _packer.pack_ext_body(body, sizeof(body));
    }
    // The body holds x, y, z and then w in 16 bytes. ReadRotation has to reorder them, because the
    // glm::quat constructor takes w first.
    void PutRotation(const glm::quat& value) {
        char body[16];
        PutFloat(body, value.x);
        PutFloat(body + 4, value.y);
        PutFloat(body + 8, value.z);
        PutFloat(body + 12, value.w);
        _packer.pack_ext(sizeof(body), EXT_ROTATION);
        _packer.pack_ext_body(body, sizeof(body));
    }
    // Calls PutValue for each item, which calls back here for nested arrays. Neither checks depth;
    // Reader refuses a value nested deeper than MAX_VALUE_DEPTH.
    void PutArray(const ValueArray& values) {
        _packer.pack_array(static_cast<std::uint32_t>(values.size()));
        for (const Value& value : values) {
            PutValue(value);
        }
    }
    // Kind() decides which accessor may be dereferenced, so each case must use the accessor of its
    // own kind. A kind without a case would write nothing, leaving the enclosing array one element
    // short of its header.
    void PutValue(const Value& value) {
        switch (value.Kind()) {
            case ValueKind::Null:
                _packer.pack_nil();
                break;
            case ValueKind::Bool:
                (*this)("", *value.AsBool());
                break;
            case ValueKind::Int:
                _packer.pack_int32(*value.AsInt());
                break;
            case ValueKind::Float:
                PutFloat32(*value.AsFloat());
                break;
            case ValueKind::String:
                PutString(*value.AsString());
                break;
            case ValueKind::Bytes:
                PutBytes(*value.AsBytes());
                break;
            case ValueKind::Vector:
                PutVector(*value.AsVector());
                break;
            case ValueKind::Rotation:
                PutRotation(*value.AsRotation());
                break;
            case ValueKind::Array:
                PutArray(*value.AsArray());
                break;
        }
    }

    // Must stay declared before _packer. Members are constructed in declaration order, and the
    // packer keeps a reference to this sink.
    ByteSink _sink;
    msgpack::packer<ByteSink> _packer;
};

// ---- Reading ----

const char* TypeName(const msgpack::object& o) {
    // Used for error texts only. Signed and unsigned integers share one word here; callers that
    // care about the sign word that themselves.
    switch (o.type) {
        case msgpack::type::NIL:
            return "nil";
        case msgpack::type::BOOLEAN:
            return "bool";
        case msgpack::type::POSITIVE_INTEGER:
        case msgpack::type::NEGATIVE_INTEGER:
            return "integer";
        case msgpack::type::FLOAT32:
            return "float32";
        case msgpack::type::FLOAT64:
            return "float64";
        case msgpack::type::STR:
            return "string";
        case msgpack::type::BIN:
            return "bytes";
        case msgpack::type::ARRAY:
            return "array";
        case msgpack::type::MAP:
            return "map";
        case msgpack::type::EXT:
            return "extension";
    }
    return "unknown";
}

// The visitor that fills a message from an unpacked array, taking one element per field. The first
// failure is kept, and from then on Next returns null, so a field list can run to its end without
// testing for errors and later fields stay untouched. It borrows the array and the bytes its
// strings point to, so it must not outlive the msgpack handle. Call Finish after Fields, then
// Failed.
class Reader {
public:
    Reader(const msgpack::object* items, std::uint32_t size, std::string path)
        : _items(items), _size(size), _path(std::move(path)) {}

    // An empty text means success, so every recorded failure needs a text that is not empty.
    bool Failed() const { return !_error.empty(); }
    const std::string& ErrorMessage() const { return _error; }

    // Called after the fields: a message with more fields than its kind has
    // is as malformed as one with fewer.
    void Finish() {
        // _index is now the number of fields the type asked for. A Ping sent with two fields gives
        // "Ping: 2 fields where 1 were expected". Too few fields were already reported as missing
        // by Next.
        if (!Failed() && _index != _size) {
            _error = fmt::format("{}: {} fields where {} were expected", _path, _size, _index);
        }
    }

    void operator()(const char* name, bool& out) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        if (o->type != msgpack::type::BOOLEAN) {
            return WrongType(name, *o, "bool");
        }
        out = o->via.boolean;
    }
    void operator()(const char* name, std::uint8_t& out) { Unsigned(name, out, 0xFF); }
    void operator()(const char* name, std::uint32_t& out) { Unsigned(name, out, 0xFFFFFFFFu); }
    void operator()(const char* name, std::int32_t& out) {
        const msgpack::object* o = Next(name);
        // A null pointer means Next has already recorded why, so there is nothing to add. The same
        // test opens the other overloads.
        if (o && !ReadInt(*o, out)) {
            Fail(name, o->type == msgpack::type::POSITIVE_INTEGER ||
                               o->type == msgpack::type::NEGATIVE_INTEGER
                           ? "integer outside the 32-bit range"
                           : fmt::format("{} where an integer was expected", TypeName(*o)));
        }
    }
    template <class E>
    requires std::is_enum_v<E>
    void operator()(const char* name, E& out) {
        // Stays 0 if the read fails, and the cast below then stores that number. DecodeVariant
        // drops the whole message in that case, so the value is not returned.
        std::uint8_t raw = 0;
        Unsigned(name, raw, EnumLast<E>());
        out = static_cast<E>(raw);
    }
    void operator()(const char* name, std::string& out, Text limit) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        // ReadString gives back an error text without a location; Fail puts the path and field
        // name in front.
        std::string error = ReadString(*o, limit.MaxBytes, out);
        if (!error.empty()) {
            Fail(name, error);
        }
    }
    void operator()(const char* name, glm::vec3& out) {
        const msgpack::object* o = Next(name);
        // Wrong type, wrong extension number and wrong length all end in the same error text.
        if (o && !ReadVector(*o, out)) {
            WrongType(name, *o, "vector");
        }
    }
    void operator()(const char* name, glm::quat& out) {
        const msgpack::object* o = Next(name);
        if (o && !ReadRotation(*o, out)) {
            WrongType(name, *o, "rotation");
        }
    }
    void operator()(const char* name, Bytes& out, std::size_t maxBytes) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        if (o->type != msgpack::type::BIN) {
            return WrongType(name, *o, "bytes");
        }
        // Tested before the copy, so the limit also bounds the memory taken for this field.
        if (o->via.bin.size > maxBytes) {
            return Fail(name,
                        fmt::format("{} bytes exceed the limit of {}", o->via.bin.size, maxBytes));
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(o->via.bin.ptr);
        out.assign(data, data + o->via.bin.size);
    }
    void operator()(const char* name, std::vector<std::int32_t>& out, std::size_t maxItems) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        if (o->type != msgpack::type::ARRAY) {
            return WrongType(name, *o, "array");
        }
        // The size is tested before reserve, so the count in the header cannot ask for more room
        // than the field's limit.
        if (o->via.array.size > maxItems) {
            return Fail(
                name, fmt::format("{} items exceed the limit of {}", o->via.array.size, maxItems));
        }
        out.clear();
        out.reserve(o->via.array.size);
        for (std::uint32_t i = 0; i < o->via.array.size; ++i) {
            std::int32_t value = 0;
            if (!ReadInt(o->via.array.ptr[i], value)) {
                return Fail(name, fmt::format("item {} is not a 32-bit integer", i));
            }
            out.push_back(value);
        }
    }
    void operator()(const char* name, Value& out) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        // Depth 0 means no array has been entered yet; ReadValue adds one when the value turns out
        // to be an array.
        std::string error = ReadValue(*o, 0, out);
        if (!error.empty()) {
            Fail(name, error);
        }
    }
    void operator()(const char* name, ValueArray& out) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        // ReadArray reads the array part of the object without looking at its type, so the type
        // must be settled here.
        if (o->type != msgpack::type::ARRAY) {
            return WrongType(name, *o, "array");
        }
        // The field is itself the outermost array, so it starts at depth 1. An array inside a
        // plain Value field arrives at ReadArray with the same 1, which gives both kinds of field
        // the same nesting limit.
        std::string error = ReadArray(*o, 1, out);
        if (!error.empty()) {
            Fail(name, error);
        }
    }

    template <class S>
    void Struct(const char* name, S& out) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        // The path grows with each level, so a fault inside names the full route, such as
        // "RoomJoined.Options.PeerLimit: missing".
        ReadStruct(*o, fmt::format("{}.{}", _path, name), out);
    }
    template <class S>
    void List(const char* name, std::vector<S>& out, std::size_t maxItems) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        if (o->type != msgpack::type::ARRAY) {
            return WrongType(name, *o, "array");
        }
        // Must precede the resize below, which constructs that many elements at once.
        if (o->via.array.size > maxItems) {
            return Fail(
                name, fmt::format("{} items exceed the limit of {}", o->via.array.size, maxItems));
        }
        out.clear();
        out.resize(o->via.array.size);
        // ReadStruct writes _error without checking for an earlier one, so the loop has to stop at
        // the first bad element. Otherwise a later element could replace the error that came
        // first. The index is part of the path, as in "RoomJoined.Peers[3]".
        for (std::uint32_t i = 0; i < o->via.array.size && !Failed(); ++i) {
            ReadStruct(o->via.array.ptr[i], fmt::format("{}.{}[{}]", _path, name, i), out[i]);
        }
    }

private:
    // Reads a nested array with a Reader of its own, so the inner fields have their own position
    // and count. The inner error already carries the full path and is taken over as it stands.
    template <class S>
    void ReadStruct(const msgpack::object& o, std::string path, S& out) {
        if (o.type != msgpack::type::ARRAY) {
            _error = fmt::format("{}: {} where an array was expected", path, TypeName(o));
            return;
        }
        Reader inner(o.via.array.ptr, o.via.array.size, std::move(path));
        Fields(inner, out);
        // Applies the exact field count to nested structs as well, not just to the message around
        // them.
        inner.Finish();
        if (inner.Failed()) {
            _error = inner.ErrorMessage();
        }
    }

    // Hands out the next element and moves on, or returns null once anything has failed or the
    // array is used up. All field reads go through here, which is what makes the first error
    // final.
    const msgpack::object* Next(const char* name) {
        if (Failed()) {
            return nullptr;
        }
        if (_index >= _size) {
            Fail(name, "missing");
            return nullptr;
        }
        return &_items[_index++];
    }

    void Fail(const char* name, std::string_view what) {
        _error = fmt::format("{}.{}: {}", _path, name, what);
    }
    void WrongType(const char* name, const msgpack::object& o, const char* expected) {
        Fail(name, fmt::format("{} where {} was expected", TypeName(o), expected));
    }

    // Shared by the unsigned and enum fields. The callers pass a max that fits in U, so the cast
    // at the end loses nothing.
    template <class U>
    void Unsigned(const char* name, U& out, std::uint64_t max) {
        const msgpack::object* o = Next(name);
        if (!o) {
            return;
        }
        // msgpack marks any integer of 0 or more as positive, whatever width or signedness it was
        // sent with, so the negative type really means a value below 0.
        if (o->type != msgpack::type::POSITIVE_INTEGER) {
            return Fail(name, o->type == msgpack::type::NEGATIVE_INTEGER
                                  ? std::string("negative where 0 or more was expected")
                                  : fmt::format("{} where an integer was expected", TypeName(*o)));
        }
        if (o->via.u64 > max) {
            return Fail(name, fmt::format("{} is out of range (at most {})", o->via.u64, max));
        }
        out = static_cast<U>(o->via.u64);
    }

    // Accepts the full signed 32-bit range: 2147483647 passes and 2147483648 does not. The type
    // must be tested before the value, because it decides whether u64 or i64 holds the number.
    static bool ReadInt(const msgpack::object& o, std::int32_t& out) {
        if (o.type == msgpack::type::POSITIVE_INTEGER && o.via.u64 <= 0x7FFFFFFFu) {
            out = static_cast<std::int32_t>(o.via.u64);
            return true;
        }
        if (o.type == msgpack::type::NEGATIVE_INTEGER && o.via.i64 >= -2147483648LL) {
            out = static_cast<std::int32_t>(o.via.i64);
            return true;
        }
        return false;
    }
    static bool ReadVector(const msgpack::object& o, glm::vec3& out) {
        // The length test protects the fixed offsets read below. The size covers the body alone,
        // without the byte for the extension type.
        if (o.type != msgpack::type::EXT || o.via.ext.type() != EXT_VECTOR ||
            o.via.ext.size != 12) {
            return false;
        }
        const char* d = o.via.ext.data();
        out = glm::vec3(GetFloat(d), GetFloat(d + 4), GetFloat(d + 8));
        return true;
    }
    static bool ReadRotation(const msgpack::object& o, glm::quat& out) {
        if (o.type != msgpack::type::EXT || o.via.ext.type() != EXT_ROTATION ||
            o.via.ext.size != 16) {
            return false;
        }
        const char* d = o.via.ext.data();
        // The constructor takes w first, while the body stores it last, at offset 12.
        out = glm::quat(GetFloat(d + 12), GetFloat(d), GetFloat(d + 4), GetFloat(d + 8));
        return true;
    }
    // Returns an empty string on success and the error text otherwise, as ReadArray and ReadValue
    // do. The length is tested before the UTF-8 scan, and out is changed only when both pass.
    static std::string ReadString(const msgpack::object& o, std::size_t maxBytes,
                                  std::string& out) {
        if (o.type != msgpack::type::STR) {
            return fmt::format("{} where a string was expected", TypeName(o));
        }
        if (o.via.str.size > maxBytes) {
            return fmt::format("string of {} bytes exceeds the limit of {}", o.via.str.size,
                               maxBytes);
        }
        std::string_view text(o.via.str.ptr, o.via.str.size);
        if (!IsValidUtf8(text)) {
            return "string is not valid UTF-8";
        }
        out.assign(text);
        return {};
    }
    // Expects an object already known to be an array, with depth counting this array as well. The
    // unpack limit alone is not tight enough: it leaves room for a struct inside a list, so a
    // value directly in the envelope could nest two levels deeper.
    static std::string ReadArray(const msgpack::object& o, std::size_t depth, ValueArray& out) {
        if (depth > MAX_VALUE_DEPTH) {
            return fmt::format("arrays nested deeper than {}", MAX_VALUE_DEPTH);
        }
        if (o.via.array.size > MAX_ARRAY_ITEMS) {
            return fmt::format("{} items exceed the limit of {}", o.via.array.size,
                               MAX_ARRAY_ITEMS);
        }
        out.clear();
        out.resize(o.via.array.size);
        for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
            // The depth is passed on unchanged, since ReadValue adds one only for an item that is
            // an array. Each level adds its own prefix to an error, giving texts such as "item 2:
            // item 0: integer outside the 32-bit range".
            std::string error = ReadValue(o.via.array.ptr[i], depth, out[i]);
            if (!error.empty()) {
                return fmt::format("item {}: {}", i, error);
            }
        }
        return {};
    }
    // Mirrors Writer::PutValue: each wire type maps to one kind of Value, with no conversion
    // between integers and floats. A new kind needs a case in both.
    static std::string ReadValue(const msgpack::object& o, std::size_t depth, Value& out) {
        switch (o.type) {
            case msgpack::type::NIL:
                out = Value();
                return {};
            case msgpack::type::BOOLEAN:
                out = Value(o.via.boolean);
                return {};
            case msgpack::type::POSITIVE_INTEGER:
            case msgpack::type::NEGATIVE_INTEGER: {
                std::int32_t value = 0;
                if (!ReadInt(o, value)) {
                    return "integer outside the 32-bit range";
                }
                out = Value(value);
                return {};
            }
            case msgpack::type::FLOAT32:
                // msgpack keeps floats of either width as a double. Going from float to double and
                // back restores the number that was sent.
                out = Value(static_cast<float>(o.via.f64));
                return {};
            case msgpack::type::STR: {
                std::string text;
                // A string inside a Value has no limit of its own, so the cap for a whole message
                // stands in.
                std::string error = ReadString(o, MAX_MESSAGE_BYTES, text);
                if (error.empty()) {
                    out = Value(std::move(text));
                }
                return error;
            }
            case msgpack::type::BIN: {
                const auto* data = reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr);
                out = Value(Bytes(data, data + o.via.bin.size));
                return {};
            }
            case msgpack::type::EXT: {
                glm::vec3 vector;
                glm::quat rotation;
                // The two extension numbers differ, so at most one of these reads can succeed and
                // their order does not matter.
                if (ReadVector(o, vector)) {
                    out = Value(vector);
                    return {};
                }
                if (ReadRotation(o, rotation)) {
                    out = Value(rotation);
                    return {};
                }
                return fmt::format("extension type {} of {} bytes is not a vector or rotation",
                                   static_cast<int>(o.via.ext.type()), o.via.ext.size);
            }
            case msgpack::type::ARRAY: {
                // Built apart from out, so out receives the array only once every item has been
                // read.
                ValueArray items;
                std::string error = ReadArray(o, depth + 1, items);
                if (error.empty()) {
                    out = Value(std::move(items));
                }
                return error;
            }
            default:
                // A float64 ends here, since Writer sends floats in 32 bits. So does an empty map;
                // UNPACK_LIMIT stops a map with entries earlier.
                return fmt::format("{} is not a wire value type", TypeName(o));
        }
    }

    // Points into the unpacked message and is not owned.
    const msgpack::object* _items;
    std::uint32_t _size;
    // Position of the next field, and so also the number of fields taken so far.
    std::uint32_t _index = 0;
    std::string _path;
    std::string _error;
};

// ---- Envelope ----

constexpr const char* CLIENT_NAMES[] = {
    "Hello",
    "EnterLobby",
    "CreateRoom",
    "JoinRoom",
    "LeaveRoom",
    "SetNickname",
    "CreateObject",
    "DestroyObject",
    "ClaimObject",
    "SendCall",
    "SendEvent",
    "WriteStream",
    "SetRoomProperties",
    "SendVoice",
    "Ping",
    "SetRoomPropertiesIf",
    "RedeemTicket",
};
// Indexed by the position of the type in ServerMessage, so the order has to follow the variant.
// The kind number on the wire is derived from the same position: inserting a message in the middle
// renumbers all that follow, while appending leaves the existing numbers alone.
constexpr const char* SERVER_NAMES[] = {
    "Welcome",       "Goodbye",         "LobbyEntered",      "RoomList",
    "RoomCreated",   "Refusal",         "RoomJoined",        "RoomLeft",
    "PeerEntered",   "PeerLeft",        "NicknameChanged",   "MasterChanged",
    "ObjectCreated", "ObjectDestroyed", "OwnerChanged",      "CallArrived",
    "EventArrived",  "StreamArrived",   "PropertiesChanged", "VoiceArrived",
    "Pong",          "Redirect",
};
// Catches a message added to the variant without a name, or the reverse. It compares counts only,
// so two names in the wrong order would still compile.
static_assert(std::size(CLIENT_NAMES) == std::variant_size_v<ClientMessage>);
static_assert(std::size(SERVER_NAMES) == std::variant_size_v<ServerMessage>);

// Serves both directions; base is the kind number of the variant's first type.
template <class Variant>
std::vector<std::uint8_t> EncodeVariant(const Variant& message, std::uint8_t base) {
    // Most messages (poses, calls, acknowledgements) fit here, so they cost
    // one allocation instead of one per doubling.
    std::vector<std::uint8_t> out;
    out.reserve(128);
    std::visit(
        [&](const auto& m) {
            Writer writer(out);
            // The sum is narrowed to one byte, so base plus the number of message types has to
            // stay within 255.
            writer.Envelope(static_cast<std::uint8_t>(base + message.index()), FieldCount(m));
            Fields(writer, m);
        },
        message);
    return out;
}

template <class Variant, std::size_t... I>
void Emplace(Variant& out, std::size_t index, std::index_sequence<I...>) {
    ((I == index ? (out.template emplace<I>(), 0) : 0), ...);
}

// Objects are limited as they are unpacked, before msgpack allocates room for
// them: arrays by item count, maps not at all (no message has one), strings
// and byte arrays by the message cap, extensions by the largest we define.
const msgpack::unpack_limit UNPACK_LIMIT(MAX_ARRAY_ITEMS, 0, MAX_MESSAGE_BYTES, MAX_MESSAGE_BYTES,
                                         16 + 1, MAX_UNPACK_DEPTH);

// Strings and byte arrays point into the received bytes instead of being
// copied into msgpack's zone; the reader copies them once, into the message.
bool ReferenceInPlace(msgpack::type::object_type, std::size_t, void*) {
    // Referring to the input means the received bytes must stay alive for as long as the unpacked
    // objects are read.
    return true;
}

// Counts a message's values without building them, and stops at the limit.
// Counts a message's values without building them, and stops at the limit
// or at nesting the unpack refuses anyway.
struct ValueCounter : msgpack::null_visitor {
    // Starts at 1 for the outermost value, which is nobody's item. For [5, [6]] the total is 4:
    // the outer array, 5, the inner array and 6.
    std::size_t Count = 1;
    std::size_t Depth = 0;
    // Returning false makes the parse stop at once. The depth is given back in end_array, so it
    // measures open nesting and not the number of arrays.
    bool start_array(std::uint32_t) { return ++Depth <= MAX_UNPACK_DEPTH; }
    bool end_array() { return --Depth, true; }
    bool start_map(std::uint32_t) { return ++Depth <= MAX_UNPACK_DEPTH; }
    bool end_map() { return --Depth, true; }
    bool start_array_item() { return ++Count <= MAX_MESSAGE_VALUES; }
    bool start_map_key() { return ++Count <= MAX_MESSAGE_VALUES; }
    bool start_map_value() { return ++Count <= MAX_MESSAGE_VALUES; }
};

// Works from the cheapest check to the dearest: size, optional value count, unpacking under
// limits, envelope, then the fields. Each step relies on the ones before it, and the first failure
// returns an error, so a partly filled message never leaves this function. The value returned
// holds copies and does not refer to bytes.
template <class Variant>
engine::Result<Variant> DecodeVariant(std::span<const std::uint8_t> bytes, std::uint8_t base,
                                      const char* const* names, bool countValues) {
    using engine::Error;
    if (bytes.empty()) {
        return Error{"empty message"};
    }
    if (bytes.size() > MAX_MESSAGE_BYTES) {
        return Error{fmt::format("message of {} bytes exceeds the limit of {}", bytes.size(),
                                 MAX_MESSAGE_BYTES)};
    }
    // Every value takes at least a byte, so only a message larger than the
    // limit can hold too many; counting first keeps msgpack from building
    // them all.
    if (countValues && bytes.size() > MAX_MESSAGE_VALUES) {
        ValueCounter counter;
        std::size_t at = 0;
        bool whole = false;
        try {
            whole = msgpack::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), at,
                                   counter);
        } catch (const std::exception&) {
            // Malformed bytes: the unpack below names the fault.
            whole = true;
        }
        // parse also returns false for truncated input or too much nesting. Testing the count
        // tells these apart, and the other cases go on to the unpack, which reports them.
        if (!whole && counter.Count > MAX_MESSAGE_VALUES) {
            return Error{fmt::format("message holds more than {} values", MAX_MESSAGE_VALUES)};
        }
    }
    // Owns the unpacked objects. Everything below, including the Reader, points into it.
    msgpack::object_handle handle;
    std::size_t offset = 0;
    try {
        handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset,
                                 ReferenceInPlace, nullptr, UNPACK_LIMIT);
    } catch (const msgpack::insufficient_bytes&) {
        return Error{"truncated message"};
    } catch (const std::exception& e) {
        return Error{fmt::format("not a valid message: {}", e.what())};
    }
    // This form of unpack stops after the first complete value and accepts what follows, so
    // leftover bytes have to be noticed here.
    if (offset != bytes.size()) {
        return Error{fmt::format("{} bytes after the end of the message", bytes.size() - offset)};
    }
    const msgpack::object& root = handle.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size < 2) {
        return Error{"not an envelope (an array of version, kind and fields)"};
    }
    // Checked before the kind, since kind numbers and field lists are only meaningful within one
    // protocol version. A peer on another version is thus told about the version and not about an
    // unknown kind.
    const msgpack::object& version = root.via.array.ptr[0];
    if (version.type != msgpack::type::POSITIVE_INTEGER || version.via.u64 != PROTOCOL_VERSION) {
        return Error{
            version.type == msgpack::type::POSITIVE_INTEGER
                ? fmt::format("protocol version {}, expected {}", version.via.u64, PROTOCOL_VERSION)
                : std::string("envelope without a protocol version")};
    }
    const msgpack::object& kind = root.via.array.ptr[1];
    constexpr std::size_t COUNT = std::variant_size_v<Variant>;
    // Both bounds are needed: the lower one keeps the subtraction below from wrapping, the upper
    // one keeps index within names. A client kind given to the server decoder, or the reverse, is
    // refused here.
    if (kind.type != msgpack::type::POSITIVE_INTEGER || kind.via.u64 < base ||
        kind.via.u64 >= base + COUNT) {
        return Error{kind.type == msgpack::type::POSITIVE_INTEGER
                         ? fmt::format("unknown message kind {}", kind.via.u64)
                         : std::string("envelope without a message kind")};
    }
    std::size_t index = static_cast<std::size_t>(kind.via.u64 - base);
    Variant message;
    // Selects the message type by replacing the default first alternative with an empty message of
    // the received kind, ready for Fields to fill.
    Emplace(message, index, std::make_index_sequence<COUNT>{});
    // Skips version and kind, and the message's name starts the error path. The size was checked
    // to be at least 2, so the subtraction cannot wrap. With no fields the pointer is just past
    // the end, and Reader does not follow it because its size is 0.
    Reader reader(root.via.array.ptr + 2, root.via.array.size - 2, names[index]);
    std::visit([&](auto& m) { Fields(reader, m); }, message);
    reader.Finish();
    if (reader.Failed()) {
        return Error{reader.ErrorMessage()};
    }
    return message;
}

}  // namespace

// Client kinds start at 1. The same 1 is repeated in KindName, Encode and DecodeClientMessage, and
// all four have to agree.
std::uint8_t KindOf(const ClientMessage& message) {
    return static_cast<std::uint8_t>(1 + message.index());
}
// Server kinds start at SERVER_KIND_BASE, which has to lie above the last client kind. If the
// ranges met, one number would stand for two messages.
std::uint8_t KindOf(const ServerMessage& message) {
    return static_cast<std::uint8_t>(SERVER_KIND_BASE + message.index());
}

// Maps a kind number from either direction back to its name, without needing a message. With 17
// client names, kinds 1 to 17 fall in the first range, so kind 15 gives "Ping". The text is static
// and need not be released.
const char* KindName(std::uint8_t kind) {
    if (kind >= 1 && kind < 1 + std::size(CLIENT_NAMES)) {
        return CLIENT_NAMES[kind - 1];
    }
    if (kind >= SERVER_KIND_BASE && kind < SERVER_KIND_BASE + std::size(SERVER_NAMES)) {
        return SERVER_NAMES[kind - SERVER_KIND_BASE];
    }
    return "unknown";
}

std::vector<std::uint8_t> Encode(const ClientMessage& message) {
    return EncodeVariant(message, 1);
}
std::vector<std::uint8_t> Encode(const ServerMessage& message) {
    return EncodeVariant(message, SERVER_KIND_BASE);
}

// Turns on the value count, so a client message of more than MAX_MESSAGE_VALUES bytes is counted
// before it is unpacked.
engine::Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes) {
    return DecodeVariant<ClientMessage>(bytes, 1, CLIENT_NAMES, true);
}
engine::Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes) {
    // A room's join or list may legitimately hold more values than any one
    // request: a thousand peers with their properties.
    return DecodeVariant<ServerMessage>(bytes, SERVER_KIND_BASE, SERVER_NAMES, false);
}

// Reads the version from the first few bytes and leaves the rest unexamined, so it can give an
// answer for a message that DecodeVariant would refuse. An empty result means the start does not
// look like an envelope or is cut short.
std::optional<std::uint32_t> PeekProtocolVersion(std::span<const std::uint8_t> bytes) {
    // An envelope starts with an array header (fixarray, array16 or array32)
    // followed by the version as a positive integer.
    std::size_t at = 0;
    if (bytes.empty()) {
        return std::nullopt;
    }
    std::uint8_t head = bytes[0];
    // A fixarray keeps its length in the low four bits of this byte, so the version follows
    // directly. The other two headers are followed by 2 or 4 bytes of length, which puts the
    // version at index 3 or 5.
    if ((head & 0xF0) == 0x90) {
        at = 1;
    } else if (head == 0xDC) {
        at = 3;
    } else if (head == 0xDD) {
        at = 5;
    } else {
        return std::nullopt;
    }
    if (at >= bytes.size()) {
        return std::nullopt;
    }
    std::uint8_t v = bytes[at];
    // Reads the n bytes after the marker, highest first. For 93 CD 01 2C the marker is at index 1
    // and n is 2, giving 1 * 256 + 44 = 300. The bound is on the last byte read, at + n.
    auto big = [&](std::size_t n) -> std::optional<std::uint32_t> {
        if (at + n >= bytes.size()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            value = (value << 8) | bytes[at + i];
        }
        return value;
    };
    // A byte up to 0x7F is the number itself, with no marker in front.
    if (v <= 0x7F) {
        return v;
    }
    switch (v) {
        // The markers for unsigned integers of 8, 16 and 32 bits, which together with the
        // single-byte form are what pack_uint32 produces. Other markers, such as the 64-bit one,
        // yield no version.
        case 0xCC:
            return big(1);
        case 0xCD:
            return big(2);
        case 0xCE:
            return big(4);
        default:
            return std::nullopt;
    }
}

// Decodes every sequence to its code point, because correct byte patterns alone are not enough:
// overlong forms, surrogates and values past 0x10FFFF must fail too. An empty text is valid.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            // A continuation byte with no lead byte before it, or a byte from 0xF8 up, which
            // begins no sequence.
            return false;
        }
        // The sequence would run past the end. Testing this first keeps the loop below inside the
        // text.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and
            // ends as 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by that length; the first two
        // entries only pad the table. A lower value is an overlong form: C0 80 decodes to 0, which
        // is below 0x80, and is refused.
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Returns static text for a cause. The switch has no default, which lets a compiler warn about an
// enumerator without a case, and a number outside the enum falls through to "Unknown".
const char* DisconnectCauseName(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::ClientLeft:
            return "ClientLeft";
        case DisconnectCause::ServerShutdown:
            return "ServerShutdown";
        case DisconnectCause::Timeout:
            return "Timeout";
        case DisconnectCause::ConnectFailed:
            return "ConnectFailed";
        case DisconnectCause::ProtocolMismatch:
            return "ProtocolMismatch";
        case DisconnectCause::IdentityMismatch:
            return "IdentityMismatch";
        case DisconnectCause::VersionMismatch:
            return "VersionMismatch";
        case DisconnectCause::ServerFull:
            return "ServerFull";
        case DisconnectCause::MalformedMessages:
            return "MalformedMessages";
        case DisconnectCause::RateLimitExceeded:
            return "RateLimitExceeded";
        case DisconnectCause::BacklogExceeded:
            return "BacklogExceeded";
        case DisconnectCause::Kicked:
            return "Kicked";
    }
    return "Unknown";
}

// Built like DisconnectCauseName: a new code needs a case here and, to be accepted by Reader, a
// matching REFUSAL_CODE_LAST.
const char* RefusalCodeName(RefusalCode code) {
    switch (code) {
        case RefusalCode::None:
            return "None";
        case RefusalCode::NotConnected:
            return "NotConnected";
        case RefusalCode::InvalidState:
            return "InvalidState";
        case RefusalCode::InvalidName:
            return "InvalidName";
        case RefusalCode::RoomExists:
            return "RoomExists";
        case RefusalCode::RoomNotFound:
            return "RoomNotFound";
        case RefusalCode::RoomFull:
            return "RoomFull";
        case RefusalCode::RoomClosed:
            return "RoomClosed";
        case RefusalCode::TooManyRooms:
            return "TooManyRooms";
        case RefusalCode::NoSuchObject:
            return "NoSuchObject";
        case RefusalCode::NotAllowed:
            return "NotAllowed";
        case RefusalCode::NoSuchPeer:
            return "NoSuchPeer";
        case RefusalCode::CacheFull:
            return "CacheFull";
        case RefusalCode::TooManyObjects:
            return "TooManyObjects";
        case RefusalCode::TooManyProperties:
            return "TooManyProperties";
        case RefusalCode::RateLimited:
            return "RateLimited";
        case RefusalCode::ConditionFailed:
            return "ConditionFailed";
    }
    return "Unknown";
}

}  // namespace vellumbra::net
