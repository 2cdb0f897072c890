// Cost of the selection kit in one device's frame: 32 tagged pieces and 32
// labelled selectables in front of the camera, the pointer circling over
// them, with no kit, the tag selector with its highlight, the responsive
// selector with its outline, and both.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "objects/mouse_screen_ray_provider.hpp"
#include "objects/ray_cast_based_tag_selector.hpp"
#include "objects/responsive_selector.hpp"
#include "objects/selection_manager.hpp"
#include "objects/selection_responses.hpp"
#include "platform/engine.hpp"

namespace {

using namespace vellumbra;
using engine::Vector3;

constexpr double FRAME = 0.01;
constexpr int SELECTABLES = 32;

enum Kit { NO_KIT = 0, TAG_KIT = 1, RESPONSIVE_KIT = 2, BOTH_KITS = 3 };

// Two 8 x 4 walls of pieces two metres ahead: tagged boxes on the left,
// labelled selectables on the right.
void BuildSelectionRoom(engine::World& world, int kit) {
    world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
    auto plain = std::make_shared<engine::Material>();
    std::vector<engine::Handle<Selectable>> selectables;
    for (int i = 0; i < SELECTABLES; ++i) {
        const float x = 0.15f * static_cast<float>(i % 8);
        const float y = 0.15f * static_cast<float>(i / 8) - 0.3f;
        auto piece = world.CreateObject("Piece " + std::to_string(i));
        piece->SetPosition({-1.3f + x, y, 2.0f});
        piece->SetLocalScale(Vector3(0.1f));
        piece->SetTag(RayCastBasedTagSelector::DEFAULT_TAG);
        piece->AddComponent<engine::Renderer>(plain)->Mesh = "cube";
        piece->AddComponent<engine::BoxCollider>();

        auto target = world.CreateObject("Target " + std::to_string(i));
        target->SetPosition({0.25f + x, y, 2.0f});
        target->AddComponent<engine::Renderer>(plain)->Mesh = "sphere";
        target->AddComponent<engine::Outline>(0.0f);
        auto text = world.CreateObject("Look Label", target.Get());
        auto selectable = target->AddComponent<Selectable>();
        selectable->lookPercentageLabel = text->AddComponent<engine::Label>();
        selectables.push_back(selectable);
    }
    if (kit & TAG_KIT) {
        auto manager = world.CreateObject("Tag Kit");
        manager->AddComponent<MouseScreenRayProvider>();
        manager->AddComponent<RayCastBasedTagSelector>();
        auto highlight = manager->AddComponent<HighlightSelectionResponse>();
        highlight->highlightMaterial = std::make_shared<engine::Material>();
        highlight->defaultMaterial = plain;
        manager->AddComponent<SelectionManager>();
    }
    if (kit & RESPONSIVE_KIT) {
        auto manager = world.CreateObject("Responsive Kit");
        manager->AddComponent<MouseScreenRayProvider>();
        manager->AddComponent<ResponsiveSelector>()->selectables = selectables;
        manager->AddComponent<OutlineSelectionResponse>();
        manager->AddComponent<SelectionManager>();
    }
}

// Arg: which kit runs (0 none, 1 tag selector and highlight, 2 responsive
// selector and outline, 3 both). The pointer circles over both walls, so
// the selections change from frame to frame.
void BM_FrameWithTheSelectionKitOver32Selectables(benchmark::State& state) {
    const int kit = static_cast<int>(state.range(0));
    engine::DeviceProfile profile;
    profile.Name = "selection";
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-selection-" + std::to_string(::getpid()));
    engine::Device device(profile);
    device.Scenes().Register(1, "selection",
                             [kit](engine::World& world) { BuildSelectionRoom(world, kit); });
    device.Scenes().Load(1);
    for (int i = 0; i < 10; ++i) {
        device.StepFrame(FRAME);
    }
    engine::Input& input = device.Service<engine::Input>();
    const auto managers = device.GetWorld().FindComponents<SelectionManager>();
    float angle = 0.0f;
    double selected = 0.0;
    for (auto _ : state) {
        angle += 0.05f;
        input.MovePointer({640.0f + 400.0f * std::cos(angle), 360.0f + 60.0f * std::sin(angle)});
        device.StepFrame(FRAME);
        for (const auto& manager : managers) {
            selected += manager->CurrentSelection() ? 1.0 : 0.0;
        }
    }
    // Selections per frame and kit: the pointer finds something part of the time.
    if (!managers.empty()) {
        state.counters["selected"] = benchmark::Counter(
            selected / static_cast<double>(managers.size()), benchmark::Counter::kAvgIterations);
    }
    state.SetLabel(kit == NO_KIT           ? "no kit"
                   : kit == TAG_KIT        ? "tag selector + highlight"
                   : kit == RESPONSIVE_KIT ? "responsive selector + outline"
                                           : "both kits");
    std::error_code ignored;
    std::filesystem::remove_all(profile.DataFolder, ignored);
}
BENCHMARK(BM_FrameWithTheSelectionKitOver32Selectables)
    ->Arg(NO_KIT)
    ->Arg(TAG_KIT)
    ->Arg(RESPONSIVE_KIT)
    ->Arg(BOTH_KITS)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
