/*
 * Puts several simulated devices in one networked room and draws on their surfaces, so that tests
 * can compare what the peers end up with. A device is added with its scenes registered, joins, and
 * then draws either through pointer input projected by the main camera or through a remote call
 * placed straight on a player's network object. Results are read back from the line renderers
 * under a surface and from a probe that keeps the room events. The room scene must be loaded
 * before surfaces or the probe are looked up, which tests get by calling Join first.
 */
#pragma once

#include <string>
#include <vector>

#include "drawing/drawing_manager.hpp"
#include "drawing/player_drawing_handler.hpp"
#include "scenes/drawing_room.hpp"
#include "scenes/room_scene_parts.hpp"
#include "session/room_test_scene.hpp"

namespace vellumbra::testing {

// Records the room events a device receives.
class EventProbe : public engine::Component, public net::RoomListener {
public:
    // Code and payload in order of arrival; the sender's number is dropped. Nothing here empties
    // the list, so a test that counts from a later point has to clear it first.
    std::vector<std::pair<std::uint8_t, net::ValueArray>> Events;

protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnDestroy() override { GetDevice().Service<net::RoomService>().RemoveCallbacks(*this); }
    void OnRoomEvent(std::uint8_t code, const net::ValueArray& payload, std::int32_t) override {
        Events.emplace_back(code, payload);
    }
};

// The room's content as the room scene builds it (the drawing surfaces and
// coordinator among it) with the drawing panel, a camera facing the
// whiteboard from 1.14 m, and the session.
inline void RegisterDrawingRoomScene(engine::Device& device) {
    device.Scenes().Register(1, "room", [](engine::World& world) {
        auto camera = world.CreateObject("Main Camera")->AddComponent<engine::Camera>();
        // PixelOf projects through Camera::Main, so the pointer helpers depend on this call.
        camera->MakeMain();
        camera->Object().SetPosition({0.0f, 0.95f, 0.3f});
        // Built before the session below, which takes its ReferenceObject from the result.
        scenes::RoomContent content = scenes::BuildRoomContent(world);
        auto canvas = world.CreateObject("Canvas");
        scenes::BuildDrawingPanel(world, *canvas);
        world.CreateObject("Event Probe")->AddComponent<EventProbe>();
        auto voice = world.CreateObject("Voice")->AddComponent<voice::VoiceConnection>();
        auto session = world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>();
        session->ReferenceObject = content.ReferenceObject;
        session->VoiceNetwork = voice;
    });
}

class DrawingRoom : public RoomPeers {
public:
    // Both registrations come before Load(0), and the device is not in the room until Join.
    engine::Device& Add(const std::string& name) {
        engine::Device& device = Net.Add(name);
        RegisterRoomTestScenes(device);
        RegisterDrawingRoomScene(device);
        device.Scenes().Load(0);
        return device;
    }
    // Spawn is tried only after Enter has succeeded. False means that one of them failed, and the
    // extra run is then skipped.
    bool Join(engine::Device& device, const std::string& nickname) {
        if (!Enter(device, nickname) || !Spawn(device)) {
            return false;
        }
        Net.Run(5);
        return true;
    }

    static engine::Handle<DrawingManager> Manager(engine::Device& device) {
        return DrawingManager::Instance(device);
    }
    // Finds `device`'s own copy of the player that peer `owner` controls. The handle is null when
    // that device has no such player.
    static engine::Handle<PlayerDrawingHandler> HandlerOf(engine::Device& device,
                                                          std::int32_t owner) {
        auto player = PlayerOwnedBy(device, owner);
        return player ? player->Object().GetComponent<PlayerDrawingHandler>()
                      : engine::Handle<PlayerDrawingHandler>();
    }
    // `index` is the surface number that StartDrawing takes as its first argument. An index past
    // the list makes at() throw.
    static engine::SceneObject& Surface(engine::Device& device, std::size_t index) {
        return *Manager(device)->DrawableSurfaces().at(index);
    }
    // The stroke lines on surface `index`, in child order.
    static std::vector<engine::Handle<engine::LineRenderer>> Lines(engine::Device& device,
                                                                   std::size_t index = 0) {
        std::vector<engine::Handle<engine::LineRenderer>> lines;
        engine::SceneObject& surface = Surface(device, index);
        for (std::size_t i = 0; i < surface.ChildCount(); ++i) {
            // Children without a line renderer are skipped, so the result holds strokes whoever
            // drew them, finished or not.
            if (auto line = surface.Child(i)->GetComponent<engine::LineRenderer>()) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    static std::size_t LineCount(engine::Device& device, std::size_t index = 0) {
        return Lines(device, index).size();
    }
    // Presses DRAW and waits for the panel's fade.
    void OpenPanel(engine::Device& device) {
        for (const auto& button : device.GetWorld().FindComponents<engine::Button>()) {
            if (button->Object().Name() == "Draw Button") {
                button->Click();
            }
        }
        Net.RunSeconds(0.5);
    }
    static engine::Input& InputOf(engine::Device& device) {
        return device.Service<engine::Input>();
    }
    // The pixel the main camera shows `world` at.
    static engine::Vector2 PixelOf(engine::Device& device, const engine::Vector3& world) {
        return engine::Vector2(engine::Camera::Main(device)->WorldToScreenPoint(world));
    }
    // A point on the whiteboard's face, `x` and `y` metres off its centre.
    static engine::Vector3 OnBoard(float x, float y) { return {x, 0.95f + y, 1.44f}; }

    // Presses at `from`, drags through `through` one frame each, releases.
    void Stroke(engine::Device& device, const std::vector<engine::Vector3>& points) {
        engine::Input& input = InputOf(device);
        // Moved before the press, so that the stroke begins at the first point. `points` must not
        // be empty.
        input.MovePointer(PixelOf(device, points.front()));
        input.PressPointer();
        Net.Frame();
        for (std::size_t i = 1; i < points.size(); ++i) {
            input.MovePointer(PixelOf(device, points[i]));
            Net.Frame();
        }
        input.ReleasePointer();
        Net.Run(5);
    }
    // Sends `method` on `owner`'s player object from `device` to the others.
    static void SendOn(engine::Device& device, std::int32_t owner, const std::string& method,
                       net::ValueArray args) {
        // The player is dereferenced unchecked, so `owner` must have one on `device`. Others
        // leaves the sender's own copy untouched: look for the effect on another device.
        auto player = PlayerOwnedBy(device, owner);
        player->Object().GetComponent<net::NetworkedObject>()->Call(method, net::CallTarget::Others,
                                                                    std::move(args));
    }
};

}  // namespace vellumbra::testing
