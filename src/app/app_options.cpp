/*
 * Turns the client's command line into an AppOptions, or into an error that names the argument at
 * fault. Switches without a value are matched directly; flags with a value are looked up in a
 * table of setters, each of which checks its text and writes one field. Numbers go through one
 * range-checked parser, and the server address has its own parser on top of it. Once all arguments
 * are read, a last group of checks refuses combinations that don't work together. The first error
 * ends the parse, so a caller gets either complete options or none.
 */
#include "app/app_options.hpp"

#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <map>

#include "platform/browser.hpp"
#include "platform/voice.hpp"

namespace vellumbra::app {

namespace {

constexpr int MAX_WINDOW_SIDE = 8192;
// Bounds both --frames and --bench-frames, and fits an int, which the setter's cast relies on.
constexpr int MAX_FRAMES = 10'000'000;

struct DeviceKindEntry {
    DeviceKind Kind;
    std::string_view Name;
};
// Both lookups below read this table, so a new kind needs a row here to be parsed and named. The
// error text of --device lists the names by hand and has to be extended with it.
constexpr DeviceKindEntry DEVICE_KINDS[] = {
    {DeviceKind::Desktop, "desktop"},
    {DeviceKind::PhoneSim, "phone-sim"},
    {DeviceKind::ArSim, "ar-sim"},
};

// Accepts the text only if the number uses all of it: "12a" stops at the a and is refused, as are
// "", " 5" and "+5". A minus sign does parse, so "-3" reaches the range check and gets the message
// about the limits. A number too big for a long gets the "whole number" message. Both limits are
// inclusive.
engine::Result<long> ParseInteger(std::string_view flag, std::string_view text, long lowest,
                                  long highest) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return engine::Error{fmt::format("{} expects a whole number, not \"{}\"", flag, text)};
    }
    if (value < lowest || value > highest) {
        return engine::Error{
            fmt::format("{} must be from {} to {}, not {}", flag, lowest, highest, value)};
    }
    return value;
}

}  // namespace

std::string_view DeviceKindName(DeviceKind kind) {
    for (const DeviceKindEntry& entry : DEVICE_KINDS) {
        if (entry.Kind == kind) {
            return entry.Name;
        }
    }
    // Reached only for a kind that has no row in the table.
    return "desktop";
}

// The match is exact, including case: "Desktop" gives nullopt.
std::optional<DeviceKind> DeviceKindFromName(std::string_view name) {
    for (const DeviceKindEntry& entry : DEVICE_KINDS) {
        if (entry.Name == name) {
            return entry.Kind;
        }
    }
    return std::nullopt;
}

engine::Result<ServerAddress> ParseServerAddress(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return engine::Error{fmt::format("--server expects HOST:PORT, not \"{}\"", text)};
    }
    // Port 0 is refused here, since a client can't join "any free port", while --port accepts it
    // for the in-process server. An empty port, as in "host:", fails as not a whole number.
    auto port = ParseInteger("--server's port", text.substr(colon + 1), 1, 65535);
    if (!port) {
        return engine::Error{port.ErrorMessage()};
    }
    return ServerAddress{std::string(text.substr(0, colon)),
                         static_cast<std::uint16_t>(port.Value())};
}

