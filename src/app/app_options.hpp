#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/result.hpp"

namespace vellumbra::app {

// The platform the client simulates: which AR answer the device gives and
// which view mode the room therefore opens in.
enum class DeviceKind {
    Desktop,   // a desktop build: the AR check reports pc, PC mode
    PhoneSim,  // a phone without AR: screen mode, the gyroscope turned by mouse drag
    ArSim,     // a phone with AR: simulated floor and table planes, the AR camera on keys
};

std::string_view DeviceKindName(DeviceKind kind);
std::optional<DeviceKind> DeviceKindFromName(std::string_view name);

// A room server to join: "HOST:PORT".
struct ServerAddress {
    std::string Host;
    std::uint16_t Port = 0;
};

// Everything the client can be told on its command line.
struct AppOptions {
    static constexpr std::uint16_t DEFAULT_PORT = 7350;  // the room server's default
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 720;
    static constexpr int DEFAULT_MAX_FPS = 60;
    static constexpr int MAX_MAX_FPS = 1000;
    static constexpr int MAX_FRAME_MS = 333;  // the longest frame the device's clock counts

    DeviceKind Device = DeviceKind::Desktop;
    bool DevelopmentEditor = false;
    std::filesystem::path DataFolder;     // empty: the device's default
    std::optional<ServerAddress> Server;  // none: run the room server in-process
    std::uint16_t Port = DEFAULT_PORT;    // of the in-process server; 0: any free one
    bool Headless = false;
    std::string Script;     // headless: a file, or "-" for standard input
    bool Realtime = false;  // with Script: frames go on between commands
    // With Script: every frame counts as this many milliseconds of the
    // device's time, however long it took, so that a key held for one frame
    // moves the player the same on a busy machine; 0: the wall time.
    int FrameMs = 0;
    bool NoDraw = false;               // headless: draw nothing; screen capture has no renderer
    std::filesystem::path Screenshot;  // save the frame after Frames frames, then quit
    int Frames = 0;                    // 0: run until closed (or until the script ends)
    int BenchFrames = 0;               // time this many frames, print the figures, quit
    int BenchStrokes = 0;              // with --enter-room: strokes of 500 points to draw first
    // The frame-rate limit when the display does not hold frames to its
    // refresh; 0: unlimited (--bench-frames always runs unlimited).
    int MaxFps = DEFAULT_MAX_FPS;
    int Width = DEFAULT_WIDTH;
    int Height = DEFAULT_HEIGHT;
    std::string Name;       // names the developer log and the user; empty: the device kind
    std::string EnterRoom;  // a room to create or join at once; empty: stay in the lobby
    // The operator's web form for usage records. $VELLUMBRA_USAGE_ENDPOINT
    // when the flag is not given; with neither, the in-process server's
    // collector, or none (nothing posted) when joining another server.
    std::string UsageEndpoint;
    // The operator's help web page, linked from the lobby's help panel;
    // empty: no link. $VELLUMBRA_HELP_PAGE when the flag is not given.
    std::string HelpPage;
    // The microphone: "default" (the device's, through SDL2; silence when
    // headless), "tone:HZ", "file:PATH" (a 48 kHz WAV) or "none".
    std::string Mic = "default";
    // The terminal shows every developer log line, not only warnings and
    // errors (the log file in the data folder always has them all).
    bool Verbose = false;
    bool ShowHelp = false;
};

// Reads the arguments after the program name. Errors name the argument and
// what was wrong with it.
engine::Result<AppOptions> ParseAppOptions(const std::vector<std::string>& args);

// "HOST:PORT" with a port from 1 to 65535.
engine::Result<ServerAddress> ParseServerAddress(std::string_view text);

// The --help text.
std::string AppOptionsHelp();

}  // namespace vellumbra::app
