/*
 * Checks how client and server messages are turned into bytes and back, in memory and without a
 * connection. Two sample lists, one entry per message kind, feed the round trip tests, and the
 * client list also feeds the test that cuts encodings short. The refusal tests use msgpack bytes
 * written by hand or messages that exceed a limit, and mostly compare the error text as well.
 * Encode writes over-limit messages as they are, so the limits are met on the decoding side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {
namespace {

// Serves as the value list of several samples, so their round trips also cover null, both ends of
// the int32 range, multi-byte text and an array inside an array. The NaN passes the == of those
// tests only if Value's equality counts two NaNs as equal. The smallest int32 is written as a
// subtraction because 2147483648 does not fit an int before the minus sign applies.
ValueArray EveryValueKind() {
    return ValueArray{
        Value(),
        Value(true),
        Value(std::int32_t{-2147483647 - 1}),
        Value(std::int32_t{2147483647}),
        Value(1.5f),
        Value(std::numeric_limits<float>::quiet_NaN()),
        Value("Ann_021"),
        Value(std::string("\xE6\x97\xA5\xE6\x9C\xAC")),
        Value(Bytes{0, 1, 2, 255}),
        Value(glm::vec3(1.0f, -2.0f, 3.5f)),
        Value(glm::quat(0.5f, -0.5f, 0.25f, 0.75f)),
        Value(ValueArray{Value(1), Value(ValueArray{Value("nested"), Value(false)})}),
    };
}

// Holds one message for each alternative of ClientMessage. The round trip test compares only the
// number of entries with the size of the variant, so a new kind needs its own entry here and no
// kind may appear twice.
std::vector<ClientMessage> EveryClientMessage() {
    return {
        Hello{"vellumbra", "1.2.3"},
        EnterLobby{},
        CreateRoom{"Room A", RoomOptions{false, true, 8, true, 3600, 3600}, "Ann_021"},
        JoinRoom{"Room A", "Bob_100"},
        LeaveRoom{true},
        SetNickname{"Cid_222"},
        CreateObject{10001, "AvatarPlayer", glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0), 0,
                     OwnershipRule::Fixed, EveryValueKind()},
        DestroyObject{10001},
        ClaimObject{42},
        SendCall{10001, "RPC_HideSelf", CallTarget::Others, true, 7, EveryValueKind()},
        SendEvent{3, EventTarget::Listed, {1, 2, 3}, {Value(1), Value("x")}},
        WriteStream{10001, {Value(glm::vec3(0.1f, 0.2f, 0.3f)), Value(glm::quat(1, 0, 0, 0))}},
        SetRoomProperties{{{"TimerStatus", Value(true)}, {"StartTime", Value(-5)}}},
        SendVoice{Bytes(160, 7)},
        Ping{123456},
        SetRoomPropertiesIf{{{"TimerStatus", Value(false)}}, {"StartTime", Value(-5)}},
        RedeemTicket{"Lab", "Ann_021", true, RoomOptions{true, true, 8, true, 3600, 3600},
                     Bytes(200, 9)},
    };
}

// The same one-entry rule holds for ServerMessage. Numbers such as -100 in Welcome, 2147483647 in
// RoomJoined and the smallest int32 in Pong check that sign and full width survive.
std::vector<ServerMessage> EveryServerMessage() {
    return {
        Welcome{-100},
        Goodbye{DisconnectCause::VersionMismatch, "this server accepts 1.2.3"},
        LobbyEntered{},
        RoomList{{{"A", 2, 0, true, true}, {"B", 8, 8, false, true}}},
        RoomCreated{},
        Refusal{3, RefusalCode::RoomExists, "A room named 'A' already exists."},
        RoomJoined{"A",
                   2,
                   1,
                   {{1, "Ann_021"}, {2, "Bob_100"}},
                   {{4, "Dee_010"}},
                   {{"TimerLength", Value(60.0f)}},
                   RoomOptions{},
                   2147483647},
        RoomLeft{},
        PeerEntered{{3, "Cid_222"}},
        PeerLeft{3, true},
        NicknameChanged{2, "Bob_101"},
        MasterChanged{2},
        ObjectCreated{20001,
                      2,
                      "AvatarPlayer",
                      glm::vec3(1, 2, 3),
                      glm::quat(0, 1, 0, 0),
                      0,
                      OwnershipRule::Transferable,
                      {}},
        ObjectDestroyed{20001},
        OwnerChanged{5, 2, 0},
        CallArrived{1, 10001, "UpdateText", {Value("hello")}},
        EventArrived{1, 200, {Value(Bytes{1, 2})}},
        StreamArrived{1, 10001, EveryValueKind()},
        PropertiesChanged{1, {{"TimerStatus", Value(false)}}},
        VoiceArrived{1, Bytes(60, 1)},
        Pong{99, -2147483647 - 1},
        Redirect{3, "Lab", "10.0.0.2:7350", Bytes(200, 9)},
    };
}

TEST(ProtocolTest, EveryClientMessageRoundTrips) {
    std::vector<ClientMessage> messages = EveryClientMessage();
    ASSERT_EQ(messages.size(), std::variant_size_v<ClientMessage>);
    for (const ClientMessage& message : messages) {
        SCOPED_TRACE(KindName(KindOf(message)));
        std::vector<std::uint8_t> bytes = Encode(message);
        auto decoded = DecodeClientMessage(bytes);
        ASSERT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
        EXPECT_EQ(decoded.Value().index(), message.index());
        EXPECT_TRUE(decoded.Value() == message);
        EXPECT_EQ(PeekProtocolVersion(bytes), PROTOCOL_VERSION);
    }
}

TEST(ProtocolTest, EveryServerMessageRoundTrips) {
    std::vector<ServerMessage> messages = EveryServerMessage();
    ASSERT_EQ(messages.size(), std::variant_size_v<ServerMessage>);
    for (const ServerMessage& message : messages) {
        SCOPED_TRACE(KindName(KindOf(message)));
        // The encoded bytes are a temporary that is gone after this statement, so the decoded
        // message compared below has to own its data.
        auto decoded = DecodeServerMessage(Encode(message));
        ASSERT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
        EXPECT_TRUE(decoded.Value() == message);
    }
}

// Client and server kinds use separate numbers: Welcome goes out as kind 64, which the client
// decoder does not know, so bytes meant for the other side are refused.
TEST(ProtocolTest, ServerMessagesAreNotClientMessages) {
    auto decoded = DecodeClientMessage(Encode(ServerMessage{Welcome{5}}));
    ASSERT_FALSE(decoded.IsOk());
    EXPECT_EQ(decoded.ErrorMessage(), "unknown message kind 64");
}

TEST(ProtocolTest, ATicketPastItsCapIsRefused) {
    Bytes ticket(MAX_TICKET_BYTES + 1, 1);
    auto decoded =
        DecodeClientMessage(Encode(ClientMessage{RedeemTicket{"Lab", "Ann", false, {}, ticket}}));
    ASSERT_FALSE(decoded.IsOk());
    EXPECT_NE(decoded.ErrorMessage().find("Ticket"), std::string::npos) << decoded.ErrorMessage();
    auto redirect = DecodeServerMessage(Encode(ServerMessage{Redirect{4, "Lab", "a:1", ticket}}));
    EXPECT_FALSE(redirect.IsOk());
}

TEST(ProtocolTest, EveryTruncationIsRefused) {
    for (const ClientMessage& message : EveryClientMessage()) {
        std::vector<std::uint8_t> bytes = Encode(message);
        // The sizes stop one short of the full length, because the complete message would decode.
        // Size 0 is included and must fail too.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            auto decoded = DecodeClientMessage(std::span<const std::uint8_t>(bytes.data(), size));
            ASSERT_FALSE(decoded.IsOk()) << KindName(KindOf(message)) << " cut at " << size;
        }
    }
}

// The glm constructor takes w first, while its default memory layout puts w last, so mixing the
// two on either side would shift the components. All four differ, and with w, x and z in place a
// mere reordering cannot leave y wrong.
TEST(ProtocolTest, RotationKeepsComponentOrder) {
    glm::quat rotation(0.1f, 0.2f, 0.3f, 0.4f);  // w, x, y, z
    auto decoded = DecodeClientMessage(Encode(ClientMessage{WriteStream{1, {Value(rotation)}}}));
    ASSERT_TRUE(decoded.IsOk());
    const glm::quat* back = std::get<WriteStream>(decoded.Value()).Values[0].AsRotation();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 0.1f);
    EXPECT_EQ(back->x, 0.2f);
    EXPECT_EQ(back->z, 0.4f);
}

// The picture is 270 * 1024 = 276480 bytes, a little over half of the 524288 a message may hold,
// which leaves room for the call's other fields.
TEST(ProtocolTest, LargeBufferedCallFits) {
    // The largest profile picture a buffered call carries.
    Bytes picture(270 * 1024);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // The cast keeps the product modulo 256: index 9 gives 279, stored as 23. Since 31 is odd,
        // the pattern passes through all 256 byte values before repeating, so bytes shifted by a
        // few places show up.
        picture[i] = static_cast<std::uint8_t>(i * 31);
    }
    SendCall call{10001, "RPC_SetPicture", CallTarget::Others, true, 1, {Value(picture)}};
    std::vector<std::uint8_t> bytes = Encode(ClientMessage{call});
    EXPECT_LE(bytes.size(), MAX_MESSAGE_BYTES);
    auto decoded = DecodeClientMessage(bytes);
    ASSERT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
    EXPECT_TRUE(std::get<SendCall>(decoded.Value()) == call);
}

// Hand-built msgpack, so each case shows exactly what arrives on the wire.
// The envelope's version byte of the messages written out by hand.
constexpr int VER = static_cast<int>(PROTOCOL_VERSION);

// Keeps the low eight bits of each number, so the arguments should lie in 0 to 255. VER takes a
// single byte in these messages, which msgpack reads as a plain integer only up to 127; a larger
// PROTOCOL_VERSION would need a 0xCC prefix in the cases.
std::vector<std::uint8_t> Msg(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> out;
    for (int b : bytes) {
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// One input for the client decoder and its outcome. An empty Error means the bytes must be
// accepted; otherwise it is the complete error text.
struct RejectCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Error;
};

// A header byte 0x9N announces N items: version, kind and N - 2 fields. Two numbers sit one past
// their range: 0xCE 0x80 0 0 0 is 2147483648, just above int32, and 0xCF 0 0 0 1 0 0 0 0 is
// 4294967296, just above 32 bits unsigned. In the nesting case the Values array itself is level
// one, so the fifth 0x91 is the first array too deep. A claim of 4095 items with one sent counts
// as truncated, while a claim of 2147483647 is refused for its size.
TEST(ProtocolTest, MalformedMessagesAreRefusedWithTheReason) {
    // 0x93 VER 0x06 = envelope of three items, the current version, kind 6 (SetNickname).
    std::vector<RejectCase> cases = {
        {"empty", {}, "empty message"},
        {"not msgpack", Msg({0xC1}), "not a valid message: parse error"},
        {"not an array", Msg({0x01}), "not an envelope (an array of version, kind and fields)"},
        {"old version", Msg({0x93, 0x00, 0x06, 0xA0}),
         "protocol version 0, expected " + std::to_string(PROTOCOL_VERSION)},
        {"version as string", Msg({0x93, 0xA1, 0x31, 0x06, 0xA0}),
         "envelope without a protocol version"},
        {"unknown kind", Msg({0x92, VER, 0x3F}), "unknown message kind 63"},
        {"missing field", Msg({0x92, VER, 0x06}), "SetNickname.Nickname: missing"},
        {"extra field", Msg({0x94, VER, 0x06, 0xA0, 0xC0}),
         "SetNickname: 2 fields where 1 were expected"},
        {"wrong type", Msg({0x93, VER, 0x06, 0x05}),
         "SetNickname.Nickname: integer where a string was expected"},
        {"invalid UTF-8", Msg({0x93, VER, 0x06, 0xA2, 0xC3, 0x28}),
         "SetNickname.Nickname: string is not valid UTF-8"},
        {"overlong UTF-8", Msg({0x93, VER, 0x06, 0xA2, 0xC0, 0xAF}),
         "SetNickname.Nickname: string is not valid UTF-8"},
        {"surrogate in UTF-8", Msg({0x93, VER, 0x06, 0xA3, 0xED, 0xA0, 0x80}),
         "SetNickname.Nickname: string is not valid UTF-8"},
        {"trailing bytes", Msg({0x93, VER, 0x06, 0xA0, 0x00}),
         "1 bytes after the end of the message"},
        {"truncated string", Msg({0x93, VER, 0x06, 0xA5, 0x41}), "truncated message"},
        {"negative object id", Msg({0x93, VER, 0x08, 0xFF}),
         "DestroyObject.ObjectId: negative where 0 or more was expected"},
        {"object id past 32 bits", Msg({0x93, VER, 0x08, 0xCF, 0, 0, 0, 1, 0, 0, 0, 0}),
         "DestroyObject.ObjectId: 4294967296 is out of range (at most 4294967295)"},
        {"enum out of range", Msg({0x98, VER, 0x0A, 0x01, 0xA1, 0x66, 0x03, 0xC2, 0x00, 0x90}),
         "SendCall.Target: 3 is out of range (at most 2)"},
        {"value int past 32 bits", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0xCE, 0x80, 0, 0, 0}),
         "WriteStream.Values: item 0: integer outside the 32-bit range"},
        {"value float64", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0xCB, 0, 0, 0, 0, 0, 0, 0, 0}),
         "WriteStream.Values: item 0: float64 is not a wire value type"},
        {"empty map", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0x80}),
         "WriteStream.Values: item 0: map is not a wire value type"},
        {"map", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0x81, 0xC0, 0xC0}),
         "not a valid message: map size overflow"},
        {"unknown extension", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0xD4, 0x07, 0x00}),
         "WriteStream.Values: item 0: extension type 7 of 1 bytes is not a vector or rotation"},
        {"vector of wrong size", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0xD6, 0x01, 0, 0, 0, 0}),
         "WriteStream.Values: item 0: extension type 1 of 4 bytes is not a vector or rotation"},
        {"array claims more items than the limit",
         Msg({0x94, VER, 0x0C, 0x01, 0xDD, 0x7F, 0xFF, 0xFF, 0xFF}),
         "not a valid message: array size overflow"},
        {"array claims more items than sent", Msg({0x94, VER, 0x0C, 0x01, 0xDC, 0x0F, 0xFF, 0xC0}),
         "truncated message"},
        {"values nested too deep", Msg({0x94, VER, 0x0C, 0x01, 0x91, 0x91, 0x91, 0x91, 0x91, 0xC0}),
         "WriteStream.Values: item 0: item 0: item 0: item 0: arrays nested deeper than 4"},
        {"nested struct too short", Msg({0x95, VER, 0x03, 0xA1, 0x41, 0x91, 0xC3, 0xA0}),
         "CreateRoom.Options.Joinable: missing"},
        {"too many recipients",
         [] {
             // The header announces version, kind and four fields. 0xDC 0x01 0x01 opens the
             // recipients as an array of 1 * 256 + 1 = 257 items, one more than allowed.
             std::vector<std::uint8_t> m = Msg({0x96, VER, 0x0B, 0x01, 0x01, 0xDC, 0x01, 0x01});
             // Each 0x01 is a complete one-byte integer, so the array really holds what its header
             // claims and the count is the only fault.
             m.insert(m.end(), 257, 0x01);
             m.push_back(0x90);
             return m;
         }(),
         "SendEvent.Recipients: 257 items exceed the limit of 256"},
        {"nickname of the longest length", Encode(SetNickname{std::string(256, 'a')}), ""},
        {"nickname too long", Encode(SetNickname{std::string(257, 'a')}),
         "SetNickname.Nickname: string of 257 bytes exceeds the limit of 256"},
        {"room name too long", Encode(JoinRoom{std::string(257, 'r'), ""}),
         "JoinRoom.Name: string of 257 bytes exceeds the limit of 256"},
        {"template name too long", Encode([] {
             CreateObject m;
             m.ObjectId = 1;
             m.Template = std::string(129, 't');
             return m;
         }()),
         "CreateObject.Template: string of 129 bytes exceeds the limit of 128"},
        {"voice frame too long", Encode(SendVoice{Bytes(4001)}),
         "SendVoice.Frame: 4001 bytes exceed the limit of 4000"},
        {"too many properties", Encode(SetRoomProperties{std::vector<Property>(257)}),
         "SetRoomProperties.Properties: 257 items exceed the limit of 256"},
        {"property key too long",
         Encode(SetRoomProperties{{{"ok", Value(1)}, {std::string(129, 'k'), Value(1)}}}),
         "SetRoomProperties.Properties[1].Key: string of 129 bytes exceeds the limit of 128"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodeClientMessage(c.Bytes);
        // The nickname of exactly 256 bytes is the one accepted case; it has no error text to
        // compare, so the loop moves on.
        if (c.Error.empty()) {
            EXPECT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
            continue;
        }
        ASSERT_FALSE(decoded.IsOk());
        // Compares the full text, so the field path, the item index and the numbers in it belong
        // to the decoder's expected behaviour.
        EXPECT_EQ(decoded.ErrorMessage(), c.Error);
    }
}

// A stream write of nested arrays of nulls: inner[i] nulls in the i-th.
std::vector<std::uint8_t> NestedNulls(std::size_t arrays, std::size_t each, std::size_t fewer = 0) {
    ValueArray values(arrays, Value(ValueArray(each)));
    // Takes one null from each of the first arrays, which tunes the total in steps of one. It
    // needs fewer to be at most arrays and each to be at least 1, or each - 1 would wrap around.
    for (std::size_t i = 0; i < fewer; ++i) {
        values[i] = Value(ValueArray(each - 1));
    }
    return Encode(ClientMessage{WriteStream{1, values}});
}

// The limit counts values at all depths, not bytes. 4096 arrays of 3 nulls hold 12288; 5 fewer
// plus the 4101 others make 16384, which passes, and 4 fewer make 16385, which does not. The last
// case needs 103 bytes per array, 3 for the header and 100 nulls, about 422 KB in all, so the
// limit on message bytes would not stop it.
TEST(ProtocolTest, MessagesOfTooManyValuesAreRefusedHoweverSmallEachIs) {
    // The envelope and its four fields, 4096 arrays and the nulls in them:
    // 4101 + 12283 values are exactly the limit. 400 KB of nested nulls
    // decoded to 16 MB.
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        bool Refused;
    };
    const Case cases[] = {
        {"at the limit", NestedNulls(4096, 3, 5), false},
        {"one past the limit", NestedNulls(4096, 3, 4), true},
        {"400 KB of nulls", NestedNulls(4096, 100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodeClientMessage(c.Bytes);
        EXPECT_EQ(decoded.IsOk(), !c.Refused) << decoded.ErrorMessage();
        if (c.Refused && !decoded.IsOk()) {
            EXPECT_EQ(decoded.ErrorMessage(), "message holds more than 16384 values");
        }
    }
}

TEST(ProtocolTest, OversizedMessageIsRefusedBeforeUnpacking) {
    // Each byte is a msgpack nil, so a decoder that unpacked first would report something other
    // than the size. The error text proves that the length is checked before that.
    std::vector<std::uint8_t> bytes(MAX_MESSAGE_BYTES + 1, 0xC0);
    auto decoded = DecodeClientMessage(bytes);
    ASSERT_FALSE(decoded.IsOk());
    EXPECT_EQ(decoded.ErrorMessage(), "message of 524289 bytes exceeds the limit of 524288");
}

// The version is read without decoding the rest: 0xCD 0x01 0x00 is a 16-bit 256, returned although
// the kind after it is absent. A version cut in half, a first item that is no array and empty
// input give nullopt.
TEST(ProtocolTest, PeekProtocolVersionReadsOnlyEnvelopes) {
    EXPECT_EQ(PeekProtocolVersion(Msg({0x92, 0x07, 0x01})), 7u);
    EXPECT_EQ(PeekProtocolVersion(Msg({0x92, 0xCD, 0x01, 0x00})), 256u);
    EXPECT_EQ(PeekProtocolVersion(Msg({0x92, 0xCD, 0x01})), std::nullopt);
    EXPECT_EQ(PeekProtocolVersion(Msg({0x01})), std::nullopt);
    EXPECT_EQ(PeekProtocolVersion({}), std::nullopt);
}

TEST(ProtocolTest, NamesOfCausesAndCodes) {
    EXPECT_STREQ(DisconnectCauseName(DisconnectCause::VersionMismatch), "VersionMismatch");
    EXPECT_STREQ(DisconnectCauseName(DisconnectCause::BacklogExceeded), "BacklogExceeded");
    EXPECT_STREQ(RefusalCodeName(RefusalCode::CacheFull), "CacheFull");
    EXPECT_STREQ(KindName(KindOf(ClientMessage{Ping{}})), "Ping");
    EXPECT_STREQ(KindName(200), "unknown");
}

}  // namespace
}  // namespace vellumbra::net
