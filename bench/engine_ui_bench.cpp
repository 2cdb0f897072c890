// Cost of one UI hit test over 1,000 elements: 10 full-screen panels with an
// opacity group, each with 9 rows of 10 buttons, every element carrying a
// picture (10 + 90 + 900 elements). Reported per hit test.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/ui/button.hpp"
#include "vellumbra/engine/ui/image_element.hpp"
#include "vellumbra/engine/ui/opacity_group.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"
#include "vellumbra/engine/ui/ui_hit_test.hpp"

namespace {

using namespace vellumbra::engine;

// Builds a nested tree of UI elements and times a hit test at one fixed point in it. BuildUi lays
// out the tree and returns how many elements it made, and a frame is stepped before the timed
// loop. The element count and the number of hits are reported as counters, so a run shows whether
// the tree had the intended size and the point struck anything.
std::unique_ptr<Device> MakeDevice() {
    DeviceProfile profile;
    profile.Name = "bench";
    profile.LogToConsole = false;
    profile.DataFolder =
        std::filesystem::temp_directory_path() / ("vellumbra-bench-" + std::to_string(::getpid()));
    return std::make_unique<Device>(profile);
}

// Panels overlap the whole screen, so a point hits one button per panel.
std::size_t BuildUi(Device& device) {
    World& world = device.GetWorld();
    std::size_t elements = 0;
    // Each panel brings 1 + 9 + 90 = 100 elements, so ten of them make 1,000. They have no parent,
    // so none is nested in another.
    for (int p = 0; p < 10; ++p) {
        Handle<RectElement> panel =
            CreateUiObject(world, "Panel", nullptr, Vector2(0.0f), Vector2(1920.0f, 1080.0f));
        panel->Object().AddComponent<ImageElement>();
        panel->Object().AddComponent<OpacityGroup>();
        ++elements;
        for (int r = 0; r < 9; ++r) {
            // Nine rows of height 100 fill 900 of the panel's 1080, which leaves a strip of 180
            // without rows.
            Handle<RectElement> row =
                CreateUiObject(world, "Row", &panel->Object(), Vector2(0.0f, r * 100.0f),
                               Vector2(1920.0f, 100.0f));
            row->Object().AddComponent<ImageElement>();
            ++elements;
            for (int b = 0; b < 10; ++b) {
                // Buttons are 180 wide and start every 190, which leaves gaps of 10; the last one
                // ends at 1890, inside the row's 1920.
                Handle<RectElement> button =
                    CreateUiObject(world, "Button", &row->Object(), Vector2(b * 190.0f, 0.0f),
                                   Vector2(180.0f, 90.0f));
                button->Object().AddComponent<ImageElement>();
                button->Object().AddComponent<Button>();
                ++elements;
            }
        }
    }
    return elements;
}

void BM_UiHitTest1000(benchmark::State& state) {
    auto device = MakeDevice();
    std::size_t elements = BuildUi(*device);
    device->StepFrame();
    // Chosen to land on a button and not in a gap: 550 falls in row 5, which spans 500 to 600, and
    // 450 falls in button 2, which spans 380 to 560.
    const Vector2 point(450.0f, 550.0f);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = UiHitTest(*device, point);
        // Overwritten each time, since neither the point nor the tree changes between iterations.
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_UiHitTest1000)->Unit(benchmark::kMicrosecond);

}  // namespace
