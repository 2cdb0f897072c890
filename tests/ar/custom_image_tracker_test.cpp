/*
 * Checks how image trackers move scene objects to the images a device recognises. The fixture
 * brings up a tracking session with two known images; each test makes a tracker with its flags
 * set, changes the images or the camera, steps frames and looks at which object is shown and
 * where. The flags choose who follows: the scene object, one shared marker, or an object per
 * image. Frames must be stepped after each change, since the tracker reacts to notifications and
 * the checks read their result.
 */
#include "ar/custom_image_tracker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;

constexpr double TRACKER_FRAME = 0.1;
const Vector3 CARD_AT(0.0f, -0.5f, 1.5f);
const Vector3 POSTER_AT(0.4f, 0.0f, 2.0f);

// The name is captured by value because the builder runs later, when the argument is gone.
engine::TemplateBuilder Named(const std::string& name) {
    return [name](engine::World& world, SceneObject* parent) {
        return world.CreateObject(name, parent);
    };
}

xr::ArPlacedImage Placed(const std::string& name, Vector3 at) {
    xr::ArPlacedImage image;
    image.ReferenceName = name;
    image.Position = at;
    // A yaw of 30 degrees, so that a followed rotation can be told from an untouched one.
    image.Rotation = engine::math::Euler(0.0f, 30.0f, 0.0f);
    return image;
}

// A tracking phone whose library knows "card" and "poster", a tracked-image
// manager, a room object and a hint in the scene; trackers are made by the
// tests, with `configure` setting their fields before their creation.
class ImageTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device is made capable before the session exists; the loop below ends only when the
        // session reaches tracking.
        device->Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
        engine::World& world = device->GetWorld();
        world.CreateObject("AR Session")->AddComponent<xr::ArSession>();
        world.CreateObject("AR Session Origin")->AddComponent<xr::ArTrackedImageManager>();
        room = world.CreateObject("Room");
        hint = world.CreateObject("Hint");
        ASSERT_TRUE(Images().AddReferenceImage({"card", {0.09f, 0.05f}}));
        ASSERT_TRUE(Images().AddReferenceImage({"poster", {0.6f, 0.9f}}));
        while (device->Service<xr::ArDevice>().State() != xr::ArSessionState::SessionTracking) {
            device->StepFrame(TRACKER_FRAME);
        }
    }

    template <class Tracker = CustomImageTracker>
    Handle<Tracker> Make(const std::function<void(Tracker&)>& configure = {}) {
        engine::World& world = device->GetWorld();
        // The scope stays open while the fields are set, so the tracker is created with its
        // templates and flags in place. It closes on return, and the caller gets a tracker that is
        // already created.
        engine::BuildScope build(world);
        auto tracker = world.CreateObject("Image Tracker")->AddComponent<Tracker>();
        tracker->ImageTemplates = {{"card", Named("Card Object")},
                                   {"poster", Named("Poster Object")}};
        tracker->GlobalImageTemplate = Named("Marker");
        tracker->InSceneObject = room;
        // Compiled only for the variant, so the hint field is not looked up on the plain tracker.
        if constexpr (std::is_same_v<Tracker, CustomImageTrackerOne>) {
            tracker->displayRotationObject = hint;
        }
        // Runs after the defaults above, so a test can override them or add to the template list.
        if (configure) {
            configure(*tracker);
        }
        return tracker;
    }

    xr::ArImageTracking& Images() { return device->Service<xr::ArImageTracking>(); }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            device->StepFrame(TRACKER_FRAME);
        }
    }
    // The images lie ahead at z = 1.5 and 2, so half a turn puts them behind the camera. They stay
    // configured, and tracking becomes limited without a removal.
    void LookAway() {
        device->Service<xr::ArTracking>().SetCameraPose(Vector3(0.0f),
                                                        engine::math::Euler(0.0f, 180.0f, 0.0f));
    }
    void LookAhead() {
        device->Service<xr::ArTracking>().SetCameraPose(Vector3(0.0f), engine::math::Identity());
    }
    // Needs both: an object at the right place but hidden does not count.
    static bool IsShownAt(const SceneObject& object, Vector3 at) {
        return object.ActiveSelf() &&
               engine::math::ApproximatelyEqual(object.Position(), at, 1e-4f);
    }

    testing::TestDevice device;
    Handle<SceneObject> room;
    Handle<SceneObject> hint;
};

