/*
 * Checks how placed images turn into tracked ones and how a manager reports each change. The
 * fixture runs a session until it tracks and records the manager's notifications; a test then
 * places, moves, forces or removes images, steps a frame and compares the service's list with what
 * was told in that frame. Changes made through the service reach the notifications at the next
 * frame, so several calls before one Frame() are told together. The last test feeds in bad images
 * and checks that the earlier card survives each refusal.
 */
#include "vellumbra/xr/ar_image_tracking.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/world.hpp"
#include "vellumbra/xr/ar_device.hpp"
#include "vellumbra/xr/ar_session.hpp"
#include "vellumbra/xr/ar_tracked_image_manager.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {
namespace {

using engine::Vector3;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Not exact in binary: ten steps of 0.1 add up to 0.9999999999999999, so the comparisons of
// tracking time below allow 1e-9 of slack.
constexpr double IMAGE_TRACKING_FRAME = 0.1;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// A card lying 1.5 m ahead of the camera at the session's origin, face up.
ArPlacedImage Card(const std::string& name = "card", Vector3 at = {0.0f, -0.5f, 1.5f}) {
    ArPlacedImage image;
    image.ReferenceName = name;
    image.Position = at;
    return image;
}

// One manager's notifications, each written as its three lists of
// "<name> <state>".
struct Heard {
    // The subscription in SetUp fills these by position, so their order has to stay added,
    // updated, removed.
    std::vector<std::string> Added, Updated, Removed;
};

// A capable phone with a running session, tracking from 1.4 s, whose
// library knows "card" and "poster"; a manager records what it tells.
class ImageTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone());
        device->GetWorld().CreateObject("AR Session")->AddComponent<ArSession>();
        // Placed images are checked by name against this library, so both names must be known
        // before a test can place them.
        ASSERT_TRUE(Images().AddReferenceImage({"card", {0.09f, 0.05f}}));
        ASSERT_TRUE(Images().AddReferenceImage({"poster", {0.6f, 0.9f}}));
        manager = device->GetWorld().CreateObject("Images")->AddComponent<ArTrackedImageManager>();
        manager->TrackedImagesChanged.Subscribe([this](const ArTrackedImagesChanged& changes) {
            auto write = [](const std::vector<ArTrackedImage>& images) {
                std::vector<std::string> lines;
                for (const ArTrackedImage& image : images) {
                    lines.push_back(image.ReferenceName + " " + ArTrackingStateName(image.State));
                }
                return lines;
            };
            // One entry per notification, so the size of the list tells a single combined
            // notification from several.
            heard.push_back({write(changes.Added), write(changes.Updated), write(changes.Removed)});
        });
        while (device->Service<ArDevice>().State() != ArSessionState::SessionTracking) {
            device->StepFrame(IMAGE_TRACKING_FRAME);
        }
    }

    ArImageTracking& Images() { return device->Service<ArImageTracking>(); }
    // The camera stays at the origin and turns about the vertical axis, so 180 degrees puts a card
    // that was ahead behind it.
    void LookAlong(float yawDegrees) {
        device->Service<ArTracking>().SetCameraPose(Vector3(0.0f),
                                                    engine::math::Euler(0.0f, yawDegrees, 0.0f));
    }
    // Steps one frame and returns what the manager told in it.
    std::vector<Heard> Frame() {
        // Drops what earlier frames told. The result is a copy, so a kept value such as first is
        // not changed by the next call.
        heard.clear();
        device->StepFrame(IMAGE_TRACKING_FRAME);
        return heard;
    }
    const ArTrackedImage& Only() {
        EXPECT_EQ(Images().TrackedImages().size(), 1u);
        return Images().TrackedImages().front();
    }

    testing::TestDevice device;
    engine::Handle<ArTrackedImageManager> manager;
    std::vector<Heard> heard;
};

TEST_F(ImageTrackingTest,
       AnImageInViewIsTrackedOutOfViewLimitedAtItsLastPoseAndFollowedWhenItMoves) {
    ASSERT_TRUE(Images().PlaceImage(Card()));
    auto first = Frame();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_THAT(first[0].Added, ElementsAre("card tracking"));
    EXPECT_EQ(Only().Position, Vector3(0.0f, -0.5f, 1.5f));

    // Tracked images are reported every frame, once.
    auto still = Frame();
    ASSERT_EQ(still.size(), 1u);
    EXPECT_THAT(still[0].Updated, ElementsAre("card tracking"));

    // Turned and moved before the same frame: when the card's new place could first be seen, the
    // camera already looks away, so the old pose has to stay.
    LookAlong(180.0f);
    ASSERT_TRUE(Images().MoveImage("card", {0.3f, -0.5f, 1.2f}, engine::math::Identity()));
    auto away = Frame();
    ASSERT_EQ(away.size(), 1u);
    EXPECT_THAT(away[0].Updated, ElementsAre("card limited"));
    EXPECT_EQ(Only().Position, Vector3(0.0f, -0.5f, 1.5f)) << "a limited image keeps its last pose";
    EXPECT_THAT(Frame(), IsEmpty()) << "nothing changed, nothing told";

    LookAlong(0.0f);
    Frame();
    EXPECT_EQ(Only().State, ArTrackingState::Tracking);
    EXPECT_EQ(Only().Position, Vector3(0.3f, -0.5f, 1.2f));
}

