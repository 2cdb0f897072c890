#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "drawing/peer_warnings.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

class PlayerDrawingHandler;
class PlayerHandler;

// The room scene's drawing coordinator on one device: the drawable surfaces
// in order of registration (the index strokes carry between peers), the
// palette and eraser switch that new local strokes take, the stroke handlers
// of the other players, the clear and trash buttons, and the late-join
// exchange with the master peer (a flag only; strokes are not replayed).
//
// The first coordinator created claims Instance(); a later one removes itself.
class DrawingManager : public engine::Component, public net::RoomListener {
public:
    static constexpr std::uint8_t DrawingDataQuery = 1;
    static constexpr std::uint8_t DrawingQueryReply = 2;

    struct Shared {
        engine::Handle<DrawingManager> Instance;
    };
    static engine::Handle<DrawingManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }

    // Scene data: the palette (at least one colour) and one button per colour
    // at most, the picked colour's holder, the eraser switch, and the buttons
    // that clear the local player's strokes and everyone's.
    std::vector<engine::Vector4> _swatchColors;
    std::vector<engine::Handle<engine::Button>> _swatches;
    engine::Handle<engine::ImageElement> _currentColorHolder;
    engine::Handle<engine::Toggle> _eraserToggle;
    engine::Handle<engine::Button> _clearButton;
    engine::Handle<engine::Button> _trashButton;

    bool IsEraser() const { return _isEraser; }
    const engine::Vector4& CurrentColor() const { return _currentColor; }
    const std::vector<engine::Handle<engine::SceneObject>>& DrawableSurfaces() const {
        return _drawableSurfaces;
    }
    const std::vector<engine::Handle<PlayerDrawingHandler>>& OtherPlayersDrawingHandlers() const {
        return _otherPlayersDrawingHandlers;
    }

    // Surfaces add themselves when first active and remove themselves when
    // destroyed; removing one shifts the indices of those after it.
    void AddSurface(engine::SceneObject& surface);
    void RemoveSurface(const engine::SceneObject& surface);

    // Only the other players' handlers count, never the local player's.
    bool isAnyoneDrawing() const;
    bool IsDrawingsExists() const;
    // Off the master peer: asks the master whether anyone has drawn.
    void QueryDrawingData();
    // The trash button: every player's strokes go on every peer, and so do
    // the lines of players who have left.
    void ClearAll();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRoomEvent(std::uint8_t code, const net::ValueArray& payload,
                     std::int32_t sender) override;

private:
    void SetUpLocalHandler();
    void Unsubscribe();
    engine::Routine AnswerQuery(std::int32_t peer);
    static engine::Handle<PlayerDrawingHandler> HandlerOf(
        const engine::Handle<PlayerHandler>& player);

    bool _isInstance = false;
    bool _isSubscribed = false;
    bool _isEraser = false;
    engine::Vector4 _currentColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<engine::Handle<engine::SceneObject>> _drawableSurfaces;
    std::vector<engine::Handle<PlayerDrawingHandler>> _otherPlayersDrawingHandlers;
    engine::Handle<PlayerDrawingHandler> _localPlayerDrawingHandler;
    // Peers whose answer waits for the next frame: one each, however many
    // queries they send.
    std::set<std::int32_t> _pendingAnswers;
    engine::SubscriptionId _addedSubscription;
    engine::SubscriptionId _removedSubscription;
    engine::SubscriptionId _querySubscription;
    engine::SubscriptionId _setUpSubscription;
    engine::SubscriptionId _eraserSubscription;
    PeerWarnings _warnings;
};

// Marks a scene object as a surface strokes can be drawn on: when first
// active it moves to the drawable layer and registers with the coordinator.
class DrawableSurface : public engine::Component {
protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    bool _isRegistered = false;
};

// The drawing scene's materials, held for the scene; no behaviour.
class DrawVariables : public engine::Component {
public:
    std::shared_ptr<engine::Material> whiteMaterial;
    std::shared_ptr<engine::Material> blackMaterial;
    std::shared_ptr<engine::Material> redMaterial;
    std::shared_ptr<engine::Material> blueMaterial;
    std::vector<std::shared_ptr<engine::Material>> materialsArray;
    float minWidth = 0.02f;
    float maxWidth = 0.04f;
};

// A drawing object (the marker on the table): shows the black material once
// first active.
class DrawObjectScript : public engine::Component {
public:
    std::shared_ptr<engine::Material> colorWhite;
    std::shared_ptr<engine::Material> colorRed;
    std::shared_ptr<engine::Material> colorBlack;
    std::shared_ptr<engine::Material> colorBlue;

protected:
    void OnStart() override;
};

}  // namespace vellumbra
