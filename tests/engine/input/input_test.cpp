/*
 * Feeds key, pointer, touch, axis and gyroscope calls to the Input service of a test device, runs
 * frames, and checks what the service then reports. Most fed calls wait in a queue that the next
 * frame applies, so the usual order is feed, step, read. The fixture owns the device and a
 * reference to its service, and table cases replay a script frame by frame and compare the
 * resulting trace. A second group reads the primary pointer, which comes from the mouse on a
 * desktop and from the first touch on a phone.
 */
#include "vellumbra/engine/input/input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class InputTest : public ::testing::Test {
protected:
    // Must stay above `input`: members are built in declaration order, and the reference is taken
    // from this device.
    testing::TestDevice device{"input"};
    Input& input = device->Service<Input>();

    void Step() { device->StepFrame(1.0 / 60.0); }
};

// One button's state in a frame: 'D' went down (and is held), 'H' held, 'U'
// went up, '-' nothing.
char ButtonState(bool held, bool down, bool up) {
    // Down is tested before up, so a frame reporting both would show as 'D' or '?' and hide the
    // up.
    if (down) {
        // A '?' marks answers that contradict each other, such as down without held, or up while
        // still held. No expected string contains one, so a contradiction fails the case.
        return held ? 'D' : '?';
    }
    if (up) {
        return held ? '?' : 'U';
    }
    return held ? 'H' : '-';
}

// Fed and Expected need the same length, because each fed string makes one frame and one letter. A
// frame with no calls still needs its empty string: {"pp", "", "r", ""} is four frames and gives
// "DHU-".
struct ButtonCase {
    const char* Name;
    // What is fed before each frame: 'p' press, 'r' release.
    std::vector<std::string> Fed;
    std::string Expected;  // one ButtonState per frame
};

// A button changes at most once per frame, so later changes wait their turn and no press is lost.
// "prp" fed before frame one gives D there, U in frame two, D in frame three, then H. In the last
// case the 'p' fed before frame two queues behind the waiting 'r', which again gives "DUDH". Calls
// that change nothing, a second press or a release of a button that is up, take up no frame.
const ButtonCase BUTTON_CASES[] = {
    {"PressHoldRelease", {"p", "", "", "r", ""}, "DHHU-"},
    {"PressAndReleaseBetweenTwoFrames", {"pr", "", ""}, "DU-"},
    {"PressReleasePressBetweenTwoFrames", {"prp", "", "", ""}, "DUDH"},
    {"ReleaseAndPressWhileHeld", {"p", "rp", "", ""}, "DUDH"},
    {"PressTwiceIsOnePress", {"pp", "", "r", ""}, "DHU-"},
    {"ReleaseWithoutPress", {"r", ""}, "--"},
    {"PressFedWhileEarlierReleaseWaits", {"pr", "p", "", ""}, "DUDH"},
};

// Runs each case on a key and again on the pointer button. The feed and read callbacks are all
// that differs, so both must follow the same rules.
class ButtonSequenceTest : public InputTest, public ::testing::WithParamInterface<ButtonCase> {
protected:
    // Runs the case's frames on one button, returning its states.
    std::string Run(const std::function<void(char)>& feed, const std::function<char()>& read) {
        std::string states;
        for (const std::string& fed : GetParam().Fed) {
            for (char call : fed) {
                feed(call);
            }
            // Steps after the whole string, so all its calls land between the same two frames.
            Step();
            states += read();
        }
        return states;
    }
};

TEST_P(ButtonSequenceTest, Key) {
    const std::string states = Run(
        [&](char call) { call == 'p' ? input.PressKey(Key::Space) : input.ReleaseKey(Key::Space); },
        [&] {
            return ButtonState(input.GetKey(Key::Space), input.GetKeyDown(Key::Space),
                               input.GetKeyUp(Key::Space));
        });
    EXPECT_EQ(states, GetParam().Expected);
    EXPECT_FALSE(input.GetKey(Key::Return)) << "another key was touched";
}

