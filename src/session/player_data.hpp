#pragma once

#include <memory>
#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// The local user's record for the whole run of the app: display name, the room
// to create or join, and the profile picture. The record lives in the device
// and never resets; the PlayerData component only carries it through scene
// loads. The first carrier created claims Instance() and survives every later
// scene load; a later carrier removes itself and the record keeps its values.
class PlayerData : public engine::Component {
public:
    // The record itself, one per device, read and written directly by the lobby
    // and the room.
    struct Shared {
        engine::Handle<PlayerData> Instance;
        // The display name: from the stored "name" when the lobby opens, from
        // the name field when the user creates or joins.
        std::string Name;
        // The room to create or join, taken at the start of each room check.
        std::string RoomName;
        // Never null once the lobby's entry screen was created.
        std::shared_ptr<const engine::Image> ProfilePicture;
        // True when ProfilePicture is the user's own picture, false for the
        // default one.
        bool HasProfilePicture = false;
    };

    // The device's record.
    static Shared& Of(engine::Device& device) { return device.State<Shared>(); }
    // The carrier keeping the record alive; empty before the first lobby.
    static engine::Handle<PlayerData> Instance(engine::Device& device) {
        return Of(device).Instance;
    }
    // The application's version as the build declares it.
    static std::string GameVersion() { return engine::GAME_VERSION; }

protected:
    void OnCreate() override;
    void OnDestroy() override;
};

}  // namespace vellumbra