TEST_F(ImageTrackerTest, WithTheSceneObjectFlagTheSceneObjectFollowsWhateverTheSharedFlagSays) {
    // The scene object's flag wins in both passes: the marker and the card's own object stay
    // hidden even when the shared flag is set too.
    for (bool global : {true, false}) {
        SCOPED_TRACE(global);
        auto tracker =
            Make(std::function<void(CustomImageTracker&)>([global](CustomImageTracker& t) {
                t.activateSceneObject = true;
                t.activateGlobalImage = global;
            }));
        EXPECT_FALSE(room->ActiveSelf()) << "hidden when the tracker is created";
        ASSERT_TRUE(Images().ConfigureImages({Placed("card", CARD_AT)}));
        Frames();
        EXPECT_TRUE(IsShownAt(*room, CARD_AT));
        EXPECT_TRUE(
            engine::math::SameRotation(room->Rotation(), engine::math::Euler(0.0f, 30.0f, 0.0f)));
        EXPECT_TRUE(tracker->isImageTracked);
        EXPECT_FALSE(tracker->globalImageObject->ActiveSelf());
        EXPECT_FALSE(tracker->ImageObjects.at("card")->ActiveSelf());
        // The tracker and the images are cleared so that the next pass sees the card appear anew,
        // with a single tracker listening.
        tracker->Object().Destroy();
        ASSERT_TRUE(Images().ConfigureImages({}));
        Frames();
    }
}

// With the default flags the shared object follows every image: with two
// tracked at once it ends each notification at the last one processed; it
// follows a move, hides while the image is limited, shows again at the new
// pose, and hides when the image is removed straight from tracking.
TEST_F(ImageTrackerTest,
       TheSharedObjectFollowsTheLastImageHidesWhenLimitedAndWhenTheImageIsRemoved) {
    auto tracker = Make();
    SceneObject& marker = *tracker->globalImageObject;
    EXPECT_FALSE(marker.ActiveSelf());
    ASSERT_TRUE(Images().ConfigureImages({Placed("card", CARD_AT), Placed("poster", POSTER_AT)}));
    Frames(3);
    // The poster is configured after the card and is processed last, so the marker ends up at its
    // position.
    EXPECT_TRUE(IsShownAt(marker, POSTER_AT));

    ASSERT_TRUE(Images().RemoveImage("poster"));
    // In this one notification the card shows the marker and the poster's removal then hides it.
    // The next frame has no removal, so the card's update brings it back.
    Frames();
    EXPECT_FALSE(marker.ActiveSelf()) << "removals come last in a notification";
    Frames();
    EXPECT_TRUE(IsShownAt(marker, CARD_AT)) << "the card, still tracked, leads it back";
    const Vector3 moved(0.2f, -0.5f, 1.2f);
    ASSERT_TRUE(Images().MoveImage("card", moved, engine::math::Identity()));
    Frames();
    EXPECT_TRUE(IsShownAt(marker, moved));

    LookAway();
    Frames();
    EXPECT_FALSE(marker.ActiveSelf());
    EXPECT_FALSE(tracker->isImageTracked);
    // Moved while out of view. The marker was last at the moved spot, so finding it at the card's
    // first position proves that the pose is read again on return.
    ASSERT_TRUE(Images().MoveImage("card", CARD_AT, engine::math::Identity()));
    LookAhead();
    Frames();
    EXPECT_TRUE(IsShownAt(marker, CARD_AT));

    ASSERT_TRUE(Images().RemoveImage("card"));
    Frames();
    EXPECT_FALSE(marker.ActiveSelf()) << "a removed image hides the object that followed it";
    // With the shared flag set, the per-image object was never the one in use and is still hidden.
    EXPECT_FALSE(tracker->ImageObjects.at("card")->ActiveSelf());
}

