/*
 * Checks that the gallery picker answers each pick once and from the main thread, whatever the
 * source of the answer. PickImage opens a pick, and its callback runs during a later frame step,
 * with a path or with no value for a cancel. Answers come either from a queue filled by the test
 * or from an answerer function that keeps a reply object and may call it from another thread.
 */
#include "vellumbra/media/gallery_picker.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/test_device.hpp"

namespace vellumbra::media {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* PICK_REFUSED = "Gallery pick refused: another pick is still open";

class GalleryPickerTest : public ::testing::Test {
protected:
    // A callback that writes "label:path@frame" or "label:cancelled@frame".
    PickCallback Record(std::string label) {
        // The label is copied into the callback, which outlives this call; the frame number is
        // read on delivery.
        return [this, label](std::optional<std::string> path) {
            record.push_back(fmt::format("{}:{}@{}", label, path ? *path : "cancelled",
                                         device->GetClock().FrameCount()));
        };
    }

    vellumbra::testing::TestDevice device{"gallery"};
    GalleryPicker& picker = device->Service<GalleryPicker>();
    engine::LogCapture log{device->GetLog()};
    std::vector<std::string> record;
};

TEST_F(GalleryPickerTest, ScriptedAnswersArriveInTheNextFrameInOrder) {
    picker.QueueAnswer("/photos/cat.jpg");
    picker.QueueAnswer(std::nullopt);
    picker.PickImage("", "image/*", Record("first"));
    EXPECT_THAT(record, IsEmpty());
    EXPECT_TRUE(picker.IsPicking());
    EXPECT_EQ(picker.LastTitle(), "");
    EXPECT_EQ(picker.LastMimeFilter(), "image/*");
    device->StepFrame();
    EXPECT_FALSE(picker.IsPicking());
    picker.PickImage("Profile", "image/png", Record("second"));
    // The second pick is opened after frame 1 and answered in frame 2. The extra frame would
    // reveal a repeated delivery.
    device->StepFrames(2);
    EXPECT_THAT(record, ElementsAre("first:/photos/cat.jpg@1", "second:cancelled@2"));
    EXPECT_EQ(picker.QueuedAnswerCount(), 0u);
    EXPECT_EQ(picker.LastTitle(), "Profile");
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(GalleryPickerTest, APickWaitsUntilAnAnswerIsQueued) {
    picker.PickImage("", "image/*", Record("pick"));
    device->StepFrames(3);
    EXPECT_TRUE(picker.IsPicking());
    // Frames 1 to 3 pass without an answer and the pick stays open, so the late answer arrives in
    // frame 4.
    picker.QueueAnswer("/late.png");
    device->StepFrame();
    EXPECT_THAT(record, ElementsAre("pick:/late.png@4"));
}

TEST_F(GalleryPickerTest, ASecondPickWhileOneIsOpenIsRefusedAndTheFirstGoesOn) {
    picker.PickImage("", "image/*", Record("first"));
    picker.PickImage("", "image/*", Record("second"));
    EXPECT_THAT(record, IsEmpty());
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning, PICK_REFUSED));
    device->StepFrame();
    picker.QueueAnswer("/a.jpg");
    device->StepFrame();
    // The refused pick is cancelled in frame 1 while the first still waits. It uses up no answer,
    // so the path queued afterwards goes to the first.
    EXPECT_THAT(record, ElementsAre("second:cancelled@1", "first:/a.jpg@2"));
}

TEST_F(GalleryPickerTest, ACallbackMayPickAgainAndIsAnsweredLater) {
    picker.QueueAnswer("/one.png");
    picker.QueueAnswer("/two.png");
    picker.PickImage("", "image/*", [&](std::optional<std::string> path) {
        Record("outer")(path);
        // Picking from inside the callback is allowed, since the outer pick is already closed by
        // then. The second answer is already queued, yet the inner pick gets it in frame 2, not in
        // the same frame.
        picker.PickImage("", "image/*", Record("inner"));
    });
    device->StepFrames(3);
    EXPECT_THAT(record, ElementsAre("outer:/one.png@1", "inner:/two.png@2"));
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(GalleryPickerTest, AnAnswererRepliesFromAnyThreadOnceAndIsDeliveredOnTheMainThread) {
    std::vector<PickReply> replies;
    std::vector<std::string> asked;
    // Called from within PickImage, as asked is checked before a frame is stepped. The reply is
    // moved into replies so that the test can answer whenever it likes.
    picker.SetAnswerer([&](const std::string& title, const std::string& filter, PickReply reply) {
        asked.push_back(title + "|" + filter);
        replies.push_back(std::move(reply));
    });
    picker.QueueAnswer("/scripted.png");  // not used while an answerer is set
    picker.PickImage("Choose", "image/*", Record("dialog"));
    EXPECT_THAT(asked, ElementsAre("Choose|image/*"));
    device->StepFrames(2);
    EXPECT_THAT(record, IsEmpty());
    // The first reply counts and the second is dropped. Joining before the step makes sure that
    // the answer is there when frame 3 runs.
    std::thread([&] {
        replies.at(0)("/home/user/me.jpg");
        replies.at(0)("/ignored.jpg");
    }).join();
    device->StepFrame();
    EXPECT_THAT(record, ElementsAre("dialog:/home/user/me.jpg@3"));

    const auto mainThread = std::this_thread::get_id();
    picker.PickImage("Again", "image/*", [&](std::optional<std::string> path) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        Record("again")(path);
    });
    // A reply to an answered pick does not answer the next one.
    replies.at(0)("/stale.jpg");
    device->StepFrame();
    EXPECT_TRUE(picker.IsPicking());
    // Frame 4 ignored the stale reply, so this cancel is delivered in frame 5.
    std::thread([&] { replies.at(1)(std::nullopt); }).join();
    device->StepFrame();
    EXPECT_THAT(record, ElementsAre("dialog:/home/user/me.jpg@3", "again:cancelled@5"));
    // The scripted answer is still queued: neither pick fell back to it while the answerer was
    // set.
    EXPECT_EQ(picker.QueuedAnswerCount(), 1u);
}

}  // namespace
}  // namespace vellumbra::media
