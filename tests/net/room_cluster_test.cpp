/*
 * Runs several servers of a cluster in one process and checks how they share room names, room
 * lists and join requests. Each node pairs a ServerCore with a RoomCluster, and the clusters meet
 * in one in-memory directory store. Send passes a message to a core and collects the replies into
 * the node's inbox at once, while Advance moves the common clock and updates the running nodes.
 * Tests read replies with Take, which empties the inbox, so the order of reads matters. The last
 * two tests need no cluster: one uses a lone core, the other the command line options.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <vellumbra/net/directory/room_cluster.hpp>
#include <vellumbra/net/directory/room_directory.hpp>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/server/server_options.hpp>

namespace vellumbra::net {
namespace {

using ::testing::HasSubstr;

// Added to Now wherever a cluster is updated, so the wall clock and the test clock advance
// together at a fixed distance.
constexpr std::int64_t WALL_START_MS = 1'800'000'000'000;

// Several server cores sharing one in-memory directory, each with its
// cluster membership, driven on one hand-moved clock. Every message goes
// through its bytes.
class RoomClusterTest : public ::testing::Test {
protected:
    // One simulated server with what its connections received. Cluster refers to Core, so Core is
    // declared first and destroyed after it.
    struct Node {
        std::string Address;
        std::unique_ptr<ServerCore> Core;
        std::unique_ptr<RoomCluster> Cluster;
        std::map<ConnectionId, std::vector<ServerMessage>> Inbox;
        std::vector<std::string> Warnings;
        // A stopped node no longer runs, as a server killed with SIGKILL.
        bool Running = true;
    };

    // The returned reference and the pointer held by the log callback stay valid while more nodes
    // are added: the Node lives on the heap, and moving its unique_ptr into Nodes does not move
    // it. Each node gets its own directory object over the shared Store.
    Node& AddNode(const std::string& address, std::uint32_t capacity = 100,
                  const std::string& secret = "cluster secret") {
        auto node = std::make_unique<Node>();
        node->Address = address;
        Node* raw = node.get();
        node->Core = std::make_unique<ServerCore>(ServerSettings{}, LogSink{});
        ClusterSettings settings;
        settings.PublicAddress = address;
        settings.Capacity = capacity;
        settings.Secret = secret;
        node->Cluster = std::make_unique<RoomCluster>(
            settings, std::make_unique<MemoryRoomDirectory>(Store), *node->Core,
            [raw](LogLevel level, std::string_view line) {
                // Only lines above plain information are kept, so a test can count warnings
                // exactly.
                if (level != LogLevel::Info) {
                    raw->Warnings.emplace_back(line);
                }
            });
        node->Cluster->Update(Now, WALL_START_MS + Now);
        Nodes.push_back(std::move(node));
        return *raw;
    }

    // Connects and says hello, then drops the replies, so the inbox starts empty. Ids come from
    // one counter for all nodes, so no two connections share one.
    ConnectionId Connect(Node& node) {
        ConnectionId id = _nextId++;
        node.Core->Open(id, Now);
        Send(node, id, Hello{"vellumbra", ""});
        Take<Welcome>(node, id);
        return id;
    }

    // Clears the first room list along with the other replies, so a later ListedNames sees only
    // lists sent afterwards.
    ConnectionId InLobby(Node& node) {
        ConnectionId id = Connect(node);
        Send(node, id, EnterLobby{});
        node.Inbox[id].clear();
        return id;
    }

    // The replies are in the inbox when this returns, and no time passes: the clock moves only in
    // Advance.
    void Send(Node& node, ConnectionId id, const ClientMessage& message) {
        node.Core->Receive(id, Encode(message), Now);
        Pump(node);
    }

    void Pump(Node& node) {
        for (Outgoing& out : node.Core->TakeOutgoing()) {
            // Decodes the bytes instead of taking the message object, so the replies pass through
            // the same wire format a client would read.
            auto decoded = DecodeServerMessage(out.Message->Bytes);
            ASSERT_TRUE(decoded.IsOk()) << decoded.ErrorMessage();
            node.Inbox[out.To].push_back(decoded.Value());
        }
    }

    // Moves the clock in steps of a tenth of a second, running every node
    // that still runs.
    void Advance(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += 100) {
            // The last step is cut to what remains: 250 ms would run as 100, 100 and 50. With 0
            // the loop does not run and no node is updated.
            Now += std::min<std::int64_t>(100, ms - done);
            for (auto& node : Nodes) {
                if (node->Running) {
                    // Core goes before cluster, and the pump comes last, so that messages queued
                    // by either update reach the inbox in the same step.
                    node->Core->Update(Now);
                    node->Cluster->Update(Now, WALL_START_MS + Now);
                    Pump(*node);
                }
            }
        }
    }

    // Returns the messages of type T in order of arrival and discards the rest of the inbox with
    // them. To check two types from one exchange, read the inbox directly, because a second Take
    // sees only what came later.
    template <class T>
    std::vector<T> Take(Node& node, ConnectionId id) {
        std::vector<T> out;
        for (const ServerMessage& m : std::exchange(node.Inbox[id], {})) {
            if (const T* t = std::get_if<T>(&m)) {
                out.push_back(*t);
            }
        }
        return out;
    }

    // The names in the last room list a connection received.
    std::vector<std::string> ListedNames(Node& node, ConnectionId id) {
        // Earlier lists are superseded, so only the last one counts. No list at all and an empty
        // list both give no names.
        auto lists = Take<RoomList>(node, id);
        std::vector<std::string> names;
        if (!lists.empty()) {
            for (const RoomListing& room : lists.back().Rooms) {
                names.push_back(room.Name);
            }
        }
        return names;
    }

    // The creator stays connected and in the room, which keeps the room alive for the rest of the
    // test.
    ConnectionId CreateOn(Node& node, const std::string& room, RoomOptions options = {}) {
        ConnectionId id = Connect(node);
        Send(node, id, CreateRoom{room, options, "Ann_000"});
        EXPECT_EQ(Take<RoomJoined>(node, id).size(), 1u) << "creating " << room;
        return id;
    }

    // Asks the store through a fresh directory object, so the answer is what is recorded there and
    // not what some node remembers. Value() needs the store to be reachable at that moment.
    std::optional<std::string> OwnerOf(const std::string& room) {
        MemoryRoomDirectory look(Store);
        return look.OwnerOf(room, Now).Value();
    }

    std::shared_ptr<MemoryDirectoryStore> Store = std::make_shared<MemoryDirectoryStore>();
    std::vector<std::unique_ptr<Node>> Nodes;
    std::int64_t Now = 1000;

private:
    ConnectionId _nextId = 1;
};

// Both requests arrive at the same clock reading with no update in between, so B cannot have
// learned of A's room from a periodic refresh. The refusal has to come from the shared directory
// at the moment of creation.
TEST_F(RoomClusterTest, TwoServersCreatingOneRoomAtOnceEndWithOneOwner) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Advance(1000);
    ConnectionId ann = Connect(a);
    ConnectionId bob = Connect(b);
    Send(a, ann, CreateRoom{"Lab", {}, "Ann_000"});
    Send(b, bob, CreateRoom{"Lab", {}, "Bob_000"});
    EXPECT_EQ(Take<RoomJoined>(a, ann).size(), 1u);
    auto refused = Take<Refusal>(b, bob);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code, RefusalCode::RoomExists);
    EXPECT_EQ(refused[0].Message, "A room named 'Lab' already exists.");
    EXPECT_EQ(OwnerOf("Lab"), "10.0.0.1:7350");

    // The room ends on A: its name is free for B at once.
    Send(a, ann, LeaveRoom{false});
    // A single step is enough: a room that ends gives its name back itself and does not wait for a
    // claim to lapse.
    Advance(100);
    EXPECT_EQ(OwnerOf("Lab"), std::nullopt);
    Send(b, bob, CreateRoom{"Lab", {}, "Bob_000"});
    EXPECT_EQ(Take<RoomJoined>(b, bob).size(), 1u);
    EXPECT_EQ(OwnerOf("Lab"), "10.0.0.2:7350");
}

// The rooms are created as Mill, Lab, Yard and Attic on different servers, yet each lobby shows
// them sorted by name. The unlisted room must appear in none of the lists.
TEST_F(RoomClusterTest, EveryLobbyListsTheRoomsOfEveryServerInOneOrder) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Node& c = AddNode("10.0.0.3:7350");
    ConnectionId onA = InLobby(a);
    ConnectionId onB = InLobby(b);
    ConnectionId onC = InLobby(c);
    CreateOn(a, "Mill");
    CreateOn(b, "Lab");
    CreateOn(c, "Yard");
    CreateOn(b, "Attic");
    RoomOptions hidden;
    hidden.Listed = false;
    CreateOn(c, "Secret", hidden);
    // A change reaches the other servers through the channel, and their
    // lobbies at their next room list.
    Advance(1100);
    const std::vector<std::string> all{"Attic", "Lab", "Mill", "Yard"};
    EXPECT_EQ(ListedNames(a, onA), all);
    EXPECT_EQ(ListedNames(b, onB), all);
    EXPECT_EQ(ListedNames(c, onC), all);
    // A newcomer's first list is the whole one too.
    ConnectionId late = Connect(a);
    Send(a, late, EnterLobby{});
    EXPECT_EQ(ListedNames(a, late), all);
    // Nothing changed: no list is sent again.
    Advance(3000);
    EXPECT_TRUE(Take<RoomList>(b, onB).empty());
}

TEST_F(RoomClusterTest, AJoinOfARoomOnAnotherServerIsRedirectedWithATicketThatServesOnce) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Advance(1000);
    CreateOn(b, "Lab");
    ConnectionId ann = Connect(a);
    Send(a, ann, JoinRoom{"Lab", "Ann_012"});
    auto redirects = Take<Redirect>(a, ann);
    ASSERT_EQ(redirects.size(), 1u);
    EXPECT_EQ(redirects[0].Address, "10.0.0.2:7350");
    // The redirect names the kind of the request it answers, here the join, so the client can tell
    // which one was passed on.
    EXPECT_EQ(redirects[0].Request, KindOf(ClientMessage{JoinRoom{}}));

    ConnectionId there = Connect(b);
    // The room and nickname repeat those of the original request, since the ticket is bound to
    // both. False stands for a join; a ticket for a new room is redeemed with true.
    Send(b, there, RedeemTicket{"Lab", "Ann_012", false, {}, redirects[0].Ticket});
    auto joined = Take<RoomJoined>(b, there);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].Peers.size(), 2u);

    // The same ticket again, from another connection: spent.
    ConnectionId replay = Connect(b);
    Send(b, replay, RedeemTicket{"Lab", "Ann_012", false, {}, redirects[0].Ticket});
    auto refused = Take<Refusal>(b, replay);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code, RefusalCode::NotAllowed);
    // The refusal carries the kind of the join behind the ticket, not that of RedeemTicket.
    EXPECT_EQ(refused[0].Request, KindOf(ClientMessage{JoinRoom{}}));
    EXPECT_EQ(refused[0].Message, "The ticket was already used.");
}

TEST_F(RoomClusterTest, TicketsAreRefusedWhenStaleForAnotherRoomOrBadlySigned) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    // Shares the directory, so it knows where Lab is and issues redirects, but it signs them with
    // another secret.
    Node& rogue = AddNode("10.0.0.9:7350", 100, "not the cluster's secret");
    Advance(1000);
    CreateOn(b, "Lab");
    CreateOn(b, "Yard");
    // Gets a new ticket through a connection of its own each time. Without a redirect it returns
    // empty bytes, which end in the malformed text and so fail the cases that expect another
    // reason.
    auto ticketFrom = [&](Node& node) {
        ConnectionId id = Connect(node);
        Send(node, id, JoinRoom{"Lab", "Ann_012"});
        auto redirects = Take<Redirect>(node, id);
        return redirects.empty() ? Bytes{} : redirects[0].Ticket;
    };
    struct Case {
        const char* Name;
        // A function and not a finished request, so each ticket is issued when its case runs.
        // Built up front, the later tickets would age through the 10 seconds of the stale case and
        // be refused for that.
        std::function<RedeemTicket()> Request;
        std::int64_t WaitMs;
        std::string Refusal;
    };
    std::vector<Case> cases{
        {"stale",
         [&] {
             return RedeemTicket{"Lab", "Ann_012", false, {}, ticketFrom(a)};
         },
         10'000, "The ticket is stale."},
        {"other room",
         [&] {
             return RedeemTicket{"Yard", "Ann_012", false, {}, ticketFrom(a)};
         },
         0, "The ticket is for another room."},
        {"other nickname",
         [&] {
             return RedeemTicket{"Lab", "Eve_012", false, {}, ticketFrom(a)};
         },
         0, "The ticket is for another nickname."},
        {"bad signature",
         [&] {
             return RedeemTicket{"Lab", "Ann_012", false, {}, ticketFrom(rogue)};
         },
         0, "The ticket's signature does not match this cluster's secret."},
        {"no ticket",
         [&] {
             return RedeemTicket{"Lab", "Ann_012", false, {}, {}};
         },
         0, "The ticket is malformed."},
    };
    for (const Case& c : cases) {
        RedeemTicket request = c.Request();
        // The wait has to come after the ticket is issued and before it is redeemed.
        Advance(c.WaitMs);
        ConnectionId there = Connect(b);
        Send(b, there, request);
        auto refused = Take<Refusal>(b, there);
        ASSERT_EQ(refused.size(), 1u) << c.Name;
        EXPECT_EQ(refused[0].Message, c.Refusal) << c.Name;
        EXPECT_TRUE(Take<RoomJoined>(b, there).empty()) << c.Name;
    }
}

TEST_F(RoomClusterTest, AServerThatStopsDropsOutAndItsRoomNamesFreeUpWithinThreeSeconds) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    ConnectionId onA = InLobby(a);
    Advance(1000);
    CreateOn(b, "Lab");
    Advance(1100);
    EXPECT_EQ(ListedNames(a, onA), std::vector<std::string>{"Lab"});
    // Stops the updates of B without any farewell, so nothing withdraws its entries. They can only
    // lapse as the clock moves on, and 3000 ms must be enough for the name, the listing and a new
    // creation on A.
    b.Running = false;
    Advance(3000);
    EXPECT_EQ(OwnerOf("Lab"), std::nullopt);
    EXPECT_EQ(ListedNames(a, onA), std::vector<std::string>{});
    ConnectionId ann = Connect(a);
    Send(a, ann, CreateRoom{"Lab", {}, "Ann_000"});
    EXPECT_EQ(Take<RoomJoined>(a, ann).size(), 1u);
}

TEST_F(RoomClusterTest, WithoutTheDirectoryEachServerServesItsOwnAndRegistersAgainAfter) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    ConnectionId onA = InLobby(a);
    Advance(1000);
    CreateOn(a, "Mill");
    CreateOn(b, "Lab");
    Advance(1100);
    EXPECT_EQ(ListedNames(a, onA), (std::vector<std::string>{"Lab", "Mill"}));

    // Fails the directory for both nodes at once, while their cores go on running.
    Store->SetReachable(false);
    Advance(1100);
    EXPECT_EQ(ListedNames(a, onA), std::vector<std::string>{"Mill"});
    ASSERT_EQ(a.Warnings.size(), 1u);
    EXPECT_THAT(a.Warnings[0], HasSubstr("serving this server's own rooms only"));
    EXPECT_THAT(a.Cluster->DirectoryProblem().value_or(""), HasSubstr("cannot be reached"));
    // A join of a room elsewhere fails as on a single server; a create works.
    ConnectionId ann = Connect(a);
    Send(a, ann, JoinRoom{"Lab", "Ann_000"});
    auto refused = Take<Refusal>(a, ann);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code, RefusalCode::RoomNotFound);
    CreateOn(a, "Yard");
    // One warning a minute.
    Advance(58'000);
    EXPECT_EQ(a.Warnings.size(), 1u);
    // The first warning came within 1.1 seconds of the outage. The 58 seconds above end at 59.1,
    // before the next is due; two more end at 61.1, past the full minute in either case.
    Advance(2000);
    EXPECT_EQ(a.Warnings.size(), 2u);

    Store->SetReachable(true);
    // Yard was created during the outage, so the directory first hears of it now.
    Advance(1100);
    EXPECT_EQ(a.Cluster->DirectoryProblem(), std::nullopt);
    // Everything lapsed while away; the refresh claimed the rooms again.
    EXPECT_EQ(OwnerOf("Yard"), "10.0.0.1:7350");
    EXPECT_EQ(OwnerOf("Lab"), "10.0.0.2:7350");
    Advance(1100);
    EXPECT_EQ(ListedNames(a, onA), (std::vector<std::string>{"Lab", "Mill", "Yard"}));
}

// A has a capacity of 1 and hands the request on. The others are idle with 50, 80 and 80 free, so
// the choice is between the last two, and the lower address wins.
TEST_F(RoomClusterTest, ANewRoomGoesToTheRoomiestServerWhenTheLocalOneIsFull) {
    Node& a = AddNode("10.0.0.1:7350", 1);
    AddNode("10.0.0.2:7350", 50);
    AddNode("10.0.0.3:7350", 80);
    AddNode("10.0.0.4:7350", 80);
    Advance(1000);
    ConnectionId ann = Connect(a);
    Send(a, ann, CreateRoom{"Lab", {}, "Ann_000"});
    auto redirects = Take<Redirect>(a, ann);
    ASSERT_EQ(redirects.size(), 1u);
    // Most free capacity, the tie to the lower address.
    EXPECT_EQ(redirects[0].Address, "10.0.0.3:7350");
    EXPECT_EQ(redirects[0].Request, KindOf(ClientMessage{CreateRoom{}}));
    // The nodes are stored in the order they were added, so index 2 is the server at 10.0.0.3.
    Node& c = *Nodes[2];
    ConnectionId there = Connect(c);
    // True marks the creation of a room; the ticket carries the request to the server that then
    // owns the name.
    Send(c, there, RedeemTicket{"Lab", "Ann_000", true, {}, redirects[0].Ticket});
    EXPECT_EQ(Take<RoomCreated>(c, there).size(), 1u);
    EXPECT_EQ(OwnerOf("Lab"), "10.0.0.3:7350");
}

// No RoomCluster is attached to this core. The ticket asks for a new room, so the room count at
// the end shows that the refusal left nothing behind.
TEST(RoomPlacementTest, AServerOutsideAClusterRefusesTickets) {
    ServerCore core(ServerSettings{});
    core.Open(1, 0);
    core.Receive(1, Encode(ClientMessage{Hello{"vellumbra", ""}}), 0);
    core.Receive(1, Encode(ClientMessage{RedeemTicket{"Lab", "Ann", true, {}, Bytes(64, 1)}}), 0);
    std::vector<Refusal> refused;
    for (Outgoing& out : core.TakeOutgoing()) {
        if (const auto* r = std::get_if<Refusal>(&out.Message->Message)) {
            refused.push_back(*r);
        }
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code, RefusalCode::NotAllowed);
    EXPECT_EQ(refused[0].Message, "This server belongs to no cluster and takes no tickets.");
    EXPECT_EQ(core.RoomCount(), 0u);
}

TEST(ClusterOptionsTest, ADirectoryNeedsAPublicAddressAndASecretAndTakesNoPassword) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error;
    };
    const std::vector<std::string> full{"--directory",           "redis://127.0.0.1:6379/1",
                                        "--public-address",      "10.0.0.1:7350",
                                        "--cluster-secret-file", "/etc/vellumbra/secret"};
    // Copies the valid arguments and replaces the value behind each named flag. The changes come
    // in pairs of flag and value, and the flag must be present in full, because the element after
    // it is overwritten.
    auto with = [&](std::vector<std::string> changes) {
        std::vector<std::string> args = full;
        for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
            auto at = std::find(args.begin(), args.end(), changes[i]);
            at[1] = changes[i + 1];
        }
        return args;
    };
    // An empty Error means the arguments must parse. That includes no arguments at all, since the
    // address and secret are required only with a directory, and a public address with port 0.
    const Case cases[] = {
        {full, ""},
        {with({"--public-address", "10.0.0.1:0"}), ""},
        {{}, ""},
        {with({"--public-address", ""}), "--directory needs --public-address HOST:PORT"},
        {with({"--public-address", "10.0.0.1"}), "--directory needs --public-address HOST:PORT"},
        {with({"--cluster-secret-file", ""}), "--directory needs --cluster-secret-file"},
        {with({"--directory", "redis://:pw@127.0.0.1:6379"}), "must not hold a password"},
        {with({"--directory", "127.0.0.1:6379"}), "is not a redis://HOST:PORT[/DB] address"},
    };
    for (const Case& c : cases) {
        auto parsed = ParseServerOptions(c.Args);
        std::string shown = ::testing::PrintToString(c.Args);
        if (c.Error.empty()) {
            EXPECT_TRUE(parsed) << shown << ": " << parsed.ErrorMessage();
        } else {
            ASSERT_FALSE(parsed) << shown;
            // Looks for a fragment only, so the wording around it may change.
            EXPECT_THAT(parsed.ErrorMessage(), HasSubstr(c.Error)) << shown;
        }
    }
    auto parsed = ParseServerOptions(full);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Cluster.Directory, "redis://127.0.0.1:6379/1");
    EXPECT_EQ(parsed->Cluster.PublicAddress, "10.0.0.1:7350");
}

}  // namespace
}  // namespace vellumbra::net
