#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

// A template for the object that follows one reference image; the instance
// takes exactly this name, which is the reference image's.
struct ImageTemplate {
    std::string Name;
    engine::TemplateBuilder Build;
};

// Shows one object exactly at a printed image's pose while the AR service
// fully tracks it, and hides it otherwise. Which object follows, by
// precedence: `InSceneObject` (with `activateSceneObject`), the shared object
// made from `GlobalImageTemplate` (with `activateGlobalImage`), or the object
// made for the image's own name from the per-image templates. The tracker
// never moves anything else and raises no placement event.
class CustomImageTracker : public engine::Component {
public:
    // Scene settings.
    std::vector<ImageTemplate> ImageTemplates;
    engine::TemplateBuilder GlobalImageTemplate;
    engine::Handle<engine::SceneObject> InSceneObject;
    bool activateSceneObject = false;
    bool activateGlobalImage = true;

    // Found or made when the tracker is created.
    engine::Handle<xr::ArTrackedImageManager> trackedImageManager;
    engine::Handle<engine::SceneObject> globalImageObject;
    std::map<std::string, engine::Handle<engine::SceneObject>, std::less<>> ImageObjects;
    std::string nameOfImage;
    bool isImageTracked = false;

    // Applies one notification of the tracked-image manager.
    void OnTrackedImagesChanged(const xr::ArTrackedImagesChanged& changes);

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

    // The variant's differences.
    virtual void OnCreated() {}
    virtual void OnImageTracked() { isImageTracked = true; }
    virtual void OnImageLost() { isImageTracked = false; }

private:
    void UpdateImage(const xr::ArTrackedImage& image);
    // The object an update of `image` moves, or null.
    engine::SceneObject* Target(const xr::ArTrackedImage& image);

    engine::SubscriptionId _subscription;
};

// The tracker with two flags and a hint: `firstImageTracked` stays set once
// any image was fully tracked; while `displayRotation` is set, the hint object
// shows whenever tracking is lost and hides while an image is tracked. Both
// flags are cleared, and the hint hidden, when the tracker is created.
class CustomImageTrackerOne : public CustomImageTracker {
public:
    bool firstImageTracked = false;
    bool displayRotation = false;
    engine::Handle<engine::SceneObject> displayRotationObject;

protected:
    void OnCreated() override;
    void OnImageTracked() override;
    void OnImageLost() override;
};

// Scene data for a tracker whose hint should show: the tracker clears
// `displayRotation` when it is created, so this sets it at the start step.
class DisplayRotationAtStart : public engine::Component {
public:
    engine::Handle<CustomImageTrackerOne> Tracker;

protected:
    void OnStart() override;
};

}  // namespace vellumbra
