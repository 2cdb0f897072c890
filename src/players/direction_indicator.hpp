#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

class PlayerHandler;

// The room scene's single holder of the off-screen badge template and of the
// screen container the badges go into. The first holder created claims
// Instance(); a later one removes itself.
class DirectionIndicatorManager : public engine::Component {
public:
    struct Shared {
        engine::Handle<DirectionIndicatorManager> Instance;
    };
    static engine::Handle<DirectionIndicatorManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }

    // Scene settings. The template makes a screen element whose children
    // include a picture view and, at child position 1, the ring image.
    engine::TemplateBuilder IndicatorTemplate;
    engine::Handle<engine::SceneObject> DirectionIndicatorsHolder;

    // The interface's controls that badges keep clear of, gathered once a
    // frame for all of them.
    const std::vector<engine::ScreenRect>& ControlsThisFrame();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    std::vector<engine::ScreenRect> _controls;
    std::uint64_t _controlsFrame = UINT64_MAX;
};

// On every other peer's player: a badge at the screen's edge that points
// towards the player while it is out of the local view, showing its owner's
// picture in a ring of the player's colour. The badge is this peer's alone and
// goes with the indicator or when the owner leaves the room.
class DirectionIndicator : public engine::Component,
                           public net::NetworkedCreation,
                           public net::RoomListener {
public:
    static constexpr const char* LEFT_ROOM_LOG = "Other Player Left Room - ";

    // The badge's screen position for a player at `cameraSpace` (x right, y up,
    // z forward, metres) on a screen of `screen` pixels, its centre kept
    // `border` pixels from every edge. A player straight ahead or behind (no
    // sideways offset) goes to the bottom centre.
    static engine::Vector2 BadgePosition(const engine::Vector3& cameraSpace, engine::Vector2 screen,
                                         float border);

    // The screen rectangles of what the user may press or read on the
    // interface: enabled controls and movement pads, and texts, on active
    // objects that are not faded out. Panels that follow something in the 3D
    // view, and everything under `except` (the badges' holder), are left out.
    static std::vector<engine::ScreenRect> ControlRects(engine::Device& device,
                                                        const engine::SceneObject* except);

    // `target`, a badge centre from BadgePosition, moved along the border as
    // little as possible to where a badge of `size` pixels overlaps none of
    // `controls`: a badge must never hide a control. `target` itself when no
    // place along the border is free.
    static engine::Vector2 ClearOf(engine::Vector2 target, engine::Vector2 size,
                                   engine::Vector2 screen, float border,
                                   std::span<const engine::ScreenRect> controls);

    // Whether the player at `world` is out of `camera`'s view: beyond the
    // screen's edges, or turned away horizontally by more than the camera's
    // vertical field of view.
    static bool IsOutside(const engine::Camera& camera, const engine::Vector3& world);

    bool _isOutside = false;
    engine::Handle<engine::SceneObject> Badge() const { return _indicatorRectTransform; }
    engine::Handle<engine::ImageElement> MainImage() const { return _mainImage; }
    engine::Handle<engine::ImageElement> BorderImage() const { return _borderImage; }
    float Border() const { return _border; }

protected:
    void OnCreate() override;
    void OnNetworkedCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;
    void OnPeerLeft(const net::PeerInfo& peer, bool inactive) override;
    void OnNicknameChanged(const net::PeerInfo& peer) override;

private:
    engine::Routine TakePictureWhenItArrives();
    void PlaceBadge();
    std::int32_t OwnerNumber() const;

    engine::Handle<engine::SceneObject> _indicatorRectTransform;
    engine::Handle<engine::Camera> _cam;
    engine::Handle<engine::ImageElement> _mainImage;
    engine::Handle<engine::ImageElement> _borderImage;
    engine::Handle<PlayerHandler> _playerHandler;
    engine::Vector3 _screenPos{0.0f};
    engine::Vector3 _targetPosition{0.0f};
    float _border = 0.0f;
};

}  // namespace vellumbra