TEST_F(ImageTrackingTest, FarImagesLateImagesTimedMovesForcedStatesAndRemovals) {
    ArPlacedImage far = Card("poster", {0.0f, 0.0f, 3.5f});
    ArPlacedImage late = Card();
    // Both times count tracking time: the card is due at 1.0 s and moves half a second later, at
    // 1.5 s.
    late.FirstSeenAfterSeconds = 1.0;
    late.Moves = {ArImageMove{1.5, {0.0f, -0.5f, 1.0f}, engine::math::Identity()}};
    ASSERT_TRUE(Images().ConfigureImages({far, late}));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_THAT(Images().TrackedImages(), IsEmpty())
        << "3.5 m is too far, and the card is not due yet";
    while (Images().TrackedImages().empty()) {
        Frame();
    }
    EXPECT_GE(device->Service<ArTracking>().TrackingSeconds(), 1.0 - 1e-9);
    EXPECT_EQ(Only().Position, Vector3(0.0f, -0.5f, 1.5f));
    while (device->Service<ArTracking>().TrackingSeconds() < 1.5 - 1e-9) {
        Frame();
    }
    // One frame more, so that the images are surely handled at a time of 1.5 s or later, whatever
    // the order of work within a frame.
    Frame();
    EXPECT_EQ(Only().Position, Vector3(0.0f, -0.5f, 1.0f)) << "the timed move";

    // A forced state holds whatever the view says; a forced image counts as found.
    ASSERT_TRUE(Images().ForceImageState("poster", ArTrackingState::Limited));
    // None does not take the card off the list: it is told as an update here and still has to be
    // removed below.
    ASSERT_TRUE(Images().ForceImageState("card", ArTrackingState::None));
    auto forced = Frame();
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_THAT(forced[0].Added, ElementsAre("poster limited"));
    EXPECT_THAT(forced[0].Updated, ElementsAre("card none"));

    // Removing one image and configuring anew are removals, told in one
    // notification after the additions.
    ASSERT_TRUE(Images().RemoveImage("poster"));
    // The card goes because the new list leaves it out. The poster is removed with its old forced
    // state and added again as a new image, so its name stands in both lists and the forced state
    // is not carried over.
    ASSERT_TRUE(Images().ConfigureImages({Card("poster", {0.0f, -0.3f, 1.0f})}));
    auto replaced = Frame();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_THAT(replaced[0].Added, ElementsAre("poster tracking"));
    EXPECT_THAT(replaced[0].Removed, ElementsAre("card none", "poster limited"));
}

TEST_F(ImageTrackingTest, BadImagesAreRefusedWholeAndChangeNothing) {
    ASSERT_TRUE(Images().ConfigureImages({Card()}));
    Frame();
    struct Case {
        const char* Name;
        std::vector<ArPlacedImage> Images;
        const char* Error;
    };
    ArPlacedImage unknown = Card("flyer");
    ArPlacedImage notFinite = Card("poster", {NAN_F, 0.0f, 1.0f});
    ArPlacedImage zero = Card("poster");
    zero.Rotation = engine::Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    ArPlacedImage badMove = Card("poster");
    badMove.Moves = {ArImageMove{-1.0, {0.0f, 0.0f, 1.0f}, engine::math::Identity()}};
    // All 65 entries have the same name, so the expected message also shows that the count is
    // checked before duplicates.
    std::vector<ArPlacedImage> tooMany(ArImageTracking::MAX_PLACED_IMAGES + 1, Card());
    // Indices in the messages start at 0: in the first case the good card is image 0 and the flyer
    // image 1, and the good one is not taken either.
    for (const Case& c : {
             Case{"unknown",
                  {Card(), unknown},
                  "AR images refused: image 1: \"flyer\" is no reference image"},
             Case{"not finite",
                  {notFinite},
                  "AR images refused: image 0: its pose is not finite, or its rotation is zero"},
             Case{"zero rotation",
                  {zero},
                  "AR images refused: image 0: its pose is not finite, or its rotation is zero"},
             Case{"bad move",
                  {badMove},
                  "AR images refused: image 0: a move's time or pose is not finite, or its "
                  "rotation is zero"},
             Case{
                 "twice", {Card(), Card()}, "AR images refused: image 1: \"card\" is placed twice"},
             Case{"too many", tooMany, "AR images refused: 65 images given, at most 64 are kept"},
         }) {
        SCOPED_TRACE(c.Name);
        engine::Status status = Images().ConfigureImages(c.Images);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.ErrorMessage(), c.Error);
        EXPECT_EQ(Only().ReferenceName, "card");
    }
    // The calls for single images check their input too: a pose that is not finite, an image that
    // was never placed, an empty name and a size that is not finite.
    EXPECT_FALSE(Images().MoveImage("card", {0.0f, NAN_F, 0.0f}, engine::math::Identity()));
    EXPECT_FALSE(Images().MoveImage("flyer", {0.0f, 0.0f, 0.0f}, engine::math::Identity()));
    EXPECT_FALSE(Images().AddReferenceImage({"", {1.0f, 1.0f}}));
    EXPECT_FALSE(Images().AddReferenceImage({"wide", {NAN_F, 1.0f}}));
    EXPECT_EQ(Images().PlacedImages().size(), 1u);
}

}  // namespace
}  // namespace vellumbra::xr
