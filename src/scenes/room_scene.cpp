#include "platform/room.hpp"
#include "scenes/scenes.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

// The room for now: its reference object and a title. The room session, the
// players and every activity are added to this scene as they are built.
void BuildRoomScene(engine::World& world) {
    world.CreateObject("ReferenceObject");

    engine::Device& device = world.GetDevice();
    auto canvas = CreateLayer(world, "Canvas", nullptr);
    std::string roomName = device.HasService<net::RoomService>() && device.Service<net::RoomService>().IsConfigured()
                               ? device.Service<net::RoomService>().Client().RoomName()
                               : std::string();
    CreateLabel(world, "Room Title", canvas.Get(), {40, 640}, {800, 40}, "Room: " + roomName, 28.0f);
}

}  // namespace vellumbra::scenes
