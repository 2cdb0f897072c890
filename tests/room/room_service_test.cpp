/*
 * Runs several devices in one process and checks that networked objects, calls, streams and
 * ownership agree between them. Small components write a line per event, led by the device name,
 * into one record owned by the fixture, and the tests compare those lines in order. A test adds
 * its devices first, brings them into a room with Enter, acts on one device, then runs frames so
 * that the network can carry the result to the others. Joining goes through the lobby scene's
 * listener, which loads the room scene that Enter waits for.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vellumbra/net/transport/local_network.hpp>
#include <vellumbra/room/room_service.hpp>

#include "support/test_device.hpp"

namespace vellumbra::net {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double FRAME = 0.01;

// The networked player of the tests: records its hooks, takes the "Greet"
// call, and streams its position.
class Avatar : public engine::Component, public NetworkedCreation, public StreamObserver {
public:
    // Null until the template sets it on the pointer that AddComponent returns. Note uses it
    // unchecked, so it must be set before the first hook runs.
    std::vector<std::string>* Record = nullptr;
    // Kept apart from the object's own position, so that a test can tell streamed data from the
    // pose given at creation.
    glm::vec3 Received{0.0f};

    void Note(const std::string& line) { Record->push_back(GetDevice().Profile().Name + " " + line); }

protected:
    void OnCreate() override {
        Note("create");
        auto networked = Object().GetComponent<NetworkedObject>();
        // Registered in the create hook because buffered calls can arrive before start: a late
        // joiner records its greetings ahead of "start". The handler takes the first argument as a
        // string unchecked, so callers must pass one.
        networked->RegisterCall("Greet", *this, [this](const ValueArray& args, const CallInfo& info) {
            Note(fmt::format("greet {} from {}", *args.at(0).AsString(), info.Sender));
        });
    }
    void OnNetworkedCreate() override {
        // Ownership is already known in this hook: true on the device that instantiated the
        // object, false on the others.
        Note(fmt::format("networked create mine={}", Object().GetComponent<NetworkedObject>()->IsMine()));
    }
    void OnStart() override { Note("start"); }
    void OnDestroy() override { Note("destroy"); }
    void OnWriteStream(StreamWriter& stream) override { stream.Write(Object().Position()); }
    // Must read the same values in the same order as OnWriteStream writes them. When no vector can
    // be read, the last received one stays.
    void OnReadStream(StreamReader& stream) override {
        if (auto position = stream.ReadVector()) {
            Received = *position;
        }
    }
};

// The lobby's connection: on joining, loads the room scene through the
// service, as the lobby does. Records what it hears while it exists.
class Connector : public engine::Component, public RoomListener {
public:
    std::vector<std::string>* Record = nullptr;

protected:
    // Nothing here takes the callbacks off again; the held-messages test expects a Connector
    // destroyed with the lobby to hear nothing more.
    void OnCreate() override { GetDevice().Service<RoomService>().AddCallbacks(*this, *this); }
    void OnJoined() override {
        Record->push_back(GetDevice().Profile().Name + " joined");
        // Index 1 is the room scene registered in Add. The line above is recorded first, so
        // "joined" comes before "room scene started".
        GetDevice().Service<RoomService>().LoadScene(1);
    }
    void OnPeerEntered(const PeerInfo& peer) override {
        Record->push_back(GetDevice().Profile().Name + " lobby heard " + peer.Nickname);
    }
};

// A networked component of the scene under a mode object that hides itself
// as the scene starts: it hears calls and reads streams while hidden.
class Lamp : public engine::Component, public StreamObserver {
public:
    std::vector<std::string>* Record = nullptr;
    float Glow = 0.0f;

protected:
    // Registering on create keeps the call independent of a start hook, since the parent goes
    // inactive as the scene starts.
    void OnCreate() override {
        Object().GetComponent<NetworkedObject>()->RegisterCall(
            "Shine", *this, [this](const ValueArray& args, const CallInfo& info) {
                // The suffix is worked out when the call arrives. ActiveInHierarchy also takes the
                // parent into account, so it reports the hidden mode object although nothing
                // switches the lamp itself off.
                Record->push_back(fmt::format("{} lamp {} from {}{}", GetDevice().Profile().Name,
                                              *args.at(0).AsString(), info.Sender,
                                              Object().ActiveInHierarchy() ? "" : " while hidden"));
            });
    }
    void OnWriteStream(StreamWriter& stream) override { stream.Write(Glow); }
    void OnReadStream(StreamReader& stream) override {
        if (auto glow = stream.ReadFloat()) {
            Glow = *glow;
        }
    }
};

class HideOnStart : public engine::Component {
protected:
    void OnStart() override { Object().SetActive(false); }
};

// Puts the start of the room scene into the record, so tests can check what came before and after
// it.
class RoomMarker : public engine::Component {
public:
    std::vector<std::string>* Record = nullptr;

protected:
    void OnStart() override { Record->push_back(GetDevice().Profile().Name + " room scene started"); }
};

class RoomServiceTest : public ::testing::Test {
protected:
    std::vector<std::string> record;  // outlives the devices, whose teardown records
    // Declared before the devices and therefore destroyed after them, so it outlives the devices
    // that use its links.
    LocalNetwork network;
    // Every device is made before the first frame: the in-process network runs
    // on one clock, so all devices' clocks must start together.
    std::vector<std::unique_ptr<testing::TestDevice>> devices;
    // Room names already used in this test; Enter creates a room on first use and joins it
    // afterwards.
    std::set<std::string> rooms;

    // Scenes and templates are registered before the lobby loads, and the service is configured
    // last. The returned reference stays valid as more devices are added, because the vector moves
    // only the unique_ptrs and not the devices themselves.
    engine::Device& Add(const std::string& name) {
        devices.push_back(std::make_unique<testing::TestDevice>(name));
        engine::Device& device = devices.back()->Get();
        device.Scenes().Register(0, "lobby", [this](engine::World& world) {
            world.CreateObject("Connection")->AddComponent<Connector>()->Record = &record;
        });
        device.Scenes().Register(1, "room", [this](engine::World& world) {
            world.CreateObject("Room")->AddComponent<RoomMarker>()->Record = &record;
            // An object of the scene: the same identity on every peer.
            world.CreateObject("Bottle")->AddComponent<NetworkedObject>()->SceneId = 5;
            auto mode = world.CreateObject("Mode");
            mode->AddComponent<HideOnStart>();
            // A child of the mode object, so it is hidden along with it once HideOnStart runs.
            auto lamp = world.CreateObject("Lamp", mode.Get());
            lamp->AddComponent<NetworkedObject>()->SceneId = 6;
            lamp->AddComponent<Lamp>()->Record = &record;
        });
        // Each device registers the same name, so an object instantiated on one can be built on
        // the others. NetworkedObject is added before Avatar, whose create hook looks it up.
        device.Templates().Register("AvatarPlayer", [this](engine::World& world, engine::SceneObject* parent) {
            auto root = world.CreateObject("AvatarPlayer", parent);
            root->AddComponent<NetworkedObject>();
            root->AddComponent<Avatar>()->Record = &record;
            return root;
        });
        device.Scenes().Load(0);
        ClientSettings settings;
        settings.GameVersion = "1.0";
        device.Service<RoomService>().Configure(settings, network.CreateLink());
        return device;
    }

    static RoomService& Service(engine::Device& device) { return device.Service<RoomService>(); }

    // Gives each device its frame, then steps the network once on the first device's clock. Needs
    // at least one device, since front() of an empty vector is undefined.
    void Frame() {
        for (auto& device : devices) {
            device->Get().StepFrame(FRAME);
        }
        network.Step(Service(devices.front()->Get()).NowMs());
    }
    // Tests the condition before each frame, so one that already holds costs no frames, and once
    // more at the end, so the effect of the last frame counts. The default limit covers 500 x 0.01
    // = 5 units of device time.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 500) {
        for (int i = 0; i < maxFrames && !condition(); ++i) {
            Frame();
        }
        return condition();
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            Frame();
        }
    }
    // Connects, creates or joins the room, and waits until the room scene runs.
    void Enter(engine::Device& device, const std::string& room) {
        RoomService& service = Service(device);
        ASSERT_TRUE(service.Connect());
        ASSERT_TRUE(RunUntil([&] { return service.Client().State() == ClientState::Connected; }));
        service.Client().SetNickname(device.Profile().Name);
        // insert reports true only for a new name: the first device to enter "den" creates it, the
        // later ones join.
        bool create = rooms.insert(room).second;
        ASSERT_TRUE(create ? service.Client().CreateRoom(room, RoomOptions{})
                           : service.Client().JoinRoom(room));
        // Enter does not load the scene itself; the Connector in the lobby does so when it hears
        // of the join.
        ASSERT_TRUE(RunUntil([&] { return device.Scenes().ActiveSceneIndex() == 1; }));
        // Tests read the record right after Enter, "C start" included, so start hooks and replayed
        // calls get two more frames to run.
        Run(2);
    }
    // Picks the lines that start with the prefix, in recorded order: "B" takes all of B's lines,
    // "B lobby" only those of its Connector. Device names in a test must not begin with one
    // another, or their lines would mix.
    std::vector<std::string> Lines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : record) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(RoomServiceTest, ConnectWithoutSettingsFailsWithAReason) {
    // Made directly and not through Add, which would configure the service.
    testing::TestDevice device{"alone"};
    engine::Status status = device->Service<RoomService>().Connect();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.ErrorMessage(), "The room service has no connection settings; nothing to connect to");
}

TEST_F(RoomServiceTest, ObjectsReachEveryPeerWithTheirCreationStepBeforeStart) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    record.clear();

    auto avatar = Service(a).Instantiate("AvatarPlayer", {1, 2, 3}, engine::math::Identity());
    ASSERT_TRUE(avatar);
    // No frame has run since Instantiate, so both creation hooks ran inside it; start waits for a
    // later frame.
    EXPECT_THAT(Lines("A"), ElementsAre("A create", "A networked create mine=true"));
    Run(10);
    EXPECT_THAT(Lines("A"), ElementsAre("A create", "A networked create mine=true", "A start"));
    EXPECT_THAT(Lines("B"), ElementsAre("B create", "B networked create mine=false", "B start"));

    auto copies = b.GetWorld().FindComponents<Avatar>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->Object().Position(), glm::vec3(1, 2, 3));
    EXPECT_FALSE(copies[0]->Object().GetComponent<NetworkedObject>()->IsMine());
}

TEST_F(RoomServiceTest, CallsRunAtOnceOnTheSenderAndBufferedOnesReachLateJoinersAfterCreation) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    // Added now so that its clock starts with the others, but it enters the room only after the
    // calls have been made.
    engine::Device& c = Add("C");
    Enter(a, "den");
    Enter(b, "den");
    auto avatar = Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
    Run(5);
    record.clear();

    auto networked = avatar->GetComponent<NetworkedObject>();
    ASSERT_TRUE(networked->Call("Greet", CallTarget::All, {Value("hi")}, CallOptions{.Buffered = true}));
    EXPECT_THAT(record, ElementsAre("A greet hi from 1")) << "a call to all runs inside Call";
    ASSERT_TRUE(networked->Call("Greet", CallTarget::Others, {Value("again")}, CallOptions{.Buffered = true}));
    Run(10);
    EXPECT_THAT(Lines("A"), ElementsAre("A greet hi from 1")) << "never echoed back";
    EXPECT_THAT(Lines("B"), ElementsAre("B greet hi from 1", "B greet again from 1"));

    Enter(c, "den");
    // The buffered calls replay in sending order, after the object's creation hooks and before its
    // start. The call sent to Others is kept for late joiners as well.
    EXPECT_THAT(Lines("C"), ElementsAre("C joined", "C room scene started", "C create",
                                        "C networked create mine=false", "C greet hi from 1",
                                        "C greet again from 1", "C start"));
}

TEST_F(RoomServiceTest, HeldMessagesWaitForTheRoomSceneAndTheLobbyHearsNothingAfterIt) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
    Run(3);
    record.clear();
    Enter(b, "den");
    // Made once B is in the room, so B must end up with two avatars: one from before its join and
    // one from after.
    Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
    Run(10);

    EXPECT_EQ(b.GetWorld().FindComponents<Avatar>().size(), 2u)
        << "the object made before the join survives the scene load";
    EXPECT_THAT(Lines("B lobby"), IsEmpty()) << "a destroyed lobby component hears nothing";
    std::vector<std::string> lines = Lines("B");
    // Guards the indexing below and requires at least one line after the scene start, so avatar
    // lines cannot come ahead of it unnoticed.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "B joined");
    EXPECT_EQ(lines[1], "B room scene started");
}

TEST_F(RoomServiceTest, StateStreamGoesFromTheControllerToTheOthers) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    auto avatar = Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
    Run(5);
    // Moved only after B has its copy, which was created at the origin, so (4, 5, 6) can reach
    // Received only through the stream.
    avatar->SetPosition({4, 5, 6});
    Run(30);  // a few writes at the default send rate
    auto copies = b.GetWorld().FindComponents<Avatar>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->Received, glm::vec3(4, 5, 6));
    EXPECT_EQ(avatar->GetComponent<Avatar>()->Received, glm::vec3(0)) << "the writer reads nothing back";
}

TEST_F(RoomServiceTest, DestroyedObjectGoesOnEveryPeer) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    auto avatar = Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
    Run(5);
    // Shows that the copy existed, so that finding none later means it was removed.
    ASSERT_EQ(b.GetWorld().FindComponents<Avatar>().size(), 1u);
    ASSERT_TRUE(Service(a).Destroy(*avatar->GetComponent<NetworkedObject>()));
    // The handle turns empty as soon as Destroy returns, before a frame runs; B needs frames to
    // follow.
    EXPECT_FALSE(avatar);
    Run(10);
    EXPECT_TRUE(b.GetWorld().FindComponents<Avatar>().empty());
}

TEST_F(RoomServiceTest, SceneObjectOwnershipIsSettledTheSameOnEveryPeer) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    auto bottleOn = [](engine::Device& device) {
        return device.GetWorld().FindObject("Bottle")->GetComponent<NetworkedObject>();
    };
    std::vector<std::string> changes;
    for (engine::Device* device : {&a, &b}) {
        // The device pointer is captured by value because the loop variable ends with each pass,
        // while changes is shared by both subscriptions.
        bottleOn(*device)->OwnerChanged.Subscribe([&changes, device](std::int32_t owner, std::int32_t) {
            changes.push_back(device->Profile().Name + " owner " + std::to_string(owner));
        });
    }
    EXPECT_EQ(bottleOn(a)->Id(), 5u);
    EXPECT_TRUE(bottleOn(a)->IsControlledLocally()) << "nobody owns it: the master controls it";
    EXPECT_FALSE(bottleOn(b)->IsControlledLocally());

    const std::int32_t bPeer = Service(b).Client().LocalPeer();
    // No frame runs between the two requests, so both are under way before either device can learn
    // of the other's.
    ASSERT_TRUE(bottleOn(b)->RequestOwnership());
    ASSERT_TRUE(bottleOn(a)->RequestOwnership());
    Run(10);
    // Both asked; the server settled them in one order, the same everywhere.
    ASSERT_EQ(changes.size(), 4u);
    // Two requests, each heard on both devices, make 2 x 2 = 4 changes. Which peer ends up as
    // owner is left open, so the checks accept either but require both devices to agree.
    EXPECT_EQ(bottleOn(a)->Owner(), bottleOn(b)->Owner());
    EXPECT_TRUE(bottleOn(a)->Owner() == bPeer ? bottleOn(b)->IsMine() : bottleOn(a)->IsMine());
}

TEST_F(RoomServiceTest, HiddenSceneObjectTakesReplayedCallsAndStreamsFromTheMasterUntilTakenOver) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    engine::Device& c = Add("C");
    Enter(a, "den");
    Enter(b, "den");
    auto lampOn = [](engine::Device& device) {
        // The lamp sits under the hidden mode object, so the search has to include inactive
        // objects.
        return device.GetWorld().FindComponent<Lamp>(engine::Inactive::Include);
    };
    auto lamp = lampOn(a);
    ASSERT_TRUE(lamp);
    auto networked = lamp->Object().GetComponent<NetworkedObject>();
    EXPECT_EQ(networked->Id(), 6u);
    const CallOptions grouped{.Buffered = true, .ReplacementGroup = 1};
    ASSERT_TRUE(networked->Call("Shine", CallTarget::Others, {Value("kept")},
                                CallOptions{.Buffered = true}));
    // These share one replacement group, so each replaces the buffered call before it and only
    // "three" is left for C. "kept" was sent without that group and stays.
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_TRUE(networked->Call("Shine", CallTarget::Others, {Value(text)}, grouped));
    }
    Run(5);
    // Drops the lines B recorded while the calls were live; C's replay is what gets compared.
    record.clear();

    Enter(c, "den");
    EXPECT_THAT(Lines("C lamp"),
                ElementsAre("C lamp kept from 1 while hidden", "C lamp three from 1 while hidden"))
        << "replayed after the held scene load, the group's newest last";

    // Nobody owns it: the master (A) streams, until B takes it over.
    lamp->Glow = 2.5f;
    Run(30);
    EXPECT_EQ(lampOn(b)->Glow, 2.5f);
    EXPECT_EQ(lampOn(c)->Glow, 2.5f);
    ASSERT_TRUE(lampOn(b)->Object().GetComponent<NetworkedObject>()->RequestOwnership());
    // Lets the change of owner settle before the two sides set different values.
    Run(10);
    lampOn(b)->Glow = 7.0f;
    // Set to be overwritten: if A were still streaming, C could end with 9 instead of B's 7.
    lamp->Glow = 9.0f;
    Run(30);
    EXPECT_EQ(lampOn(c)->Glow, 7.0f);
    EXPECT_EQ(lamp->Glow, 7.0f) << "the former controller reads the new owner's stream";
}

TEST_F(RoomServiceTest, InstantiateOutsideARoomIsRefusedWithAWarning) {
    // Add leaves the device in the lobby, configured but not connected, so there is no room to
    // instantiate into.
    engine::Device& a = Add("A");
    engine::LogCapture log(a.GetLog());
    EXPECT_FALSE(Service(a).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity()));
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning,
                               "Networked object \"AvatarPlayer\" not made: not in a room"));
}

}  // namespace
}  // namespace vellumbra::net
