// Cost of the shared drawing: a receiver's handling of one "UpdateDrawing",
// the end-of-stroke simplification and smoothing of a 2,000-point stroke,
// and a headless frame of a room holding 200 strokes of 500 points.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drawing/drawing_manager.hpp"
#include "drawing/player_drawing_handler.hpp"
#include "drawing/stroke_geometry.hpp"
#include "platform/engine.hpp"

namespace {

using namespace vellumbra;
using engine::Vector3;

// Times the drawing code at three points: handling one update as a stroke grows, simplifying and
// smoothing a finished stroke, and stepping a frame with many strokes in the world. The first and
// last work through DrawingDevice, which sets up the scene and steps one frame before any stroke
// begins. The geometry benchmark needs no device and calls the stroke functions directly on points
// from Wiggle.
std::unique_ptr<engine::Device> MakeDevice(const std::string& name) {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    // The process id keeps two benchmark runs at the same time from sharing a data folder.
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + name + "-" + std::to_string(::getpid()));
    return std::make_unique<engine::Device>(profile);
}

// A device with the coordinator, one surface and one player's stroke handler.
struct DrawingDevice {
    // Declared before Handler because the constructor's body builds the world through it; members
    // are destroyed in reverse, so the device goes last.
    std::unique_ptr<engine::Device> Device = MakeDevice("drawing");
    engine::Handle<PlayerDrawingHandler> Handler;

    DrawingDevice() {
        engine::World& world = Device->GetWorld();
        world.CreateObject("Drawing Manager")->AddComponent<DrawingManager>();
        auto surface = world.CreateObject("Whiteboard");
        surface->AddComponent<engine::BoxCollider>();
        surface->AddComponent<DrawableSurface>();
        Handler = world.CreateObject("Player")->AddComponent<PlayerDrawingHandler>();
        Handler->_lineTemplate = [](engine::World& w, engine::SceneObject* parent) {
            auto line = w.CreateObject("Line", parent);
            line->AddComponent<engine::LineRenderer>();
            return line;
        };
        // The heaviest case here draws 200 strokes of 500 points, 100,000 points in all, so
        // neither limit is reached and no stroke is lost to one.
        Handler->_maxStrokes = 1000;
        Handler->_maxTotalPoints = 1000000;
        // Lets the new components start before a benchmark calls the handler.
        Device->StepFrame(0.01);
    }
};

// Each point moves 0.001 along x while y follows a sine of height 0.05. For 2,000 points t ends at
// 19.99, which gives about nine and a half waves, so the stroke has real curves and cannot be
// simplified to one straight line.
std::vector<Vector3> Wiggle(int count) {
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) * 0.01f;
        points.push_back({t * 0.1f, 0.05f * std::sin(t * 3.0f), 0.0f});
    }
    return points;
}

void BM_ReceiveUpdateDrawing(benchmark::State& state) {
    DrawingDevice drawing;
    int points = 0;
    drawing.Handler->StartDrawing(0, Vector3(0.0f), Vector3(0.0f));
    for (auto _ : state) {
        drawing.Handler->UpdateDrawing({0.0001f * static_cast<float>(points), 0.0f, 0.0f});
        // Starting a new stroke every 8,000 updates bounds its length, so the result is an average
        // over strokes of 0 to 8,000 points and does not grow with the number of iterations. The
        // clearing is kept out of the time.
        if (++points == 8000) {
            state.PauseTiming();
            drawing.Handler->ClearAllDrawing_RPC();
            drawing.Handler->StartDrawing(0, Vector3(0.0f), Vector3(0.0f));
            points = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReceiveUpdateDrawing);

void BM_SimplifyAndSmooth2000Points(benchmark::State& state) {
    const std::vector<Vector3> stroke = Wiggle(2000);
    for (auto _ : state) {
        // Smoothing works on the points that simplification kept, so its share of the time depends
        // on how many survive the tolerance.
        std::vector<Vector3> kept =
            SimplifyStroke(stroke, PlayerDrawingHandler::SIMPLIFY_TOLERANCE);
        benchmark::DoNotOptimize(SmoothStroke(kept, 0.01f));
    }
}
BENCHMARK(BM_SimplifyAndSmooth2000Points)->Unit(benchmark::kMicrosecond);

void BM_FrameWith200StrokesOf500Points(benchmark::State& state) {
    DrawingDevice drawing;
    const std::vector<Vector3> stroke = Wiggle(500);
    for (int i = 0; i < 200; ++i) {
        drawing.Handler->StartDrawing(0, Vector3(0.0f), Vector3(0.0f));
        auto line = drawing.Handler->CurrentLine();
        // Sets all 500 points on the line at once instead of sending 500 updates, which keeps the
        // setup short.
        line->SetPositions(stroke);
        drawing.Handler->EndDrawing();
    }
    for (auto _ : state) {
        drawing.Device->StepFrame(0.01);
    }
}
BENCHMARK(BM_FrameWith200StrokesOf500Points)->Unit(benchmark::kMicrosecond);

}  // namespace