TEST_P(ButtonSequenceTest, PointerButton) {
    const std::string states =
        Run([&](char call) { call == 'p' ? input.PressPointer() : input.ReleasePointer(); },
            [&] {
                return ButtonState(input.GetPointerButton(), input.GetPointerButtonDown(),
                                   input.GetPointerButtonUp());
            });
    EXPECT_EQ(states, GetParam().Expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, ButtonSequenceTest, ::testing::ValuesIn(BUTTON_CASES),
                         [](const auto& info) { return std::string(info.param.Name); });

// A's release waits because A already changed in the first frame, but that does not hold up B.
// Frame one shows both presses; frame two shows A going up and B held without a second down.
TEST_F(InputTest, KeysChangeIndependentlyInOneFrame) {
    input.PressKey(Key::A);
    input.PressKey(Key::B);
    input.ReleaseKey(Key::A);
    Step();
    EXPECT_TRUE(input.GetKeyDown(Key::A));
    EXPECT_TRUE(input.GetKeyDown(Key::B));
    Step();
    EXPECT_TRUE(input.GetKeyUp(Key::A));
    EXPECT_TRUE(input.GetKey(Key::B));
    EXPECT_FALSE(input.GetKeyDown(Key::B));
}

// Reads the input from inside the frame, as features do.
class Reader : public Component {
public:
    // Must be set before the first frame, since OnUpdate uses it unchecked.
    Input* Source = nullptr;
    std::vector<std::string> Seen;
    std::function<void()> Feed;

protected:
    void OnUpdate() override {
        // Recorded before Feed runs, so the entry shows the state the frame started its updates
        // with.
        Seen.push_back(std::string(Source->GetKeyDown(Key::Return) ? "down" : "-") + "/" +
                       (Source->GetKey(Key::Return) ? "held" : "-"));
        if (Feed) {
            // Empties Feed before calling it, so the callback runs in one frame and not in those
            // after it.
            std::exchange(Feed, nullptr)();
        }
    }
};

TEST_F(InputTest, FedInputWaitsForTheNextFramesInputStep) {
    auto reader = device->GetWorld().CreateObject("Reader")->AddComponent<Reader>();
    reader->Source = &input;

    input.PressKey(Key::Return);
    EXPECT_EQ(input.PendingCount(), 1u);
    EXPECT_FALSE(input.GetKey(Key::Return)) << "applied before the frame";
    Step();
    EXPECT_EQ(input.PendingCount(), 0u);

    // A release fed during a frame leaves that frame's answers alone.
    reader->Feed = [&] { input.ReleaseKey(Key::Return); };
    Step();
    // The release was fed during the frame just finished, so the key still reads as held until the
    // next frame applies it.
    EXPECT_TRUE(input.GetKey(Key::Return));
    Step();
    // One entry per frame: the press arrives, the key stays held while the release is fed, then
    // the release is applied.
    EXPECT_THAT(reader->Seen, ElementsAre("down/held", "-/held", "-/-"));
    EXPECT_TRUE(input.GetKeyUp(Key::Return));
}

// On a desktop build Escape also holds Back, which leaves Back with two sources. Back goes down
// when the first source is pressed and up when the last is released.
TEST(InputBackKeyTest, EscapeHoldsBackOnADesktopBuildOnly) {
    struct Case {
        bool Desktop;
        bool BackFollowsEscape;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.Desktop ? "desktop" : "phone");
        DeviceProfile profile;
        profile.IsDesktopBuild = c.Desktop;
        profile.IsAndroid = !c.Desktop;
        testing::TestDevice device{"back", profile};
        Input& input = device->Service<Input>();

        input.PressKey(Key::Escape);
        device->StepFrame();
        EXPECT_EQ(input.GetKeyDown(Key::Back), c.BackFollowsEscape);
        EXPECT_TRUE(input.GetKeyDown(Key::Escape));

        // Back pressed of its own stays held when Escape goes up.
        input.PressKey(Key::Back);
        input.ReleaseKey(Key::Escape);
        device->StepFrame();
        EXPECT_TRUE(input.GetKey(Key::Back));
        // On the desktop Back was already held through Escape, so its own press is no new down. On
        // the phone this press is the first one, so it does count.
        EXPECT_EQ(input.GetKeyDown(Key::Back), !c.BackFollowsEscape);
        // Releasing Escape must not end the hold that Back's own press keeps.
        EXPECT_FALSE(input.GetKeyUp(Key::Back));

        input.ReleaseKey(Key::Back);
        device->StepFrame();
        EXPECT_TRUE(input.GetKeyUp(Key::Back));
    }
}

struct AxisCase {
    std::vector<Key> Held;
    float Horizontal;
    float Vertical;
};

