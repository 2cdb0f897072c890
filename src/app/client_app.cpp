#include "app/client_app.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "app/audio/sdl_audio.hpp"
#include "app/bench_strokes.hpp"
#include "app/client_device.hpp"
#include "app/frame_pacer.hpp"
#include "app/frame_stats.hpp"
#include "app/gallery/file_chooser.hpp"
#include "app/input/input_bridge.hpp"
#include "app/render/frame_drawer.hpp"
#include "app/room_entry.hpp"
#include "app/window/offscreen_context.hpp"
#include "app/window/sdl_window.hpp"
#include "tools/driver/script_driver.hpp"

namespace vellumbra::app {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sleeps until the pacer lets the next frame begin, its limit taken afresh
// from the user's and the device's (a scene may change the device's rate).
void PaceFrame(FramePacer& pacer, int maxFps, const engine::Device& device) {
    pacer.SetLimit(EffectiveFrameLimit(maxFps, device.TargetFrameRate()));
    std::this_thread::sleep_until(pacer.NextFrameStart(Clock::now()));
}

// A window that was uncovered, resized or shown again needs its picture drawn
// anew even if nothing in the scene changed.
bool LosesPicture(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) {
        return false;
    }
    switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return true;
        default:
            return false;
    }
}

// What the user did (as opposed to what the window system reports): it wakes
// decorative motion from its idle rate.
bool IsUserInput(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            return true;
        default:
            return false;
    }
}

int SaveScreenshot(engine::Device& device, const std::filesystem::path& path) {
    auto image = device.Service<engine::ScreenCapture>().Capture();
    if (!image) {
        std::fprintf(stderr, "vellumbra: no screenshot: %s\n", image.ErrorMessage().c_str());
        return 1;
    }
    auto png = engine::EncodePng(image.Value());
    if (!png) {
        std::fprintf(stderr, "vellumbra: no screenshot: %s\n", png.ErrorMessage().c_str());
        return 1;
    }
    if (engine::Status written = engine::WriteFileAtomic(path, png.Value()); !written) {
        std::fprintf(stderr, "vellumbra: cannot write %s: %s\n", path.c_str(),
                     written.ErrorMessage().c_str());
        return 1;
    }
    std::printf("vellumbra: saved %dx%d screenshot to %s\n", image->Width, image->Height,
                path.c_str());
    return 0;
}

// What both modes do after each frame: the screenshot, the benchmark and the
// frame count. False once the run is over.
struct RunPlan {
    const AppOptions& Options;
    FrameStats Stats;
    int Frame = 0;
    int Result = 0;

    int LastFrame() const { return Options.BenchFrames > 0 ? Options.BenchFrames : Options.Frames; }
    bool AfterFrame(engine::Device& device, double frameSeconds) {
        ++Frame;
        if (Options.BenchFrames > 0) {
            Stats.Add(frameSeconds);
        }
        if (LastFrame() == 0 || Frame < LastFrame()) {
            return true;
        }
        if (!Options.Screenshot.empty()) {
            Result = SaveScreenshot(device, Options.Screenshot);
        }
        if (Options.BenchFrames > 0) {
            std::printf("vellumbra: %s, %s: %s\n", DeviceKindName(Options.Device).data(),
                        Options.Headless ? "headless" : "windowed", Stats.Summary().c_str());
        }
        return false;
    }
};

// Runs `frame` (false: stop) until `condition` holds or `maxSeconds` of wall
// time have passed: the lobby helpers' frame runner on a real-time device.
bool RunFramesUntil(const std::function<bool()>& frame, const std::function<bool()>& condition,
                    double maxSeconds) {
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(maxSeconds));
    while (!condition()) {
        if (!frame() || Clock::now() >= end) {
            return condition();
        }
    }
    return true;
}