// Later arguments overwrite earlier ones, so a flag given twice keeps its last value. Both "--flag
// value" and "--flag=value" work for the flags in the table.
engine::Result<AppOptions> ParseAppOptions(const std::vector<std::string>& args) {
    AppOptions options;
    using Setter = std::function<engine::Status(std::string_view)>;
    // Makes a setter for an int field. It keeps a view of the flag's name and a reference to the
    // field, so the name must be a literal and the options must outlive the table, as they do
    // here. The limits passed in must fit an int, because the parsed long is cast to one.
    auto integer = [](std::string_view flag, int& target, long lowest, long highest) {
        return [flag, &target, lowest, highest](std::string_view text) -> engine::Status {
            auto value = ParseInteger(flag, text, lowest, highest);
            if (!value) {
                return engine::Error{value.ErrorMessage()};
            }
            target = static_cast<int>(value.Value());
            return {};
        };
    };
    // The setters hold references to the local options, so this table must not outlive the call.
    // The keys are views of string literals.
    const std::map<std::string_view, Setter> valued = {
        {"--device",
         [&](std::string_view text) -> engine::Status {
             auto kind = DeviceKindFromName(text);
             if (!kind) {
                 return engine::Error{fmt::format(
                     "--device expects desktop, phone-sim or ar-sim, not \"{}\"", text)};
             }
             options.Device = *kind;
             return {};
         }},
        {"--server",
         [&](std::string_view text) -> engine::Status {
             auto address = ParseServerAddress(text);
             if (!address) {
                 return engine::Error{address.ErrorMessage()};
             }
             options.Server = address.Value();
             return {};
         }},
        {"--port",
         [&](std::string_view text) -> engine::Status {
             auto port = ParseInteger("--port", text, 0, 65535);
             if (!port) {
                 return engine::Error{port.ErrorMessage()};
             }
             options.Port = static_cast<std::uint16_t>(port.Value());
             return {};
         }},
        {"--data",
         [&](std::string_view text) -> engine::Status {
             if (text.empty()) {
                 return engine::Error{"--data expects a folder"};
             }
             options.DataFolder = std::filesystem::path(text);
             return {};
         }},
        {"--script",
         [&](std::string_view text) -> engine::Status {
             // An empty value is refused because an empty Script means "no script" in the checks
             // further down; --screenshot and --enter-room refuse one for the same reason.
             if (text.empty()) {
                 return engine::Error{"--script expects a file, or - for standard input"};
             }
             options.Script = std::string(text);
             return {};
         }},
        {"--screenshot",
         [&](std::string_view text) -> engine::Status {
             if (text.empty()) {
                 return engine::Error{"--screenshot expects a file name"};
             }
             options.Screenshot = std::filesystem::path(text);
             return {};
         }},
        {"--usage-endpoint",
         [&](std::string_view text) -> engine::Status {
             // Only the scheme is checked here, in lower case; the rest of the address is kept as
             // given.
             if (!text.starts_with("http://") && !text.starts_with("https://")) {
                 return engine::Error{"--usage-endpoint expects an http:// or https:// address"};
             }
             options.UsageEndpoint = std::string(text);
             return {};
         }},
        {"--help-page",
         [&](std::string_view text) -> engine::Status {
             if (!media::IsOpenableAddress(text)) {
                 return engine::Error{"--help-page expects an http:// or https:// address"};
             }
             options.HelpPage = std::string(text);
             return {};
         }},
        {"--name",
         [&](std::string_view text) -> engine::Status {
             // An empty name is allowed and is the same as leaving the flag out.
             options.Name = std::string(text);
             return {};
         }},
        {"--enter-room",
         [&](std::string_view text) -> engine::Status {
             if (text.empty()) {
                 return engine::Error{"--enter-room expects a room name"};
             }
             options.EnterRoom = std::string(text);
             return {};
         }},
        {"--mic",
         [&](std::string_view text) -> engine::Status {
             // The spec is parsed only to report a bad one while the command line is read. The
             // options keep the text itself, not the parsed result.
             if (auto spec = voice::ParseMicSpec(std::string(text)); !spec) {
                 return engine::Error{spec.ErrorMessage()};
             }
             options.Mic = std::string(text);
             return {};
         }},
        {"--frames", integer("--frames", options.Frames, 1, MAX_FRAMES)},
        {"--bench-frames", integer("--bench-frames", options.BenchFrames, 1, MAX_FRAMES)},
        {"--bench-strokes", integer("--bench-strokes", options.BenchStrokes, 1, 1000)},
        {"--frame-ms", integer("--frame-ms", options.FrameMs, 1, AppOptions::MAX_FRAME_MS)},
        {"--max-fps", integer("--max-fps", options.MaxFps, 0, AppOptions::MAX_MAX_FPS)},
        {"--width", integer("--width", options.Width, 1, MAX_WINDOW_SIDE)},
        {"--height", integer("--height", options.Height, 1, MAX_WINDOW_SIDE)},
    };

    // An index rather than a range loop, since a flag with its value in the next argument consumes
    // two.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Help doesn't end the parse: a wrong argument after it still returns an error instead of
        // the options.
        if (arg == "--help" || arg == "-h") {
            options.ShowHelp = true;
            continue;
        }
        if (arg == "--dev") {
            options.DevelopmentEditor = true;
            continue;
        }
        if (arg == "--verbose") {
            options.Verbose = true;
            continue;
        }
        if (arg == "--headless") {
            options.Headless = true;
            continue;
        }
        if (arg == "--no-draw") {
            options.NoDraw = true;
            continue;
        }
        if (arg == "--realtime") {
            options.Realtime = true;
            continue;
        }
        std::string_view flag = arg;
        std::optional<std::string_view> value;
        if (std::size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string_view::npos) {
            flag = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        auto setter = valued.find(flag);
        if (setter == valued.end()) {
            return engine::Error{fmt::format("unknown argument \"{}\" (try --help)", arg)};
        }
        // The optional tells "no value" from an empty one: "--name=" sets an empty name and
        // doesn't take the next argument.
        if (!value) {
            if (i + 1 >= args.size()) {
                return engine::Error{fmt::format("{} needs a value", flag)};
            }
            // The next argument is taken as it stands, even if it begins with a dash. That is what
            // lets "--script -" mean standard input, and it also means "--name --dev" sets the
            // name to "--dev".
            value = args[++i];
        }
        if (engine::Status status = setter->second(*value); !status) {
            return engine::Error{status.ErrorMessage()};
        }
    }

    // These checks wait until all arguments are read, so the order of the flags doesn't matter.
    // Since --realtime and --frame-ms need --script, and --script needs --headless, both of them
    // need --headless too.
    if (!options.Script.empty() && !options.Headless) {
        return engine::Error{"--script runs only with --headless"};
    }
    if (options.Realtime && options.Script.empty()) {
        return engine::Error{"--realtime runs only with --script"};
    }
    // Zero means the flag wasn't given, as the setter accepts nothing below 1. The tests of
    // Frames, BenchFrames and BenchStrokes below rely on the same rule.
    if (options.FrameMs > 0 && options.Script.empty()) {
        return engine::Error{"--frame-ms runs only with --script"};
    }
    if (options.NoDraw && !options.Headless) {
        return engine::Error{"--no-draw runs only with --headless"};
    }
    if (options.NoDraw && !options.Screenshot.empty()) {
        return engine::Error{"--no-draw cannot be combined with --screenshot"};
    }
    // The screenshot is of the frame on which the run ends, so without a count there would be no
    // frame to save.
    if (!options.Screenshot.empty() && options.Frames == 0) {
        return engine::Error{"--screenshot needs --frames N: the frame to save"};
    }
    if (!options.Script.empty() && !options.EnterRoom.empty()) {
        return engine::Error{
            "--script cannot be combined with --enter-room: the script drives the lobby"};
    }
    if (!options.Script.empty() && (options.BenchFrames > 0 || !options.Screenshot.empty())) {
        return engine::Error{"--script cannot be combined with --bench-frames or --screenshot"};
    }
    if (options.BenchStrokes > 0 && options.EnterRoom.empty()) {
        return engine::Error{"--bench-strokes needs --enter-room: the strokes are the room's"};
    }
    return options;
}