TEST_F(InputTest, MovementAxesFromArrowsAndLetters) {
    // Keys for the same direction do not add up: RightArrow with D is 1, not 2. Opposite
    // directions cancel even across the two sets, as with A and RightArrow. The axes are
    // independent and a diagonal is not shortened, so A with W gives -1 and 1. LeftShift changes
    // neither value.
    const AxisCase cases[] = {
        {{}, 0, 0},
        {{Key::RightArrow}, 1, 0},
        {{Key::D}, 1, 0},
        {{Key::LeftArrow}, -1, 0},
        {{Key::A}, -1, 0},
        {{Key::UpArrow}, 0, 1},
        {{Key::W}, 0, 1},
        {{Key::DownArrow}, 0, -1},
        {{Key::S}, 0, -1},
        {{Key::RightArrow, Key::D}, 1, 0},
        {{Key::LeftArrow, Key::RightArrow}, 0, 0},
        {{Key::A, Key::D}, 0, 0},
        {{Key::A, Key::RightArrow}, 0, 0},
        {{Key::W, Key::DownArrow}, 0, 0},
        {{Key::A, Key::W}, -1, 1},
        {{Key::D, Key::S, Key::LeftShift}, 1, -1},
    };
    for (const AxisCase& c : cases) {
        std::string held;
        for (Key key : c.Held) {
            held += std::string(KeyName(key)) + " ";
            input.PressKey(key);
        }
        Step();
        EXPECT_EQ(input.GetAxis("Horizontal"), c.Horizontal) << "holding " << held;
        EXPECT_EQ(input.GetAxis("Vertical"), c.Vertical) << "holding " << held;
        for (Key key : c.Held) {
            input.ReleaseKey(key);
        }
        // Applies the releases before the next case. Without this frame, RightArrow's release and
        // new press would queue together when {RightArrow, D} is followed by {LeftArrow,
        // RightArrow}; the release would show first and the axis would read -1 instead of 0.
        Step();
    }
}

TEST_F(InputTest, AxisOverrideWinsUntilCleared) {
    input.PressKey(Key::D);
    input.SetAxisOverride("Horizontal", -0.25f);
    input.SetAxisOverride("Joystick", 0.75f);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0.0f) << "applied before the frame";
    Step();
    // D is held and would give 1 by itself. The override replaces that value; adding the two would
    // give 0.75.
    EXPECT_EQ(input.GetAxis("Horizontal"), -0.25f);
    EXPECT_EQ(input.GetAxis("Joystick"), 0.75f);

    input.ClearAxisOverride("Horizontal");
    Step();
    // D was held all along, so its value returns without a new press.
    EXPECT_EQ(input.GetAxis("Horizontal"), 1.0f);
}

TEST_F(InputTest, UnknownAxisReadsZeroWithOneWarningPerName) {
    LogCapture log(device->GetLog());
    Step();
    EXPECT_EQ(input.GetAxis("Fire"), 0.0f);
    EXPECT_EQ(input.GetAxis("Fire"), 0.0f);
    Step();
    // The single warning covers later frames too: three reads of "Fire" over two frames leave one
    // line in the log.
    EXPECT_EQ(input.GetAxis("Fire"), 0.0f);
    EXPECT_EQ(input.GetAxis("horizontal"), 0.0f) << "names are exact";
    EXPECT_THAT(
        log.Lines(),
        ElementsAre(
            LogCapture::Line{LogLevel::Warning, "Input: no axis named \"Fire\"; it reads as 0"},
            LogCapture::Line{LogLevel::Warning,
                             "Input: no axis named \"horizontal\"; it reads as 0"}));
}

TEST_F(InputTest, PointerAxesAreThisFramesMotionTimesTheScale) {
    EXPECT_EQ(input.PointerAxisScale(), Input::DEFAULT_POINTER_AXIS_SCALE);
    input.MovePointer({600, 300});
    Step();
    EXPECT_EQ(input.PointerPosition(), Vector2(600, 300));
    // There is no earlier position to measure from, so the jump to (600, 300) must not count as
    // motion.
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f) << "the first position is not a motion";
    EXPECT_EQ(input.GetAxis("Mouse Y"), 0.0f);

    // Several moves before one frame add up to where the pointer ends.
    input.MovePointer({605, 290});
    input.MovePointer({610, 280});
    Step();
    // The pointer went from (600, 300) to (610, 280), a motion of (10, -20). The expected 1 and -2
    // are a tenth of that, which is the default scale at work.
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), -2.0f);

    Step();
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f) << "no motion this frame";

    input.SetPointerAxisScale(1.0f);
    input.MovePointer({600, 290});
    Step();
    // With a scale of 1 the axes give the plain motion, (600, 290) minus (610, 280), which is
    // (-10, 10).
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), -10.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), 10.0f);
}

