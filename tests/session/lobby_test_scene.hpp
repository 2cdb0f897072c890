/*
 * Builds a small lobby on a test device and gives tests a reader for its entry form.
 * RegisterLobbyScenes hands over two builders without running them: the objects appear when a test
 * loads scene 0, and the component fields are wired by hand as each part is made. Entering a room
 * moves the device to scene 1, where a marker writes to the caller's record. EntryForm finds the
 * handler in the current world when it is constructed, so the lobby has to be loaded first.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "session/modal_manager.hpp"
#include "session/networking_manager.hpp"
#include "session/player_data.hpp"
#include "session/player_data_handler.hpp"
#include "support/room_devices.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra::testing {

// What the small lobby of the tests holds.
struct LobbyLayout {
    int Managers = 1;
    bool Form = true;
    bool Dialog = true;
};

// Whether `device` shows the lobby with its room client connected.
inline bool InLobby(engine::Device& device) {
    // The scene index alone is not enough, because scene 0 is already active while the client is
    // still connecting.
    return device.Scenes().ActiveSceneIndex() == 0 &&
           RoomDevices::Service(device).Client().State() == net::ClientState::Connected;
}

// Marks the room scene; records "<device> room scene started" when it starts.
class RoomSceneMarker : public engine::Component {
public:
    // Not owned. The scene builder sets it after AddComponent, and null means that nothing is
    // recorded.
    std::vector<std::string>* Record = nullptr;

protected:
    void OnStart() override {
        if (Record != nullptr) {
            // The device name leads the line so that several devices can share one record and
            // still be told apart.
            Record->push_back(GetDevice().Profile().Name + " room scene started");
        }
    }
};

// Registers the lobby (0) and a placeholder room scene (1) on `device`: the
// record's carrier, the connection, the dialog and the entry form with its
// two fields, instruction line, create/join button, loading overlay and
// picture view.
inline void RegisterLobbyScenes(engine::Device& device, LobbyLayout layout = {},
                                std::vector<std::string>* record = nullptr) {
    // The layout is captured by value because the builder runs again on every load of scene 0,
    // after this call has returned.
    device.Scenes().Register(0, "lobby", [layout](engine::World& world) {
        using engine::Vector2;
        world.CreateObject("Player")->AddComponent<PlayerData>();
        // Two managers give a duplicate in the same load, and zero gives a lobby that opens no
        // connection.
        for (int i = 0; i < layout.Managers; ++i) {
            world.CreateObject("Connection")->AddComponent<NetworkingManager>();
        }
        if (layout.Dialog) {
            TestPanel panel = CreatePanel(world, "DialogPanel", nullptr, 0.0f, false);
            auto message = engine::CreateUiObject(world, "Message", panel.Object.Get(),
                                                  Vector2(0.0f), Vector2(300.0f, 50.0f))
                               ->Object()
                               .AddComponent<engine::Label>();
            auto close = CreateButton(world, "Close", panel.Object.Get(), Vector2(0.0f),
                                      Vector2(100.0f), "Close");
            auto modal = world.CreateObject("Dialog")->AddComponent<ModalManager>();
            // The manager's icon, main button and sprites stay unset here, so tests of this lobby
            // can check the message and the panel but not those parts.
            modal->_modal = panel.Object;
            modal->_message = message;
            modal->_defaultAction = close;
        }
        // Without the form there is no PlayerDataHandler, so an EntryForm has an empty handle and
        // its accessors must not be used.
        if (!layout.Form) {
            return;
        }
        auto form = engine::CreateUiObject(world, "Form", nullptr, Vector2(0.0f), Vector2(800.0f));
        engine::SceneObject* parent = &form->Object();
        auto name = engine::CreateUiObject(world, "Name", parent, Vector2(0.0f, 700.0f),
                                           Vector2(300.0f, 40.0f))
                        ->Object()
                        .AddComponent<engine::TextInput>();
        auto room = engine::CreateUiObject(world, "Room", parent, Vector2(0.0f, 600.0f),
                                           Vector2(300.0f, 40.0f))
                        ->Object()
                        .AddComponent<engine::TextInput>();
        auto instruction = engine::CreateUiObject(world, "Instruction", parent,
                                                  Vector2(0.0f, 500.0f), Vector2(300.0f, 40.0f))
                               ->Object()
                               .AddComponent<engine::Label>();
        auto button = CreateButton(world, "CreateJoin", parent, Vector2(0.0f, 400.0f),
                                   Vector2(200.0f, 50.0f), "Scene label");
        auto picture = engine::CreateUiObject(world, "Picture", parent, Vector2(400.0f, 400.0f),
                                              Vector2(100.0f))
                           ->Object()
                           .AddComponent<engine::ImageElement>();
        // The overlay has no parent, so hiding or disabling the form does not reach it through the
        // hierarchy.
        TestPanel loading = CreatePanel(world, "Loading", nullptr, 0.0f, false);
        loading.Object->SetActive(false);

        // Added last because its fields point at the elements made above.
        auto handler = form->Object().AddComponent<PlayerDataHandler>();
        handler->_nameInput = name;
        handler->_roomInput = room;
        handler->_instructionText = instruction;
        handler->_createJoinButton = button;
        handler->_loadingScreen = loading.Fader;
        handler->_img = picture;
    });
    // The pointer is captured, not the vector, so the record has to outlive every load of this
    // scene.
    device.Scenes().Register(1, "room", [record](engine::World& world) {
        world.CreateObject("Room")->AddComponent<RoomSceneMarker>()->Record = record;
    });
}

// The entry form of the device's current lobby, read as a user sees it.
struct EntryForm {
    // The handler is looked up once, so a test that reloads the lobby needs a new EntryForm.
    explicit EntryForm(engine::Device& device)
        : Handler(device.GetWorld().FindComponent<PlayerDataHandler>()) {}

    engine::Handle<PlayerDataHandler> Handler;

    engine::TextInput& Name() const { return *Handler->_nameInput; }
    engine::TextInput& Room() const { return *Handler->_roomInput; }
    engine::Button& Button() const { return *Handler->_createJoinButton; }
    const std::string& Instruction() const { return Handler->_instructionText->Text; }
    const std::string& Label() const {
        // Inactive labels are included so that the text can be read even while its object is
        // switched off.
        return Button()
            .Object()
            .GetComponentInChildren<engine::Label>(engine::Inactive::Include)
            ->Text;
    }
    bool CanPress() const { return Button().IsInteractableInHierarchy(); }
    engine::SceneObject& Loading() const { return Handler->_loadingScreen->Object(); }
    engine::OpacityGroup& LoadingGroup() const { return *Handler->_loadingScreen->Canvas(); }
};

}  // namespace vellumbra::testing
