#include "app/render/frame_fingerprint.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra::app {
namespace {

// Each change the renderer would show changes the scene's fingerprint, and a
// frame with none keeps it.
TEST(FrameFingerprintTest, SceneChangesThatShowChangeIt) {
    testing::TestDevice device("fingerprint");
    auto& world = device->GetWorld();
    auto camera = world.CreateObject("Camera")->AddComponent<engine::Camera>();
    camera->MakeMain();
    auto cube = world.CreateObject("Cube")->AddComponent<engine::Renderer>();
    cube->Mesh = "Cube";
    auto line = world.CreateObject("Stroke")->AddComponent<engine::LineRenderer>();

    std::uint64_t last = SceneFingerprint(*device);
    EXPECT_EQ(SceneFingerprint(*device), last) << "nothing changed";
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the camera moves",
         [&] {
             camera->Object().SetPosition({0.0f, 0.1f, 0.0f});
         }},
        {"the camera's view widens", [&] { camera->FieldOfView = 70.0f; }},
        {"an object moves",
         [&] {
             cube->Object().SetPosition({1.0f, 0.0f, 2.0f});
         }},
        {"its colour changes",
         [&] {
             cube->Material()->Color = {1.0f, 0.0f, 0.0f, 1.0f};
         }},
        {"its texture scrolls",
         [&] {
             cube->Material()->TextureOffset = {0.5f, 0.0f};
         }},
        {"it is hidden", [&] { cube->SetEnabled(false); }},
        {"a stroke gains a point",
         [&] {
             line->AddPosition({0.0f, 1.0f, 1.0f});
         }},
        {"the screen is resized", [&] { device->Service<engine::Screen>().SetSize(800, 600); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        std::uint64_t now = SceneFingerprint(*device);
        EXPECT_NE(now, last) << what;
        last = now;
    }
}

TEST(FrameFingerprintTest, RedrawsOnChangeOnRequestAndOnceASecondAtLeast) {
    RedrawPolicy policy;
    // Each row: a frame's fingerprint, its real time, and whether it draws.
    const struct {
        std::uint64_t Print;
        double Seconds;
        bool Draws;
    } frames[] = {
        {1, 0.00, true},                    // the first frame always draws
        {1, 0.02, false},                   // the same picture stands
        {2, 0.04, true},                    // a change draws
        {2, 0.50, false}, {2, 1.04, true},  // a picture stands a second at most
        {2, 1.10, false},
    };
    for (const auto& frame : frames) {
        EXPECT_EQ(policy.ShouldDraw(frame.Print, frame.Seconds), frame.Draws)
            << "at " << frame.Seconds << " s";
    }
    policy.Invalidate();  // the window was uncovered
    EXPECT_TRUE(policy.ShouldDraw(2, 1.12));
    EXPECT_FALSE(policy.ShouldDraw(2, 1.14));
    policy.SetAlwaysDraw(true);  // a benchmark
    EXPECT_TRUE(policy.ShouldDraw(2, 1.16));
    EXPECT_TRUE(policy.ShouldDraw(2, 1.18));
}

}  // namespace
}  // namespace vellumbra::app