// Enters the room first when asked to; false when that failed.
bool EnterRoomIfAsked(const AppOptions& options, engine::Device& device,
                      const std::function<bool()>& frame) {
    if (options.EnterRoom.empty()) {
        return true;
    }
    std::string name = options.Name.empty() ? "Guest" : options.Name;
    auto waitUntil = [&](const std::function<bool()>& condition, double seconds) {
        return RunFramesUntil(frame, condition, seconds);
    };
    if (!EnterRoom(device, name, options.EnterRoom, waitUntil)) {
        return false;
    }
    if (options.BenchStrokes > 0) {
        // The local player comes a moment after the room is entered.
        waitUntil([&] { return AddBenchStrokes(device, options.BenchStrokes, 500); }, 10.0);
    }
    return true;
}

}  // namespace

int RunWindowed(const AppOptions& options) {
    // The window first: without a display nothing else is started.
    const bool benchmarking = options.BenchFrames > 0;
    auto window = SdlWindow::Open("Vellumbra", options.Width, options.Height, !benchmarking);
    if (!window) {
        std::fprintf(stderr, "vellumbra: %s\n", window.ErrorMessage().c_str());
        return EXIT_NO_DISPLAY;
    }
    auto created = CreateClientDevice(options);
    if (!created) {
        std::fprintf(stderr, "vellumbra: %s\n", created.ErrorMessage().c_str());
        return 1;
    }
    ClientDevice& client = created.Value();
    engine::Device& device = *client.Device;

    int drawableWidth = 0;
    int drawableHeight = 0;
    window.Value()->DrawableSize(drawableWidth, drawableHeight);
    device.Service<engine::Screen>().SetSize(drawableWidth, drawableHeight);
    FrameDrawer drawer(device);
    if (engine::Status status = drawer.Initialize(); !status) {
        std::fprintf(stderr, "vellumbra: the renderer could not start: %s\n",
                     status.ErrorMessage().c_str());
        return 1;
    }
    device.Service<FileChooser>().Install();
    OpenSdlAudio(device, options.Mic == "default");
    InputBridge input(device, client.Kind);

    const Clock::time_point started = Clock::now();
    bool drew = false;
    engine::SubscriptionId drawHook = device.AddPhaseHook(
        engine::FramePhase::Draw, [&] { drew = drawer.Draw(SecondsSince(started)); });
    // A benchmark times the drawing itself, never paced, never skipped.
    drawer.Redraws().SetAlwaysDraw(benchmarking);
    drawer.Decorations().SetEnabled(!benchmarking);
    const int maxFps = benchmarking ? 0 : options.MaxFps;
    device.GetLog().Info(
        "Frames: vertical sync {}, at most {}", window.Value()->HasVsync() ? "on" : "off",
        maxFps == 0 ? std::string("unlimited") : fmt::format("{} a second", maxFps));

    RunPlan plan{options, {}};
    bool counting = false;  // frames count once the room is entered, if asked to
    FramePacer pacer;
    auto frame = [&]() -> bool {
        Clock::time_point frameStart = Clock::now();
        int windowWidth = 0;
        int windowHeight = 0;
        window.Value()->WindowSize(windowWidth, windowHeight);
        window.Value()->DrawableSize(drawableWidth, drawableHeight);
        input.SetSizes(windowWidth, windowHeight, drawableWidth, drawableHeight);
        device.Service<engine::Screen>().SetSize(std::max(drawableWidth, 1),
                                                 std::max(drawableHeight, 1));

        bool running = true;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (LosesPicture(event)) {
                drawer.Redraws().Invalidate();
            }
            if (IsUserInput(event)) {
                drawer.Decorations().NoteInput(SecondsSince(started));
            }
            running = input.Handle(event) && running;
        }
        drew = false;
        device.StepFrame();
        if (drew) {
            // A frame not drawn again leaves the window's picture as it is.
            drawer.Target().PresentToWindow(drawableWidth, drawableHeight);
            window.Value()->Swap();
        }
        if (counting) {
            running = plan.AfterFrame(device, SecondsSince(frameStart)) && running;
        }
        if (!benchmarking || !counting) {
            // Before the benchmark counts (entering the room), the usual pace.
            PaceFrame(pacer, options.MaxFps, device);
        }
        return running;
    };
    if (!EnterRoomIfAsked(options, device, frame)) {
        device.RemovePhaseHook(engine::FramePhase::Draw, drawHook);
        return 1;
    }
    counting = true;
    while (frame()) {
    }
    device.RemovePhaseHook(engine::FramePhase::Draw, drawHook);
    return plan.Result;
}