// A touch script: before each frame, a list of calls; after it, every touch
// written "finger:Phase".
struct TouchCall {
    char Kind;  // 'b' begin, 'm' move, 'e' end, 'c' cancel
    int Finger;
    // A begin without a position starts at the origin. For 'e' and 'c' the value is not passed on.
    Vector2 Position{0};
};

// Fed and Expected run in step, one entry per frame. An expected entry lists the touches in order,
// separated by spaces, and is empty when none is reported.
struct TouchCase {
    const char* Name;
    std::vector<std::vector<TouchCall>> Fed;
    std::vector<std::string> Expected;
};

const char* PhaseName(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::Began:
            return "Began";
        case TouchPhase::Moved:
            return "Moved";
        case TouchPhase::Stationary:
            return "Stationary";
        case TouchPhase::Ended:
            return "Ended";
        case TouchPhase::Cancelled:
            return "Cancelled";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new phase lacks a name here.
    return "?";
}

// A touch shows one phase per frame. A move folds into a begin or an end of the same frame, but an
// end waits for the frame after its begin, and a new begin for the frame after that end: 'b', 'e',
// 'b' fed together give Began, Ended, Began in three frames. Ended and Cancelled show for one
// frame, then the touch is gone. Touches are listed in the order they went down, not by finger
// number, so finger 2 precedes finger 1 in the last case.
const TouchCase TOUCH_CASES[] = {
    {"BeganStationaryMovedEndedGone",
     {{{'b', 1, {10, 10}}}, {}, {{'m', 1, {20, 10}}}, {}, {{'e', 1}}, {}},
     {"1:Began", "1:Stationary", "1:Moved", "1:Stationary", "1:Ended", ""}},
    {"CancelledShowsOneFrame", {{{'b', 1}}, {{'c', 1}}, {}}, {"1:Began", "1:Cancelled", ""}},
    {"BeginAndEndBetweenTwoFrames", {{{'b', 1}, {'e', 1}}, {}, {}}, {"1:Began", "1:Ended", ""}},
    {"BeginAndMoveBetweenTwoFramesIsBegan",
     {{{'b', 1, {1, 1}}, {'m', 1, {5, 5}}}, {}},
     {"1:Began", "1:Stationary"}},
    {"MoveToTheSamePlaceIsStationary",
     {{{'b', 1, {3, 4}}}, {{'m', 1, {3, 4}}}},
     {"1:Began", "1:Stationary"}},
    {"MoveThenEndBetweenTwoFramesIsEnded",
     {{{'b', 1}}, {{'m', 1, {9, 9}}, {'e', 1}}, {}},
     {"1:Began", "1:Ended", ""}},
    {"EndAndBeginAgainBetweenTwoFrames",
     {{{'b', 7}}, {{'e', 7}, {'b', 7, {2, 2}}}, {}},
     {"7:Began", "7:Ended", "7:Began"}},
    {"BeginEndBeginBetweenTwoFrames",
     {{{'b', 3}, {'e', 3}, {'b', 3}}, {}, {}, {}},
     {"3:Began", "3:Ended", "3:Began", "3:Stationary"}},
    {"TwoFingersInTheOrderTheyWentDown",
     {{{'b', 2}}, {{'b', 1}, {'m', 2, {4, 0}}}, {{'e', 2}}, {}},
     {"2:Began", "2:Moved 1:Began", "2:Ended 1:Stationary", "1:Stationary"}},
};

