// Cost of the off-screen badges on one device: a frame with 32 other players
// standing round the viewer while the view turns, with every player carrying
// its indicator (badges placed, shown and hidden as players leave and enter
// the view, and kept clear of two rows of buttons along the edges), against
// the same frame with the indicators removed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "players/direction_indicator.hpp"
#include "players/player_handler.hpp"
#include "scenes/avatar_player_template.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/ui_builder.hpp"
#include "session/experience_manager.hpp"

namespace {

using namespace vellumbra;

constexpr double FRAME = 0.01;
constexpr int OTHER_PLAYERS = 32;

// Arg: 1 with the indicators, 0 without them.
void BM_FrameWith32PlayersAndIndicators(benchmark::State& state) {
    const bool indicators = state.range(0) != 0;
    engine::DeviceProfile profile;
    profile.Name = "indicators";
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-indicators-" + std::to_string(::getpid()));
    engine::Device device(profile);
    device.Scenes().Register(1, "room", [](engine::World& world) {
        world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
        auto reference = world.CreateObject("ReferenceObject");
        world.CreateObject("Experience Manager")
            ->AddComponent<ExperienceManager>()
            ->ReferenceObject = reference;
        auto canvas = world.CreateObject("Canvas");
        scenes::BuildIndicatorHolder(world, *canvas);
        // Buttons along the screen's edges, as in the room, which the badges
        // keep clear of.
        for (int i = 0; i < 12; ++i) {
            const float along = static_cast<float>(i) * 100.0f;
            scenes::CreateButton(world, "Bottom", canvas.Get(), {along, 0}, {90, 50}, "B");
            scenes::CreateButton(world, "Left", canvas.Get(), {0, along * 0.55f + 60}, {90, 50},
                                 "L");
        }
    });
    scenes::RegisterAvatarPlayerTemplate(device);
    device.Scenes().Load(1);
    // The players stand in a ring round the viewer, so that as the view turns
    // some are always behind or beside it and some ahead.
    for (int i = 0; i < OTHER_PLAYERS; ++i) {
        const float angle = static_cast<float>(i) * 360.0f / OTHER_PLAYERS;
        auto player = device.Templates().Instantiate(
            scenes::AVATAR_PLAYER_TEMPLATE,
            engine::math::Rotate(engine::math::Euler(0, angle, 0), {0, 0.2f, 3}),
            engine::math::Identity());
        if (!indicators) {
            player->GetComponent<DirectionIndicator>()->Remove();
        }
    }
    device.StepFrame(FRAME);
    device.StepFrame(FRAME);
    auto camera = engine::Camera::Main(device);
    float yaw = 0.0f;
    for (auto _ : state) {
        yaw += 1.0f;
        camera->Object().SetRotation(engine::math::Euler(0, yaw, 0));
        device.StepFrame(FRAME);
    }
    std::size_t shown = 0;
    for (const auto& indicator : device.GetWorld().FindComponents<DirectionIndicator>()) {
        shown += indicator->Badge() && indicator->Badge()->ActiveSelf() ? 1 : 0;
    }
    if (indicators && shown == 0) {
        state.SkipWithError("no badge was shown");
    }
    state.counters["badges_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FrameWith32PlayersAndIndicators)->Arg(0)->Arg(1);

}  // namespace
