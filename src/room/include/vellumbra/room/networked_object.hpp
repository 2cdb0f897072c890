#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vellumbra/engine/component.hpp>
#include <vellumbra/engine/event.hpp>
#include <vellumbra/engine/handle.hpp>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/room/stream.hpp>

namespace vellumbra::net {

class RoomService;

// Who sent a remote call, as its receivers see it.
struct CallInfo {
    std::int32_t Sender = 0;
};

using CallHandler = std::function<void(const ValueArray& args, const CallInfo& info)>;

// A component that runs a step when its object's network identity is known
// on this peer: after the object's creation and enable hooks, before its start
// hooks. Every component of the object and its children that implements it
// takes part, in hierarchy order.
class NetworkedCreation {
public:
    virtual ~NetworkedCreation() = default;
    virtual void OnNetworkedCreate() = 0;
};

// The network identity of a scene object: its id, owner and controller, the
// remote calls its components registered, and its state stream. Objects made
// through RoomService::Instantiate get one from the service; an object of the
// scene (the same on every peer) carries one with a SceneId set by the scene.
class NetworkedObject : public engine::Component {
public:
    // Scene data: non-zero for an object of the scene, the same on every peer
    // (1 to OBJECT_IDS_PER_PEER - 1). It registers when it is created in a room.
    std::uint32_t SceneId = 0;
    // Scene data: the components that write and read the state stream, in
    // order. Empty: every component of the object implementing StreamObserver,
    // in the order they were added.
    std::vector<engine::Handle<engine::Component>> Observed;

    // 0 until the service knows the object.
    std::uint32_t Id() const { return _id; }
    bool IsRegistered() const { return _id != 0; }
    const std::string& TemplateName() const { return _info.Template; }
    const ValueArray& CreationData() const { return _info.Data; }
    std::uint8_t Group() const { return _info.Group; }

    // The owner's peer number (0 for a scene object nobody took over).
    std::int32_t Owner() const;
    // The owner while it is in the room, otherwise the master peer.
    std::int32_t Controller() const;
    // Owned by the local peer.
    bool IsMine() const;
    bool IsControlledLocally() const;
    std::int32_t LocalPeer() const;

    // Asks for ownership; the change arrives in OwnerChanged, in the order the
    // server settled it for every peer.
    engine::Status RequestOwnership();

    // Sends a remote call to this object on the targeted peers. A call to all
    // runs here synchronously, inside Call, and is not echoed back.
    engine::Status Call(const std::string& method, CallTarget target, ValueArray args = {},
                        CallOptions options = {});

    // Makes `receiver` take the calls named `method`. Every registered
    // receiver of a method gets each call, in registration order, while it
    // exists.
    void RegisterCall(const std::string& method, engine::Component& receiver, CallHandler handler);
    void UnregisterCalls(const engine::Component& receiver);

    // Raised with (owner, previous owner) when the server changed the owner.
    engine::Event<std::int32_t, std::int32_t> OwnerChanged;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    friend class RoomService;

    struct Registration {
        std::string Method;
        engine::Handle<engine::Component> Receiver;
        CallHandler Handler;
    };

    RoomService& Service() const;
    void Bind(std::uint32_t id, const ObjectInfo& info);
    void ReceiveCall(const std::string& method, const ValueArray& args, std::int32_t sender);
    void WriteStream(ValueArray& values);
    void ReadStream(const ValueArray& values, std::int32_t sender);
    std::vector<StreamObserver*> Observers() const;
    void RunNetworkedCreation();

    std::uint32_t _id = 0;
    ObjectInfo _info;
    std::vector<Registration> _calls;
};

}  // namespace vellumbra::net
