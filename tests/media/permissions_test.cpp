/*
 * Runs the Permissions service on a simulated device, whose clock moves only when a test steps it,
 * and checks what was requested, what was answered and when, and what is granted afterwards. The
 * parameterised test feeds each Case through AskForMissing, which subscribes, asks, steps time and
 * returns plain lists of strings to compare. The separate test at the end counts frames instead of
 * seconds and asks again from inside an answer handler.
 */
#include "vellumbra/media/permissions.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra::media {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double FRAME = 0.1;
const std::string MICROPHONE(MICROPHONE_PERMISSION);
const std::string CAMERA(CAMERA_PERMISSION);
const std::string STORAGE = "android.permission.READ_EXTERNAL_STORAGE";

// Asks as the lobby does: whatever is missing, microphone first, then answers
// for three seconds, written as "name=granted@seconds".
struct Asked {
    std::vector<std::string> Answers;
    std::vector<std::string> Requests;
    std::vector<std::string> GrantedAfter;
};

Asked AskForMissing(engine::Device& device, const std::vector<std::string>& names) {
    Permissions& permissions = device.Service<Permissions>();
    Asked run;
    permissions.OnAnswer.Subscribe([&](const std::string& name, bool granted) {
        // One decimal is as fine as FRAME, so small rounding errors in the clock do not show and
        // the text can be compared exactly.
        run.Answers.push_back(fmt::format("{}={}@{:.1f}", name, granted ? "granted" : "denied",
                                          device.GetClock().RealTimeSinceStartup()));
    });
    for (const std::string& name : names) {
        if (!permissions.IsGranted(name)) {
            permissions.Request(name);
        }
    }
    // Nothing is answered inside the call.
    EXPECT_THAT(run.Answers, IsEmpty());
    // Three seconds outlast the longest delay configured here, 1.0 s, so an answer still absent
    // afterwards is one the service does not give.
    device.StepSeconds(3.0, FRAME);
    run.Requests = permissions.Requests();
    // Walks `names` rather than the answers, so GrantedAfter keeps the asking order and also holds
    // names granted without any request.
    for (const std::string& name : names) {
        if (permissions.IsGranted(name)) {
            run.GrantedAfter.push_back(name);
        }
    }
    return run;
}

struct Case {
    const char* Name;
    bool IsAndroid;
    // Empty leaves the service as the device profile set it up; a value replaces that setup before
    // the first request.
    std::optional<PermissionsConfig> Config;
    std::vector<std::string> Requests;
    std::vector<std::string> Answers;
    std::vector<std::string> GrantedAfter;
};

class PermissionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PermissionsTest, AnswerAsConfiguredAfterTheRequestsInOrder) {
    const Case& c = GetParam();
    engine::DeviceProfile profile;
    profile.IsAndroid = c.IsAndroid;
    vellumbra::testing::TestDevice device{"permissions", profile};
    if (c.Config) {
        device->Service<Permissions>().Configure(*c.Config);
    }
    Asked run = AskForMissing(*device, {MICROPHONE, CAMERA, STORAGE});
    EXPECT_THAT(run.Requests, ElementsAreArray(c.Requests));
    EXPECT_THAT(run.Answers, ElementsAreArray(c.Answers));
    EXPECT_THAT(run.GrantedAfter, ElementsAreArray(c.GrantedAfter));
}

// Builds a configuration that answers after 1.0 s. `granted` lists the names held from the start,
// which AskForMissing therefore skips.
PermissionsConfig Phone(std::map<std::string, PermissionAnswer, std::less<>> answers,
                        std::set<std::string, std::less<>> granted = {}) {
    PermissionsConfig config = PermissionsConfig::Phone(std::move(answers), 1.0);
    config.Granted = std::move(granted);
    return config;
}

// In PhoneTable the storage entry is None: the request is recorded, yet no answer comes and
// nothing is granted. In the last case storage has no table entry at all and is granted after the
// same 1.0 s, so a missing entry and None differ.
INSTANTIATE_TEST_SUITE_P(
    Devices, PermissionsTest,
    ::testing::Values(
        Case{"DesktopHasEverything", false, std::nullopt, {}, {}, {MICROPHONE, CAMERA, STORAGE}},
        Case{"AndroidDefaultGrantsAfterHalfASecond",
             true,
             std::nullopt,
             {MICROPHONE, CAMERA, STORAGE},
             {MICROPHONE + "=granted@0.5", CAMERA + "=granted@0.5", STORAGE + "=granted@0.5"},
             {MICROPHONE, CAMERA, STORAGE}},
        Case{"PhoneTable",
             false,
             Phone({{MICROPHONE, PermissionAnswer::Grant},
                    {CAMERA, PermissionAnswer::Deny},
                    {STORAGE, PermissionAnswer::None}}),
             {MICROPHONE, CAMERA, STORAGE},
             {MICROPHONE + "=granted@1.0", CAMERA + "=denied@1.0"},
             {MICROPHONE}},
        Case{"AlreadyGrantedIsNotAskedAgain",
             true,
             Phone({{CAMERA, PermissionAnswer::Deny}}, {MICROPHONE}),
             {CAMERA, STORAGE},
             {CAMERA + "=denied@1.0", STORAGE + "=granted@1.0"},
             {MICROPHONE, STORAGE}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PermissionsRequestTest, GrantedOnesAnswerNextFrameAndHandlersMayAskAgain) {
    vellumbra::testing::TestDevice device{"permissions-again"};
    Permissions& permissions = device->Service<Permissions>();
    std::vector<std::string> answers;
    permissions.OnAnswer.Subscribe([&](const std::string& name, bool granted) {
        answers.push_back(fmt::format("{}={}@{}", name, granted, device->GetClock().FrameCount()));
        // Asks again on the first answer only; without this condition each answer would cause
        // another request.
        if (answers.size() == 1) {
            permissions.Request(CAMERA);
        }
    });
    permissions.Request(MICROPHONE);
    // The camera request made during frame 1 is answered in frame 2, not within the same round of
    // answers. The third frame would reveal a repeated answer.
    device->StepFrames(3, FRAME);
    EXPECT_THAT(answers, ElementsAre(MICROPHONE + "=true@1", CAMERA + "=true@2"));
    EXPECT_THAT(permissions.Requests(), ElementsAre(MICROPHONE, CAMERA));
}

}  // namespace
}  // namespace vellumbra::media
