/*
 * Simulates the tracking of placed images that refer by name to a library of reference images, so
 * the library must be filled first. In the input phase Advance applies due moves, tests each
 * placed image against the camera's view, updates the tracked list and hands it to the enabled
 * managers. _placed holds the working state, and _placedImages is a plain copy of its images that
 * Rebuild refreshes after they change. Entries stay in _tracked when they go out of view, so that
 * they keep their ids.
 */
#include "vellumbra/xr/ar_image_tracking.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vellumbra/engine/render/screen.hpp"
#include "vellumbra/xr/ar_device.hpp"
#include "vellumbra/xr/ar_tracked_image_manager.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

namespace {

bool IsFiniteVector(const engine::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsUsableImageRotation(const engine::Quaternion& q) {
    const bool finite =
        std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    // The sum is the squared length, so a rotation of length 1e-6 or less is refused; normalising
    // it would divide by almost nothing.
    return finite && (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z) > 1e-12f;
}

bool IsUsableTime(double seconds) {
    // A time that is not a number would break the ordering that the sort of the moves needs.
    return std::isfinite(seconds) && seconds >= 0.0;
}

// Due moves are applied with the tolerance the planes use, so a move due at
// the moment a frame begins takes effect in that frame.
constexpr double MOVE_TOLERANCE = 1e-9;

}  // namespace

const char* ArTrackingStateName(ArTrackingState state) {
    switch (state) {
        case ArTrackingState::None:
            return "none";
        case ArTrackingState::Limited:
            return "limited";
        case ArTrackingState::Tracking:
            return "tracking";
    }
    return "none";
}

std::optional<ArTrackingState> ArTrackingStateFromName(std::string_view name) {
    for (ArTrackingState state :
         {ArTrackingState::None, ArTrackingState::Limited, ArTrackingState::Tracking}) {
        // Comparing with the names from ArTrackingStateName keeps the two directions in step. The
        // match is exact, including case.
        if (name == ArTrackingStateName(state)) {
            return state;
        }
    }
    return std::nullopt;
}

ArImageTracking::ArImageTracking(engine::Device& device) : _device(device) {
    // The AR state and the planes advance first, so that an image found in a
    // frame is found under that frame's tracking state and camera pose.
    _device.Service<ArTracking>();
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] { Advance(); });
}

ArImageTracking::~ArImageTracking() {
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
}

engine::Status ArImageTracking::AddReferenceImage(ArReferenceImage image) {
    if (image.Name.empty() || image.Name.size() > MAX_NAME_LENGTH) {
        return engine::Error{fmt::format(
            "reference image refused: its name must have 1 to {} characters", MAX_NAME_LENGTH)};
    }
    // The finite test is needed beside the sign test, because a NaN compares false with zero and
    // would slip through.
    if (!std::isfinite(image.Size.x) || !std::isfinite(image.Size.y) || image.Size.x <= 0.0f ||
        image.Size.y <= 0.0f) {
        return engine::Error{
            fmt::format("reference image \"{}\" refused: its size must be positive", image.Name)};
    }
    auto found = std::find_if(_library.begin(), _library.end(), [&](const ArReferenceImage& known) {
        return known.Name == image.Name;
    });
    // A known name replaces its entry even when the library is full; the limit below concerns new
    // names only.
    if (found != _library.end()) {
        *found = std::move(image);
        return engine::Status::Ok();
    }
    if (_library.size() >= MAX_REFERENCE_IMAGES) {
        return engine::Error{
            fmt::format("reference image \"{}\" refused: the library holds {} already, the most",
                        image.Name, MAX_REFERENCE_IMAGES)};
    }
    _library.push_back(std::move(image));
    return engine::Status::Ok();
}

// The pointer leads into _library, so it should not be kept across AddReferenceImage, which can
// overwrite the entry or add to the library.
const ArReferenceImage* ArImageTracking::FindReferenceImage(std::string_view name) const {
    auto found = std::find_if(_library.begin(), _library.end(),
                              [&](const ArReferenceImage& known) { return known.Name == name; });
    return found == _library.end() ? nullptr : &*found;
}

// Returns an empty string for a usable image, otherwise the reason, which the callers wrap in
// their own error text.
std::string ArImageTracking::CheckImage(const ArPlacedImage& image) const {
    if (FindReferenceImage(image.ReferenceName) == nullptr) {
        // The unknown name can have any length, so it is cut to keep the message short.
        return fmt::format("\"{}\" is no reference image",
                           image.ReferenceName.substr(0, MAX_NAME_LENGTH));
    }
    if (!IsFiniteVector(image.Position) || !IsUsableImageRotation(image.Rotation)) {
        return "its pose is not finite, or its rotation is zero";
    }
    if (!IsUsableTime(image.FirstSeenAfterSeconds)) {
        return "its first time seen is negative or not finite";
    }
    if (image.Moves.size() > MAX_MOVES) {
        return fmt::format("it has {} moves, at most {} are kept", image.Moves.size(), MAX_MOVES);
    }
    for (const ArImageMove& move : image.Moves) {
        if (!IsUsableTime(move.AfterTrackingSeconds) || !IsFiniteVector(move.Position) ||
            !IsUsableImageRotation(move.Rotation)) {
            return "a move's time or pose is not finite, or its rotation is zero";
        }
    }
    return {};
}

