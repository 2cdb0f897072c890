#pragma once

// Devices in rooms over the in-process network, each with a voice connection
// in its room scene and players that carry a voice view: for the tests of the
// voice service and of what the players show of it. Header-only: only test
// executables that link the voice service include it.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/voice/recorder.hpp>
#include <vellumbra/voice/voice_connection.hpp>
#include <vellumbra/voice/voice_service.hpp>
#include <vellumbra/voice/voice_view.hpp>

#include "support/room_devices.hpp"

namespace vellumbra::testing {

using engine::Handle;
using voice::Recorder;
using voice::SyntheticMicrophone;
using voice::VoiceConnection;
using voice::VoiceService;
using voice::VoiceView;

// Loads the room scene on joining, as the lobby does.
class VoiceRoomJoiner : public engine::Component, public net::RoomListener {
protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnJoined() override { GetDevice().Service<net::RoomService>().LoadScene(1); }
};

inline float ZeroCrossingFrequency(const std::vector<float>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    }
    return crossings * float(voice::VOICE_SAMPLE_RATE) / float(samples.size());
}

// Devices in rooms over the in-process network with 10 % loss and 30 ms of
// jitter, each with a voice connection in its room scene and players that
// carry a voice view.
class VoiceRoom : public ::testing::Test {
protected:
    // Adds the test's own parts to every player object.
    std::function<void(engine::World&, engine::SceneObject&)> DecoratePlayer;

    RoomDevices devices;
    std::set<std::string> rooms;

    engine::Device& Add(const std::string& name) {
        net::ClientSettings settings;
        settings.GameVersion = "1.0";
        engine::Device& device =
            devices.Add(name, {}, settings,
                        net::LinkConditions{.LatencyMs = 10, .JitterMs = 30, .LossRate = 0.1});
        device.Scenes().Register(0, "lobby", [](engine::World& world) {
            world.CreateObject("Lobby")->AddComponent<VoiceRoomJoiner>();
        });
        device.Scenes().Register(1, "room", [](engine::World& world) {
            world.CreateObject("Voice Connection")->AddComponent<VoiceConnection>();
        });
        device.Templates().Register("AvatarPlayer",
                                    [this](engine::World& world, engine::SceneObject* parent) {
                                        auto root = world.CreateObject("AvatarPlayer", parent);
                                        root->AddComponent<net::NetworkedObject>();
                                        root->AddComponent<Recorder>();
                                        root->AddComponent<VoiceView>();
                                        if (DecoratePlayer) {
                                            DecoratePlayer(world, *root);
                                        }
                                        return root;
                                    });
        device.Scenes().Load(0);
        device.Service<VoiceService>().SetMicrophone(SyntheticMicrophone::Silence());
        return device;
    }

    static net::RoomService& Room(engine::Device& device) {
        return device.Service<net::RoomService>();
    }
    static VoiceService& Voice(engine::Device& device) { return device.Service<VoiceService>(); }
    static Handle<VoiceConnection> Connection(engine::Device& device) {
        engine::SceneObject* object = device.GetWorld().FindObject("Voice Connection");
        return object != nullptr ? object->GetComponent<VoiceConnection>()
                                 : Handle<VoiceConnection>();
    }

    void Enter(engine::Device& device, const std::string& room) {
        ASSERT_TRUE(Room(device).Connect());
        ASSERT_TRUE(devices.RunUntil(
            [&] { return Room(device).Client().State() == net::ClientState::Connected; }));
        const bool create = rooms.insert(room).second;
        ASSERT_TRUE(create ? Room(device).Client().CreateRoom(room, net::RoomOptions{})
                           : Room(device).Client().JoinRoom(room));
        ASSERT_TRUE(
            devices.RunUntil([&] { return Connection(device) && Connection(device)->IsJoined(); }));
    }

    // The device's own player, its recorder the primary one.
    Handle<Recorder> Spawn(engine::Device& device) {
        auto player = Room(device).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
        Handle<Recorder> recorder = player->GetComponent<Recorder>();
        Connection(device)->SetPrimaryRecorder(*recorder);
        return recorder;
    }

    // `listener`'s view of `speaker`'s player; empty until it exists there.
    static Handle<VoiceView> ViewOf(engine::Device& listener, engine::Device& speaker) {
        const std::int32_t peer = Room(speaker).Client().LocalPeer();
        for (const auto& view : listener.GetWorld().FindComponents<VoiceView>()) {
            if (view->Peer() == peer) {
                return view;
            }
        }
        return {};
    }

    static std::vector<float> Heard(const Handle<VoiceView>& view) {
        std::vector<float> window(4096);
        view->Source()->GetOutputSamples(window);
        return window;
    }
};

}  // namespace vellumbra::testing