class TouchSequenceTest : public InputTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TouchSequenceTest, Phases) {
    std::vector<std::string> seen;
    for (const auto& calls : GetParam().Fed) {
        for (const TouchCall& call : calls) {
            switch (call.Kind) {
                case 'b':
                    input.BeginTouch(call.Finger, call.Position);
                    break;
                case 'm':
                    input.MoveTouch(call.Finger, call.Position);
                    break;
                case 'e':
                    input.EndTouch(call.Finger);
                    break;
                // Any kind other than 'b', 'm' and 'e' cancels, so a mistyped letter in a table
                // would run as a cancel.
                default:
                    input.CancelTouch(call.Finger);
                    break;
            }
        }
        Step();
        std::string frame;
        for (const Touch& touch : input.Touches()) {
            if (!frame.empty()) {
                frame += ' ';
            }
            frame.append(std::to_string(touch.FingerId)).append(":").append(PhaseName(touch.Phase));
        }
        // Pushed even when empty, to keep the entries lined up with the expected frames.
        seen.push_back(frame);
        EXPECT_EQ(input.TouchCount(), static_cast<int>(input.Touches().size()));
    }
    EXPECT_THAT(seen, ElementsAreArray(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Frames, TouchSequenceTest, ::testing::ValuesIn(TOUCH_CASES),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InputTest, TouchPositionAndMotionSinceThePreviousFrame) {
    input.BeginTouch(4, {10, 10});
    input.MoveTouch(4, {12, 11});
    Step();
    // The move made before the first frame shifts where the touch begins, from (10, 10) to (12,
    // 11), and is not reported as motion.
    EXPECT_EQ(input.GetTouch(0).Position, Vector2(12, 11));
    EXPECT_EQ(input.GetTouch(0).DeltaPosition, Vector2(0, 0)) << "a touch that began has no motion";

    input.MoveTouch(4, {14, 20});
    input.MoveTouch(4, {17, 31});
    Step();
    EXPECT_EQ(input.GetTouch(0).FingerId, 4);
    EXPECT_EQ(input.GetTouch(0).Position, Vector2(17, 31));
    // Measured from the position the last frame showed: (17, 31) minus (12, 11) is (5, 20). The
    // last move alone would give (3, 11).
    EXPECT_EQ(input.GetTouch(0).DeltaPosition, Vector2(5, 20));

    Step();
    EXPECT_EQ(input.GetTouch(0).DeltaPosition, Vector2(0, 0));

    input.MoveTouch(4, {20, 31});
    input.EndTouch(4);
    Step();
    EXPECT_EQ(input.GetTouch(0).Phase, TouchPhase::Ended);
    // A move fed before the end still counts in the Ended frame: from x 17 to x 20.
    EXPECT_EQ(input.GetTouch(0).DeltaPosition, Vector2(3, 0));
}

TEST_F(InputTest, TouchCallsForTheWrongFingerAreIgnoredWithAWarning) {
    LogCapture log(device->GetLog());
    input.BeginTouch(1, {5, 5});
    input.MoveTouch(2, {1, 1});
    input.EndTouch(3);
    input.CancelTouch(4);
    Step();
    // Finger 1 is still down, so this call must leave the touch alone: it keeps position (5, 5)
    // and does not begin again.
    input.BeginTouch(1, {9, 9});
    Step();
    EXPECT_THAT(log.Texts(),
                ElementsAre("Input: MoveTouch of finger 2, which is not down; ignored",
                            "Input: EndTouch of finger 3, which is not down; ignored",
                            "Input: CancelTouch of finger 4, which is not down; ignored",
                            "Input: BeginTouch of finger 1, which is already down; ignored"));
    // Stops the test if the touch is missing, as the checks below read it by index.
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).Position, Vector2(5, 5));
    EXPECT_EQ(input.GetTouch(0).Phase, TouchPhase::Stationary);
    // Out of range: a default touch, not a crash.
    EXPECT_EQ(input.GetTouch(5).FingerId, 0);
    EXPECT_EQ(input.GetTouch(-1).FingerId, 0);
}

TEST_F(InputTest, GyroAttitudeReadsOnlyWhileAvailableAndEnabled) {
    const Quaternion tilted = math::AngleAxis(30.0f, {1, 0, 0});
    EXPECT_FALSE(input.IsGyroAvailable()) << "a desktop has no gyroscope";
    EXPECT_FALSE(input.IsGyroEnabled());

    input.SetGyroAttitude(tilted);
    input.SetGyroAvailable(true);
    EXPECT_FALSE(input.IsGyroAvailable()) << "applied before the frame";
    Step();
    EXPECT_TRUE(input.IsGyroAvailable());
    // The attitude has arrived by now, but it reads as identity until the gyroscope is enabled as
    // well.
    EXPECT_TRUE(math::SameRotation(input.GyroAttitude(), math::Identity())) << "not enabled";

    // Takes effect at once, unlike the fed attitude and availability, so no frame is stepped
    // before the reads.
    input.SetGyroEnabled(true);
    EXPECT_TRUE(input.IsGyroEnabled());
    EXPECT_TRUE(math::SameRotation(input.GyroAttitude(), tilted));

    // Fed attitudes are taken as unit rotations.
    input.SetGyroAttitude(Quaternion(2.0f, 0.0f, 0.0f, 0.0f));
    Step();
    // The fed quaternion has length 2 and w comes first, so scaling it to length 1 leaves w at 1.
    EXPECT_FLOAT_EQ(input.GyroAttitude().w, 1.0f);

    input.SetGyroAttitude(tilted);
    input.SetGyroAvailable(false);
    Step();
    // Still enabled, yet losing availability hides the attitude fed in the same frame.
    EXPECT_TRUE(math::SameRotation(input.GyroAttitude(), math::Identity()));
}