engine::Status ArImageTracking::ConfigureImages(std::vector<ArPlacedImage> images) {
    if (images.size() > MAX_PLACED_IMAGES) {
        return engine::Error{fmt::format("AR images refused: {} images given, at most {} are kept",
                                         images.size(), MAX_PLACED_IMAGES)};
    }
    // The whole list is checked before anything is cleared, so a refused list leaves the placed
    // and tracked images as they were.
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string fault = CheckImage(images[i]);
        // Each image is compared with the earlier ones only: for the names A, B, A the fault is
        // reported at image 2. The test on the fault keeps the first one found.
        for (std::size_t j = 0; fault.empty() && j < i; ++j) {
            if (images[j].ReferenceName == images[i].ReferenceName) {
                fault = fmt::format("\"{}\" is placed twice", images[i].ReferenceName);
            }
        }
        if (!fault.empty()) {
            return engine::Error{fmt::format("AR images refused: image {}: {}", i, fault)};
        }
    }
    _placed.clear();
    for (ArPlacedImage& image : images) {
        // The returned status can be dropped, because the poses, times, names and count have
        // already passed the same checks above.
        PlaceImage(std::move(image));
    }
    // The ids are not reset, so an image seen again after this gets a new id.
    _tracked.clear();
    return engine::Status::Ok();
}

engine::Status ArImageTracking::PlaceImage(ArPlacedImage image) {
    if (std::string fault = CheckImage(image); !fault.empty()) {
        return engine::Error{fmt::format("AR image refused: {}", fault)};
    }
    // CheckImage has refused rotations near zero, so there is a length to divide by.
    image.Rotation = engine::math::Normalize(image.Rotation);
    for (ArImageMove& move : image.Moves) {
        move.Rotation = engine::math::Normalize(move.Rotation);
    }
    // Advance applies moves from the front and stops at the first that is not due, so the times
    // must rise. Of moves with equal times, the one given last sets the final pose.
    std::stable_sort(image.Moves.begin(), image.Moves.end(),
                     [](const ArImageMove& a, const ArImageMove& b) {
                         return a.AfterTrackingSeconds < b.AfterTrackingSeconds;
                     });
    if (Placed* placed = FindPlaced(image.ReferenceName)) {
        // Placing a known name again restarts its moves but keeps its forced state and its tracked
        // id. Moves whose time has passed are caught up: placed again at 10 s with moves at 2 s
        // and 5 s, it takes the pose of the second in the next tracking frame.
        placed->Image = std::move(image);
        placed->NextMove = 0;
    } else {
        if (_placed.size() >= MAX_PLACED_IMAGES) {
            return engine::Error{fmt::format(
                "AR image refused: {} images are placed already, the most", MAX_PLACED_IMAGES)};
        }
        _placed.push_back(Placed{std::move(image), 0, std::nullopt});
    }
    Rebuild();
    return engine::Status::Ok();
}

engine::Status ArImageTracking::MoveImage(std::string_view name, const engine::Vector3& position,
                                          const engine::Quaternion& rotation) {
    Placed* placed = FindPlaced(name);
    if (placed == nullptr) {
        return engine::Error{
            fmt::format("no image \"{}\" is placed", name.substr(0, MAX_NAME_LENGTH))};
    }
    if (!IsFiniteVector(position) || !IsUsableImageRotation(rotation)) {
        return engine::Error{
            "AR image move refused: the pose is not finite, or its rotation is zero"};
    }
    // The list of moves is left alone, so a move that falls due later replaces this pose.
    placed->Image.Position = position;
    placed->Image.Rotation = engine::math::Normalize(rotation);
    Rebuild();
    return engine::Status::Ok();
}

engine::Status ArImageTracking::ForceImageState(std::string_view name,
                                                std::optional<ArTrackingState> state) {
    Placed* placed = FindPlaced(name);
    if (placed == nullptr) {
        return engine::Error{
            fmt::format("no image \"{}\" is placed", name.substr(0, MAX_NAME_LENGTH))};
    }
    // An empty state hands the image back to the view test. Either way the change shows at the
    // next Advance.
    placed->Forced = state;
    return engine::Status::Ok();
}

engine::Status ArImageTracking::RemoveImage(std::string_view name) {
    auto found = std::find_if(_placed.begin(), _placed.end(), [&](const Placed& placed) {
        return placed.Image.ReferenceName == name;
    });
    if (found == _placed.end()) {
        return engine::Error{
            fmt::format("no image \"{}\" is placed", name.substr(0, MAX_NAME_LENGTH))};
    }
    _placed.erase(found);
    // The tracked entry goes too, so managers find it absent at their next Sync, and the same name
    // placed again gets a new id.
    std::erase_if(_tracked,
                  [&](const ArTrackedImage& image) { return image.ReferenceName == name; });
    Rebuild();
    return engine::Status::Ok();
}

