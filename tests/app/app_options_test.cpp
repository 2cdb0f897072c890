/*
 * Pins down how a command line becomes an AppOptions: the defaults, the value each flag sets, and
 * the exact message for refused arguments. ParseAppOptions returns a result holding either the
 * options or an error text, so the longer checks settle IsOk before reading either side. Some
 * flags are valid only beside others, which is why the accepted ones are spread over several
 * command lines and why some refused rows carry extra flags.
 */
#include "app/app_options.hpp"

#include <gtest/gtest.h>

namespace vellumbra::app {
namespace {

TEST(AppOptionsTest, DefaultsRunTheDesktopWithAnInProcessServer) {
    auto options = ParseAppOptions({});
    ASSERT_TRUE(options.IsOk()) << options.ErrorMessage();
    EXPECT_EQ(options->Device, DeviceKind::Desktop);
    // With Server left empty, CreateClientDevice starts a server of its own, so this field decides
    // between hosting and joining.
    EXPECT_FALSE(options->Server.has_value());
    EXPECT_EQ(options->Port, AppOptions::DEFAULT_PORT);
    EXPECT_FALSE(options->Headless);
    EXPECT_FALSE(options->DevelopmentEditor);
}

TEST(AppOptionsTest, ReadsEveryFlagInBothSpellings) {
    // A value may be the next argument or follow an equals sign, and a lone "-" after --script
    // still counts as its value. The set must be consistent: --script and --no-draw need
    // --headless, while --realtime and --frame-ms need --script.
    auto options = ParseAppOptions({"--device",    "ar-sim",
                                    "--dev",       "--server=example.org:9000",
                                    "--data",      "/tmp/d",
                                    "--port=7400", "--headless",
                                    "--script",    "-",
                                    "--realtime",  "--width",
                                    "800",         "--height=600",
                                    "--name",      "ann",
                                    "--help-page", "https://example.org/help",
                                    "--frame-ms",  "8",
                                    "--no-draw"});
    ASSERT_TRUE(options.IsOk()) << options.ErrorMessage();
    EXPECT_EQ(options->Device, DeviceKind::ArSim);
    EXPECT_TRUE(options->DevelopmentEditor);
    ASSERT_TRUE(options->Server.has_value());
    EXPECT_EQ(options->Server->Host, "example.org");
    EXPECT_EQ(options->Server->Port, 9000);
    EXPECT_EQ(options->DataFolder, "/tmp/d");
    EXPECT_EQ(options->Port, 7400);
    EXPECT_TRUE(options->Headless);
    EXPECT_EQ(options->Script, "-");
    EXPECT_TRUE(options->Realtime);
    EXPECT_EQ(options->FrameMs, 8);
    EXPECT_TRUE(options->NoDraw);
    EXPECT_EQ(options->HelpPage, "https://example.org/help");
    EXPECT_EQ(options->Width, 800);
    EXPECT_EQ(options->Height, 600);
    EXPECT_EQ(options->Name, "ann");

    // A second command line is needed because --screenshot is refused together with --script or
    // --no-draw, and it requires --frames.
    auto shot =
        ParseAppOptions({"--frames", "30", "--screenshot", "a.png", "--device", "phone-sim"});
    ASSERT_TRUE(shot.IsOk()) << shot.ErrorMessage();
    EXPECT_EQ(shot->Frames, 30);
    EXPECT_EQ(shot->Screenshot, "a.png");
    EXPECT_EQ(shot->Device, DeviceKind::PhoneSim);

    auto strokes =
        ParseAppOptions({"--enter-room", "Lab", "--bench-strokes", "200", "--bench-frames", "60"});
    ASSERT_TRUE(strokes.IsOk()) << strokes.ErrorMessage();
    EXPECT_EQ(strokes->BenchStrokes, 200);

    EXPECT_EQ(ParseAppOptions({})->MaxFps, 60);
    // Zero is a legal limit and must survive parsing as 0 instead of falling back to the default
    // of 60.
    EXPECT_EQ(ParseAppOptions({"--max-fps", "0"})->MaxFps, 0);
    EXPECT_FALSE(ParseAppOptions({})->Verbose);
    EXPECT_TRUE(ParseAppOptions({"--verbose"})->Verbose);
}

TEST(AppOptionsTest, RefusesBadArgumentsSayingWhy) {
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    // The full text is compared, so rewording a message means changing its row. Where a row breaks
    // two rules, it also fixes which is reported: 1001 strokes without --enter-room gets the range
    // message, so the range comes before the dependency. Port 0 is refused for --server, yet
    // --port allows it.
    const Case cases[] = {
        {{"--device", "tablet"}, "--device expects desktop, phone-sim or ar-sim, not \"tablet\""},
        {{"--server", "localhost"}, "--server expects HOST:PORT, not \"localhost\""},
        {{"--server", ":7350"}, "--server expects HOST:PORT, not \":7350\""},
        {{"--server", "host:0"}, "--server's port must be from 1 to 65535, not 0"},
        {{"--server", "host:70000"}, "--server's port must be from 1 to 65535, not 70000"},
        {{"--port", "seven"}, "--port expects a whole number, not \"seven\""},
        {{"--port", "-1"}, "--port must be from 0 to 65535, not -1"},
        {{"--frames", "0"}, "--frames must be from 1 to 10000000, not 0"},
        {{"--bench-strokes", "1001"}, "--bench-strokes must be from 1 to 1000, not 1001"},
        {{"--bench-strokes", "5"},
         "--bench-strokes needs --enter-room: the strokes are the room's"},
        {{"--width"}, "--width needs a value"},
        {{"--max-fps", "-1"}, "--max-fps must be from 0 to 1000, not -1"},
        {{"--fullscreen"}, "unknown argument \"--fullscreen\" (try --help)"},
        {{"--usage-endpoint", "file:///etc/passwd"},
         "--usage-endpoint expects an http:// or https:// address"},
        {{"--script", "a.jsonl"}, "--script runs only with --headless"},
        {{"--headless", "--realtime"}, "--realtime runs only with --script"},
        {{"--headless", "--frame-ms", "8"}, "--frame-ms runs only with --script"},
        {{"--headless", "--script", "-", "--frame-ms", "0"},
         "--frame-ms must be from 1 to 333, not 0"},
        {{"--no-draw"}, "--no-draw runs only with --headless"},
        {{"--headless", "--no-draw", "--frames", "3", "--screenshot", "a.png"},
         "--no-draw cannot be combined with --screenshot"},
        {{"--screenshot", "a.png"}, "--screenshot needs --frames N: the frame to save"},
        {{"--headless", "--script", "-", "--bench-frames", "5"},
         "--script cannot be combined with --bench-frames or --screenshot"},
    };
    for (const Case& c : cases) {
        auto options = ParseAppOptions(c.Args);
        // Stops at the first row that parses, since it would have no error message to compare.
        // front() is valid because no row has an empty argument list.
        ASSERT_FALSE(options.IsOk()) << c.Args.front();
        EXPECT_EQ(options.ErrorMessage(), c.Message);
    }
}

TEST(AppOptionsTest, DeviceKindNamesRoundTrip) {
    for (DeviceKind kind : {DeviceKind::Desktop, DeviceKind::PhoneSim, DeviceKind::ArSim}) {
        EXPECT_EQ(DeviceKindFromName(DeviceKindName(kind)), kind);
    }
    // Matching is case-sensitive: "desktop" is the accepted spelling, and an unknown name gives an
    // empty optional, not a default kind.
    EXPECT_FALSE(DeviceKindFromName("Desktop").has_value());
}

}  // namespace
}  // namespace vellumbra::app
