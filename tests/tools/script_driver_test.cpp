/*
 * Feeds scripts of one JSON command per line to tools::RunScript on test devices, then checks both
 * the JSON answers and what the commands did to the device. Most tests go through RunLines, which
 * runs a script over string streams and parses the output into a ScriptRun. DriverFixture adds a
 * ready screen whose callbacks record clicks and ended edits, so a test can compare what the
 * script reports with what the controls saw. Where timing matters, DriverOptions::StepFrame lets a
 * test count frames, act at a chosen frame or step a whole group of devices. State stays in the
 * device, so a later script on the same device sees the effects of earlier ones.
 */
#include "tools/driver/script_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camera/hand_button_manager.hpp"
#include "platform/xr.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "scenes/ui_builder.hpp"
#include "support/room_devices.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

// Answers holds one parsed object per output line, in output order. Blank and comment lines in a
// script give no answer, so an index here counts commands, not script lines. Output keeps the raw
// text for failure messages.
struct ScriptRun {
    int ExitCode = 0;
    std::vector<Json> Answers;
    std::string Output;
};

// Runs a whole script to its end before returning. With the default options there is no StepFrame
// hook and the driver steps the device itself. The device belongs to the caller and keeps its
// world, clock and input state, so several calls in one test continue one another.
ScriptRun RunLines(engine::Device& device, const std::string& script,
                   const tools::DriverOptions& options = {}) {
    std::istringstream in(script);
    std::ostringstream out;
    ScriptRun run;
    run.ExitCode = tools::RunScript(device, in, out, options);
    run.Output = out.str();
    std::istringstream lines(run.Output);
    // Each output line has to be a complete JSON document by itself: an answer spread over several
    // lines would make Json::parse throw and fail the test.
    for (std::string line; std::getline(lines, line);) {
        run.Answers.push_back(Json::parse(line));
    }
    return run;
}

// Collects the failed answers for use as a failure message; the result is empty when all went
// well. An answer without an "ok" key counts as failed, because value() falls back to false.
std::string ErrorsOf(const ScriptRun& run) {
    std::string errors;
    for (const Json& answer : run.Answers) {
        if (!answer.value("ok", false)) {
            errors += answer.dump() + "\n";
        }
    }
    return errors;
}

// A small screen of controls: a panel holding two buttons, a text field, and
// a cover that lies over the second button.
class DriverFixture : public ::testing::Test {
protected:
    // The geometry decides which button can be clicked. OK spans x 100 to 300, while Cover spans x
    // 350 to 750 and y 50 to 250. Covered has its centre at (500, 130), inside Cover, so a click
    // there meets Cover first; OK lies wholly outside it. Moving or resizing any of them changes
    // the expected results of the click tests.
    DriverFixture() {
        engine::World& world = device->GetWorld();
        auto canvas = world.CreateObject("Canvas");
        panel = engine::CreateUiObject(world, "Panel", canvas.Get(), {0, 0}, {1280, 720})
                    ->Object()
                    .Self();
        okButton = scenes::CreateButton(world, "OK", panel.Get(), {100, 100}, {200, 60}, "OK");
        // The actions capture this and append to the fixture's own lists, which shows that a click
        // really ran the control's action and was not merely answered as a success.
        okButton->AddClickAction([this] { clicks.push_back("OK"); });
        coveredButton =
            scenes::CreateButton(world, "Covered", panel.Get(), {400, 100}, {200, 60}, "Covered");
        coveredButton->AddClickAction([this] { clicks.push_back("Covered"); });
        // The last argument is the character limit of 12, on which the typing test's cut-off text
        // depends.
        field = scenes::CreateTextInput(world, "Field", panel.Get(), {100, 300}, {300, 50}, 12);
        field->EditEnded.Subscribe([this](const std::string& text) { ended.push_back(text); });
        scenes::CreateImage(world, "Cover", canvas.Get(), {350, 50}, {400, 200}, nullptr);
        // Two objects of one name, to be told apart by path or id.
        scenes::CreateLabel(world, "Caption", panel.Get(), {700, 500}, {100, 30}, "first");
        auto other = world.CreateObject("Other", canvas.Get());
        scenes::CreateLabel(world, "Caption", other.Get(), {700, 600}, {100, 30}, "second");
        // The new objects go through one frame before a test sends its first command.
        device->StepFrame();
    }

    // Shares the fixture's device between calls, so objects, ids and frame counts carry over from
    // one script to the next.
    ScriptRun Run(const std::string& script) { return RunLines(*device, script); }

    // Declared first so that it is built before, and destroyed after, the handles below, which
    // refer to objects in its world.
    testing::TestDevice device{"driver"};
    engine::Handle<engine::SceneObject> panel;
    engine::Handle<engine::Button> okButton;
    engine::Handle<engine::Button> coveredButton;
    engine::Handle<engine::TextInput> field;
    // Captions of the pressed buttons, in the order in which their actions ran.
    std::vector<std::string> clicks;
    // Texts passed to EditEnded by the field, in order; text that is typed but not submitted does
    // not show up here.
    std::vector<std::string> ended;
};