void ArImageTracking::Rebuild() {
    // The copy is emptied and refilled, so references to its elements do not survive a call.
    _placedImages.clear();
    for (const Placed& placed : _placed) {
        _placedImages.push_back(placed.Image);
    }
}

ArImageTracking::Placed* ArImageTracking::FindPlaced(std::string_view name) {
    auto found = std::find_if(_placed.begin(), _placed.end(), [&](const Placed& placed) {
        return placed.Image.ReferenceName == name;
    });
    return found == _placed.end() ? nullptr : &*found;
}

ArTrackedImage* ArImageTracking::FindTracked(std::string_view name) {
    auto found = std::find_if(_tracked.begin(), _tracked.end(), [&](const ArTrackedImage& image) {
        return image.ReferenceName == name;
    });
    return found == _tracked.end() ? nullptr : &*found;
}

bool ArImageTracking::IsInView(const engine::Vector3& position) const {
    const ArTracking& tracking = _device.Service<ArTracking>();
    // The point is turned into camera space, with z pointing ahead, and its slopes are compared
    // with the tangent of half the field of view. With 60 degrees and a 2:1 screen the limit is
    // 0.577, so a point 2 units ahead is in view up to 1.15 units above or below and 2.31 to
    // either side. Only the image's centre counts, not its size.
    const engine::Vector3 local = engine::math::Rotate(
        engine::math::Inverse(tracking.CameraRotation()), position - tracking.CameraPosition());
    // Points level with or behind the camera must go before the divisions below, which would
    // divide by zero or mirror them into view.
    if (local.z <= 0.0f || glm::length(local) > MAX_TRACKING_DISTANCE) {
        return false;
    }
    const engine::Screen& screen = _device.Service<engine::Screen>();
    const float aspect = static_cast<float>(screen.Width()) / static_cast<float>(screen.Height());
    const float halfHeight = std::tan(CAMERA_FIELD_OF_VIEW * 0.5f * engine::math::DEG2RAD);
    return std::fabs(local.y / local.z) <= halfHeight &&
           std::fabs(local.x / local.z) <= halfHeight * aspect;
}

void ArImageTracking::Advance() {
    const ArTracking& tracking = _device.Service<ArTracking>();
    const bool isTracking = _device.Service<ArDevice>().State() == ArSessionState::SessionTracking;
    const double seconds = tracking.TrackingSeconds();
    for (Placed& placed : _placed) {
        ArPlacedImage& image = placed.Image;
        if (isTracking) {
            // Several moves can fall due in one frame; they are applied in turn and the last one
            // stays. While the session is not tracking they wait.
            while (placed.NextMove < image.Moves.size() &&
                   image.Moves[placed.NextMove].AfterTrackingSeconds <= seconds + MOVE_TOLERANCE) {
                image.Position = image.Moves[placed.NextMove].Position;
                image.Rotation = image.Moves[placed.NextMove].Rotation;
                ++placed.NextMove;
            }
        }
        // Tested after the moves, so that the view check uses this frame's pose.
        const bool visible = isTracking &&
                             image.FirstSeenAfterSeconds <= seconds + MOVE_TOLERANCE &&
                             IsInView(image.Position);
        ArTrackedImage* found = FindTracked(image.ReferenceName);
        if (found == nullptr) {
            // An image enters the tracked list when it is first in view or has a forced state;
            // until then managers do not hear of it.
            if (!visible && !placed.Forced) {
                continue;
            }
            _tracked.push_back(ArTrackedImage{_nextId++, image.ReferenceName, ArTrackingState::None,
                                              image.Position, image.Rotation});
            // Looked up anew for each image, because a later push_back may move the elements.
            found = &_tracked.back();
        }
        // A forced state overrides both the view and the session: forcing Tracking makes an unseen
        // image follow its placed pose. Without one, an image that leaves the view becomes Limited
        // and is not removed.
        found->State = placed.Forced
                           ? *placed.Forced
                           : (visible ? ArTrackingState::Tracking : ArTrackingState::Limited);
        // A limited image keeps the pose it was last seen at.
        if (found->State == ArTrackingState::Tracking) {
            found->Position = image.Position;
            found->Rotation = image.Rotation;
        }
    }
    Rebuild();
    // A manager switched off by another's handler tests as gone; skip it.
    const auto managers = _managers;
    // The loop runs over a copy, because a handler called from Sync may enable or disable managers
    // and so change _managers.
    for (const auto& manager : managers) {
        if (manager) {
            manager->Sync(_tracked);
        }
    }
}

void ArImageTracking::ManagerEnabled(ArTrackedImageManager& manager) {
    _managers.emplace_back(&manager);
}

void ArImageTracking::ManagerDisabled(ArTrackedImageManager& manager) {
    // Dead handles are swept out along with the manager that is leaving.
    std::erase_if(_managers,
                  [&](const auto& entry) { return !entry.IsAlive() || entry.Is(&manager); });
}

}  // namespace vellumbra::xr