// The text is itself a format string: its four placeholders take the port, width, height and
// frame-rate defaults in that order, so moving an option that shows a default means moving its
// argument too. A literal brace in the text would have to be doubled.
std::string AppOptionsHelp() {
    return fmt::format(
        "usage: vellumbra [options]\n"
        "  Opens the lobby in a window. With no --server it runs the room server\n"
        "  inside this process on 127.0.0.1 and joins it; other windows join with\n"
        "  --server 127.0.0.1:PORT.\n"
        "\n"
        "  --server HOST:PORT   join a separate vellumbra-server or another client's room server\n"
        "  --port N             port of the in-process room server (default {}; 0: any free one)\n"
        "  --device KIND        desktop (default, PC mode), phone-sim (screen mode, drag turns\n"
        "                       the gyroscope), ar-sim (AR mode on simulated planes; WASD move "
        "the\n"
        "                       AR camera, E/Q raise and lower it, the arrows turn and tilt it)\n"
        "  --dev                report the development editor\n"
        "  --data DIR           the device's data folder (default: XDG data home)\n"
        "  --name NAME          names the developer log, and the user for --enter-room\n"
        "  --verbose            show the whole developer log here, not only warnings and errors\n"
        "                       (all of it is always in vellumbra.log in the data folder)\n"
        "  --usage-endpoint URL the web form usage records are posted to (default:\n"
        "                       $VELLUMBRA_USAGE_ENDPOINT, else the in-process server's usage\n"
        "                       collector; with --server and neither, nothing is posted)\n"
        "  --help-page URL      the help web page the lobby's help links to (default:\n"
        "                       $VELLUMBRA_HELP_PAGE; none: no link is shown)\n"
        "  --enter-room ROOM    press START, type the name and ROOM, create or join it\n"
        "  --mic SOURCE         default (the microphone; silence when headless), tone:HZ,\n"
        "                       file:PATH (a 48 kHz WAV, played in a loop) or none\n"
        "  --width N, --height N  window size in pixels (default {}x{})\n"
        "  --max-fps N          frame-rate limit when the display has no vertical sync\n"
        "                       (default {}; 0: unlimited, as --bench-frames always runs)\n"
        "  --headless           no window; with --script, or --bench-frames, or --screenshot\n"
        "  --script FILE|-      headless: run JSON-line commands from FILE or standard input\n"
        "  --realtime           with --script: keep stepping frames in real time between commands\n"
        "  --frame-ms N         with --script: every frame counts as N ms of the device's time,\n"
        "                       however long it took (steady movement on a busy machine)\n"
        "  --no-draw            headless: draw nothing (screen capture has no renderer)\n"
        "  --frames N           run N frames (after entering the room, with --enter-room), then "
        "quit\n"
        "  --screenshot FILE    save frame N (--frames) as a PNG, then quit\n"
        "  --bench-frames N     time N frames, print the mean and p99 frame time, quit\n"
        "  --bench-strokes N    with --enter-room: N strokes of 500 points on the whiteboard "
        "first\n",
        AppOptions::DEFAULT_PORT, AppOptions::DEFAULT_WIDTH, AppOptions::DEFAULT_HEIGHT,
        AppOptions::DEFAULT_MAX_FPS);
}

}  // namespace vellumbra::app
