/*
 * Exercises a ServerCore in memory with a clock the tests set themselves: client messages are
 * encoded, handed to the core as bytes along with a time, and the replies are compared with exact
 * expected messages. The fixture sorts what Pump drains from the core into one inbox per
 * connection, and All, Take and Kinds empty that inbox as they read it, so the order of reads
 * matters. A call made straight on the core shows up in an inbox only after the next Pump. Peer
 * numbers follow join order and connection numbers follow opening order, and many expected texts
 * and object ids depend on both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vellumbra/net/server/server_core.hpp>

namespace vellumbra::net {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// With 10000 ids per peer this is 10001 and the next constant is 20001, the numbers spelled out in
// the expected refusal texts below.
constexpr std::uint32_t OBJ_1 = 1 * OBJECT_IDS_PER_PEER + 1;  // first object of peer 1
constexpr std::uint32_t OBJ_2 = 2 * OBJECT_IDS_PER_PEER + 1;  // first object of peer 2
// Lies below 10000 and so in no peer's range. No test creates it, yet the core accepts calls,
// claims and the controlling peer's streams for it.
constexpr std::uint32_t SCENE_OBJ = 7;

// Drives one core with a hand-moved clock; every message goes through its
// bytes, so the decoder and encoder are part of each case.
class ServerCoreTest : public ::testing::Test {
protected:
    // Gives a test that needs no special settings a ready core; the others call Start again and
    // replace it.
    void SetUp() override { Start(ServerSettings{}); }

    // Replaces only the core. Now, Inbox, Closed, Warnings, _created and _nextId carry over, so a
    // test that restarts in a loop must clear _created before it reuses a room name. Connection
    // ids go on rising, which keeps the inboxes of earlier rounds apart from the new ones.
    void Start(ServerSettings settings) {
        _core = std::make_unique<ServerCore>(std::move(settings),
                                             [this](LogLevel level, std::string_view line) {
                                                 // Info lines are left out so that a test can demand
                                                 // an empty Warnings, or count the exact lines.
                                                 if (level != LogLevel::Info) {
                                                     Warnings.emplace_back(line);
                                                 }
                                             });
    }

    // Opens without a Hello. A refusal made at this point, such as a full server, is already in
    // the inbox when this returns.
    ConnectionId Open() {
        ConnectionId id = _nextId++;
        _core->Open(id, Now);
        Pump();
        return id;
    }

    // Leaves the client past its Hello with an empty inbox, so later reads see only what the test
    // itself causes.
    ConnectionId Connect(const std::string& version = "1.0") {
        ConnectionId id = Open();
        Send(id, Hello{"vellumbra", version});
        EXPECT_EQ(Take<Welcome>(id).size(), 1u);
        Clear(id);
        return id;
    }

    // A connected client in the named room, created if it does not exist.
    ConnectionId InRoom(const std::string& room, const std::string& nickname,
                        RoomOptions options = {}) {
        ConnectionId id = Connect();
        // The insert reports whether the name is new, which picks between creating and joining.
        // The set does not notice a room closing: once the core has closed a room, this would
        // still try to join it, so such a test must send CreateRoom itself.
        if (_created.insert(room).second) {
            Send(id, CreateRoom{room, options, nickname});
        } else {
            Send(id, JoinRoom{room, nickname});
        }
        // Taking RoomJoined also throws away the replayed objects and calls that came with it. A
        // test that wants to see the replay has to use Connect and send JoinRoom itself.
        EXPECT_EQ(Take<RoomJoined>(id).size(), 1u) << "joining " << room;
        return id;
    }

    void Send(ConnectionId id, const ClientMessage& message) {
        std::vector<std::uint8_t> bytes = Encode(message);
        // Handles the message at the current Now without running Update, so work that depends on a
        // timer waits for Advance.
        _core->Receive(id, bytes, Now);
        Pump();
    }

    // Moves the clock in a single step and runs Update once at the end of it. A step of 0 is
    // useful too: it runs the update with the time unchanged.
    void Advance(std::int64_t ms) {
        Now += ms;
        _core->Update(Now);
        Pump();
    }

    void Pump() {
        for (Outgoing& out : _core->TakeOutgoing()) {
            // Decoding the bytes and comparing the result with the message they were made from
            // checks the encoder and decoder on each reply. A failed ASSERT leaves only Pump, so
            // the test goes on with the rest of that batch missing from the inboxes.
            auto decoded = DecodeServerMessage(out.Message->Bytes);
            ASSERT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
            ASSERT_TRUE(decoded.Value() == out.Message->Message);
            Inbox[out.To].push_back(out.Message->Message);
            Lanes[out.To].push_back(out.Lane);
            // The message that carries the flag is stored first, so a closed connection still has
            // its Goodbye as the last entry of its inbox.
            if (out.CloseAfter) {
                Closed.insert(out.To);
            }
        }
    }

    std::vector<ServerMessage> All(ConnectionId id) {
        std::vector<ServerMessage> out;
        // Swapping with an empty vector hands over the messages and empties the inbox in one step.
        // Lanes is cleared with it because the two run in parallel: entry i of one describes entry
        // i of the other.
        out.swap(Inbox[id]);
        Lanes[id].clear();
        return out;
    }

    // Returns the messages of one kind but drains the whole inbox, so messages of other kinds are
    // lost. To check two kinds from the same exchange, use All or Kinds, or send the request a
    // second time.
    template <class T>
    std::vector<T> Take(ConnectionId id) {
        std::vector<T> out;
        for (const ServerMessage& m : All(id)) {
            if (const T* t = std::get_if<T>(&m)) {
                out.push_back(*t);
            }
        }
        return out;
    }

    void Clear(ConnectionId id) { All(id); }
    template <class... Ids>
    void ClearAll(Ids... ids) {
        (Clear(ids), ...);
    }

    // The kinds of everything a connection received, for order checks.
    std::vector<std::string> Kinds(ConnectionId id) {
        // Drains the inbox as well, so anything that needs the message contents must be read
        // before this call.
        std::vector<std::string> out;
        for (const ServerMessage& m : All(id)) {
            out.emplace_back(KindName(KindOf(m)));
        }
        return out;
    }

    static CreateObject Player(std::uint32_t id, OwnershipRule rule = OwnershipRule::Fixed) {
        CreateObject m;
        m.ObjectId = id;
        m.Template = "AvatarPlayer";
        m.Rule = rule;
        return m;
    }
    // Builds a call to the other peers that the room keeps for later joiners. Group 0 keeps each
    // call; in a nonzero group a sender's newer call takes the place of its older one, as the
    // replacement test shows.
    static SendCall Buffered(std::uint32_t id, std::string method, Value arg,
                             std::uint32_t group = 0) {
        return SendCall{id, std::move(method), CallTarget::Others, true, group, {std::move(arg)}};
    }

    ServerCore& Core() { return *_core; }

    // Milliseconds. Tests may also set it directly, which changes the time passed with the next
    // message but runs no Update.
    std::int64_t Now = 0;
    std::vector<std::string> Warnings;
    std::map<ConnectionId, std::vector<ServerMessage>> Inbox;
    std::map<ConnectionId, std::vector<Channel>> Lanes;
    // Ids are added when a message asks for the close, and nothing in the fixture removes them.
    std::set<ConnectionId> Closed;

    std::set<std::string> _created;

private:
    // Declared after Warnings, so it is destroyed first and its log callback never writes to a
    // vector that is already gone.
    std::unique_ptr<ServerCore> _core;
    // Starts at 1 in each test, because the framework builds a new fixture for each one. Texts
    // such as "from connection 1" rely on that.
    ConnectionId _nextId = 1;
};

TEST_F(ServerCoreTest, ConnectionsAreRefusedWithTheirCause) {
    struct Case {
        const char* Name;
        ServerSettings Settings;
        std::vector<std::uint8_t> FirstBytes;
        DisconnectCause Cause;
        std::string Detail;
    };
    ServerSettings versioned;
    versioned.GameVersion = "2.0";
    ServerSettings tiny;
    // With a limit of 0 the very first connection is one too many, so the refusal comes from Open
    // alone; that case therefore has no first bytes.
    tiny.MaxConnections = 0;
    std::vector<std::uint8_t> oldProtocol = {0x94, 0x00, 0x01, 0xA1, 0x61, 0xA1, 0x62};
    std::vector<Case> cases = {
        {"wrong identity",
         {},
         Encode(Hello{"someone-else", "1.0"}),
         DisconnectCause::IdentityMismatch,
         "this server serves 'vellumbra'"},
        {"wrong version", versioned, Encode(Hello{"vellumbra", "1.0"}),
         DisconnectCause::VersionMismatch, "this server accepts version '2.0', not '1.0'"},
        {"old protocol",
         {},
         oldProtocol,
         DisconnectCause::ProtocolMismatch,
         "this server speaks protocol " + std::to_string(PROTOCOL_VERSION) + ", not 0"},
        {"server full",
         tiny,
         {},
         DisconnectCause::ServerFull,
         "the server holds its limit of 0 connections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Settings);
        ConnectionId id = Open();
        if (!c.FirstBytes.empty()) {
            // Send would encode a message, but these cases already hold raw bytes, so they go
            // straight to the core and need their own Pump.
            Core().Receive(id, c.FirstBytes, Now);
            Pump();
        }
        auto goodbye = Take<Goodbye>(id);
        ASSERT_EQ(goodbye.size(), 1u);
        EXPECT_EQ(goodbye[0].Cause, c.Cause);
        EXPECT_EQ(goodbye[0].Detail, c.Detail);
        EXPECT_TRUE(Closed.count(id));
        // A refused connection must not go on occupying a slot once its Goodbye has been handed
        // out.
        EXPECT_EQ(Core().ConnectionCount(), 0u);
    }
}

TEST_F(ServerCoreTest, CreateAndJoinAreRefusedWithCodeAndMessage) {
    ServerSettings settings;
    // Small, Closed and Open use up the three rooms. The first two cases still expect RoomExists
    // and InvalidName, so the name is judged before the room limit.
    settings.MaxRooms = 3;
    settings.MaxPeersPerRoom = 2;
    Start(settings);
    RoomOptions two;
    // The creator counts as a peer, so a limit of 1 is reached as soon as the room exists and the
    // next join is refused.
    two.PeerLimit = 1;
    RoomOptions closed;
    closed.Joinable = false;
    InRoom("Small", "a", two);
    InRoom("Closed", "b", closed);
    ConnectionId u1 = InRoom("Open", "c");  // PeerLimit 0: bounded by the server's cap of 2
    InRoom("Open", "d");
    // Stays outside any room through all the cases, since a client already in a room would get
    // "Already in a room." instead of the refusal under test.
    ConnectionId c = Connect();

    struct Case {
        ClientMessage Request;
        RefusalCode Code;
        std::string Message;
    };
    std::vector<Case> cases = {
        {CreateRoom{"Small", {}, ""}, RefusalCode::RoomExists,
         "A room named 'Small' already exists."},
        {CreateRoom{"", {}, ""}, RefusalCode::InvalidName, "A room needs a name."},
        {CreateRoom{"Fourth", {}, ""}, RefusalCode::TooManyRooms,
         "The server holds its limit of 3 rooms."},
        {JoinRoom{"small", ""}, RefusalCode::RoomNotFound, "No room named 'small'."},
        {JoinRoom{"Small", ""}, RefusalCode::RoomFull, "Room 'Small' is full (1 peers)."},
        {JoinRoom{"Open", ""}, RefusalCode::RoomFull, "Room 'Open' is full (2 peers)."},
        {JoinRoom{"Closed", ""}, RefusalCode::RoomClosed, "Room 'Closed' is closed."},
        {net::LeaveRoom{false}, RefusalCode::InvalidState, "Not in a room."},
        {WriteStream{OBJ_1, {}}, RefusalCode::None, ""},  // streams outside a room: dropped
        {SendCall{OBJ_1, "f", CallTarget::All, false, 0, {}}, RefusalCode::InvalidState,
         "Not in a room."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(KindName(KindOf(k.Request)));
        Send(c, k.Request);
        auto refusals = Take<Refusal>(c);
        // None marks a request that is dropped without an answer.
        if (k.Code == RefusalCode::None) {
            EXPECT_TRUE(refusals.empty());
            continue;
        }
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].Request, KindOf(k.Request));
        EXPECT_EQ(refusals[0].Code, k.Code);
        EXPECT_EQ(refusals[0].Message, k.Message);
    }
    // Small is full too, but being in a room already is the cause that gets reported, so that
    // check comes first.
    Send(u1, JoinRoom{"Small", ""});
    EXPECT_EQ(Take<Refusal>(u1).at(0).Message, "Already in a room.");
}

TEST_F(ServerCoreTest, LateJoinerGetsRosterPropertiesThenCacheInOrderSent) {
    ConnectionId a = InRoom("R", "Ann_021");
    Send(a, SetRoomProperties{{{"StartTime", Value(5)}}});
    Send(a, Player(OBJ_1));
    Send(a, Buffered(OBJ_1, "RPC_HideSelf", Value(true)));
    // Sent unbuffered between two buffered calls. The count of four messages below proves that it
    // is not replayed.
    Send(a, SendCall{OBJ_1, "NotKept", CallTarget::Others, false, 0, {}});
    Send(a, Buffered(OBJ_1, "RPC_ShowSelf", Value(1)));
    ClearAll(a);

    ConnectionId b = InRoom("R", "Bob_100");
    // InRoom took RoomJoined off; look again with a fresh joiner to see all.
    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "Cid_222"});
    std::vector<ServerMessage> got = All(c);
    // RoomJoined, one ObjectCreated and two calls. std::get throws when a message is of another
    // kind, so the lines that follow check the order as well as the contents.
    ASSERT_EQ(got.size(), 4u);
    const auto& joined = std::get<RoomJoined>(got[0]);
    EXPECT_EQ(joined.LocalPeer, 3);
    EXPECT_EQ(joined.MasterPeer, 1);
    EXPECT_EQ(joined.Peers,
              (std::vector<PeerInfo>{{1, "Ann_021"}, {2, "Bob_100"}, {3, "Cid_222"}}));
    EXPECT_EQ(joined.Properties, (std::vector<Property>{{"StartTime", Value(5)}}));
    EXPECT_EQ(std::get<ObjectCreated>(got[1]).ObjectId, OBJ_1);
    EXPECT_EQ(std::get<ObjectCreated>(got[1]).Owner, 1);
    EXPECT_EQ(std::get<CallArrived>(got[2]).Method, "RPC_HideSelf");
    EXPECT_EQ(std::get<CallArrived>(got[3]).Method, "RPC_ShowSelf");

    // The inbox of a was cleared before b joined, so it holds both arrivals; b sees only the one
    // after its own.
    auto entered = Take<PeerEntered>(a);
    EXPECT_EQ(entered, (std::vector<PeerEntered>{{{2, "Bob_100"}}, {{3, "Cid_222"}}}));
    EXPECT_EQ(Take<PeerEntered>(b), (std::vector<PeerEntered>{{{3, "Cid_222"}}}));
}

TEST_F(ServerCoreTest, CallsGoToTheirTargetsAndNeverBackToTheSender) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ConnectionId c = InRoom("R", "c");
    Send(b, Player(OBJ_2));
    ClearAll(a, b, c);

    // Sent by b, peer 2, and expected at a and c alone: the target All leaves out the sender.
    Send(b, SendCall{OBJ_2, "All", CallTarget::All, false, 0, {Value(1)}});
    Send(b, SendCall{OBJ_2, "Others", CallTarget::Others, false, 0, {}});
    Send(b, SendCall{OBJ_2, "Master", CallTarget::Master, false, 0, {}});
    // Sent by a, which is the master, and expected back at a: a call aimed at the master reaches
    // it even when the master is the sender.
    Send(a, SendCall{OBJ_2, "MasterSelf", CallTarget::Master, false, 0, {}});
    Send(c, SendCall{SCENE_OBJ, "Scene", CallTarget::Others, false, 0, {}});
    // This call and the buffered one to the master are refused, so neither may appear in the lists
    // below.
    Send(c, SendCall{99999, "Missing", CallTarget::All, false, 0, {}});
    Send(c, SendCall{OBJ_2, "MasterKept", CallTarget::Master, true, 0, {}});

    auto methods = [&](ConnectionId id) {
        std::vector<std::string> out;
        for (const CallArrived& call : Take<CallArrived>(id)) {
            out.push_back(call.Method);
        }
        return out;
    };
    EXPECT_EQ(methods(a),
              (std::vector<std::string>{"All", "Others", "Master", "MasterSelf", "Scene"}));
    EXPECT_EQ(methods(b), (std::vector<std::string>{"Scene"}));
    EXPECT_EQ(methods(c), (std::vector<std::string>{"All", "Others"}));
    // Reading the lists above drained the inbox of c along with its refusals, so both requests are
    // sent again to check their texts.
    Send(c, SendCall{99999, "Missing", CallTarget::All, false, 0, {}});
    EXPECT_EQ(Take<Refusal>(c).at(0).Message, "No object 99999 for call 'Missing'.");
    Send(c, SendCall{OBJ_2, "MasterKept", CallTarget::Master, true, 0, {}});
    EXPECT_EQ(Take<Refusal>(c).at(0).Message,
              "Call 'MasterKept' to the master cannot be buffered.");
}

TEST_F(ServerCoreTest, ObjectIdsAreCheckedAgainstTheCreator) {
    ConnectionId a = InRoom("R", "a");
    struct Case {
        std::uint32_t Id;
        std::string Message;
    };
    // The order counts: 10001 is free the first time and taken the second. Id 10000 itself is
    // outside the range of peer 1, whose first id is 10001.
    std::vector<Case> cases = {
        {OBJ_2, "Object id 20001 is outside peer 1's range."},
        {OBJECT_IDS_PER_PEER, "Object id 10000 is outside peer 1's range."},
        {SCENE_OBJ, "Object id 7 is outside peer 1's range."},
        {OBJ_1, ""},
        {OBJ_1, "Object id 10001 is already in use."},
    };
    for (const Case& c : cases) {
        Send(a, Player(c.Id));
        auto refusals = Take<Refusal>(a);
        if (c.Message.empty()) {
            EXPECT_TRUE(refusals.empty());
        } else {
            ASSERT_EQ(refusals.size(), 1u) << c.Id;
            EXPECT_EQ(refusals[0].Code, RefusalCode::NotAllowed);
            EXPECT_EQ(refusals[0].Message, c.Message);
        }
    }
}

TEST_F(ServerCoreTest, MasterMigratesToTheLowestActivePeer) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ConnectionId c = InRoom("R", "c");
    ClearAll(a, b, c);
    // Of peers 2 and 3 the lower number takes over, and both are told.
    Send(a, net::LeaveRoom{false});
    EXPECT_EQ(Take<MasterChanged>(b), (std::vector<MasterChanged>{{2}}));
    EXPECT_EQ(Take<MasterChanged>(c), (std::vector<MasterChanged>{{2}}));
    EXPECT_EQ(Take<RoomLeft>(a).size(), 1u);
    Send(c, net::LeaveRoom{false});
    EXPECT_TRUE(Take<MasterChanged>(b).empty());  // b stays master
    // Becomes peer 4 although only b is left, because numbers of peers that went away are not
    // given out again in a room.
    ConnectionId d = InRoom("R", "d");
    // Drops the connection without a LeaveRoom, to show that the master moves on this path too.
    // The call bypasses Send, hence the Pump.
    Core().Close(b, Now);
    Pump();
    EXPECT_EQ(Take<MasterChanged>(d), (std::vector<MasterChanged>{{4}}));
}

TEST_F(ServerCoreTest, InactivePeerKeepsItsObjectsUntilItsLifetimeEnds) {
    RoomOptions options;
    // The time runs from the leave at 0, so the peer must still be kept at 3599 and be gone at
    // 3600.
    options.InactivePeerLifetimeMs = 3600;
    options.EmptyRoomLifetimeMs = 3600;
    ConnectionId a = InRoom("R", "a", options);
    ConnectionId b = InRoom("R", "b");
    Send(b, Player(OBJ_2));
    Send(b, Buffered(OBJ_2, "RPC_SetPicture", Value(Bytes(10))));
    ClearAll(a, b);

    Send(b, net::LeaveRoom{true});
    EXPECT_EQ(Take<PeerLeft>(a), (std::vector<PeerLeft>{{2, true}}));
    // The master now controls the inactive peer's object.
    Send(a, WriteStream{OBJ_2, {Value(1.0f)}});
    // A joiner learns the inactive peer too, so that it can name its objects.
    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "c"});
    std::vector<RoomJoined> joined = Take<RoomJoined>(c);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].Peers, (std::vector<PeerInfo>{{1, "a"}, {3, "c"}}));
    EXPECT_EQ(joined[0].InactivePeers, (std::vector<PeerInfo>{{2, "b"}}));
    Clear(a);
    // Repeated now that c is there to receive it: the first stream had no other active peer to go
    // to.
    Send(a, WriteStream{OBJ_2, {Value(2.0f)}});
    EXPECT_EQ(Take<StreamArrived>(c).size(), 1u);
    // Gives the room an object that must outlive peer 2, so that the last joiner can tell a
    // selective clean-up from one that empties the room.
    Send(c, Player(3 * OBJECT_IDS_PER_PEER + 1));
    Clear(a);

    Advance(3599);
    EXPECT_TRUE(Take<ObjectDestroyed>(a).empty());
    Advance(1);
    // The peers present hear that it left for good, then lose its object.
    for (ConnectionId present : {a, c}) {
        std::vector<ServerMessage> got = All(present);
        EXPECT_EQ(got, (std::vector<ServerMessage>{PeerLeft{2, false}, ObjectDestroyed{OBJ_2}}));
    }

    ConnectionId d = Connect();
    Send(d, JoinRoom{"R", "d"});
    std::vector<ServerMessage> got = All(d);
    // RoomJoined and the object of c. The object of peer 2 and the picture call buffered on it
    // have both gone.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::get<RoomJoined>(got[0]).InactivePeers.empty());
    EXPECT_TRUE(std::holds_alternative<ObjectCreated>(got[1]));
}

// Requests find their room through the connection, and broadcasts walk the
// room's active peers: both must follow leaves, joins and a room closed and
// made again under its name.
TEST_F(ServerCoreTest, StreamsReachTheCurrentPeersAfterLeavesJoinsAndAReopenedRoom) {
    RoomOptions options;
    options.InactivePeerLifetimeMs = 3600;
    ConnectionId a = InRoom("R", "a", options);
    ConnectionId b = InRoom("R", "b");
    ConnectionId c = InRoom("R", "c");
    Send(a, Player(OBJ_1));
    // Peer 2 stays in the room as inactive. It must get no broadcasts, which the empty inbox check
    // below confirms.
    Send(b, net::LeaveRoom{true});
    ConnectionId d = InRoom("R", "d");
    ClearAll(a, b, c, d);
    Send(a, WriteStream{OBJ_1, {Value(1.0f)}});
    for (ConnectionId receiver : {c, d}) {
        EXPECT_EQ(Take<StreamArrived>(receiver),
                  (std::vector<StreamArrived>{{1, OBJ_1, {Value(1.0f)}}}));
    }
    // Looks into the inbox instead of using Take, because a message of any kind would be wrong
    // here.
    EXPECT_TRUE(Inbox[a].empty());
    EXPECT_TRUE(Inbox[b].empty());

    ASSERT_TRUE(Core().CloseRoom("R", Now));
    Pump();
    for (ConnectionId present : {a, c, d}) {
        EXPECT_EQ(Take<RoomLeft>(present).size(), 1u);
    }
    Send(d, WriteStream{4 * OBJECT_IDS_PER_PEER + 1, {Value(2.0f)}});  // no room: dropped
    // Sent by hand because _created still lists "R" and InRoom would try to join. Numbering starts
    // afresh in the new room: c becomes peer 1 and so may use 10001.
    Send(c, CreateRoom{"R", {}, "c"});
    EXPECT_EQ(Take<RoomJoined>(c).size(), 1u);
    Send(a, JoinRoom{"R", "a"});
    EXPECT_EQ(Take<RoomJoined>(a).size(), 1u);
    Send(c, Player(OBJ_1));
    ClearAll(a, c);
    Send(c, WriteStream{OBJ_1, {Value(3.0f)}});
    EXPECT_EQ(Take<StreamArrived>(a), (std::vector<StreamArrived>{{1, OBJ_1, {Value(3.0f)}}}));
    EXPECT_TRUE(Inbox[b].empty());
    EXPECT_TRUE(Inbox[d].empty());
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ServerCoreTest, FinalLeaveClearsObjectsAndCacheOnlyWithCleanUpOn) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clean-up on" : "clean-up off");
        Start(ServerSettings{});
        RoomOptions options;
        options.ClearOnFinalLeave = clear;
        // A different name in each round makes InRoom create the room again without clearing
        // _created.
        std::string room = clear ? "On" : "Off";
        ConnectionId a = InRoom(room, "a", options);
        ConnectionId b = InRoom(room, "b");
        Send(b, Player(OBJ_2));
        Send(b, Buffered(OBJ_2, "Kept", Value(1)));
        // A call by the peer that stays, on the object of the one that leaves. With clean-up on it
        // goes with the object; with clean-up off it is replayed beside the call of b.
        Send(a, Buffered(OBJ_2, "KeptByA", Value(2)));
        Clear(a);
        Send(b, net::LeaveRoom{false});
        EXPECT_EQ(Take<ObjectDestroyed>(a).size(), clear ? 1u : 0u);
        ConnectionId c = Connect();
        Send(c, JoinRoom{room, "c"});
        std::vector<std::string> expected = {"RoomJoined"};
        if (!clear) {
            expected = {"RoomJoined", "ObjectCreated", "CallArrived", "CallArrived"};
        }
        EXPECT_EQ(Kinds(c), expected);
    }
}

TEST_F(ServerCoreTest, ReplacementGroupKeepsOnlyEachSendersNewestCall) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    Send(a, Player(OBJ_1, OwnershipRule::Transferable));
    std::size_t afterCreation = Core().CacheBytes("R");
    for (int i = 0; i < 500; ++i) {
        // Lengths run from 0 to 49 ten times over, 12250 bytes of text in all. The bound of 200
        // bytes over the starting size therefore holds only if older calls are really replaced.
        Send(a, Buffered(OBJ_1, "UpdateText", Value(std::string(i % 50, 'x')), 1));
    }
    Send(b, Buffered(OBJ_1, "UpdateText", Value("from b"), 1));
    // Replaces the entry of a but takes its place at the end of the order, behind "from b". The
    // joiner therefore gets peer 2's call first, then this one, then the call of group 2.
    Send(a, Buffered(OBJ_1, "UpdateText", Value("last from a"), 1));
    Send(a, Buffered(OBJ_1, "Other", Value(0), 2));
    EXPECT_LT(Core().CacheBytes("R"), afterCreation + 200);

    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "c"});
    auto calls = Take<CallArrived>(c);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Sender, 2);
    EXPECT_EQ(calls[1].Args, ValueArray{Value("last from a")});
    EXPECT_EQ(calls[2].Method, "Other");

    // b leaves: only b's entry goes, a's newest stays.
    Send(b, net::LeaveRoom{false});
    ConnectionId d = Connect();
    Send(d, JoinRoom{"R", "d"});
    calls = Take<CallArrived>(d);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args, ValueArray{Value("last from a")});
}

TEST_F(ServerCoreTest, FullCacheRefusesTheFillingPeerLoudly) {
    ServerSettings settings;
    // 300 KiB is 307200 bytes. The first picture takes 276480 and the second would add 40960,
    // giving 317440, so the second is refused.
    settings.MaxCacheBytesPerRoom = 300 * 1024;
    Start(settings);
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    Send(a, Player(OBJ_1));
    Send(a, Buffered(OBJ_1, "RPC_SetPicture", Value(Bytes(270 * 1024, 1))));
    EXPECT_EQ(Take<CallArrived>(b).size(), 1u);
    Warnings.clear();
    // Group 0 does not replace, so this adds to the first picture even though object and method
    // are the same.
    Send(a, Buffered(OBJ_1, "RPC_SetPicture", Value(Bytes(40 * 1024, 2))));
    auto refusals = Take<Refusal>(a);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].Code, RefusalCode::CacheFull);
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // byte counts in the text open.
    EXPECT_EQ(refusals[0].Message.rfind("The cache of room 'R' is full (", 0), 0u)
        << refusals[0].Message;
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("refused SendCall from connection 1: The cache of room 'R' is full"),
              std::string::npos);
    // A refused call is not delivered live either. Otherwise the peers present would hold a
    // picture that later joiners never get.
    EXPECT_TRUE(Take<CallArrived>(b).empty());
    // The 270 KB picture is replayed whole to a later joiner.
    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "c"});
    auto calls = Take<CallArrived>(c);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args[0].AsBytes()->size(), 270u * 1024);
}

TEST_F(ServerCoreTest, OnePeerCannotFillTheRoomCacheForTheOthers) {
    // 40 buffered calls of 400 KiB filled the whole 16 MiB, after which
    // everyone's profile picture was refused; the share is charged to the
    // sender whatever object the call names.
    struct Case {
        const char* Name;
        std::uint32_t Target;
        bool Creations;
    };
    std::vector<Case> cases = {
        {"calls on its own player", OBJ_1, false},
        {"calls on another peer's player", OBJ_2, false},
        {"calls on a scene object", SCENE_OBJ, false},
        {"creations", 0, true},
    };
    ServerSettings settings;
    // The 40 payloads add up to 16384000 bytes, well under this burst of 67108864.
    settings.ByteBurst = 64 * 1024 * 1024;  // the byte rate would cut the flooder first
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(settings);
        // The new core has no rooms, so InRoom must create "R" again instead of joining it.
        _created.clear();
        ConnectionId a = InRoom("R", "a");
        ConnectionId b = InRoom("R", "b");
        Send(a, Player(OBJ_1));
        Send(b, Player(OBJ_2));
        int accepted = 0;
        std::string refusal;
        for (std::uint32_t i = 0; i < 40; ++i) {
            Value big(Bytes(400 * 1024, static_cast<std::uint8_t>(i)));
            if (c.Creations) {
                // A fresh id each time, from 10002 to 10041, so that a refusal can only come from
                // the size and not from an id in use.
                CreateObject creation = Player(OBJ_1 + 1 + i);
                creation.Data = {big};
                Send(a, creation);
            } else {
                Send(a, Buffered(c.Target, "Flood", big));
            }
            auto refused = Take<Refusal>(a);
            accepted += refused.empty() ? 1 : 0;
            if (!refused.empty() && refusal.empty()) {
                EXPECT_EQ(refused[0].Code, RefusalCode::CacheFull);
                refusal = refused[0].Message;
            }
        }
        // Each payload is 409600 bytes. Two make 819200, inside the share of 1048576, and a third
        // would make 1228800.
        EXPECT_EQ(accepted, 2);
        EXPECT_THAT(refusal, StartsWith("Peer 1 holds "));
        EXPECT_THAT(refusal, EndsWith(" bytes in the cache of room 'R', its share is 1048576 "
                                      "bytes; the message was not sent."));
        EXPECT_LE(Core().CacheBytes("R"), 2u * MAX_MESSAGE_BYTES + 1024);
        Warnings.clear();
        // The share is counted per peer, so b can still store a picture near the largest message
        // size. The 16 KiB held back leaves space for the rest of the message.
        Send(b,
             Buffered(OBJ_2, "ApplyProfilePicture", Value(Bytes(MAX_MESSAGE_BYTES - 16 * 1024))));
        EXPECT_TRUE(Take<Refusal>(b).empty());
        EXPECT_TRUE(Warnings.empty());
    }
}

TEST_F(ServerCoreTest, OwnershipSettlesInArrivalOrderForEveryone) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ConnectionId c = InRoom("R", "c");
    Send(a, Player(OBJ_1, OwnershipRule::Transferable));
    Send(a, Player(OBJ_1 + 1, OwnershipRule::Fixed));
    ClearAll(a, b, c);

    Send(c, ClaimObject{OBJ_1});
    Send(b, ClaimObject{OBJ_1});
    Send(b, ClaimObject{SCENE_OBJ});
    // The fields are object, new owner and previous owner, with 0 for a scene object that nobody
    // held. Claims go by arrival, so b takes the object from 3 and not from 1, and the claimant
    // hears the change as well.
    std::vector<OwnerChanged> expected = {{OBJ_1, 3, 1}, {OBJ_1, 2, 3}, {SCENE_OBJ, 2, 0}};
    for (ConnectionId id : {a, b, c}) {
        EXPECT_EQ(Take<OwnerChanged>(id), expected);
    }
    Send(b, ClaimObject{OBJ_1 + 1});
    EXPECT_EQ(Take<Refusal>(b).at(0).Message, "Object 10002 keeps its owner.");
    Send(b, ClaimObject{55555});
    EXPECT_EQ(Take<Refusal>(b).at(0).Message, "No object 55555 to take over.");

    // Only the controlling peer's stream goes out.
    Send(a, WriteStream{OBJ_1, {Value(1)}});
    Send(b, WriteStream{OBJ_1, {Value(2)}});
    Send(b, WriteStream{SCENE_OBJ, {Value(3)}});
    Send(a, WriteStream{SCENE_OBJ + 1, {Value(4)}});  // unclaimed scene object: the master's
    auto streams = Take<StreamArrived>(c);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].Sender, 2);
    EXPECT_EQ(streams[2].ObjectId, SCENE_OBJ + 1);

    ConnectionId d = Connect();
    Send(d, JoinRoom{"R", "d"});
    // A joiner is told where things stand and not the steps between: the previous owner of 10001
    // is given as 1, its creator, and peer 3's brief hold is left out.
    EXPECT_EQ(Take<OwnerChanged>(d), (std::vector<OwnerChanged>{{SCENE_OBJ, 2, 0}, {OBJ_1, 2, 1}}));
}

TEST_F(ServerCoreTest, EventsReachTheMasterOrListedPeersOnly) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ConnectionId c = InRoom("R", "c");
    InRoom("Elsewhere", "x");
    ClearAll(a, b, c);
    Send(c, SendEvent{1, EventTarget::Master, {}, {Value("hi")}});
    // The master addresses itself and does receive the event.
    Send(a, SendEvent{2, EventTarget::Master, {}, {}});
    // Peer 3 is listed twice but must get the event once.
    Send(a, SendEvent{3, EventTarget::Listed, {3, 2, 3}, {}});
    // Peer 4 is in no list of this room, so the whole event is refused and peer 2 does not get it
    // either.
    Send(a, SendEvent{4, EventTarget::Listed, {2, 4}, {}});
    auto codes = [&](ConnectionId id) {
        std::vector<int> out;
        for (const EventArrived& e : Take<EventArrived>(id)) {
            // Packs code and sender into one number: 13 is event 1 from peer 3, and 31 is event 3
            // from peer 1.
            out.push_back(e.Code * 10 + e.Sender);
        }
        return out;
    };
    EXPECT_EQ(codes(a), (std::vector<int>{13, 21}));
    EXPECT_EQ(codes(b), (std::vector<int>{31}));
    EXPECT_EQ(codes(c), (std::vector<int>{31}));
    // Sent again because codes(a) drained the first refusal.
    Send(a, SendEvent{4, EventTarget::Listed, {2, 4}, {}});
    auto refusals = Take<Refusal>(a);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].Code, RefusalCode::NoSuchPeer);
    EXPECT_EQ(refusals[0].Message, "Peer 4 is not in room 'R'; event 4 was not sent.");
}

TEST_F(ServerCoreTest, PropertiesNotifyEveryPeerAfterTheyAreApplied) {
    ServerSettings settings;
    settings.MaxPropertiesPerRoom = 3;
    Start(settings);
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ClearAll(a, b);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int and
    // would give the literal a wider type.
    std::vector<Property> timer = {{"TimerStatus", Value(true)},
                                   {"StartTime", Value(-2147483647 - 1)},
                                   {"TimerLength", Value(60.0f)}};
    Send(b, SetRoomProperties{timer});
    EXPECT_EQ(Take<PropertiesChanged>(a), (std::vector<PropertiesChanged>{{2, timer}}));
    // The sender hears its own change too, unlike calls and streams, which are not echoed.
    EXPECT_EQ(Take<PropertiesChanged>(b), (std::vector<PropertiesChanged>{{2, timer}}));

    Send(a, SetRoomProperties{{{"Fourth", Value(1)}}});
    EXPECT_EQ(Take<Refusal>(a).at(0).Message, "Room 'R' would hold 4 properties; the limit is 3.");
    // A null value removes a key, which makes room for another.
    Send(a, SetRoomProperties{{{"TimerStatus", Value()}, {"Fourth", Value(1)}}});
    EXPECT_TRUE(Take<Refusal>(a).empty());

    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "c"});
    // The joiner gets the properties sorted by key and not in the order they were set.
    EXPECT_EQ(Take<RoomJoined>(c).at(0).Properties,
              (std::vector<Property>{{"Fourth", Value(1)},
                                     {"StartTime", Value(-2147483647 - 1)},
                                     {"TimerLength", Value(60.0f)}}));
}

// A device whose own countdown ran out clears the flag only while the start it
// ran still stands; a newer start by another peer keeps its flag.
TEST_F(ServerCoreTest, ConditionalPropertySetAppliesOnlyWhileItsKeyHoldsTheValue) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    Send(a, SetRoomProperties{{{"TimerStatus", Value(true)}, {"StartTime", Value(100)}}});
    ClearAll(a, b);
    const std::vector<Property> stop = {{"TimerStatus", Value(false)}};

    // StartTime holds 100, so the condition on 99 fails and the other peer hears nothing.
    Send(b, SetRoomPropertiesIf{stop, {"StartTime", Value(99)}});
    std::vector<Refusal> refused = Take<Refusal>(b);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code, RefusalCode::ConditionFailed);
    EXPECT_EQ(refused[0].Message,
              "Property 'StartTime' no longer holds the expected value; nothing was set.");
    EXPECT_TRUE(Take<PropertiesChanged>(a).empty());
    // The same number as another type is another value.
    Send(b, SetRoomPropertiesIf{stop, {"StartTime", Value(100.0f)}});
    EXPECT_EQ(Take<Refusal>(b).size(), 1u);
    // A null value expects the key to be absent.
    Send(b, SetRoomPropertiesIf{stop, {"Missing", Value()}});
    EXPECT_EQ(Take<PropertiesChanged>(a), (std::vector<PropertiesChanged>{{2, stop}}));

    // Here the condition holds, so the flag that the previous request turned off is set to true
    // again, which the joiner below confirms.
    Send(b, SetRoomPropertiesIf{{{"TimerStatus", Value(true)}}, {"StartTime", Value(100)}});
    EXPECT_EQ(Take<PropertiesChanged>(a).size(), 1u);
    ConnectionId c = Connect();
    Send(c, JoinRoom{"R", "c"});
    EXPECT_EQ(Take<RoomJoined>(c).at(0).Properties,
              (std::vector<Property>{{"StartTime", Value(100)}, {"TimerStatus", Value(true)}}));
}

TEST_F(ServerCoreTest, ServerTimeWrapsFromLargestToMostNegative) {
    ServerSettings settings;
    // Gives 2147483637. Ten milliseconds later the largest value is reached, and at 11 the time
    // continues from -2147483648.
    settings.ServerTimeStart = std::numeric_limits<std::int32_t>::max() - 10;
    Start(settings);
    EXPECT_EQ(Core().ServerTime(0), 2147483637);
    EXPECT_EQ(Core().ServerTime(10), 2147483647);
    EXPECT_EQ(Core().ServerTime(11), -2147483647 - 1);
    EXPECT_EQ(Core().ServerTime(20), -2147483639);
    ConnectionId a = Connect();
    // Set without Update, since the answer uses the time passed with the message. At 15 ms the
    // time is four past the wrap, -2147483644.
    Now = 15;
    Send(a, Ping{77});
    EXPECT_EQ(Take<Pong>(a), (std::vector<Pong>{{77, -2147483644}}));
}

TEST_F(ServerCoreTest, RoomListIsCoalescedOrderedAndSentOnlyOnChange) {
    ConnectionId lobby = Connect();
    Send(lobby, EnterLobby{});
    EXPECT_EQ(Kinds(lobby), (std::vector<std::string>{"LobbyEntered", "RoomList"}));
    RoomOptions hidden;
    hidden.Listed = false;
    RoomOptions lasting;
    lasting.EmptyRoomLifetimeMs = 3600;
    ConnectionId b = InRoom("b", "1", lasting);
    InRoom("a", "2");
    InRoom("hidden", "3", hidden);
    InRoom("b", "4");
    // The creations and the join since the lobby was entered produce a single list. Room a comes
    // first although b is older, and the hidden room is missing. The list given on entry does not
    // delay this one.
    Advance(10);
    auto lists = Take<RoomList>(lobby);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Rooms,
              (std::vector<RoomListing>{{"a", 1, 64, true, true}, {"b", 2, 64, true, true}}));
    Advance(5000);
    EXPECT_TRUE(Take<RoomList>(lobby).empty()) << "nothing changed";

    // After a quiet second a change goes out at once; the next waits.
    Send(b, net::LeaveRoom{false});
    // Runs the update at the same instant: the last list went out 5000 ms ago, so the change need
    // not wait.
    Advance(0);
    EXPECT_EQ(Take<RoomList>(lobby).at(0).Rooms[1], (RoomListing{"b", 1, 64, true, true}));
    InRoom("c", "5");
    Advance(999);
    EXPECT_TRUE(Take<RoomList>(lobby).empty()) << "within a second of the last list";
    Advance(1);
    EXPECT_EQ(Take<RoomList>(lobby).at(0).Rooms.size(), 3u);
}

TEST_F(ServerCoreTest, EmptyRoomSurvivesItsLifetime) {
    RoomOptions options;
    options.EmptyRoomLifetimeMs = 3600;
    ConnectionId a = InRoom("Lasting", "a", options);
    ConnectionId b = InRoom("Brief", "b");
    Send(b, net::LeaveRoom{false});
    // Both clients leave at time 0, yet only the room with a lifetime remains.
    Send(a, net::LeaveRoom{false});
    EXPECT_EQ(Core().RoomCount(), 1u) << "a room without a lifetime closes when it empties";
    Advance(3599);
    EXPECT_EQ(Core().RoomCount(), 1u);
    // Joins at 3599, one millisecond before the room would close, and leaves at the same time. The
    // new end is 3599 + 3600 = 7199, which the two advances below reach.
    ConnectionId c = Connect();
    Send(c, JoinRoom{"Lasting", "c"});
    EXPECT_EQ(Take<RoomJoined>(c).size(), 1u);
    Send(c, net::LeaveRoom{false});
    Advance(3599);
    EXPECT_EQ(Core().RoomCount(), 1u) << "the lifetime restarts when the room empties again";
    Advance(1);
    EXPECT_EQ(Core().RoomCount(), 0u);
}

TEST_F(ServerCoreTest, MalformedMessagesDisconnectOnlyTheSender) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    ClearAll(a, b);
    std::vector<std::uint8_t> junk = {0x93, static_cast<std::uint8_t>(PROTOCOL_VERSION), 0x06,
                                      0x05};
    // Seven bad messages are tolerated, each with a warning; the eighth closes the connection.
    for (int i = 0; i < 7; ++i) {
        Core().Receive(b, junk, Now);
    }
    Pump();
    EXPECT_FALSE(Closed.count(b));
    EXPECT_EQ(Warnings.back(),
              "dropped a malformed message from connection 2: SetNickname.Nickname: integer "
              "where a string was expected");
    Core().Receive(b, junk, Now);
    Pump();
    EXPECT_TRUE(Closed.count(b));
    EXPECT_EQ(Take<Goodbye>(b).at(0).Cause, DisconnectCause::MalformedMessages);
    EXPECT_EQ(Take<PeerLeft>(a), (std::vector<PeerLeft>{{2, false}}));
    Send(a, Ping{1});
    EXPECT_EQ(Take<Pong>(a).size(), 1u);
}

TEST_F(ServerCoreTest, FloodIsDroppedThenDisconnected) {
    ServerSettings settings;
    settings.MessagesPerSecond = 100;
    settings.MessageBurst = 10;
    Start(settings);
    ConnectionId a = Connect();
    // The clock stands still, so nothing refills: 10 pings are answered, 10 are refused and the
    // 21st ends the connection. The 9 after it must leave no trace.
    for (int i = 0; i < 30; ++i) {
        Send(a, Ping{static_cast<std::uint32_t>(i)});
    }
    // The burst (the Hello has a budget of its own), then a refusal for each
    // ping dropped until the excess passes one burst.
    std::vector<std::string> expected(10, "Pong");
    expected.insert(expected.end(), 10, "Refusal");
    expected.push_back("Goodbye");
    ASSERT_FALSE(Inbox[a].empty());
    // Read before Kinds, which empties the inbox.
    EXPECT_EQ(std::get<Goodbye>(Inbox[a].back()).Cause, DisconnectCause::RateLimitExceeded);
    EXPECT_EQ(Kinds(a), expected);
    EXPECT_TRUE(Closed.count(a));
    EXPECT_EQ(Warnings.front(),
              "connection 1 is over 100 messages a second; dropping its messages");
}

TEST_F(ServerCoreTest, RateRefillsWithTime) {
    ServerSettings settings;
    settings.MessagesPerSecond = 100;
    settings.MessageBurst = 10;
    Start(settings);
    ConnectionId a = Connect();
    int pongs = 0;
    for (int i = 0; i < 300; ++i) {
        // One message refills in 10 ms. The burst of 10 could not carry 300 pings, so a full count
        // shows that the refill works.
        Now += 10;  // exactly the allowed rate
        Send(a, Ping{1});
        pongs += static_cast<int>(Take<Pong>(a).size());
    }
    EXPECT_EQ(pongs, 300);
    EXPECT_TRUE(Warnings.empty());
}

// A peer over its message rate: the burst spent, a little excess built up,
// not yet enough to be disconnected.
ServerSettings TightRate() {
    // At an unmoving clock ten messages empty the bucket, and the next ten are dropped before the
    // connection is closed.
    ServerSettings settings;
    settings.MessagesPerSecond = 100;
    settings.MessageBurst = 10;
    return settings;
}

TEST_F(ServerCoreTest, RateLimitedRequestsAreAnsweredWithRateLimited) {
    struct Case {
        const char* Name;
        ClientMessage Request;
        bool Answered;
    };
    std::vector<Case> cases = {
        {"call", SendCall{OBJ_1, "M", CallTarget::Others, false, 0, {}}, true},
        {"buffered call", Buffered(OBJ_1, "M", Value(1)), true},
        {"event", SendEvent{1, EventTarget::Master, {}, {}}, true},
        {"properties", SetRoomProperties{{Property{"k", Value(1)}}}, true},
        {"creation", Player(OBJ_1 + 1), true},
        {"destruction", net::DestroyObject{OBJ_1}, true},
        {"nickname", SetNickname{"a_1"}, true},
        {"ping", Ping{1}, true},
        {"stream", WriteStream{OBJ_1, {Value(1)}}, false},
        {"voice", SendVoice{Bytes(10, 1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(TightRate());
        _created.clear();
        ConnectionId a = InRoom("R", "a");
        Send(a, Player(OBJ_1));
        // With the creation above these make 11 messages, one over the burst. The request under
        // test is then the second one over, dropped but far from a disconnect.
        for (int i = 0; i < 10; ++i) {
            Send(a, Ping{1});
        }
        Clear(a);
        Send(a, c.Request);
        auto refusals = Take<Refusal>(a);
        // Streams and voice vanish without a reply, while the other kinds tell the client which
        // request was lost.
        if (!c.Answered) {
            EXPECT_TRUE(refusals.empty());
            continue;
        }
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].Request, KindOf(c.Request));
        EXPECT_EQ(refusals[0].Code, RefusalCode::RateLimited);
        EXPECT_EQ(refusals[0].Message, "Over 100 messages a second; the request was dropped.");
    }
}

TEST_F(ServerCoreTest, RateLimitedPeerStillLeavesTheRoom) {
    Start(TightRate());
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    // Ten calls pass and five are dropped, so the bucket is empty when the leave arrives.
    for (int i = 0; i < 15; ++i) {
        Send(a, SendCall{SCENE_OBJ, "M", CallTarget::Others, false, 0, {}});
    }
    ClearAll(a, b);
    Send(a, net::LeaveRoom{false});
    // Comparing the whole inbox also shows that no refusal came along with the answer.
    EXPECT_EQ(Kinds(a), std::vector<std::string>{"RoomLeft"});
    EXPECT_EQ(Take<PeerLeft>(b).size(), 1u);
    // Joining and claiming pass the flooded bucket as well.
    Send(a, JoinRoom{"R", "a"});
    EXPECT_EQ(Take<RoomJoined>(a).size(), 1u);
    Send(a, ClaimObject{SCENE_OBJ});
    EXPECT_EQ(Take<OwnerChanged>(b).size(), 1u);
}

TEST_F(ServerCoreTest, RoomRequestsPastTheirOwnBudgetDisconnect) {
    ServerSettings settings;
    settings.ControlRequestsPerSecond = 2;
    settings.ControlRequestBurst = 6;
    Start(settings);
    ConnectionId a = InRoom("R", "a");  // Hello and CreateRoom: 2 of 6
    // Four more requests bring the count to 6. The room closes when its only peer leaves, so the
    // later requests are refused, and they use up the budget all the same.
    for (int i = 0; i < 2; ++i) {
        Send(a, net::LeaveRoom{false});
        Send(a, JoinRoom{"R", "a"});
    }
    EXPECT_TRUE(Closed.empty());
    // The seventh request ends the connection at once, without the refusals that come first when
    // the message rate is exceeded.
    Send(a, ClaimObject{SCENE_OBJ});
    ASSERT_TRUE(Closed.count(a));
    auto goodbye = std::get<Goodbye>(Inbox[a].back());
    EXPECT_EQ(goodbye.Cause, DisconnectCause::RateLimitExceeded);
    EXPECT_EQ(goodbye.Detail, "more than 2 room and ownership requests a second");
    // The budget refills with time like the message bucket.
    ConnectionId b = InRoom("S", "b");
    for (int i = 0; i < 20; ++i) {
        // At 2 a second, 500 ms pays for one request. Without the refill, 20 claims on top of the
        // two requests of InRoom would go far past 6.
        Now += 500;
        Send(b, ClaimObject{SCENE_OBJ});
    }
    EXPECT_FALSE(Closed.count(b));
}

TEST_F(ServerCoreTest, ByteRateCutsTheFlooderAndSparesLegitimateUse) {
    // Counting messages only, 500 KB calls at 40 a second passed while the
    // receivers' queues overflowed.
    struct Case {
        const char* Name;
        std::size_t Bytes;
        std::int64_t EveryMs;
        int Count;
        bool Cut;
    };
    // Against 262144 bytes a second, the first case sends 20000000, the voice case about 200000
    // and the stream case about 20000. The last two run for 30 s, longer than a burst could hide a
    // rate set too low.
    std::vector<Case> cases = {
        {"500 KB calls 40 a second", 500 * 1000, 25, 40, true},
        {"largest pictures every second", MAX_MESSAGE_BYTES - 16 * 1024, 1000, 10, true},
        {"largest pictures every 3 s", MAX_MESSAGE_BYTES - 16 * 1024, 3000, 10, false},
        {"voice frames of 4000 bytes 50 a second", 4000, 20, 1500, false},
        {"streams of 200 bytes 100 a second", 200, 10, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(ServerSettings{});
        _created.clear();
        ConnectionId a = InRoom("R", "a");
        ConnectionId b = InRoom("R", "b");
        Send(a, Player(OBJ_1));
        int sent = 0;
        // Stops once the peer is cut, and the count includes the message that caused it.
        for (; sent < c.Count && !Closed.count(a); ++sent) {
            Now += c.EveryMs;
            // The cases named after voice and streams also go out as calls, so this checks the
            // general byte budget and not the separate one for voice.
            Send(a, SendCall{OBJ_1, "M", CallTarget::Others, false, 0, {Value(Bytes(c.Bytes))}});
        }
        EXPECT_EQ(Closed.count(a) == 1, c.Cut);
        EXPECT_FALSE(Closed.count(b));
        if (c.Cut) {
            EXPECT_LE(sent, 4);
            auto goodbye = std::get<Goodbye>(Inbox[a].back());
            EXPECT_EQ(goodbye.Cause, DisconnectCause::RateLimitExceeded);
            EXPECT_EQ(goodbye.Detail, "more than 262144 bytes a second");
        }
    }
}

TEST_F(ServerCoreTest, BacklogFromOneFlooderCutsTheFlooderNotItsVictim) {
    struct Case {
        const char* Name;
        std::size_t FlooderBytes;
        std::size_t OthersBytes;
        bool Again;
        bool FlooderCut;
    };
    constexpr std::size_t BACKLOG = 8 * 1024 * 1024;
    // The flooder is blamed only if it sent much, more than the others together, and this is the
    // first report. Equal amounts of 1638400 bytes from two peers, or a repeated report, cost the
    // receiver its connection.
    std::vector<Case> cases = {
        {"one peer sent most of it", 8 * 400 * 1024, 0, false, true},
        {"the queue went on growing", 8 * 400 * 1024, 0, true, false},
        {"nobody sent much: the receiver is slow", 100 * 1024, 0, false, false},
        {"no peer sent more than the others together", 4 * 400 * 1024, 4 * 400 * 1024, false,
         false},
    };
    ServerSettings settings;
    // Keeps the byte rate from cutting the flooder before the backlog is reported.
    settings.ByteBurst = 64 * 1024 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(settings);
        _created.clear();
        ConnectionId flooder = InRoom("R", "f");
        ConnectionId victim = InRoom("R", "v");
        ConnectionId other = InRoom("R", "o");
        for (std::size_t sent = 0; sent < c.FlooderBytes; sent += 100 * 1024) {
            Send(
                flooder,
                SendCall{SCENE_OBJ, "M", CallTarget::Others, false, 0, {Value(Bytes(100 * 1024))}});
        }
        for (std::size_t sent = 0; sent < c.OthersBytes; sent += 100 * 1024) {
            Send(
                other,
                SendCall{SCENE_OBJ, "M", CallTarget::Others, false, 0, {Value(Bytes(100 * 1024))}});
        }
        // The test plays the part of the transport here and makes up the backlog figure. The clock
        // has not moved, so the calls above fall within the two seconds that are looked at.
        Core().ReportBacklog(victim, BACKLOG, c.Again, "more than 8388608 bytes waiting to be sent",
                             Now);
        Pump();
        ConnectionId cut = c.FlooderCut ? flooder : victim;
        ASSERT_EQ(Closed.size(), 1u);
        ASSERT_TRUE(Closed.count(cut));
        auto goodbye = std::get<Goodbye>(Inbox[cut].back());
        if (c.FlooderCut) {
            EXPECT_EQ(goodbye.Cause, DisconnectCause::RateLimitExceeded);
            EXPECT_THAT(goodbye.Detail,
                        EndsWith(" bytes in two seconds, overfilling peer 2's queue"));
        } else {
            // When the receiver is cut it gets the reported text unchanged; a flooder gets a text
            // that names the peer whose queue it filled.
            EXPECT_EQ(goodbye.Cause, DisconnectCause::BacklogExceeded);
            EXPECT_EQ(goodbye.Detail, "more than 8388608 bytes waiting to be sent");
        }
        // Closed survives Start, and the next round expects exactly one entry.
        Closed.clear();
    }
}

TEST_F(ServerCoreTest, RequestsBeforeHelloAreMalformed) {
    // Open and not Connect, so that the request comes from a client that has not said Hello.
    ConnectionId a = Open();
    Send(a, EnterLobby{});
    EXPECT_EQ(Warnings.at(0),
              "dropped a malformed message from connection 1: EnterLobby before Hello");
    EXPECT_TRUE(Take<LobbyEntered>(a).empty());
}

TEST_F(ServerCoreTest, NicknameReachesOthersBeforeTheObjects) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "");
    Clear(a);
    Send(b, SetNickname{"Bob_100"});
    Send(b, Player(OBJ_2));
    // The name must come first, so that a peer showing the new object already knows what to call
    // its owner.
    EXPECT_EQ(Kinds(a), (std::vector<std::string>{"NicknameChanged", "ObjectCreated"}));
    EXPECT_EQ(Take<NicknameChanged>(b), (std::vector<NicknameChanged>{{2, "Bob_100"}}));
}

TEST_F(ServerCoreTest, StreamsAndVoiceUseTheirChannels) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    Send(a, Player(OBJ_1));
    ClearAll(a, b);
    Send(a, WriteStream{OBJ_1, {Value(glm::vec3(1, 2, 3))}});
    Send(a, SendVoice{Bytes(40, 9)});
    // Comparing the whole list also shows that b received nothing else in between.
    EXPECT_EQ(Lanes[b], (std::vector<Channel>{Channel::Stream, Channel::Voice}));
    EXPECT_TRUE(Inbox[a].empty());
}

TEST_F(ServerCoreTest, VoiceReachesOnlyTheOtherActivePeersOfTheSendersRoom) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    // Also peer 1, but in another room, so a relay that went by peer number alone would be caught.
    ConnectionId c = InRoom("S", "c");
    ConnectionId lobby = Connect();
    Send(lobby, EnterLobby{});
    ClearAll(a, b);
    Clear(c);
    Clear(lobby);
    Send(a, SendVoice{Bytes(40, 9)});
    Send(lobby, SendVoice{Bytes(40, 7)});  // before any join: dropped, not refused
    EXPECT_EQ(Take<VoiceArrived>(b), (std::vector<VoiceArrived>{{1, Bytes(40, 9)}}));
    EXPECT_TRUE(Inbox[a].empty());
    EXPECT_TRUE(Inbox[c].empty());
    EXPECT_TRUE(Inbox[lobby].empty());
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ServerCoreTest, AVoicePeerOverItsByteRateGetsOnlyItsRateThroughAndOthersLoseNothing) {
    ServerSettings settings;
    settings.VoiceBytesPerSecond = 8000;
    settings.VoiceByteBurst = 8000;
    Start(settings);
    ConnectionId loud = InRoom("R", "loud");
    ConnectionId quiet = InRoom("R", "quiet");
    ConnectionId listener = InRoom("R", "listener");
    ClearAll(loud, quiet);
    Clear(listener);
    // Two seconds: the loud peer sends ten times its rate, the quiet one 24 kbit/s.
    for (int tick = 0; tick < 200; ++tick) {
        Advance(10);
        // 800 bytes every 10 ms is 80000 a second. The refill gives 80 bytes a tick, enough for
        // one frame in ten.
        Send(loud, SendVoice{Bytes(800, 1)});
        if (tick % 2 == 0) {
            // 70 bytes every 20 ms is 3500 a second, well within the limit, so all 100 frames must
            // arrive.
            Send(quiet, SendVoice{Bytes(70, 2)});
        }
    }
    int fromLoud = 0, fromQuiet = 0;
    for (const VoiceArrived& frame : Take<VoiceArrived>(listener)) {
        (frame.Sender == 1 ? fromLoud : fromQuiet) += 1;
    }
    // The burst (10 frames) and 2 s of refill (20 frames).
    EXPECT_NEAR(fromLoud, 30, 1);
    EXPECT_EQ(fromQuiet, 100);
    ASSERT_EQ(Warnings.size(), 1u);  // one every 10 s per peer
    // The loud peer's budget covers ticks 0 to 10, which is 11 frames. At tick 11 only 80 bytes
    // are left and the frame is dropped. The quiet peer has sent 6 frames by then, which makes 17
    // relayed.
    EXPECT_EQ(Warnings.front(),
              "connection 1 is over 8000 voice bytes a second; dropped 1 of its voice frames "
              "(17 relayed, 1 dropped in all)");  // both peers' frames so far
}

TEST_F(ServerCoreTest, DestroyNeedsTheControllingPeer) {
    ConnectionId a = InRoom("R", "a");
    ConnectionId b = InRoom("R", "b");
    Send(a, Player(OBJ_1));
    Send(a, Buffered(OBJ_1, "Kept", Value(1)));
    ClearAll(a, b);
    Send(b, net::DestroyObject{OBJ_1});
    EXPECT_EQ(Take<Refusal>(b).at(0).Message, "Peer 2 does not control object 10001.");
    Send(a, net::DestroyObject{OBJ_1});
    EXPECT_EQ(Take<ObjectDestroyed>(b), (std::vector<ObjectDestroyed>{{OBJ_1}}));
    // Destroying the object also removes its creation and the call buffered on it from the cache,
    // and gives back their bytes.
    EXPECT_EQ(Core().CacheBytes("R"), 0u);
}

}  // namespace
}  // namespace vellumbra::net
