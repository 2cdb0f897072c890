/*
 * Makes scene objects follow the images that the AR image manager tracks. Creation builds hidden
 * objects, one shared and one per image name, and finds the manager; enabling and disabling attach
 * and detach the change handler. For each reported image Target picks the object to use, which is
 * then shown at the image's pose or hidden. CustomImageTrackerOne hooks into creation, tracking
 * and loss to keep its own flags and to switch displayRotationObject.
 */
#include "ar/custom_image_tracker.hpp"

namespace vellumbra {

namespace {

// The inner block ends the build scope before the object is moved or hidden. An empty result is
// handed back as it is, so callers must test it.
engine::Handle<engine::SceneObject> BuildHidden(engine::World& world,
                                                const engine::TemplateBuilder& build) {
    engine::Handle<engine::SceneObject> made;
    {
        // The instance's own creation hooks see all of it before they run.
        engine::BuildScope scope(world);
        made = build(world, nullptr);
    }
    if (made) {
        made->SetPositionAndRotation(engine::Vector3(0.0f), engine::math::Identity());
        made->SetActive(false);
    }
    return made;
}

}  // namespace

void CustomImageTracker::OnCreate() {
    engine::Log& log = GetDevice().GetLog();
    if (GlobalImageTemplate) {
        globalImageObject = BuildHidden(GetWorld(), GlobalImageTemplate);
    }
    if (InSceneObject) {
        InSceneObject->SetActive(false);
    }
    // This hook runs before the image manager is looked up and before the per-image objects are
    // made, so an override cannot rely on either.
    OnCreated();
    // Inactive objects are searched too, so a manager that is switched off at this moment is still
    // found.
    trackedImageManager =
        GetWorld().FindComponent<xr::ArTrackedImageManager>(engine::Inactive::Include);
    if (!trackedImageManager) {
        log.Warning("Image tracker on \"{}\" found no tracked-image manager; it follows no image",
                    Object().Name());
    }
    for (const ImageTemplate& image : ImageTemplates) {
        if (!image.Build) {
            continue;
        }
        // A second template of a name would replace the first one's object in
        // the map and leave that object hidden for good: it is not made.
        if (ImageObjects.count(image.Name) != 0) {
            log.Warning("Image tracker on \"{}\": a second template for image \"{}\" is not made",
                        Object().Name(), image.Name);
            continue;
        }
        engine::Handle<engine::SceneObject> made = BuildHidden(GetWorld(), image.Build);
        if (!made) {
            continue;
        }
        made->SetName(image.Name);
        ImageObjects.emplace(image.Name, made);
    }
    isImageTracked = false;
}

void CustomImageTracker::OnEnable() {
    // Testing _subscription keeps the handler from being attached twice. The lambda holds a handle
    // and tests it, so a call after the component is gone does nothing.
    if (trackedImageManager && !_subscription) {
        engine::Handle<CustomImageTracker> self(this);
        _subscription = trackedImageManager->TrackedImagesChanged.Subscribe(
            [self](const xr::ArTrackedImagesChanged& changes) {
                if (self) {
                    self->OnTrackedImagesChanged(changes);
                }
            },
            this);
    }
}

void CustomImageTracker::OnDisable() {
    if (trackedImageManager && _subscription) {
        trackedImageManager->TrackedImagesChanged.Unsubscribe(_subscription);
    }
    // Emptied so that the next OnEnable subscribes again.
    _subscription = {};
}

void CustomImageTracker::OnTrackedImagesChanged(const xr::ArTrackedImagesChanged& changes) {
    // Removals are handled last, so an image that is both updated and removed in one batch ends up
    // hidden.
    for (const xr::ArTrackedImage& image : changes.Added) {
        UpdateImage(image);
    }
    for (const xr::ArTrackedImage& image : changes.Updated) {
        UpdateImage(image);
    }
    for (const xr::ArTrackedImage& image : changes.Removed) {
        // The object the image's update would have moved: with the shared or
        // the scene object following, hiding only a per-image object would
        // leave the follower standing where the image was.
        if (engine::SceneObject* target = Target(image)) {
            target->SetActive(false);
        }
    }
}

// The scene object comes first, then the shared object, then the one stored under the image's
// name. A chosen object that is not set gives null and does not fall through to the next choice,
// so callers must test the result.
engine::SceneObject* CustomImageTracker::Target(const xr::ArTrackedImage& image) {
    if (activateSceneObject) {
        return InSceneObject.Get();
    }
    if (activateGlobalImage) {
        return globalImageObject.Get();
    }
    auto found = ImageObjects.find(image.ReferenceName);
    return found == ImageObjects.end() ? nullptr : found->second.Get();
}

void CustomImageTracker::UpdateImage(const xr::ArTrackedImage& image) {
    // The name is recorded only when per-image objects are in use, and then even for an image that
    // has no object or is not being tracked.
    if (!activateSceneObject && !activateGlobalImage) {
        nameOfImage = image.ReferenceName;
    }
    engine::SceneObject* target = Target(image);
    // Any state short of Tracking counts as lost and hides the target. The hooks run whether or
    // not there is a target, so a subclass hears of images without an object too.
    if (image.State == xr::ArTrackingState::Tracking) {
        OnImageTracked();
        if (target) {
            target->SetActive(true);
            target->SetPositionAndRotation(image.Position, image.Rotation);
        }
    } else {
        OnImageLost();
        if (target) {
            target->SetActive(false);
        }
    }
}

void CustomImageTrackerOne::OnCreated() {
    displayRotation = false;
    firstImageTracked = false;
    if (displayRotationObject) {
        displayRotationObject->SetActive(false);
    }
}

void CustomImageTrackerOne::OnImageTracked() {
    if (!isImageTracked) {
        isImageTracked = true;
    }
    // Stays set once an image has been seen, while isImageTracked goes back to false when tracking
    // is lost.
    firstImageTracked = true;
    if (displayRotation && displayRotationObject) {
        displayRotationObject->SetActive(false);
    }
}

void CustomImageTrackerOne::OnImageLost() {
    if (isImageTracked) {
        isImageTracked = false;
    }
    // While displayRotation is on, the object is the counterpart of the tracked content: shown
    // when an image is lost and hidden when one is tracked.
    if (displayRotation && displayRotationObject) {
        displayRotationObject->SetActive(true);
    }
}

// The flag is set at start and not at creation because CustomImageTrackerOne::OnCreated clears it,
// which could undo an earlier setting.
void DisplayRotationAtStart::OnStart() {
    if (Tracker) {
        Tracker->displayRotation = true;
    }
}

}  // namespace vellumbra