int RunHeadless(const AppOptions& options) {
    auto created = CreateClientDevice(options);
    if (!created) {
        std::fprintf(stderr, "vellumbra: %s\n", created.ErrorMessage().c_str());
        return 1;
    }
    ClientDevice& client = created.Value();
    engine::Device& device = *client.Device;
    // Voice runs the same pipeline into a null output at the pace of real
    // time, and a default microphone is silent.
    device.GetLog().Info("Voice: no audio output on a headless client; voices play into no output");
    if (options.Mic == "default") {
        device.GetLog().Info("Voice: no microphone on a headless client; it records silence");
    }

    // Off-screen drawing is a bonus: without it the device runs as before and
    // capture says that no renderer exists.
    std::unique_ptr<OffscreenContext> context;
    std::unique_ptr<FrameDrawer> drawer;
    engine::SubscriptionId drawHook;
    bool drew = false;
    const Clock::time_point started = Clock::now();
    if (options.NoDraw) {
        device.GetLog().Info("No drawing (--no-draw); screen capture reports no renderer");
    } else if (auto made = OffscreenContext::Create(); made) {
        context = std::move(made).Value();
        drawer = std::make_unique<FrameDrawer>(device);
        if (engine::Status status = drawer->Initialize(); !status) {
            device.GetLog().Warning(
                "No off-screen renderer ({}); screen capture reports no renderer",
                status.ErrorMessage());
            drawer.reset();
        } else {
            drawer->Redraws().SetAlwaysDraw(options.BenchFrames > 0);
            drawHook = device.AddPhaseHook(engine::FramePhase::Draw,
                                           [&] { drew = drawer->Draw(SecondsSince(started)); });
        }
    } else {
        device.GetLog().Warning("No off-screen OpenGL ({}); screen capture reports no renderer",
                                made.ErrorMessage());
    }

    FramePacer pacer;
    int result = 0;
    if (!options.Script.empty()) {
        tools::DriverOptions driver;
        driver.Realtime = options.Realtime;
        driver.StepFrame = [&] {
            // Counted only by a clock in steady steps; a real-time one measures.
            device.StepFrame(options.FrameMs / 1000.0);
            PaceFrame(pacer, options.MaxFps, device);
        };
        if (options.Script == "-") {
            result = tools::RunScript(device, std::cin, std::cout, driver);
        } else {
            std::ifstream script(options.Script);
            if (!script) {
                std::fprintf(stderr, "vellumbra: cannot read the script %s\n",
                             options.Script.c_str());
                result = 1;
            } else {
                result = tools::RunScript(device, script, std::cout, driver);
            }
        }
    } else {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        RunPlan plan{options, {}};
        const bool benchmarking = options.BenchFrames > 0;
        bool counting = false;
        auto frame = [&]() -> bool {
            Clock::time_point frameStart = Clock::now();
            drew = false;
            device.StepFrame();
            if (drew) {
                // The frame counts as drawn once the GPU is done with it.
                glFinish();
            }
            bool running = g_stop == 0;
            if (counting) {
                running = plan.AfterFrame(device, SecondsSince(frameStart)) && running;
            }
            if (!benchmarking || !counting) {
                PaceFrame(pacer, options.MaxFps, device);
            }
            return running;
        };
        if (!EnterRoomIfAsked(options, device, frame)) {
            plan.Result = 1;
        } else {
            counting = true;
            while (frame()) {
            }
        }
        result = plan.Result;
    }
    if (drawHook) {
        device.RemovePhaseHook(engine::FramePhase::Draw, drawHook);
    }
    return result;
}

}  // namespace vellumbra::app