// With both flags clear each image moves its own object, and a second
// template of one name is not made.
TEST_F(ImageTrackerTest, PerImageObjectsFollowTheirOwnImagesAndADuplicateTemplateIsNotMade) {
    // Opened before the tracker is made, because the warning comes during creation.
    engine::LogCapture log(device->GetLog());
    auto tracker = Make(std::function<void(CustomImageTracker&)>([](CustomImageTracker& t) {
        t.activateGlobalImage = false;
        // Added behind the two default entries, giving three templates but two names; the first
        // "card" is kept and the map holds two objects.
        t.ImageTemplates.push_back({"card", Named("Second Card Object")});
    }));
    EXPECT_TRUE(log.ContainsAt(
        engine::LogLevel::Warning,
        "Image tracker on \"Image Tracker\": a second template for image \"card\" is not made"));
    EXPECT_FALSE(device->GetWorld().FindObject("Second Card Object"));
    ASSERT_EQ(tracker->ImageObjects.size(), 2u);
    SceneObject& card = *tracker->ImageObjects.at("card");
    SceneObject& poster = *tracker->ImageObjects.at("poster");
    // The builder called it "Card Object"; the tracker renames it after its image.
    EXPECT_EQ(card.Name(), "card");
    EXPECT_FALSE(card.ActiveSelf());

    ASSERT_TRUE(Images().ConfigureImages({Placed("card", CARD_AT), Placed("poster", POSTER_AT)}));
    Frames();
    EXPECT_TRUE(IsShownAt(card, CARD_AT));
    EXPECT_TRUE(IsShownAt(poster, POSTER_AT));
    // Holds the last image processed, which is the poster although both are tracked.
    EXPECT_EQ(tracker->nameOfImage, "poster");
    EXPECT_FALSE(tracker->globalImageObject->ActiveSelf());

    ASSERT_TRUE(Images().RemoveImage("card"));
    Frames();
    // Only the removed image's object is hidden; the other keeps following its own.
    EXPECT_FALSE(card.ActiveSelf());
    EXPECT_TRUE(poster.ActiveSelf());
}

// The variant clears its flags when created, keeps `firstImageTracked` once
// set, and, with `displayRotation` set afterwards, shows the hint while the
// image is lost.
TEST_F(ImageTrackerTest, TheVariantRemembersTheFirstTrackingAndShowsTheHintWhileTheImageIsLost) {
    // Shown beforehand, so that the check below proves creation hides it.
    hint->SetActive(true);
    auto tracker = Make<CustomImageTrackerOne>(std::function<void(CustomImageTrackerOne&)>(
        [](CustomImageTrackerOne& t) { t.displayRotation = t.firstImageTracked = true; }));
    EXPECT_FALSE(tracker->displayRotation);
    EXPECT_FALSE(tracker->firstImageTracked);
    EXPECT_FALSE(hint->ActiveSelf());
    // Has to be set after Make, since creation clears whatever configure put there.
    tracker->displayRotation = true;

    ASSERT_TRUE(Images().ConfigureImages({Placed("card", CARD_AT)}));
    Frames();
    EXPECT_TRUE(tracker->firstImageTracked);
    EXPECT_FALSE(hint->ActiveSelf());
    LookAway();
    Frames();
    // Losing the image clears isImageTracked and shows the hint, but firstImageTracked stays true;
    // the image's return hides the hint again.
    EXPECT_TRUE(hint->ActiveSelf());
    EXPECT_FALSE(tracker->isImageTracked);
    EXPECT_TRUE(tracker->firstImageTracked);
    LookAhead();
    Frames();
    EXPECT_FALSE(hint->ActiveSelf());

    // Cleared while the hint is hidden, so losing the image this time must leave it hidden.
    tracker->displayRotation = false;
    LookAway();
    Frames();
    EXPECT_FALSE(hint->ActiveSelf()) << "without the flag the hint stays as it is";
    EXPECT_TRUE(tracker->firstImageTracked);
}

}  // namespace
}  // namespace vellumbra
