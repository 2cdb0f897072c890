#pragma once

#include <string>

#include "objects/serialized_objects.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// A turn-based table game on a synchronised set: the turn is the ownership of
// the set's networked object. The controlling peer (the owner while it is in
// the room, otherwise the master) moves the pieces, simulates them and may
// reset them; everyone else sees the claim button and may ask for the turn.
// Every frame the label names the controller and the two buttons follow it.
class TableGameHandler : public engine::Component, public net::NetworkedCreation {
public:
    static constexpr const char* TURN_LABEL_PREFIX = "CURRENT TURN:";

    // Scene settings.
    engine::Handle<engine::Button> _claimTurnButton;
    engine::Handle<engine::Label> _currentPlayerText;

    // The claim button's handler: asks for ownership unless the local peer
    // already controls the set.
    void ClaimTurn();
    // The reset button's handler: puts the pieces back, on the controller only.
    void ResetTower();
    bool IsCurrentTurn() const;
    // The label's text for a controller's nickname.
    static std::string TurnText(const std::string& nickname);

    void OnNetworkedCreate() override;

    engine::Handle<net::NetworkedObject> Networked() const { return _networked; }

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

    virtual engine::Handle<engine::Button> ResetButton() const = 0;
    virtual engine::Handle<Serialized3DObjects> PieceSet() const = 0;
    virtual void TakePieceSet(engine::Handle<Serialized3DObjects> set) = 0;
    // The anchor a run-time copy attaches under; empty for none.
    virtual std::string AnchorName() const { return {}; }

private:
    std::string ControllerNickname() const;

    engine::Handle<net::NetworkedObject> _networked;
};

// Any set of shared pieces played in turns, with no single instance and no
// anchor of its own.
class SerializedGameHandler : public TableGameHandler {
public:
    engine::Handle<engine::Button> _resetTransformsButton;
    engine::Handle<Serialized3DObjects> _serializedObjects;
    // The game's name, as the scene calls it; nothing reads it.
    std::string _gameModeName;

protected:
    engine::Handle<engine::Button> ResetButton() const override { return _resetTransformsButton; }
    engine::Handle<Serialized3DObjects> PieceSet() const override { return _serializedObjects; }
    void TakePieceSet(engine::Handle<Serialized3DObjects> set) override {
        _serializedObjects = set;
    }
};

// A table game of which a device holds one: the first created claims
// Instance(device), a later one removes itself. Made at run time through the
// room service, it attaches at zero local pose under its anchor, a direct
// child of the reference object's first child.
template <class Game>
class SingleTableGame : public TableGameHandler {
public:
    struct Shared {
        engine::Handle<Game> Instance;
    };
    static engine::Handle<Game> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    bool IsInstance() const { return _isInstance; }

protected:
    void OnCreate() override {
        Shared& shared = GetDevice().template State<Shared>();
        if (shared.Instance) {
            GetDevice().GetLog().Warning("A second {} on \"{}\" removes itself",
                                         Game::COMPONENT_NAME, Object().Name());
            Remove();
            return;
        }
        shared.Instance = engine::Handle<Game>(static_cast<Game*>(this));
        _isInstance = true;
    }
    void OnStart() override {
        if (_isInstance) {
            TableGameHandler::OnStart();
        }
    }
    void OnUpdate() override {
        if (_isInstance) {
            TableGameHandler::OnUpdate();
        }
    }
    void OnDestroy() override {
        // A duplicate that removed itself leaves the buttons and Instance to
        // the registered handler.
        if (!_isInstance) {
            return;
        }
        TableGameHandler::OnDestroy();
        GetDevice().template State<Shared>().Instance.Reset();
    }

private:
    bool _isInstance = false;
};

class ChessGameHandler : public SingleTableGame<ChessGameHandler> {
public:
    static constexpr const char* COMPONENT_NAME = "ChessGameHandler";
    static constexpr const char* ANCHOR_NAME = "chessboard";

    engine::Handle<engine::Button> _resetBoardButton;
    engine::Handle<Serialized3DObjects> _chessBoard;

protected:
    engine::Handle<engine::Button> ResetButton() const override { return _resetBoardButton; }
    engine::Handle<Serialized3DObjects> PieceSet() const override { return _chessBoard; }
    void TakePieceSet(engine::Handle<Serialized3DObjects> set) override { _chessBoard = set; }
    std::string AnchorName() const override { return ANCHOR_NAME; }
};

class JengaGameHandler : public SingleTableGame<JengaGameHandler> {
public:
    static constexpr const char* COMPONENT_NAME = "JengaGameHandler";
    static constexpr const char* ANCHOR_NAME = "jenga";

    engine::Handle<engine::Button> _resetTowerButton;
    engine::Handle<Serialized3DObjects> _jengaTower;

protected:
    engine::Handle<engine::Button> ResetButton() const override { return _resetTowerButton; }
    engine::Handle<Serialized3DObjects> PieceSet() const override { return _jengaTower; }
    void TakePieceSet(engine::Handle<Serialized3DObjects> set) override { _jengaTower = set; }
    std::string AnchorName() const override { return ANCHOR_NAME; }
};

}  // namespace vellumbra
