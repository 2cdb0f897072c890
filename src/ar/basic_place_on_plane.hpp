#pragma once

#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The touch placer of AR mode: the first tap on a detected surface places the
// room there; while the room is unlocked a tap moves it and a horizontal drag
// that starts on it turns it, unless the drag starts on room content that
// carries drag gestures of its own.
class BasicPlaceOnPlane : public engine::Component {
public:
    // The collision shapes of the room's reference object and its content.
    static constexpr int ROOM_LAYER = 9;
    // The collision shapes of the surfaces the AR plane tracker makes.
    static constexpr int PLANE_LAYER = 11;
    static constexpr const char* UI_LAYER_NAME = "UI";
    // Degrees of turn per pixel of horizontal drag; a drag to the right turns
    // the room counter-clockwise seen from above.
    static constexpr float DEGREES_PER_PIXEL = -0.25f;

    struct Shared {
        // Raised when the room is first placed in the current AR stay.
        engine::Event<> OnPlacedObject;
    };
    static engine::Event<>& OnPlacedObject(engine::Device& device) {
        return device.State<Shared>().OnPlacedObject;
    }

    engine::Handle<engine::SceneObject> _referenceObject;
    // While active, no first placement happens.
    engine::Handle<engine::SceneObject> _instructionScreen;

    // Whether a UI ray cast at the pointer (the first touch on a touch
    // screen) finds an element on the "UI" layer.
    bool IsPointerOverUIElement() const;

    // A turning drag is under way.
    bool IsRotating() const { return _shouldRotate; }

protected:
    void OnCreate() override;
    void OnUpdate() override;

private:
    void OnTouchBegan(const engine::Touch& touch);
    // Whether an enabled drag gesture component sits on `object` or above it,
    // below the reference object (whose own turn is switched off).
    bool HasOwnDragGesture(const engine::SceneObject& object) const;
    // Every collider under the screen point, nearest first.
    std::vector<engine::RaycastHit> HitsUnder(engine::Vector2 screenPoint);
    void PlaceFirst(const engine::RaycastHit& hit);

    int _uiLayer = engine::LayerTable::UI;
    engine::Handle<engine::Camera> _cam;
    engine::Quaternion _rotationStart{1.0f, 0.0f, 0.0f, 0.0f};
    float _rotationStartPositionX = 0.0f;
    bool _shouldRotate = false;
};

}  // namespace vellumbra