// A bare name and a full path both lead to the same button, and the answer gives the full path
// either way. The refusals cover a control hidden under another, an object that is no control, and
// a path that matches nothing.
TEST_F(DriverFixture, ClicksNamedButtonsOnlyWhereAUserCouldReachThem) {
    struct Case {
        const char* Line;
        const char* Error;  // empty: the click lands
    };
    const Case cases[] = {
        {R"({"command":"click","target":"Canvas/Panel/OK"})", ""},
        {R"({"command":"click","target":"OK"})", ""},
        {R"({"command":"click","target":"Canvas/Panel/Covered"})",
         R"(click: "Canvas/Panel/Covered" cannot be reached at (500, 130): "Canvas/Cover" is on top)"},
        {R"({"command":"click","target":"Canvas/Panel/OK/OK Text"})",
         "is not a button or other control"},
        {R"({"command":"click","target":"Canvas/Panel/OK/Nothing"})",
         R"(click: object not found: "Canvas/Panel/OK/Nothing")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        // All cases share one fixture, so a click that landed in an earlier case would otherwise
        // still be in the list.
        clicks.clear();
        ScriptRun run = Run(std::string(c.Line) + "\n");
        ASSERT_EQ(run.Answers.size(), 1u) << run.Output;
        const Json& answer = run.Answers[0];
        EXPECT_EQ(answer["command"], "click");
        if (*c.Error == '\0') {
            EXPECT_TRUE(answer["ok"]) << answer.dump();
            EXPECT_EQ(answer["path"], "Canvas/Panel/OK");
            EXPECT_EQ(clicks, std::vector<std::string>{"OK"});
        } else {
            EXPECT_FALSE(answer["ok"]);
            // value() yields an empty string if the key is absent, so the matcher reports a plain
            // mismatch. On a const Json, operator[] must not be used for a key that may be
            // missing.
            EXPECT_THAT(answer.value("error", ""), HasSubstr(c.Error));
            EXPECT_TRUE(clicks.empty());
        }
    }

    // The two refusals below build on each other, and the button stays non-interactable through
    // both.
    okButton->SetInteractable(false);
    EXPECT_THAT(Run(R"({"command":"click","target":"OK"})"
                    "\n")
                    .Answers[0]["error"],
                R"(click: "Canvas/Panel/OK" is not interactable)");
    // Switches off the parent, not the button, so the button is inactive by inheritance. It is
    // still non-interactable from the step above, which shows that inactivity is the reason
    // reported first when both apply.
    panel->SetActive(false);
    EXPECT_THAT(Run(R"({"command":"click","target":"OK"})"
                    "\n")
                    .Answers[0]["error"],
                R"(click: "Canvas/Panel/OK" is not active)");
    // The last case of the loop left the list empty, so this covers the two refused clicks above.
    EXPECT_TRUE(clicks.empty());
}

// A name that fits several objects is refused instead of picking one of them. The error lists each
// match with its path and id, either of which a script can then use as the target.
TEST_F(DriverFixture, ANameOfSeveralObjectsIsAnErrorListingThemAndTheirIdsAddressThem) {
    ScriptRun run = Run(R"({"command":"query","target":"Caption"})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 1u);
    std::string error = run.Answers[0]["error"];
    EXPECT_THAT(error,
                HasSubstr(R"(query: 2 objects match "Caption": "Canvas/Panel/Caption" (id )"));
    EXPECT_THAT(error, HasSubstr(R"("Canvas/Other/Caption" (id )"));

    // Unlike query, list takes a name that fits several objects and returns them all. The test
    // relies on the one under Panel coming first, so that index 1 is the one under Other.
    run = Run(R"({"command":"list","name":"Caption"})"
              "\n");
    ASSERT_TRUE(run.Answers[0]["ok"]) << run.Output;
    const Json objects = run.Answers[0]["objects"];
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]["path"], "Canvas/Other/Caption");
    EXPECT_EQ(objects[1]["text"], "second");
    // Ids stay the same from one command to the next, and a full path wins
    // over a name that also ends other paths.
    run = Run(Json({{"command", "query"}, {"target", objects[1]["id"]}}).dump() + "\n" +
              R"({"command":"query","target":"Other/Caption"})" + "\n");
    ASSERT_EQ(run.Answers.size(), 2u);
    EXPECT_EQ(run.Answers[0]["path"], "Canvas/Other/Caption");
    EXPECT_EQ(run.Answers[0]["text"], "second");
    // "Other/Caption" is the tail of a path, not a whole one. It still picks a single object,
    // because the other label's path ends in "Panel/Caption".
    EXPECT_EQ(run.Answers[1]["id"], objects[1]["id"]);
}