TEST(InputGyroTest, AnAndroidDeviceStartsWithTheGyroscopeAvailable) {
    DeviceProfile profile;
    profile.IsAndroid = true;
    profile.IsDesktopBuild = false;
    testing::TestDevice phone{"phone", profile};
    // Read without stepping a frame: the availability comes from the device profile and not from a
    // fed call.
    EXPECT_TRUE(phone->Service<Input>().IsGyroAvailable());
}

// Covers every code from 0 to KEY_COUNT - 1. A key without a name of its own, or two keys sharing
// one, would fail to read back as itself.
TEST(KeyNameTest, EveryKeyHasANameThatReadsBack) {
    for (int code = 0; code < KEY_COUNT; ++code) {
        const Key key = static_cast<Key>(code);
        EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
    }
    EXPECT_EQ(KeyName(Key::Alpha7), "Alpha7");
    EXPECT_EQ(KeyName(Key::Back), "Back");
    // One past the last key, so it has no name to return.
    EXPECT_EQ(KeyName(static_cast<Key>(KEY_COUNT)), "None");
    EXPECT_EQ(KeyFromName("Enter"), std::nullopt);
    // Names match exactly, including case: "A" is a key, "a" is not.
    EXPECT_EQ(KeyFromName("a"), std::nullopt);
}

}  // namespace
}  // namespace vellumbra::engine

namespace vellumbra::engine {
namespace {

// The primary pointer's state, frame by frame, as ButtonState letters with
// its position: a desktop reads the pointer, a phone its first touch.
std::string PrimaryTrace(testing::TestDevice& device, const std::vector<std::function<void(Input&)>>& frames) {
    Input& input = device->Service<Input>();
    std::string trace;
    for (const auto& feed : frames) {
        feed(input);
        device->StepFrame(1.0 / 60.0);
        PrimaryPointer pointer = input.GetPrimaryPointer();
        trace += ButtonState(pointer.Held, pointer.Down, pointer.Up);
        // Each frame adds its letter, the position and a space, as in "D10,20 ".
        trace += fmt::format("{},{} ", pointer.Position.x, pointer.Position.y);
    }
    return trace;
}

TEST(PrimaryPointerTest, DesktopReadsThePointerAndPhoneTheFirstTouch) {
    // Feeds the pointer and the touches side by side at different positions, so the numbers in the
    // trace tell which of the two a device reads.
    const std::vector<std::function<void(Input&)>> frames = {
        [](Input& in) {
            in.MovePointer({10, 20});
            in.PressPointer();
            in.BeginTouch(4, {30, 40});
        },
        [](Input& in) {
            in.MovePointer({11, 21});
            in.MoveTouch(4, {31, 41});
            in.BeginTouch(5, {90, 90});
        },
        [](Input& in) {
            in.ReleasePointer();
            in.EndTouch(4);
        },
        [](Input&) {},
    };
    testing::TestDevice desktop{"desktop"};
    // The pointer keeps its place after the release, so the last frame still shows 11,21 with
    // nothing held.
    EXPECT_EQ(PrimaryTrace(desktop, frames), "D10,20 H11,21 U11,21 -11,21 ");

    DeviceProfile phoneProfile;
    phoneProfile.IsAndroid = true;
    testing::TestDevice phone{"phone", phoneProfile};
    // The first finger's end shows for a frame; then the second finger is
    // first, held without a press of its own.
    EXPECT_EQ(PrimaryTrace(phone, frames), "D30,40 H31,41 U31,41 H90,90 ");
    EXPECT_FALSE(phone->Service<Input>().GetPointerButton()) << "a touch never presses the pointer";

    // With no second finger to take over, the primary pointer stays where the last touch ended and
    // reads as not held.
    testing::TestDevice lifted{"lifted", phoneProfile};
    EXPECT_EQ(PrimaryTrace(lifted, {[](Input& in) { in.BeginTouch(1, {5, 6}); },
                                    [](Input& in) { in.EndTouch(1); }, [](Input&) {}}),
              "D5,6 U5,6 -5,6 ");
}

}  // namespace
}  // namespace vellumbra::engine
