/*
 * Connects a scene object's components to the room client. Outgoing calls and ownership requests
 * go from here through RoomService to the client; incoming calls and streams come back through
 * RoomService::Proxy into ReceiveCall, WriteStream and ReadStream. The object has id 0 until the
 * service calls Bind, and sending is refused before that.
 */
#include <vellumbra/room/networked_object.hpp>

#include <vellumbra/engine/device.hpp>
#include <vellumbra/engine/log.hpp>
#include <vellumbra/engine/scene_object.hpp>
#include <vellumbra/room/room_service.hpp>

namespace vellumbra::net {

RoomService& NetworkedObject::Service() const { return GetDevice().Service<RoomService>(); }

void NetworkedObject::OnCreate() {
    // An object made by the service is bound before its creation hooks, so its id is already set
    // and it skips this registration.
    if (SceneId != 0 && _id == 0) {
        Service().RegisterSceneObject(*this);
    }
}

void NetworkedObject::OnDestroy() {
    if (_id != 0) {
        // Gone on this device only (a scene change, say); the other peers keep
        // their copies. RoomService::Destroy is what removes it everywhere.
        Service().Forget(_id);
    }
}

void NetworkedObject::Bind(std::uint32_t id, const ObjectInfo& info) {
    _id = id;
    _info = info;
    // Set separately because RegisterSceneObject may pass a default ObjectInfo.
    _info.Id = id;
}

std::int32_t NetworkedObject::Owner() const {
    const RoomService& service = Service();
    if (_id != 0 && service.IsConfigured()) {
        // The client's record wins; the copy kept by Bind answers only when there is no client or
        // it does not know the object.
        if (const ObjectInfo* known = service.Client().Object(_id)) {
            return known->Owner;
        }
    }
    return _info.Owner;
}

std::int32_t NetworkedObject::Controller() const {
    const RoomService& service = Service();
    return _id != 0 && service.IsConfigured() ? service.Client().Controller(_id) : 0;
}

std::int32_t NetworkedObject::LocalPeer() const {
    const RoomService& service = Service();
    return service.IsConfigured() ? service.Client().LocalPeer() : 0;
}

bool NetworkedObject::IsMine() const {
    std::int32_t local = LocalPeer();
    // Without the first test, a missing client (local peer 0) would seem to own a scene object
    // whose owner is 0.
    return local != 0 && Owner() == local;
}

bool NetworkedObject::IsControlledLocally() const {
    const RoomService& service = Service();
    return _id != 0 && service.IsConfigured() && service.Client().IsControlledLocally(_id);
}

engine::Status NetworkedObject::RequestOwnership() {
    if (_id == 0) {
        return engine::Error{"Object \"" + Object().Name() + "\" has no network identity"};
    }
    return Service().Client().RequestOwnership(_id);
}

engine::Status NetworkedObject::Call(const std::string& method, CallTarget target, ValueArray args,
                                     CallOptions options) {
    if (_id == 0) {
        return engine::Error{"Call \"" + method + "\" not sent: object \"" + Object().Name() +
                             "\" has no network identity"};
    }
    return Service().Client().Call(_id, method, target, std::move(args), options);
}

void NetworkedObject::RegisterCall(const std::string& method, engine::Component& receiver,
                                   CallHandler handler) {
    _calls.push_back(Registration{method, engine::Handle<engine::Component>(&receiver), std::move(handler)});
}

void NetworkedObject::UnregisterCalls(const engine::Component& receiver) {
    // Also drops entries whose receiver is gone; nothing else shrinks this list.
    std::erase_if(_calls, [&](const Registration& r) { return r.Receiver.Get() == &receiver || !r.Receiver; });
}

void NetworkedObject::ReceiveCall(const std::string& method, const ValueArray& args, std::int32_t sender) {
    // A snapshot: a receiver may register more calls, or remove itself.
    std::vector<Registration> receivers;
    for (const Registration& registration : _calls) {
        if (registration.Method == method) {
            receivers.push_back(registration);
        }
    }
    if (receivers.empty()) {
        GetDevice().GetLog().Warning("Call \"" + method + "\" on object \"" + Object().Name() +
                                     "\" has no receiver here; dropped");
        return;
    }
    const CallInfo info{sender};
    for (const Registration& registration : receivers) {
        // Tested just before each call, since an earlier handler may have destroyed this receiver.
        if (registration.Receiver) {
            registration.Handler(args, info);
        }
    }
}

std::vector<StreamObserver*> NetworkedObject::Observers() const {
    std::vector<StreamObserver*> observers;
    // A non-empty list replaces the search completely, even if none of its entries turns out to be
    // an observer.
    if (!Observed.empty()) {
        for (const auto& component : Observed) {
            // An empty handle or a component that is no StreamObserver casts to null and is
            // skipped.
            if (auto* observer = dynamic_cast<StreamObserver*>(component.Get())) {
                observers.push_back(observer);
            }
        }
        return observers;
    }
    for (const auto& component : Object().GetComponents<engine::Component>()) {
        if (auto* observer = dynamic_cast<StreamObserver*>(component.Get())) {
            observers.push_back(observer);
        }
    }
    return observers;
}

void NetworkedObject::WriteStream(ValueArray& values) {
    StreamWriter writer(values);
    for (StreamObserver* observer : Observers()) {
        observer->OnWriteStream(writer);
    }
}

void NetworkedObject::ReadStream(const ValueArray& values, std::int32_t sender) {
    StreamReader reader(values, sender);
    // All observers share one reader, so each goes on where the last one stopped: if the first
    // takes 3 values, the second starts at index 3. The order must therefore match the writing
    // peer's.
    for (StreamObserver* observer : Observers()) {
        observer->OnReadStream(reader);
    }
    // After a failure the typed reads of later observers fail too. Values left over unread do not
    // count as a failure.
    if (reader.HasFailed()) {
        GetDevice().GetLog().Warning("State stream of object \"" + Object().Name() + "\" from peer " +
                                     std::to_string(sender) + " did not match its readers; the rest was dropped");
    }
}

void NetworkedObject::RunNetworkedCreation() {
    for (const auto& component : Object().GetComponentsInChildren<engine::Component>()) {
        if (auto* step = dynamic_cast<NetworkedCreation*>(component.Get())) {
            step->OnNetworkedCreate();
        }
    }
}

}  // namespace vellumbra::net
