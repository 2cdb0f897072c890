#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes/room_environment_manager.hpp"
#include "objects/object_picker.hpp"
#include "objects/picked_object_handler.hpp"
#include "objects/serialized_objects.hpp"
#include "objects/snap_volume.hpp"
#include "scenes/objects_content.hpp"
#include "scenes/room_scene_parts.hpp"
#include "session/room_test_scene.hpp"

namespace vellumbra::testing {

// The room scene of the shared-object tests: the system's room content (the
// "Room" container, the modes with the objects mode's blocks, board and shelf)
// and mode buttons, with the test room's session around it; players are the
// system's "AvatarPlayer" with its picker.
inline void RegisterObjectsRoomScene(engine::Device& device) {
    device.Scenes().Register(1, "objects room", [](engine::World& world) {
        using engine::Vector2;
        auto camera = world.CreateObject("Main Camera")->AddComponent<engine::Camera>();
        camera->MakeMain();
        scenes::RoomContent content = scenes::BuildRoomContent(world);
        auto canvas = engine::CreateUiObject(world, "Canvas", nullptr, Vector2(0.0f),
                                             Vector2(1280.0f, 720.0f));
        scenes::BuildRoomModes(world, canvas->Object(), content);
        auto voice = world.CreateObject("Voice")->AddComponent<voice::VoiceConnection>();
        auto leave =
            CreateButton(world, "Leave Button", nullptr, Vector2(0.0f), Vector2(100.0f), "Leave");
        auto session = world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>();
        session->ReferenceObject = content.ReferenceObject;
        session->VoiceNetwork = voice;
        session->_leaveRoomButton = leave;
    });
}

// Several peers in one objects room over the in-process network.
class ObjectsRoom {
public:
    static constexpr int OBJECTS_MODE = 3;

    RoomPeers Peers;

    engine::Device& Add(const std::string& name, net::LinkConditions conditions = {}) {
        engine::Device& device = Peers.Add(name, {}, conditions);
        RegisterObjectsRoomScene(device);
        return device;
    }
    // Enters the room, places it and waits for the local player.
    void Enter(engine::Device& device, const std::string& nickname) {
        ASSERT_TRUE(Peers.Enter(device, nickname));
        ASSERT_TRUE(Peers.Spawn(device));
        Peers.Net.Run(2);
    }
    void Run(int frames) { Peers.Net.Run(frames); }
    void RunSeconds(double seconds) { Peers.Net.RunSeconds(seconds); }
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 1000) {
        return Peers.Net.RunUntil(condition, maxFrames);
    }

    static void ToggleObjectsMode(engine::Device& device) {
        RoomEnvironmentManager::Instance(device)->ToggleModeObjects(OBJECTS_MODE);
    }
    static engine::SceneObject& Reference(engine::Device& device) {
        return *ExperienceManager::Instance(device)->ReferenceObject;
    }
    static engine::SceneObject& Find(engine::Device& device, const std::string& name) {
        for (const auto& handler :
             device.GetWorld().FindComponents<PickedObjectHandler>(engine::Inactive::Include)) {
            if (handler->Object().Name() == name) {
                return handler->Object();
            }
        }
        engine::SceneObject* object = device.GetWorld().FindObject(name);
        EXPECT_NE(object, nullptr) << name;
        return *object;
    }
    static engine::Handle<PickedObjectHandler> Block(engine::Device& device, int index) {
        return Find(device, "Block " + std::to_string(index)).GetComponent<PickedObjectHandler>();
    }
    static engine::Handle<SnapVolume> Volume(engine::Device& device, const std::string& name) {
        return Find(device, name).GetComponent<SnapVolume>();
    }
    static engine::Handle<PlayerPickerHandler> LocalPickerHandler(engine::Device& device) {
        return ExperienceManager::Instance(device)
            ->LocalPlayer()
            ->Object()
            .GetComponent<PlayerPickerHandler>();
    }
    static engine::Handle<ObjectPicker> LocalPicker(engine::Device& device) {
        return LocalPickerHandler(device)->_objectPicker;
    }
    static void PressP(engine::Device& device) {
        device.Service<engine::Input>().PressKey(engine::Key::P);
    }
    static void ReleaseP(engine::Device& device) {
        device.Service<engine::Input>().ReleaseKey(engine::Key::P);
    }
    // The picker volume moved onto a world point (the player stays put) and
    // narrowed to 3 cm, so that it catches one block of the row.
    static void MovePickerTo(engine::Device& device, const engine::Vector3& point) {
        engine::SceneObject& volume = LocalPicker(device)->Object();
        volume.GetComponent<engine::SphereCollider>()->Radius = 0.05f;
        volume.SetPosition(point);
    }
};

}  // namespace vellumbra::testing
