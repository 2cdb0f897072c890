/*
 * Runs ChangeName on simulated devices and checks the object names it leaves behind. The main test
 * connects two devices to one room, lets each spawn a player, and compares the names found on both
 * with what ChangeName::PlayerName gives for the owning peers. The steps depend on each other:
 * connecting, creating the room, joining it and spawning. The other test uses a lone device
 * without a network and expects the name to stay and a warning to be logged.
 */
#include "players/change_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/room.hpp"
#include "support/room_devices.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using testing::RoomDevices;
using ::testing::UnorderedElementsAre;

void RegisterPlayer(engine::Device& device) {
    device.Templates().Register("AvatarPlayer", [](engine::World& world, SceneObject* parent) {
        Handle<SceneObject> root = world.CreateObject("AvatarPlayer", parent);
        root->AddComponent<net::NetworkedObject>();
        root->AddComponent<ChangeName>();
        return root;
    });
}

std::vector<std::string> PlayerNames(engine::Device& device) {
    std::vector<std::string> names;
    for (const Handle<ChangeName>& renamer : device.GetWorld().FindComponents<ChangeName>()) {
        names.push_back(renamer->Object().Name());
    }
    return names;
}

TEST(ChangeName, NamesEveryCopyOfAPlayerAfterItsOwnerOnEveryPeer) {
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::Device& b = net.Add("B");
    // The template goes into each device's own registry, because the spawn call passes just the
    // template's name.
    for (engine::Device* device : {&a, &b}) {
        RegisterPlayer(*device);
        ASSERT_TRUE(RoomDevices::Service(*device).Connect());
    }
    auto client = [](engine::Device& device) -> net::RoomClient& {
        return RoomDevices::Service(device).Client();
    };
    ASSERT_TRUE(net.RunUntil([&] {
        return client(a).State() == net::ClientState::Connected &&
               client(b).State() == net::ClientState::Connected;
    }));
    ASSERT_TRUE(client(a).CreateRoom("Lab", net::RoomOptions{}));
    ASSERT_TRUE(net.RunUntil([&] { return client(a).IsInRoom(); }));
    ASSERT_TRUE(client(b).JoinRoom("Lab"));
    ASSERT_TRUE(net.RunUntil([&] { return client(b).IsInRoom(); }));

    for (engine::Device* device : {&a, &b}) {
        ASSERT_TRUE(RoomDevices::Service(*device).Instantiate("AvatarPlayer", {0, 0, 0},
                                                              engine::math::Identity()));
    }
    // Gives the spawned players frames to reach the other device before the names are compared.
    net.Run(20);

    const std::string playerA = ChangeName::PlayerName(client(a).LocalPeer());
    const std::string playerB = ChangeName::PlayerName(client(b).LocalPeer());
    // With equal names the unordered matches below would also accept two copies named after the
    // same owner.
    ASSERT_NE(playerA, playerB);
    EXPECT_EQ(playerA, "AvatarPlayer " + std::to_string(client(a).LocalPeer()));
    EXPECT_THAT(PlayerNames(a), UnorderedElementsAre(playerA, playerB));
    EXPECT_THAT(PlayerNames(b), UnorderedElementsAre(playerA, playerB));
}

TEST(ChangeName, AnObjectWithoutANetworkIdentityKeepsItsNameWithAWarning) {
    testing::TestDevice device;
    // The capture starts before the component is added, so the warning is caught whichever step
    // logs it.
    engine::LogCapture log(device->GetLog());
    Handle<SceneObject> sign = device->GetWorld().CreateObject("Sign");
    sign->AddComponent<ChangeName>();
    device->StepFrame();
    EXPECT_EQ(sign->Name(), "Sign");
    EXPECT_THAT(log.Texts(),
                ::testing::Contains("ChangeName on \"Sign\" has no networked object; the name "
                                    "stays as it is"));
}

}  // namespace
}  // namespace vellumbra