// Starts from one answer about a button, then uses the ids in it to reach a child and, at the end,
// to ask for an object that is gone.
TEST_F(DriverFixture, QueryReportsStateTextColourPoseAndChildren) {
    // Moves the object's own position, which "position" must repeat. The expected "screen_rect"
    // below is still the one given at creation, so the rectangle does not follow this value.
    okButton->Object().SetLocalPosition({1, 2, 3});
    ScriptRun run = Run(R"({"command":"query","target":"Canvas/Panel/OK"})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 1u);
    // A copy, not a reference: run is assigned anew several times below, while ids from this first
    // answer are used until the end of the test.
    const Json answer = run.Answers[0];
    ASSERT_TRUE(answer["ok"]) << answer.dump();
    EXPECT_EQ(answer["name"], "OK");
    EXPECT_EQ(answer["active"], true);
    EXPECT_EQ(answer["text"], "OK") << "a button reads as its caption";
    EXPECT_EQ(answer["interactable"], true);
    EXPECT_EQ(answer["position"], Json::array({1.0, 2.0, 3.0}));
    EXPECT_EQ(answer["rotation"], Json::array({0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(answer["screen_rect"], Json::array({100.0, 100.0, 200.0, 60.0}));
    ASSERT_EQ(answer["color"].size(), 4u);
    ASSERT_FALSE(answer["children"].empty());
    EXPECT_EQ(answer["labels"][0]["text"], "OK");
    EXPECT_FALSE(answer.contains("owner")) << "only networked objects have one";

    // A networked object outside a room: nobody owns or controls it.
    auto crate = device->GetWorld().CreateObject("Crate");
    // Having this component is what makes "owner" and "controller" appear in the answer; outside a
    // room both are 0.
    crate->AddComponent<net::NetworkedObject>()->SceneId = 7;
    run = Run(R"({"command":"query","target":"Crate"})"
              "\n");
    EXPECT_EQ(run.Answers[0]["owner"], 0);
    EXPECT_EQ(run.Answers[0]["controller"], 0);
    EXPECT_EQ(run.Answers[0]["screen_point"], nullptr) << "no camera shows it";
    EXPECT_FALSE(answer.contains("screen_point")) << "an interface element has its rectangle";

    // A world object where the main camera shows it, in touch pixels; null
    // behind the camera. The camera at the origin looks along +Z.
    device->GetWorld().CreateObject("Camera")->AddComponent<engine::Camera>();
    // A point on the camera's axis lands in the middle of the screen, so half of each size is the
    // expected point. The division by 2.0 keeps the fraction if a size is odd.
    const int width = device->Service<engine::Screen>().Width();
    const int height = device->Service<engine::Screen>().Height();
    const std::pair<engine::Vector3, Json> points[] = {
        {{0.0f, 0.0f, 4.0f}, Json::array({width / 2.0, height / 2.0})},
        {{0.0f, 0.0f, -4.0f}, nullptr}};
    for (const auto& [at, expected] : points) {
        // No frame runs between this move and the query, so the screen point has to come from the
        // crate's present position and not from one stored at the last frame.
        crate->SetPosition(at);
        run = Run(R"({"command":"query","target":"Crate"})"
                  "\n");
        EXPECT_EQ(run.Answers[0]["screen_point"], expected) << at.z;
    }

    // The child's id from the answer names it from then on.
    run = Run(Json({{"command", "query"}, {"target", answer["children"][0]["id"]}}).dump() + "\n");
    EXPECT_EQ(run.Answers[0]["path"],
              "Canvas/Panel/OK/" + answer["children"][0]["name"].get<std::string>());
    // After the destruction and one more frame, the id kept from the first answer must lead to an
    // error and not to some other object.
    okButton->Object().Destroy();
    device->StepFrame();
    run = Run(Json({{"command", "query"}, {"target", answer["id"]}}).dump() + "\n");
    EXPECT_THAT(run.Answers[0].value("error", ""), HasSubstr("no object with id"));
}

// What an object draws: its own renderer and material, how many of the
// renderers below it are on, and the opacity of its group; and the device's
// clock on every answer, errors included.
TEST_F(DriverFixture, QueryReportsWhatIsDrawnAndEveryAnswerCarriesTheClock) {
    engine::World& world = device->GetWorld();
    // Avatar itself has no renderer but has two parts below it, one of them switched off, which
    // gives a count of 2 with 1 on.
    auto avatar = world.CreateObject("Avatar");
    auto face = scenes::CreatePart(world, "Face", avatar.Get(), {0, 0, 0}, {1, 1, 1}, "quad",
                                   {1, 0.5f, 0, 1});
    face->GetComponent<engine::Renderer>()->Material()->MainTexture =
        std::make_shared<const engine::Image>(engine::Image::Filled(8, 4, {0, 0, 0, 255}));
    auto hand =
        scenes::CreatePart(world, "Hand", avatar.Get(), {0, 0, 0}, {1, 1, 1}, "cube", {0, 0, 1, 1});
    hand->GetComponent<engine::Renderer>()->SetEnabled(false);
    // The group sits on the panel while the query asks about OK, so the 0.25 expected for OK shows
    // that opacity is inherited from the objects above.
    panel->AddComponent<engine::OpacityGroup>(0.25f, false, true);
    device->StepFrame();

    // Count and On include the object's own renderer as well as those below it: Avatar/Face is
    // counted as 1 through its own, and Avatar/Hand as 1 with 0 on.
    struct Case {
        const char* Target;
        Json Renderer;  // null: the object has none
        int Count;
        int On;
        float Opacity;
    };
    // The JSON library reads a braced list of pairs that begin with strings as an object, and
    // other lists, such as {8, 4}, as arrays. The colour parts are fractions that float and double
    // both hold exactly, so they can be compared for equality.
    const Case cases[] = {
        {"Avatar", nullptr, 2, 1, 1.0f},
        {"Avatar/Face",
         {{"on", true},
          {"enabled", true},
          {"material", {{"color", {1.0, 0.5, 0.0, 1.0}}, {"texture", {8, 4}}}}},
         1,
         1,
         1.0f},
        {"Avatar/Hand",
         {{"on", false},
          {"enabled", false},
          {"material", {{"color", {0.0, 0.0, 1.0, 1.0}}, {"texture", nullptr}}}},
         1,
         0,
         1.0f},
        {"Canvas/Panel/OK", nullptr, 0, 0, 0.25f},
    };
    std::string script;
    for (const Case& c : cases) {
        script += Json({{"command", "query"}, {"target", c.Target}}).dump() + "\n";
    }
    // The wait moves the clock by a known number of frames, and the failing query after it shows
    // that an error carries the clock too.
    script += R"({"command":"wait","frames":3})"
              "\n"
              R"({"command":"query","target":"Nowhere"})"
              "\n";
    const std::uint64_t frameBefore = device->GetClock().FrameCount();
    ScriptRun run = Run(script);
    ASSERT_EQ(run.Answers.size(), std::size(cases) + 2) << run.Output;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Target);
        const Json& answer = run.Answers[i];
        ASSERT_TRUE(answer["ok"]) << answer.dump();
        // An absent "renderer" key and a null one both come out as null here, so either satisfies
        // the cases whose object has no renderer.
        EXPECT_EQ(answer.value("renderer", Json()), c.Renderer);
        EXPECT_EQ(answer["renderers"], Json({{"count", c.Count}, {"on", c.On}}));
        EXPECT_FLOAT_EQ(answer["group"]["opacity"].get<float>(), c.Opacity);
        // The same frame number in all these answers shows that a query does not step the device.
        EXPECT_EQ(answer["clock"]["frame"], frameBefore);
    }
    EXPECT_EQ(run.Answers[std::size(cases)]["clock"]["frame"], frameBefore + 3);
    const Json& failed = run.Answers.back();
    EXPECT_FALSE(failed["ok"]);
    EXPECT_EQ(failed["clock"]["frame"], frameBefore + 3);
    // No frame runs after the last answer, so the device's clock still shows the time which that
    // answer reported.
    EXPECT_NEAR(failed["clock"]["seconds"].get<double>(), device->GetClock().UnscaledTime(), 1e-9);
}

TEST_F(DriverFixture, ScreenReportsTheWindowSizeAndTheInterfaceScale) {
    // The scale is the geometric mean of both size ratios: 800 / 1280 = 0.625 and 600 / 720 =
    // 0.8333, and the square root of their product 0.5208 is about 0.72169.
    device->Service<engine::Screen>().SetSize(800, 600);
    ScriptRun run = Run(R"({"command":"screen"})"
                        "\n"
                        R"({"command":"screen","size":1})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 2u) << run.Output;
    EXPECT_EQ(run.Answers[0]["width"], 800);
    EXPECT_EQ(run.Answers[0]["height"], 600);
    // Halfway in log space between 800 / 1280 and 600 / 720.
    EXPECT_NEAR(run.Answers[0]["ui_scale"].get<double>(), 0.7216878, 1e-6);
    // An argument the command does not know is refused, not ignored, so a misspelt one cannot pass
    // unnoticed.
    EXPECT_EQ(run.Answers[1]["error"], R"(screen: unknown argument "size")");
}

// A script resizes the screen as a user resizes the window: the interface
// scale and every element's place follow, and a size must be whole and sane.
TEST_F(DriverFixture, ScreenTakesANewSizeAndTheInterfaceFollows) {
    // Without a parent, and at an offset of 10 inwards from the corner it gets pinned to below,
    // its place depends directly on the screen's size and scale.
    auto corner =
        engine::CreateUiObject(device->GetWorld(), "Corner", nullptr, {-10, -10}, {160, 50});
    corner->SetAnchor(engine::Anchor::UPPER_RIGHT);
    // The query follows the resize with no wait between them, so the new layout must be in force
    // by the next command. The three sizes after it are to be refused: a width alone, a width of
    // zero, and a width far too large.
    ScriptRun run = Run(R"({"command":"screen","width":1920,"height":1080})"
                        "\n"
                        R"({"command":"query","target":"Corner"})"
                        "\n"
                        R"({"command":"screen","width":1920})"
                        "\n"
                        R"({"command":"screen","width":0,"height":600})"
                        "\n"
                        R"({"command":"screen","width":100000,"height":600})"
                        "\n"
                        R"({"command":"screen"})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 6u) << run.Output;
    EXPECT_EQ(run.Answers[0]["width"], 1920);
    EXPECT_EQ(run.Answers[0]["height"], 1080);
    EXPECT_NEAR(run.Answers[0]["ui_scale"].get<double>(), 1.5, 1e-6);
    // Pinned to the upper right, 10 interface pixels in, at 1.5 screen pixels each.
    const Json& rect = run.Answers[1]["screen_rect"];
    // Both ratios are 1.5 here, so the rectangle starts at x = 1920 - 170 * 1.5 = 1665 and y =
    // 1080 - 60 * 1.5 = 990 and is 240 wide. A large y for an element at the top means that y
    // counts upwards and the rectangle is given by its lower left corner.
    EXPECT_NEAR(rect[0].get<double>(), 1920 - (10 + 160) * 1.5, 1e-3) << rect;
    EXPECT_NEAR(rect[1].get<double>(), 1080 - (10 + 50) * 1.5, 1e-3) << rect;
    EXPECT_NEAR(rect[2].get<double>(), 160 * 1.5, 1e-3) << rect;
    for (std::size_t bad = 2; bad < 5; ++bad) {
        EXPECT_FALSE(run.Answers[bad]["ok"]) << run.Answers[bad];
    }
    EXPECT_EQ(run.Answers[5]["width"], 1920) << "a refused size leaves the screen as it was";
}

TEST_F(DriverFixture, MicAndVoiceReportTheVoiceServiceAndQueryReportsMorphWeights) {
    // Two weights are made and just the first is set, so the answer must also list the untouched
    // one, as 0.
    auto lid = device->GetWorld().CreateObject("Lid")->AddComponent<engine::MorphWeights>(2);
    lid->SetWeight(0, 40.0f);
    // The device is in no room. The microphone's source can be chosen all the same, while
    // transmitting needs the recorder that comes with a room and is refused.
    ScriptRun run = Run(R"({"command":"voice"})"
                        "\n"
                        R"({"command":"mic","source":"tone:300"})"
                        "\n"
                        R"({"command":"mic","source":"tone:x"})"
                        "\n"
                        R"({"command":"mic","transmit":true})"
                        "\n"
                        R"({"command":"query","target":"Lid"})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 5u) << run.Output;
    EXPECT_EQ(run.Answers[0]["state"], "none");
    EXPECT_EQ(run.Answers[0]["counters"]["sent"], 0);
    EXPECT_EQ(run.Answers[1]["source"], "tone of 300 Hz");
    EXPECT_EQ(run.Answers[1]["transmitting"], false);
    EXPECT_EQ(run.Answers[2]["error"],
              "mic: --mic tone:HZ needs a frequency from 20 to 20000 Hz, not \"x\"");
    EXPECT_EQ(run.Answers[3]["error"],
              "mic: no primary recorder: the local player is not in a room");
    EXPECT_EQ(run.Answers[4]["morph_weights"], Json::array({40.0, 0.0}));
}

TEST_F(DriverFixture, TypesIntoAFieldAsAUserWouldClearingAndSubmitting) {
    // The first command must add to this text, since it does not ask for clearing.
    field->SetText("old");
    ScriptRun run =
        Run(R"({"command":"type","target":"Field","text":"Ann"})"
            "\n"
            R"({"command":"type","target":"Field","text":"Bob","clear":true,"submit":true})"
            "\n"
            R"({"command":"type","target":"Field","text":"Carolineeeeeeeeee","clear":true})"
            "\n");
    ASSERT_EQ(run.ExitCode, 0) << ErrorsOf(run);
    EXPECT_EQ(run.Answers[0]["text"], "oldAnn");
    EXPECT_EQ(run.Answers[1]["text"], "Bob");
    // Three commands typed text but one asked to submit, so exactly one edit has ended. Typing by
    // itself does not end an edit.
    EXPECT_EQ(ended, std::vector<std::string>{"Bob"});
    EXPECT_EQ(run.Answers[2]["text"], "Carolineeeee") << "the field's character limit holds";

    run = Run(R"({"command":"type","target":"OK","text":"x"})"
              "\n");
    EXPECT_EQ(run.Answers[0]["error"], R"(type: "Canvas/Panel/OK" is not a text field)");
}

TEST_F(DriverFixture, InputCommandsReachTheDeviceAtItsNextFrame) {
    // The points (150, 120) and (160, 110) both lie inside OK, which spans (100, 100) to (300,
    // 160). Neither command gives an action, so each must act as a complete press and release, for
    // which the two frames waited after it are enough. The last wait is a single frame, so that
    // the test reads the key state in the very frame that took the press in.
    ScriptRun run = Run(R"({"command":"touch","x":150,"y":120})"
                        "\n"
                        R"({"command":"wait","frames":2})"
                        "\n"
                        R"({"command":"pointer","x":160,"y":110})"
                        "\n"
                        R"({"command":"wait","frames":2})"
                        "\n"
                        R"({"command":"gyro","euler":[0,90,0]})"
                        "\n"
                        R"({"command":"key","key":"H","action":"press"})"
                        "\n"
                        R"({"command":"wait","frames":1})"
                        "\n");
    ASSERT_EQ(run.ExitCode, 0) << ErrorsOf(run);
    EXPECT_EQ(clicks, (std::vector<std::string>{"OK", "OK"}))
        << "a tap and a pointer click on the button";
    auto& input = device->Service<engine::Input>();
    EXPECT_TRUE(input.GetKeyDown(engine::Key::H));
    EXPECT_TRUE(input.IsGyroAvailable());
    // The script supplies an attitude and thereby makes the gyro available; switching it on is
    // done here, before the attitude is read.
    input.SetGyroEnabled(true);
    EXPECT_NEAR(engine::math::EulerAngles(input.GyroAttitude()).y, 90.0f, 1e-3f);

    // The action "press" left the key held, so the release needs its own command and a frame of
    // its own to be seen.
    run = Run(R"({"command":"key","key":"H","action":"release"})"
              "\n"
              R"({"command":"wait","frames":1})"
              "\n");
    EXPECT_TRUE(input.GetKeyUp(engine::Key::H));
}

TEST_F(DriverFixture, WaitsCountFramesAndDeviceSecondsAndWaitForEndsOnItsCondition) {
    // Hidden now so that the wait_for on "Covered" depends on the hook below switching it back on.
    coveredButton->Object().SetActive(false);
    tools::DriverOptions options;
    int stepped = 0;
    // The driver calls this for each frame it needs, and this hook then has to step the device
    // itself. With a fixed 0.05 s per frame, waits given in seconds become exact frame counts.
    options.StepFrame = [&] {
        ++stepped;
        // Frame 12 falls inside the second wait, which covers frames 4 to 13. The wait_for after
        // it therefore finds its condition met at its first check and uses no frame.
        if (stepped == 12) {
            coveredButton->Object().SetActive(true);
        }
        device->StepFrame(0.05);
    };
    ScriptRun run =
        RunLines(*device,
                 R"({"command":"wait","frames":3})"
                 "\n"
                 R"({"command":"wait","seconds":0.5})"
                 "\n"
                 R"({"command":"wait_for","target":"Covered","active":true,"text":"Covered"})"
                 "\n"
                 R"({"command":"wait_for","target":"Caption","count":2,"timeout":1})"
                 "\n"
                 R"({"command":"wait_for","target":"OK","text":"Cancel","timeout":0.2})"
                 "\n",
                 options);
    ASSERT_EQ(run.Answers.size(), 5u) << run.Output;
    EXPECT_EQ(run.Answers[0]["frames"], 3);
    EXPECT_EQ(run.Answers[1]["frames"], 10);
    EXPECT_EQ(run.Answers[2]["frames"], 0) << "seen active in the frame that switched it on";
    EXPECT_EQ(run.Answers[2]["objects"][0]["path"], "Canvas/Panel/Covered");
    EXPECT_EQ(run.Answers[3]["objects"].size(), 2u);
    // On a timeout the error repeats the condition and describes what the target looked like
    // instead, so a failed script can be understood from its output alone.
    EXPECT_EQ(
        run.Answers[4]["error"],
        R"(wait_for: timed out after 0.2 s waiting for an object matching "OK", with the text "Cancel")"
        R"( (0 fitted; it is active, with the text "OK"))");
    // The sum of all waits: 3 frames, then 0.5 / 0.05 = 10, none for the two conditions that
    // already held, and 0.2 / 0.05 = 4 for the timeout.
    EXPECT_EQ(stepped, 17);
    // One failed command is enough for exit code 1, although the other four succeeded.
    EXPECT_EQ(run.ExitCode, 1);
}

// Standard input as another process gives it: lines arrive when they are
// fed, and reading blocks until then. A read that waits longer than a few
// seconds ends the input, so that a driver that never steps cannot hang the
// test.
class FedInput : public std::streambuf {
public:
    // May be called while another thread is blocked in a read. It touches only _pending, so text
    // the reader is still working through is not moved or changed.
    void Feed(const std::string& text) {
        {
            std::lock_guard lock(_mutex);
            _pending += text;
        }
        // Notifies after the lock is released, so a woken reader need not wait for the mutex
        // again.
        _fed.notify_all();
    }

protected:
    // The stream calls this when the current buffer is used up. It sleeps until text is pending,
    // then hands over all of it at once, so several lines fed together are read without further
    // waiting.
    int_type underflow() override {
        std::unique_lock lock(_mutex);
        // The predicate is checked before sleeping as well as after each wake-up. Text fed before
        // the read began is thus found at once, and a spurious wake-up does not end the wait.
        if (!_fed.wait_for(lock, std::chrono::seconds(5), [this] { return !_pending.empty(); })) {
            return traits_type::eof();
        }
        // After the swap _pending holds the old text, which has been read to its end, and so it is
        // cleared before the next Feed appends to it.
        _buffer.swap(_pending);
        _pending.clear();
        // The stream now reads straight from _buffer, so that string must stay unchanged until the
        // next call of this function.
        setg(_buffer.data(), _buffer.data(), _buffer.data() + _buffer.size());
        // The conversion keeps a byte with its high bit set from being mistaken for the
        // end-of-file value.
        return traits_type::to_int_type(_buffer.front());
    }

private:
    // Guards _pending, the one string that the feeding and the reading side share.
    std::mutex _mutex;
    std::condition_variable _fed;
    std::string _pending;
    std::string _buffer;
};

// In real time the device lives on between commands: a script that waits for
// another process's action sees the frames that passed meanwhile.
TEST(ScriptDriverTest, RealtimeKeepsSteppingFramesBetweenCommands) {
    testing::TestDevice device("realtime");
    FedInput fed;
    std::istream in(&fed);
    std::ostringstream out;
    tools::DriverOptions options;
    options.Realtime = true;
    int stepped = 0;
    // The frame in which the first answer was first seen; -1 until then.
    int answeredAt = -1;
    // Runs between commands too, which is the behaviour under test: the next command is fed from
    // in here, so it arrives only if frames go on while the driver waits for input. The hook reads
    // out without a lock, so answers must be written on the thread that steps the frames.
    options.StepFrame = [&] {
        device->StepFrame(0.02);
        ++stepped;
        // Another process acts only 30 frames after the first answer.
        if (answeredAt < 0 && !out.str().empty()) {
            answeredAt = stepped;
        }
        // stepped grows by one per call, so this equality holds once and the two lines are fed a
        // single time.
        if (answeredAt >= 0 && stepped == answeredAt + 30) {
            fed.Feed(R"({"command":"screen"})"
                     "\n"
                     R"({"command":"quit"})"
                     "\n");
        }
    };
    fed.Feed(R"({"command":"screen"})"
             "\n");
    EXPECT_EQ(tools::RunScript(*device, in, out, options), 0) << out.str();
    std::istringstream lines(out.str());
    std::vector<Json> answers;
    for (std::string line; std::getline(lines, line);) {
        answers.push_back(Json::parse(line));
    }
    // The answers to the two screen commands and to quit.
    ASSERT_EQ(answers.size(), 3u) << out.str();
    // How many frames pass while a line is on its way is up to the reader.
    const int first = answers[0]["clock"]["frame"].get<int>();
    const int second = answers[1]["clock"]["frame"].get<int>();
    EXPECT_GE(second, first + 30) << "the frames between the commands ran";
    EXPECT_NEAR(answers[1]["clock"]["seconds"].get<double>(), second * 0.02, 1e-6);
    // All frames go through the hook, so its count and the device's frame number must agree. Any
    // frame stepped after the answer to quit would make stepped larger.
    EXPECT_EQ(stepped, answers[2]["clock"]["frame"].get<int>()) << "nothing steps after quit";
}

// Sends all the bad lines as one script, so an error that ended the run or upset the reading of
// later lines would show in the answers that follow it.
TEST(ScriptDriverTest, BadLinesAreAnsweredWithTheirReasonAndTheScriptGoesOn) {
    testing::TestDevice device("bad-lines");
    // Exists so that cases aimed at it fail for their bad argument and not for a missing object.
    device->GetWorld().CreateObject("Thing");
    // Line is a std::string because some cases are built at run time. Error is matched as a part
    // of the message, so it may leave out the rest of a long one.
    struct Case {
        std::string Line;
        const char* Command;  // empty: the line names no command
        std::string Error;
    };
    // The first cases fail before a command can be read from the line; the others name one and
    // fail in its checks. Several sit just past a limit: 18446744073709551615 is above the
    // greatest id 9223372036854775807, a timeout of 601 is above 600, and finger 10 is above 9. By
    // contrast, 123456 is a valid id that belongs to no object, and so gets a different error.
    const std::vector<Case> cases = {
        {"{not json", "", "malformed JSON: parse error at column 3: syntax error"},
        {"[1, 2]", "", "a command must be a JSON object"},
        {R"({"cmd":"click"})", "", R"(missing "command" (a string naming the command))"},
        {R"({"command":7})", "", R"(missing "command" (a string naming the command))"},
        {"{\"command\":\"\xff\"}", "", "ill-formed UTF-8 byte"},
        {std::string(100, '[') + std::string(100, ']'), "",
         "malformed JSON: nested deeper than 16 levels"},
        {std::string(tools::MAX_LINE_BYTES + 10, 'a'), "", "line longer than 65536 bytes"},
        {R"({"command":"dance"})", "dance", "dance: unknown command (known: capture, click, gyro"},
        {R"({"command":"click"})", "click", R"(click: missing argument "target")"},
        {R"({"command":"click","target":5.5})", "click",
         R"(click: argument "target" must be a path or an id)"},
        {R"({"command":"click","target":""})", "click", R"(click: argument "target" is empty)"},
        {R"({"command":"click","target":"Thing","twice":true})", "click",
         R"(click: unknown argument "twice")"},
        {R"({"command":"query","target":18446744073709551615})", "query",
         R"(query: argument "target" must be from 1 to 9223372036854775807)"},
        {R"({"command":"query","target":123456})", "query",
         "query: no object with id 123456 (it may be gone)"},
        {R"({"command":"type","target":"Thing","text":7})", "type",
         R"(type: argument "text" must be a string)"},
        {R"({"command":"type","target":"Thing","text":"x","clear":"yes"})", "type",
         R"(type: argument "clear" must be true or false)"},
        {R"({"command":"wait"})", "wait", R"(wait: give either "seconds" or "frames")"},
        {R"({"command":"wait","seconds":1e9})", "wait",
         R"(wait: argument "seconds" must be from 0 to 600)"},
        {R"({"command":"wait","seconds":-1})", "wait",
         R"(wait: argument "seconds" must be from 0 to 600)"},
        {R"({"command":"wait","frames":2.5})", "wait",
         R"(wait: argument "frames" must be a whole number)"},
        {R"({"command":"wait","frames":1000000})", "wait",
         R"(wait: argument "frames" must be from 0 to 36000)"},
        {R"({"command":"wait_for","target":"Thing","timeout":601})", "wait_for",
         R"(wait_for: argument "timeout" must be from 0 to 600)"},
        {R"({"command":"key","key":"Hyper"})", "key", R"(key: unknown key "Hyper")"},
        {R"({"command":"key","key":"A","action":"hold"})", "key",
         R"(argument "action" must be "tap")"},
        {R"({"command":"touch","x":"1","y":1})", "touch",
         R"(touch: argument "x" must be a number)"},
        {R"({"command":"touch","x":1,"y":1,"finger":10})", "touch",
         R"(touch: argument "finger" must be from 0 to 9)"},
        {R"({"command":"pointer","x":1e300,"y":1})", "pointer",
         R"(pointer: argument "x" must be from)"},
        {R"({"command":"gyro","attitude":[0,0,0,0]})", "gyro",
         R"(gyro: argument "attitude" must not be all zeros)"},
        {R"({"command":"gyro","attitude":[1,2]})", "gyro",
         R"(gyro: argument "attitude" must be an array of 4)"},
        {R"({"command":"gyro","attitude":[0,0,0,1],"euler":[0,0,0]})", "gyro", "gyro: give either"},
        {R"({"command":"capture","file":"shot.png"})", "capture",
         "capture: no renderer: this device draws nothing, so there is no window to capture"},
        {R"({"command":"capture","file":""})", "capture", R"(capture: argument "file" is empty)"},
        {R"({"command":"quit","now":true})", "quit", R"(quit: unknown argument "now")"},
    };
    std::string script;
    for (const Case& c : cases) {
        // Each case takes exactly one line, so case i stands on script line i + 1, which the
        // "line" check below relies on.
        script += c.Line + "\n";
    }
    // None of these may produce an answer. They come after the cases so that they do not shift the
    // line numbers checked below.
    script += "\n   \n# a comment line is not a command\n";
    script += R"({"command":"query","target":"Thing"})";  // the last line may lack its end

    ScriptRun run = RunLines(*device, script);
    EXPECT_EQ(run.ExitCode, 1);
    ASSERT_EQ(run.Answers.size(), cases.size() + 1) << run.Output;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Shortened because one of the lines is longer than MAX_LINE_BYTES and would flood a
        // failure message.
        SCOPED_TRACE(cases[i].Line.substr(0, 80));
        const Json& answer = run.Answers[i];
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["line"], i + 1);
        // If no command name could be read, the key must be missing altogether, not present and
        // empty.
        if (*cases[i].Command == '\0') {
            EXPECT_FALSE(answer.contains("command"));
        } else {
            EXPECT_EQ(answer["command"], cases[i].Command);
        }
        EXPECT_THAT(answer.value("error", ""), HasSubstr(cases[i].Error));
    }
    // The good command at the end still works after all the errors, even though its line has no
    // line break.
    EXPECT_EQ(run.Answers.back()["ok"], true) << run.Answers.back().dump();
    EXPECT_EQ(run.Answers.back()["path"], "Thing");
}

TEST(ScriptDriverTest, CaptureWritesTheWindowAsDrawnWithoutCountingAScreenshot) {
    testing::TestDevice device("capture");
    testing::TempFolder folder("vellumbra-capture");
    engine::Image frame = engine::Image::Filled(4, 2, {10, 20, 30, 255});
    // One pixel unlike the rest makes the rows and columns distinguishable; with a plain frame, a
    // flipped image would compare equal.
    frame.SetPixel(0, 0, {255, 0, 0, 255});
    // Takes the place of a renderer, without which capture is refused. The lambda refers to the
    // local frame, which must outlive the runs that call it.
    device->Service<engine::ScreenCapture>().SetPixelProvider(
        [&] { return engine::Result<engine::Image>(frame); });
    std::filesystem::path file = folder.Path() / "grab.png";

    // The unknown command after quit is a trap: had it been read, there would be a third answer
    // and exit code 1.
    ScriptRun run =
        RunLines(*device, Json({{"command", "capture"}, {"file", file.string()}}).dump() + "\n" +
                              R"({"command":"quit"})" + "\n" + R"({"command":"dance"})" + "\n");
    ASSERT_EQ(run.ExitCode, 0) << ErrorsOf(run);
    ASSERT_EQ(run.Answers.size(), 2u) << "nothing is read after quit";
    EXPECT_EQ(run.Answers[0]["width"], 4);
    EXPECT_EQ(run.Answers[0]["height"], 2);
    auto bytes = engine::ReadFile(file);
    ASSERT_TRUE(bytes) << bytes.ErrorMessage();
    // Compares the decoded pixels, not the file's bytes, so the test does not depend on how the
    // PNG was compressed.
    auto decoded = engine::DecodePng(bytes.Value());
    ASSERT_TRUE(decoded) << decoded.ErrorMessage();
    EXPECT_EQ(decoded->Pixels, frame.Pixels) << "rows as the renderer gave them, top first";
    // The capture command must leave this setting alone: the key does not even exist afterwards.
    EXPECT_FALSE(device->GetSettings().HasKey("screenshot_number"));
    // Exactly one entry in the folder means that nothing was left beside the requested file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);

    // From here on reading the screen fails, and the command must pass that reason on, behind its
    // own prefix.
    device->Service<engine::ScreenCapture>().SetPixelProvider(
        [] { return engine::Result<engine::Image>(engine::Error{"the window is minimised"}); });
    run = RunLines(*device, Json({{"command", "capture"}, {"file", file.string()}}).dump() + "\n");
    EXPECT_EQ(run.Answers[0]["error"],
              "capture: the screen could not be read: the window is minimised");
}

// The lobby as a user meets it, driven only through the script's commands.
TEST(ScriptDriverLobbyTest, AUserTypesNamesAndClicksIntoANewRoom) {
    testing::RoomDevices devices;
    engine::Device& device = devices.Add("ann");
    scenes::RegisterScenes(device);
    device.Scenes().Load(scenes::LOBBY_SCENE);
    tools::DriverOptions options;
    // Each frame the driver asks for runs devices.Frame() instead of stepping the one device
    // directly, so the script's waits move the whole group on.
    options.StepFrame = [&] { devices.Frame(); };

    // The text starts with a line break, and that empty first line gives no answer, so the eleven
    // commands have indices 0 to 10 and the first "type" is number 5. The wait_for lines matter
    // for the order: a click is refused while its target is inactive or not interactable.
    const std::string script = R"(
{"command":"wait_for","target":"Start Button","text":"START","interactable":true,"timeout":20}
{"command":"wait","seconds":1}
{"command":"click","target":"Canvas/Screens/Start Screen/Start Button"}
{"command":"wait_for","target":"Canvas/Screens/Entry Screen","active":true}
{"command":"wait","seconds":1}
{"command":"type","target":"Name Input","text":"Ann"}
{"command":"type","target":"Room Input","text":"Lab"}
{"command":"wait_for","target":"Create Join Button","text":"CREATE","timeout":5}
{"command":"click","target":"Create Join Button"}
{"command":"wait","seconds":2}
{"command":"list","depth":0}
)";
    ScriptRun run = RunLines(device, script, options);
    EXPECT_EQ(run.ExitCode, 0) << ErrorsOf(run);
    ASSERT_EQ(run.Answers.size(), 11u) << run.Output;
    EXPECT_EQ(run.Answers[5]["text"], "Ann");
    // The final list asks for depth 0, and its answer also names the current scene, which shows
    // that the click led into the room.
    EXPECT_EQ(run.Answers.back()["scene"], scenes::ROOM_SCENE);
    EXPECT_TRUE(scenes::LobbyControls(device).IsInRoomScene());
    EXPECT_EQ(device.GetSettings().GetString("name"), "Ann")
        << "stored as the lobby stores a typed name";
}

}  // namespace
}  // namespace vellumbra

