#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::xr {

class ArTrackedImageManager;

// How well the device follows a tracked image.
enum class ArTrackingState {
    None,      // known, but not followed at all
    Limited,   // known, but out of the camera's view: its pose is the last one seen
    Tracking,  // in view: its pose is current
};

// "none", "limited", "tracking": for log lines, the driver and tests.
const char* ArTrackingStateName(ArTrackingState state);
std::optional<ArTrackingState> ArTrackingStateFromName(std::string_view name);

// A picture the device knows how to recognise, by name; its printed size in
// metres (width along the image's X, height along its Z).
struct ArReferenceImage {
    std::string Name;
    engine::Vector2 Size{0.1f, 0.1f};
};

// A timed move of a placed image: after `AfterTrackingSeconds` of tracking
// the image lies at the new pose.
struct ArImageMove {
    double AfterTrackingSeconds = 0.0;
    engine::Vector3 Position{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// A printed image lying in the simulated surroundings: the device can find it
// once tracking has run `FirstSeenAfterSeconds` and the image lies in the
// camera's view. The image's face is its pose's +Y, as a plane's.
struct ArPlacedImage {
    std::string ReferenceName;
    engine::Vector3 Position{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    double FirstSeenAfterSeconds = 0.0;
    std::vector<ArImageMove> Moves;
};

// An image the device has found, as the tracked-image managers report it.
struct ArTrackedImage {
    int Id =
        0;  // unique on the device for its life, from 1; a removed image found again gets a new one
    std::string ReferenceName;
    ArTrackingState State = ArTrackingState::None;
    engine::Vector3 Position{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The simulated image tracking of one device (`device.Service<ArImageTracking>()`):
// a library of reference images, the printed images placed in the
// surroundings, and the images found. At the Input step of each frame, after
// the AR state and the planes, it updates what it has found and then tells
// every enabled tracked-image manager. Poses are in the session's space, which
// is the world.
//
// An image is found (Tracking) while the session tracks and the image lies in
// the AR camera's view, in front of it and at most MAX_TRACKING_DISTANCE away;
// once found and out of view it is Limited and keeps its last pose; it stays
// found until it is removed or the images are configured anew.
class ArImageTracking {
public:
    static constexpr std::size_t MAX_REFERENCE_IMAGES = 64;
    static constexpr std::size_t MAX_PLACED_IMAGES = 64;
    static constexpr std::size_t MAX_MOVES = 256;
    static constexpr std::size_t MAX_NAME_LENGTH = 64;
    static constexpr float MAX_TRACKING_DISTANCE = 3.0f;  // metres
    // The simulated AR camera's vertical field of view; its width follows the
    // screen's shape.
    static constexpr float CAMERA_FIELD_OF_VIEW = 60.0f;  // degrees

    explicit ArImageTracking(engine::Device& device);
    ~ArImageTracking();
    ArImageTracking(const ArImageTracking&) = delete;
    ArImageTracking& operator=(const ArImageTracking&) = delete;

    // Adds a reference image, or resizes the one of that name. Refused with a
    // message, changing nothing, for an empty or overlong name, a size that is
    // not positive and finite, or a full library.
    engine::Status AddReferenceImage(ArReferenceImage image);
    const ArReferenceImage* FindReferenceImage(std::string_view name) const;
    const std::vector<ArReferenceImage>& ReferenceImages() const { return _library; }

    // Replaces the placed images: every found image is removed. Refused as a
    // whole, with a message naming the image by its index, when an image names
    // no reference image or twice the same, a pose or time is not finite, a
    // rotation is zero, or there are too many.
    engine::Status ConfigureImages(std::vector<ArPlacedImage> images);
    // Places one image (or moves the one of that name, keeping its state).
    engine::Status PlaceImage(ArPlacedImage image);
    engine::Status MoveImage(std::string_view name, const engine::Vector3& position,
                             const engine::Quaternion& rotation);
    // Holds a found (or not yet found) image at `state` whatever the view;
    // nullopt lets the view decide again.
    engine::Status ForceImageState(std::string_view name, std::optional<ArTrackingState> state);
    // Takes the image out of the surroundings; a found one is removed.
    engine::Status RemoveImage(std::string_view name);

    const std::vector<ArPlacedImage>& PlacedImages() const { return _placedImages; }
    // The images found, in the order they were first found. Changes only at
    // the Input step, or when an image is removed or the images configured.
    const std::vector<ArTrackedImage>& TrackedImages() const { return _tracked; }

private:
    friend class ArTrackedImageManager;
    struct Placed {
        ArPlacedImage Image;
        std::size_t NextMove = 0;
        std::optional<ArTrackingState> Forced;
    };

    void Advance();
    bool IsInView(const engine::Vector3& position) const;
    ArTrackedImage* FindTracked(std::string_view name);
    Placed* FindPlaced(std::string_view name);
    std::string CheckImage(const ArPlacedImage& image) const;
    void Rebuild();
    void ManagerEnabled(ArTrackedImageManager& manager);
    void ManagerDisabled(ArTrackedImageManager& manager);

    engine::Device& _device;
    engine::SubscriptionId _hook;
    std::vector<ArReferenceImage> _library;
    std::vector<Placed> _placed;
    std::vector<ArPlacedImage> _placedImages;  // the images of _placed, for readers
    std::vector<ArTrackedImage> _tracked;
    int _nextId = 1;
    std::vector<engine::Handle<ArTrackedImageManager>> _managers;
};

}  // namespace vellumbra::xr
