// Three desktop users and the real server on 127.0.0.1, as new users would
// use the shared blocks: Ann switches OBJECTS on, walks up to a block, holds
// P, carries it onto the board and lets go; Bob sees it glide onto a cell
// centre and then takes it out of Ann's hands; Cy joins later and finds it
// where Bob left it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modes/room_environment_manager.hpp"
#include "objects/object_picker.hpp"
#include "objects/picked_object_handler.hpp"
#include "objects/snap_volume.hpp"
#include "platform/room.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/scenes/real_server_devices.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using LobbyUser = scenes::LobbyControls;

// The block Ann walks up to: the picker takes the last block that came
// into its 0.3 m volume, one of the row's neighbours as often as not.
std::string BlockName = "Block 2";

struct User {
    std::string Name;
    engine::Device* Device = nullptr;

    engine::SceneObject& Find(const std::string& name) const {
        for (const auto& handler :
             Device->GetWorld().FindComponents<PickedObjectHandler>(engine::Inactive::Include)) {
            if (handler->Object().Name() == name) {
                return handler->Object();
            }
        }
        return *Device->GetWorld().FindObject(name);
    }
    engine::Handle<PickedObjectHandler> Block() const {
        return Find(BlockName).GetComponent<PickedObjectHandler>();
    }
    engine::Handle<ObjectPicker> Picker() const {
        return ExperienceManager::Instance(*Device)
            ->LocalPlayer()
            ->Object()
            .GetComponent<PlayerPickerHandler>()
            ->_objectPicker;
    }
    // Walks so that the picker's volume, 0.45 m ahead of the eyes, is at `point`.
    void WalkPickerTo(const Vector3& point) const {
        engine::SceneObject* rig = Device->GetWorld().FindObject("AR Session Origin");
        rig->Translate(point - Picker()->Object().Position());
    }
    void Key(bool down) const {
        engine::Input& input = Device->Service<engine::Input>();
        down ? input.PressKey(engine::Key::P) : input.ReleaseKey(engine::Key::P);
    }
    void SwitchObjectsOn() const {
        engine::SceneObject* button = Device->GetWorld().FindObject("Objects_button");
        ASSERT_NE(button, nullptr);
        button->GetComponent<engine::Button>()->Click();
    }
};

TEST(ObjectsOverTheRealServer, CarriedOntoTheBoardSeenGlidingTakenOverAndFoundByALaterJoiner) {
    testing::RealServerDevices room;
    ASSERT_NE(room.Port(), 0) << room.ServerError();
    std::vector<User> users;
    for (const char* name : {"Ann", "Bob", "Cy"}) {
        users.push_back({name, &room.Add(name)});
    }
    auto enter = [&](User& user) {
        user.Device->Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser lobby(*user.Device);
        ASSERT_TRUE(lobby.PressStart(room.Runner())) << user.Name;
        ASSERT_EQ(lobby.AskForRoom(room.Runner(), user.Name, "Lab"),
                  user.Name == "Ann" ? "CREATE" : "JOIN");
        lobby.CreateJoinButton()->Click();
        ASSERT_TRUE(room.RunUntil([&] { return lobby.IsInRoomScene(); })) << user.Name;
        ASSERT_TRUE(room.RunUntil(
            [&] {
                auto session = ExperienceManager::Instance(*user.Device);
                return session && session->IsPlayerInstantiated();
            },
            10.0));
    };
    User& ann = users[0];
    User& bob = users[1];
    User& cy = users[2];
    enter(ann);
    enter(bob);
    ann.SwitchObjectsOn();
    bob.SwitchObjectsOn();
    room.RunSeconds(0.5);

    // Ann walks to block 2, holds P, carries it over the board and lets go.
    ann.WalkPickerTo(ann.Block()->Object().Position());
    room.RunSeconds(0.3);
    ann.Key(true);
    ASSERT_TRUE(room.RunUntil([&] { return ann.Picker()->_isObjectPicked; }, 5.0));
    BlockName = ann.Picker()->_currentPicked->Name();
    const Vector3 board = ann.Find("plane").Position();
    ann.WalkPickerTo(ann.Picker()->Object().Position() + (board + Vector3(0.04f, 0.05f, -0.03f)) -
                     ann.Block()->Object().Position());
    room.RunSeconds(0.3);
    ASSERT_TRUE(ann.Block()->ShouldSnapObject);
    ann.Key(false);

    // Bob sees it glide onto the centre of a cell.
    room.RunSeconds(1.5);
    auto cellOf = [](const User& user) {
        auto volume = user.Find("plane").GetComponent<SnapVolume>();
        std::optional<Vector3> cell = FindClosestGridPoint(
            volume->Grid(), user.Block()->ActualPosition, {}, user.Device->GetLog());
        return cell.value_or(Vector3(1e6f));
    };
    EXPECT_LT(glm::distance(ann.Block()->ActualPosition, cellOf(ann)), 3e-3f);
    EXPECT_LT(glm::distance(bob.Block()->ActualPosition, cellOf(bob)), 3e-3f)
        << "Bob sees it on a cell";

    // Ann picks it up again; Bob walks up and takes it from her hands.
    ann.Key(true);
    ASSERT_TRUE(room.RunUntil([&] { return ann.Picker()->_isObjectPicked; }, 5.0));
    // She lifts it clear of the row; Bob reaches for it there.
    ann.WalkPickerTo(ann.Picker()->Object().Position() + Vector3(0.0f, 0.4f, 0.0f));
    room.RunSeconds(0.5);
    bob.WalkPickerTo(bob.Block()->Object().Position());
    room.RunSeconds(0.3);
    ASSERT_EQ(bob.Picker()->_currentPicked.Get(), &bob.Block()->Object());
    bob.Key(true);
    ASSERT_TRUE(room.RunUntil([&] { return bob.Picker()->_isObjectPicked; }, 5.0));
    ASSERT_TRUE(room.RunUntil([&] { return !ann.Picker()->_isObjectPicked; }, 5.0))
        << "Ann's hands are empty";
    ann.Key(false);
    // Bob carries it a step aside and lets go there, beside the board.
    bob.WalkPickerTo(bob.Picker()->Object().Position() + Vector3(0.3f, 0.1f, 0.0f));
    room.RunSeconds(0.3);
    bob.Key(false);
    room.RunSeconds(1.5);

    enter(cy);
    room.RunSeconds(1.5);
    auto inRoom = [](const User& user, const engine::SceneObject& object) {
        return ExperienceManager::Instance(*user.Device)
            ->ReferenceObject->InverseTransformPoint(object.Position());
    };
    EXPECT_LT(glm::distance(inRoom(cy, cy.Block()->Object()), inRoom(bob, bob.Block()->Object())),
              2e-3f)
        << "Cy finds it where Bob left it";
    EXPECT_EQ(cy.Block()->Object().GetComponent<net::NetworkedObject>()->Owner(),
              bob.Device->Service<net::RoomService>().Client().LocalPeer());
}

}  // namespace
}  // namespace vellumbra