namespace vellumbra {
namespace {

// Covers a line with points, a line without any, and an object that has no line at all, since the
// three are reported differently.
TEST_F(DriverFixture, QueryReportsALinesPointsColoursWidthsAndOrder) {
    auto stroke = device->GetWorld().CreateObject("Stroke");
    auto line = stroke->AddComponent<engine::LineRenderer>();
    line->AddPosition({1, 2, 3});
    line->AddPosition({4, 5, 6});
    line->StartColor = {1, 0, 0, 1};
    line->EndColor = {0, 0, 1, 1};
    line->StartWidth = 0.04f;
    line->EndWidth = 0.12f;
    line->SortingOrder = 3;
    device->GetWorld().CreateObject("Empty Stroke")->AddComponent<engine::LineRenderer>();
    // "Stroke" finds a single object although "Empty Stroke" ends in the same word: a bare name
    // has to match an object's whole name.
    ScriptRun run = Run(R"({"command":"query","target":"Stroke"})"
                        "\n"
                        R"({"command":"query","target":"Empty Stroke"})"
                        "\n"
                        R"({"command":"query","target":"OK"})"
                        "\n");
    ASSERT_EQ(run.Answers.size(), 3u) << run.Output;
    const Json& drawn = run.Answers[0]["line_renderer"];
    EXPECT_EQ(drawn["points"], 2);
    EXPECT_EQ(drawn["first"], Json::array({1.0, 2.0, 3.0}));
    EXPECT_EQ(drawn["last"], Json::array({4.0, 5.0, 6.0}));
    EXPECT_EQ(drawn["start_color"], Json::array({1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(drawn["end_color"], Json::array({0.0, 0.0, 1.0, 1.0}));
    // The widths pass through float, and 0.04 has no exact binary form, so they are compared as
    // floats. The colours and points are values that float holds exactly.
    EXPECT_FLOAT_EQ(drawn["start_width"].get<float>(), 0.04f);
    EXPECT_FLOAT_EQ(drawn["end_width"].get<float>(), 0.12f);
    EXPECT_EQ(drawn["sorting_order"], 3);
    EXPECT_EQ(run.Answers[1]["line_renderer"]["points"], 0);
    // A line without points still has its entry, with a count of 0 and null for the end that does
    // not exist.
    EXPECT_TRUE(run.Answers[1]["line_renderer"]["first"].is_null());
    EXPECT_FALSE(run.Answers[2].contains("line_renderer"));
}

// The image command works the simulated surroundings by name, and a long
// press is a pointer down, a wait and a pointer up: the HAND button held for
// 1.6 s opens its panel, and the press is not a toggle.
TEST(ScriptDriverTest, ImagesArePlacedMovedHeldAndRemovedAndLongPressesHold) {
    testing::TestDevice device;
    device->Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
    engine::World& world = device->GetWorld();
    world.CreateObject("AR Session")->AddComponent<xr::ArSession>();
    auto canvas = world.CreateObject("Canvas");
    auto hand = scenes::BuildHandButton(world, *canvas);
    // Registers the one image that the simulated surroundings may show; a placement under another
    // name is refused, as "flyer" is below.
    ASSERT_TRUE(device->Service<xr::ArImageTracking>().AddReferenceImage({"card", {0.09f, 0.05f}}));
    // The centre of the button's rectangle, taken before the script runs and used for both the
    // pointer down and the pointer up.
    const engine::Vector2 press =
        hand->_mainButton->Object().GetComponent<engine::RectElement>()->WorldRect().Center();

    // In this format string doubled braces become single ones in the JSON, while {0} and {1} are
    // replaced by the press position. The wait of 1.6 s between down and up is what makes it a
    // long press.
    ScriptRun run = RunLines(*device, fmt::format(R"({{"command":"wait","seconds":2}}
{{"command":"image","action":"place","name":"card","position":[0,-0.5,1.5]}}
{{"command":"wait","frames":1}}
{{"command":"image","action":"move","name":"card","position":[0,-0.5,1.2],"euler":[0,90,0]}}
{{"command":"image","action":"state","name":"card","state":"limited"}}
{{"command":"wait","frames":1}}
{{"command":"image","action":"state","name":"card","state":"auto"}}
{{"command":"image","action":"remove","name":"card"}}
{{"command":"image","action":"place","name":"flyer","position":[0,0,1]}}
{{"command":"image","action":"place","name":"card","position":[0,0,1],"rotation":[0,0,0,0]}}
{{"command":"image","action":"fold","name":"card"}}
{{"command":"pointer","x":{0},"y":{1},"action":"down"}}
{{"command":"wait","seconds":1.6}}
{{"command":"pointer","x":{0},"y":{1},"action":"up"}}
{{"command":"wait","frames":1}}
)",
                                                  press.x, press.y));
    ASSERT_EQ(run.Answers.size(), 15u) << run.Output;
    EXPECT_EQ(run.Answers[1]["tracked"], nullptr) << "found at the next frame";
    // This is the answer to the move. The card was found in the frame before it, and no frame has
    // run since, so the tracked position is still the one it was placed at, z = 1.5 and not the
    // new 1.2.
    EXPECT_EQ(run.Answers[3]["tracked"]["state"], "tracking");
    EXPECT_EQ(run.Answers[3]["tracked"]["position"], Json::parse("[0.0,-0.5,1.5]"));
    // The answer to the switch back to "auto". No frame follows that command before it is
    // answered, so the state is still the "limited" taken on in the last wait.
    EXPECT_EQ(run.Answers[6]["tracked"]["state"], "limited");
    EXPECT_EQ(run.Answers[6]["tracked"]["position"], Json::parse("[0.0,-0.5,1.5]"))
        << "limited keeps the last pose";
    // A removal shows at once, without waiting for a frame.
    EXPECT_EQ(run.Answers[7]["tracked"], nullptr);
    EXPECT_EQ(run.Answers[8]["error"], "image: AR image refused: \"flyer\" is no reference image");
    // A rotation of four zeros describes no direction, so the pose is refused before the card is
    // placed again.
    EXPECT_EQ(run.Answers[9]["error"],
              "image: AR image refused: its pose is not finite, or its rotation is zero");
    EXPECT_THAT(run.Answers[10]["error"].get<std::string>(),
                HasSubstr("argument \"action\" must be"));
    // The card was removed and both later placements were refused, so nothing may be left in the
    // surroundings.
    EXPECT_TRUE(device->Service<xr::ArImageTracking>().PlacedImages().empty());
    // The unknown image, the zero rotation and the unknown action are the expected failures behind
    // this exit code.
    EXPECT_EQ(run.ExitCode, 1);
    // Checked after the pointer went up and a frame ran, because that release is the moment at
    // which a short press would count as a toggle.
    EXPECT_FALSE(hand->IsButtonActive()) << "a long press is no toggle";
    EXPECT_FALSE(hand->IsLongPressActive());
    // Only tells that the panel has left its closed position; how far it has slid by this frame is
    // left open.
    EXPECT_NE(hand->_buttonOptionPanel->GetComponent<engine::RectElement>()->WorldRect().Min.y,
              hand->_closePos)
        << "the panel slides open";
}

}  // namespace
}  // namespace vellumbra
