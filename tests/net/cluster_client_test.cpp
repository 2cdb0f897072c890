/*
 * Runs several cluster nodes over one shared in-memory directory and checks that a client asking
 * one node for a room ends up on the node that holds it, or hears why not. Time is a plain
 * counter: each step adds 10 ms, runs the nodes and then lets the clients receive and send, so
 * nothing sleeps. A request takes effect only as steps pass, which is why the tests wait on a
 * condition after each one. What a client hears is kept as text lines, so that the order of events
 * can be compared too.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/directory/room_cluster.hpp>
#include <vellumbra/net/transport/local_network.hpp>

namespace vellumbra::net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What a client's listeners hear, as lines.
class Recorder : public RoomListener {
public:
    // Each call replaces the former list, so a test can compare Rooms with the whole lobby, and a
    // name missing from the new list is gone here too.
    void OnRoomListChanged(const std::vector<RoomListing>& rooms) override {
        Rooms.clear();
        for (const RoomListing& room : rooms) {
            Rooms.push_back(room.Name);
        }
    }
    void OnRoomCreated() override { Events.push_back("created"); }
    void OnCreateFailed(RefusalCode code, const std::string& message) override {
        Events.push_back(fmt::format("create failed {}: {}", RefusalCodeName(code), message));
    }
    void OnJoined() override { Events.push_back("joined"); }
    void OnJoinFailed(RefusalCode code, const std::string& message) override {
        Events.push_back(fmt::format("join failed {}: {}", RefusalCodeName(code), message));
    }
    void OnPeerEntered(const PeerInfo& peer) override {
        Events.push_back("entered " + peer.Nickname);
    }
    void OnDisconnected(DisconnectCause cause) override {
        Events.push_back(fmt::format("disconnected {}", DisconnectCauseName(cause)));
    }

    std::vector<std::string> Events;
    std::vector<std::string> Rooms;
};

// Servers of one cluster in one process, each behind its own in-process
// network, and clients that follow redirects between them.
class ClusterClientTest : public ::testing::Test {
protected:
    struct Node {
        std::string Address;
        std::unique_ptr<LocalNetwork> Net;
        // Built on the server inside Net. Being declared after Net, it is destroyed before it.
        std::unique_ptr<RoomCluster> Cluster;
        // While this is false, Step passes the node over: its network and cluster stand still, but
        // the objects and the links to them stay in place.
        bool Running = true;
    };
    struct Client {
        std::unique_ptr<RoomClient> Room;
        Recorder Heard;
    };

    Node& AddNode(const std::string& address, std::uint32_t capacity = 100) {
        auto node = std::make_unique<Node>();
        node->Address = address;
        node->Net = std::make_unique<LocalNetwork>(ServerSettings{}, Nodes.size() + 1);
        ClusterSettings settings;
        settings.PublicAddress = address;
        settings.Capacity = capacity;
        settings.Secret = "cluster secret";
        // Each node has a directory object of its own, but all of them are built on the fixture's
        // one Store. That sharing is what lets a node learn of rooms on the others.
        node->Cluster = std::make_unique<RoomCluster>(
            settings, std::make_unique<MemoryRoomDirectory>(Store), node->Net->Server());
        Nodes.push_back(std::move(node));
        return *Nodes.back();
    }

    Client& AddClient(Node& node, const std::string& nickname) {
        auto client = std::make_unique<Client>();
        client->Room = std::make_unique<RoomClient>(ClientSettings{}, node.Net->CreateLink());
        client->Room->SetLinkFactory([this](const std::string& host, std::uint16_t port) {
            for (auto& candidate : Nodes) {
                if (candidate->Address == fmt::format("{}:{}", host, port)) {
                    return candidate->Net->CreateLink();
                }
            }
            return std::unique_ptr<ClientLink>{};
        });
        // The listener is passed as a pointer into the Client. It stays valid when the unique_ptr
        // moves into Clients below, since the object itself does not move.
        client->Room->AddListener(&client->Heard);
        client->Room->SetNickname(nickname);
        (void)client->Room->Connect(Now);
        // The client must be in Clients before the wait below, because Step serves only the
        // clients found there; otherwise it would never get to Connected.
        Clients.push_back(std::move(client));
        Client& added = *Clients.back();
        RunUntil([&] { return added.Room->State() == ClientState::Connected; });
        (void)added.Room->EnterLobby();
        return added;
    }

    // Nodes run before clients, so that what a node sends in a step can be delivered in the same
    // step. What a client flushes waits for the nodes' turn in the next one.
    void Step() {
        Now += 10;
        for (auto& node : Nodes) {
            if (node->Running) {
                node->Net->Step(Now);
                // The second time is the first plus a fixed offset: both advance together, and a
                // run does not depend on the real date.
                node->Cluster->Update(Now, 1'800'000'000'000 + Now);
            }
        }
        for (auto& client : Clients) {
            client->Room->Deliver(Now);
            client->Room->Flush(Now);
        }
    }

    // Rounds up to whole steps: Run(1000) makes 100 of them, Run(15) makes two.
    void Run(std::int64_t ms) {
        for (std::int64_t end = Now + ms; Now < end;) {
            Step();
        }
    }

    // The condition is tested after each step, so at least one step passes even if it held from
    // the start. The default limit of 20000 ms is stepped time, 2000 steps at most.
    bool RunUntil(const std::function<bool()>& done, std::int64_t limitMs = 20'000) {
        for (std::int64_t end = Now + limitMs; Now < end;) {
            Step();
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<MemoryDirectoryStore> Store = std::make_shared<MemoryDirectoryStore>();
    // Held by pointer, so that the references AddNode returns survive later additions. Clients are
    // declared after the nodes and so are destroyed before them.
    std::vector<std::unique_ptr<Node>> Nodes;
    std::vector<std::unique_ptr<Client>> Clients;
    std::int64_t Now = 0;
};

TEST_F(ClusterClientTest, AJoinOnAnotherServerFollowsTheRedirectAndMeetsThePeerThere) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Run(1000);
    Client& bob = AddClient(b, "Bob_000");
    Client& ann = AddClient(a, "Ann_012");
    ASSERT_TRUE(bob.Room->CreateRoom("Lab", {}));
    ASSERT_TRUE(RunUntil([&] { return bob.Room->IsInRoom(); }));
    // Ann's lobby lists the room on the other server.
    ASSERT_TRUE(RunUntil([&] { return ann.Heard.Rooms == std::vector<std::string>{"Lab"}; }));

    ASSERT_TRUE(ann.Room->JoinRoom("Lab"));
    ASSERT_TRUE(RunUntil([&] { return ann.Room->IsInRoom(); }));
    // A lone "joined" shows that the move between servers stays hidden from listeners: a reported
    // loss of the first link would add a "disconnected" line.
    EXPECT_THAT(ann.Heard.Events, ElementsAre("joined"));
    EXPECT_EQ(ann.Room->Peers().size(), 2u);
    EXPECT_EQ(ann.Room->Peers().at(1).Nickname, "Bob_000");
    ASSERT_TRUE(RunUntil(
        [&] { return !bob.Heard.Events.empty() && bob.Heard.Events.back() == "entered Ann_012"; }));
    // The first server's link is closed; the room's traffic flows on the new one.
    ASSERT_TRUE(RunUntil([&] { return a.Net->Server().ConnectionCount() == 0; }));
    EXPECT_EQ(b.Net->Server().ConnectionCount(), 2u);
    ASSERT_TRUE(ann.Room->SetRoomProperties({{"Word", Value("hello")}}));
    ASSERT_TRUE(RunUntil([&] { return bob.Room->RoomProperties().count("Word") != 0; }));
}

TEST_F(ClusterClientTest, RedirectedRequestsEndWithTheRefusalsOfTheServerThatServesThem) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Run(1000);
    Client& bob = AddClient(b, "Bob_000");
    RoomOptions single;
    // Bob alone fills the room, so Ann's join has to be refused by the server she is redirected
    // to.
    single.PeerLimit = 1;
    ASSERT_TRUE(bob.Room->CreateRoom("Closet", single));
    ASSERT_TRUE(RunUntil([&] { return bob.Room->IsInRoom(); }));
    Client& ann = AddClient(a, "Ann_012");
    ASSERT_TRUE(ann.Room->JoinRoom("Closet"));
    ASSERT_TRUE(RunUntil([&] { return !ann.Heard.Events.empty(); }));
    EXPECT_THAT(ann.Heard.Events,
                ElementsAre("join failed RoomFull: Room 'Closet' is full (1 peers)."));
    // Still on the first server, in its lobby, free to try again.
    EXPECT_EQ(ann.Room->State(), ClientState::Connected);
    // The name is refused here although the room lives only on the other server. The join failure
    // is still the first event, so the wait is for a second one.
    ASSERT_TRUE(ann.Room->CreateRoom("Closet", {}));
    ASSERT_TRUE(RunUntil([&] { return ann.Heard.Events.size() == 2; }));
    EXPECT_EQ(ann.Heard.Events[1],
              "create failed RoomExists: A room named 'Closet' already exists.");
}

TEST_F(ClusterClientTest, ANewRoomOnAFullServerIsCreatedOnTheRoomiestAndLoadsThere) {
    // With a capacity of 1, Ann's own connection is enough to fill this server; the other one has
    // room for 100.
    Node& a = AddNode("10.0.0.1:7350", 1);
    Node& b = AddNode("10.0.0.2:7350");
    Run(1000);
    Client& ann = AddClient(a, "Ann_012");
    ASSERT_TRUE(ann.Room->CreateRoom("Lab", {}));
    ASSERT_TRUE(RunUntil([&] { return ann.Room->IsInRoom(); }));
    EXPECT_THAT(ann.Heard.Events, ElementsAre("created", "joined"));
    EXPECT_EQ(b.Net->Server().RoomCount(), 1u);
    EXPECT_EQ(a.Net->Server().RoomCount(), 0u);
}

TEST_F(ClusterClientTest, ARedirectToAServerThatDoesNotAnswerFailsTheJoinWithTheCause) {
    Node& a = AddNode("10.0.0.1:7350");
    Node& b = AddNode("10.0.0.2:7350");
    Run(1000);
    Client& bob = AddClient(b, "Bob_000");
    ASSERT_TRUE(bob.Room->CreateRoom("Lab", {}));
    ASSERT_TRUE(RunUntil([&] { return bob.Room->IsInRoom(); }));
    Client& ann = AddClient(a, "Ann_012");
    // B hangs; its claim still stands for a moment.
    b.Running = false;
    ASSERT_TRUE(ann.Room->JoinRoom("Lab"));
    // The wait spans the client's 5000 ms of patience, 500 steps in which B does not update its
    // claim, and stays well inside the limit of 20000 ms.
    ASSERT_TRUE(RunUntil([&] { return !ann.Heard.Events.empty(); }));
    EXPECT_THAT(ann.Heard.Events,
                ElementsAre("join failed NotConnected: Room 'Lab' is on server 10.0.0.2:7350, "
                            "which did not answer in 5000 ms."));
    EXPECT_EQ(ann.Room->State(), ClientState::Connected);
    // By now B's claim has lapsed: the name can be made again here.
    ASSERT_TRUE(ann.Room->CreateRoom("Lab", {}));
    ASSERT_TRUE(RunUntil([&] { return ann.Room->IsInRoom(); }));
    // The count shows that the room was made on this server and that Ann was not redirected again.
    EXPECT_EQ(a.Net->Server().RoomCount(), 1u);
}

}  // namespace
}  // namespace vellumbra::net
