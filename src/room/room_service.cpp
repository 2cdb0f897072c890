/*
 * Ties a room client to a device's frame, scenes and templates. Phase hooks drive the client,
 * which calls back into the service as its listener and object spawner; listener notifications go
 * on to the registered callbacks through Forward. Each networked object is reached through a Proxy
 * held in _proxies, whose address the client keeps and whose Target is the component while it
 * exists. Configure must come before anything that needs the client, and proxies are freed only
 * once the client has let go of its objects.
 */
#include <vellumbra/room/room_service.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>

#include <vellumbra/engine/log.hpp>
#include <vellumbra/engine/scene_object.hpp>
#include <vellumbra/engine/world.hpp>

namespace vellumbra::net {

RoomService::RoomService(engine::Device& device) : _device(device) {
    // The hooks live as long as the service, while a client exists only after Configure, so each
    // one tests for it.
    _deliverHook = device.AddPhaseHook(engine::FramePhase::Deliver, [this] {
        if (_client) {
            _client->Deliver(NowMs());
        }
    });
    _writeHook = device.AddPhaseHook(engine::FramePhase::Write, [this] {
        if (_client) {
            _client->Flush(NowMs());
        }
    });
    _sceneLoadedHook = device.Scenes().SceneLoaded.Subscribe([this](int) {
        // Releases only a hold that LoadScene took. The flag is cleared first, so a LoadScene call
        // made during the release could set it again for its own hold.
        if (_releaseAfterLoad && _client) {
            _releaseAfterLoad = false;
            _client->ReleaseDelivery();
        }
    });
}

RoomService::~RoomService() {
    // The hooks capture `this`, so they must be gone before the service is.
    _device.RemovePhaseHook(engine::FramePhase::Deliver, _deliverHook);
    _device.RemovePhaseHook(engine::FramePhase::Write, _writeHook);
    _device.Scenes().SceneLoaded.Unsubscribe(_sceneLoadedHook);
    if (_client) {
        // Members are destroyed in reverse order of declaration, so the client outlives
        // _callbacks. Detaching it here keeps its notifications from reaching a service that is
        // partly destroyed.
        _client->RemoveListener(this);
        _client->SetSpawner(nullptr);
    }
}

void RoomService::Configure(ClientSettings settings, std::unique_ptr<ClientLink> link) {
    if (_client) {
        // The old client disconnects while the proxies it points to still exist; only then are
        // they freed.
        _client->Disconnect(NowMs());
        DropObjects();
    }
    engine::Log& log = _device.GetLog();
    // The callback holds a reference to the device's log, so the log must outlive the client.
    // Assigning here also destroys any previous client.
    _client = std::make_unique<RoomClient>(
        std::move(settings), std::move(link), [&log](LogLevel level, std::string_view line) {
            switch (level) {
                case LogLevel::Info:
                    log.Info(line);
                    break;
                case LogLevel::Warning:
                    log.Warning(line);
                    break;
                case LogLevel::Error:
                    log.Error(line);
                    break;
            }
        });
    // The service must be both listener and spawner: the first brings room notifications, the
    // second brings the objects of other peers.
    _client->AddListener(this);
    _client->SetSpawner(this);
}

RoomClient& RoomService::Client() {
    // The assertion is compiled out under NDEBUG, so code that may run unconfigured tests
    // IsConfigured() first, as the queries of NetworkedObject do.
    assert(_client && "RoomService::Client() before Configure(); configure the service first");
    return *_client;
}

const RoomClient& RoomService::Client() const {
    assert(_client && "RoomService::Client() before Configure(); configure the service first");
    return *_client;
}

std::int64_t RoomService::NowMs() const {
    // Rounds to the nearest millisecond: 2.0006 s becomes 2000.6 and then 2001.
    return static_cast<std::int64_t>(std::llround(_device.GetClock().RealTimeSinceStartup() * 1000.0));
}

// Gives 0 without a client, which a caller cannot tell from a real timestamp of 0.
std::int32_t RoomService::ServerTimestamp() const { return _client ? _client->ServerTime(NowMs()) : 0; }

engine::Status RoomService::Connect() {
    if (!_client) {
        return engine::Error{"The room service has no connection settings; nothing to connect to"};
    }
    return _client->Connect(NowMs());
}

void RoomService::Disconnect() {
    if (_client) {
        _client->Disconnect(NowMs());
    }
}

void RoomService::AddCallbacks(engine::Component& owner, RoomListener& callbacks) {
    for (const Callbacks& entry : _callbacks) {
        // Only an entry with a living owner counts as a duplicate. Registering again under another
        // owner then changes nothing: the first owner still decides the lifetime.
        if (entry.Listener == &callbacks && entry.Owner) {
            return;
        }
    }
    // What is left for this listener has a dead owner. It is removed, and the listener joins again
    // at the end of the order.
    std::erase_if(_callbacks, [&](const Callbacks& entry) { return entry.Listener == &callbacks; });
    _callbacks.push_back(Callbacks{engine::Handle<engine::Component>(&owner), &callbacks});
}

void RoomService::RemoveCallbacks(const RoomListener& callbacks) {
    std::erase_if(_callbacks, [&](const Callbacks& entry) { return entry.Listener == &callbacks; });
}

template <class F>
void RoomService::Forward(F&& notify) {
    // A snapshot: callbacks may register or remove others, or destroy their owners.
    std::vector<Callbacks> snapshot = _callbacks;
    for (const Callbacks& entry : snapshot) {
        // Tested at each step because an earlier callback may have destroyed this owner. A
        // callback added during the loop is not in the snapshot and first hears the next
        // notification.
        if (entry.Owner) {
            notify(*entry.Listener);
        }
    }
    // Cleans the live list, not the snapshot, so entries added meanwhile are kept.
    std::erase_if(_callbacks, [](const Callbacks& entry) { return !entry.Owner; });
}

void RoomService::LoadScene(int index) {
    // If delivery is already held, no second hold is taken. A hold from an earlier LoadScene keeps
    // its flag and ends with the next loaded scene; one taken elsewhere is left to its holder.
    if (_client && !_client->IsHoldingDelivery()) {
        _client->HoldDelivery();
        // Set before Load, so that the SceneLoaded hook finds it even if the scene loads inside
        // that call.
        _releaseAfterLoad = true;
    }
    _device.Scenes().Load(index);
    // If the scene loaded inside Load, the hook has already cleared the flag and this is skipped.
    if (!_device.Scenes().IsLoadPending() && _releaseAfterLoad) {
        // An unknown scene loads nothing; nothing to wait for.
        if (_device.Scenes().ActiveSceneIndex() != index) {
            _releaseAfterLoad = false;
            _client->ReleaseDelivery();
        }
    }
}

RoomService::Proxy& RoomService::MakeProxy(std::uint32_t id) {
    // Indexing inserts an empty slot for a new id. An existing proxy is reused, so an address the
    // client already holds stays valid.
    auto& slot = _proxies[id];
    if (!slot) {
        slot = std::make_unique<Proxy>();
    }
    return *slot;
}

// Reached both from Destroy and from the component's OnDestroy, so it may run twice for one
// object; the second run changes nothing. An unknown id is ignored.
void RoomService::Forget(std::uint32_t id) {
    auto found = _proxies.find(id);
    if (found != _proxies.end()) {
        // The client keeps the proxy's address while it tracks the object, so
        // the proxy stays; it only loses its target.
        found->second->Target.Reset();
    }
}

// Frees every proxy, including those whose target is gone, which TrackedObjectCount() counts until
// now. The scene objects themselves are not destroyed here.
void RoomService::DropObjects() { _proxies.clear(); }

engine::Handle<engine::SceneObject> RoomService::Instantiate(const std::string& templateName,
                                                             const engine::Vector3& position,
                                                             const engine::Quaternion& rotation,
                                                             std::uint8_t group, ValueArray data,
                                                             OwnershipRule rule) {
    engine::Log& log = _device.GetLog();
    if (!_client || !_client->IsInRoom()) {
        log.Warning("Networked object \"" + templateName + "\" not made: not in a room");
        return {};
    }
    if (!_device.Templates().Has(templateName)) {
        log.Warning("Networked object \"" + templateName + "\" not made: no such template");
        return {};
    }
    // The id comes first, so that the object knows its identity in its
    // creation hooks. The proxy waits for the object.
    auto pendingProxy = std::make_unique<Proxy>();
    // The client gets the proxy's address before the map owns it. On refusal the local pointer
    // frees the proxy; on success the move below keeps its address.
    engine::Result<std::uint32_t> id =
        _client->CreateObject(templateName, position, rotation, group, data, rule, pendingProxy.get());
    if (!id) {
        log.Warning("Networked object \"" + templateName + "\" not made: " + id.ErrorMessage());
        return {};
    }
    // Taken before the move, which leaves pendingProxy null.
    Proxy& proxy = *pendingProxy;
    _proxies[id.Value()] = std::move(pendingProxy);

    ObjectInfo info;
    // Prefers the client's own record, and otherwise builds an equal one from the arguments.
    if (const ObjectInfo* known = _client->Object(id.Value())) {
        info = *known;
    } else {
        info = ObjectInfo{id.Value(), _client->LocalPeer(), rule, false, templateName, position,
                          rotation, group, std::move(data)};
    }
    engine::Handle<NetworkedObject> networked;
    auto object = _device.Templates().Instantiate(
        templateName, position, rotation, nullptr, [&](engine::SceneObject& root) {
            networked = root.GetComponent<NetworkedObject>();
            if (!networked) {
                networked = root.AddComponent<NetworkedObject>();
            }
            // Binding in this callback gives the object its id before its creation hooks, so
            // OnCreate does not try to register it as a scene object.
            networked->Bind(id.Value(), info);
        });
    // Both handles are tested again, since the object's own hooks have run by now and may have
    // destroyed it.
    if (!object || !networked) {
        return {};
    }
    // The target is set before the networked-creation step, so calls that reach the proxy during
    // that step find the component.
    proxy.Target = networked;
    networked->RunNetworkedCreation();
    return object;
}

engine::Status RoomService::Destroy(NetworkedObject& object) {
    if (!_client || !object.IsRegistered()) {
        return engine::Error{"Object \"" + object.Object().Name() + "\" is not networked"};
    }
    // The client is asked first: if it refuses, the local object stays as it is and the error goes
    // to the caller.
    engine::Status sent = _client->DestroyObject(object.Id());
    if (!sent) {
        return sent;
    }
    // The proxy loses its target first, so nothing the client still sends for this id reaches an
    // object being destroyed.
    Forget(object.Id());
    object.Object().Destroy();
    return {};
}

ObjectHandler* RoomService::Spawn(const ObjectInfo& info) {
    engine::Log& log = _device.GetLog();
    if (!_device.Templates().Has(info.Template)) {
        log.Warning("Networked object " + std::to_string(info.Id) + " from template \"" + info.Template +
                    "\" dropped: no such template here");
        return nullptr;
    }
    // The proxy is stored under the id before the object is made, so a Forget from the object's
    // own hooks finds it.
    Proxy& proxy = MakeProxy(info.Id);
    engine::Handle<NetworkedObject> networked;
    auto object = _device.Templates().Instantiate(
        info.Template, info.Position, info.Rotation, nullptr, [&](engine::SceneObject& root) {
            networked = root.GetComponent<NetworkedObject>();
            if (!networked) {
                networked = root.AddComponent<NetworkedObject>();
            }
            networked->Bind(info.Id, info);
        });
    // With no object to target, the client still gets a valid handler, whose methods do nothing
    // while Target is empty.
    if (!object || !networked) {
        return &proxy;
    }
    proxy.Target = networked;
    networked->RunNetworkedCreation();
    return &proxy;
}

void RoomService::RegisterSceneObject(NetworkedObject& object) {
    if (!_client || !_client->IsInRoom()) {
        _device.GetLog().Warning("Scene object \"" + object.Object().Name() +
                                 "\" has no network identity: not in a room");
        return;
    }
    // The SceneId serves directly as the object's id, so all peers name the same scene object
    // alike without exchanging ids.
    Proxy& proxy = MakeProxy(object.SceneId);
    engine::Status added = _client->AddSceneObject(object.SceneId, &proxy);
    // On refusal the object keeps id 0, so its Call and RequestOwnership return errors.
    if (!added) {
        _device.GetLog().Warning("Scene object \"" + object.Object().Name() + "\": " + added.ErrorMessage());
        return;
    }
    ObjectInfo info = _client->Object(object.SceneId) ? *_client->Object(object.SceneId) : ObjectInfo{};
    object.Bind(object.SceneId, info);
    proxy.Target = engine::Handle<NetworkedObject>(&object);
}

void RoomService::Proxy::OnCall(const std::string& method, const ValueArray& args, std::int32_t sender) {
    // Here and in the methods below, an empty target means the component is gone on this device,
    // and the message is ignored.
    if (NetworkedObject* target = Target.Get()) {
        target->ReceiveCall(method, args, sender);
    }
}

void RoomService::Proxy::OnStreamWrite(ValueArray& values) {
    if (NetworkedObject* target = Target.Get()) {
        target->WriteStream(values);
    }
}

void RoomService::Proxy::OnStreamRead(const ValueArray& values, std::int32_t sender) {
    if (NetworkedObject* target = Target.Get()) {
        target->ReadStream(values, sender);
    }
}

void RoomService::Proxy::OnOwnerChanged(std::int32_t owner, std::int32_t previous) {
    if (NetworkedObject* target = Target.Get()) {
        // The cached owner is updated before the event, so the copy that Owner() falls back on is
        // current for its subscribers.
        target->_info.Owner = owner;
        target->OwnerChanged.Raise(owner, previous);
    }
}

void RoomService::Proxy::OnDestroyed() {
    // The client forgets this proxy right after; it goes when the room is
    // left, never while the client may still call it.
    if (NetworkedObject* target = Target.Get()) {
        // Cleared before the destruction, so hooks that run during it cannot be reached through
        // this proxy.
        Target.Reset();
        target->Object().Destroy();
    }
}

void RoomService::OnConnected() {
    Forward([](RoomListener& l) { l.OnConnected(); });
}
void RoomService::OnDisconnected(DisconnectCause cause) {
    // The client has forgotten every object by now.
    DropObjects();
    Forward([&](RoomListener& l) { l.OnDisconnected(cause); });
}
void RoomService::OnLobbyEntered() {
    Forward([](RoomListener& l) { l.OnLobbyEntered(); });
}
void RoomService::OnRoomListChanged(const std::vector<RoomListing>& rooms) {
    Forward([&](RoomListener& l) { l.OnRoomListChanged(rooms); });
}
void RoomService::OnRoomCreated() {
    Forward([](RoomListener& l) { l.OnRoomCreated(); });
}
void RoomService::OnCreateFailed(RefusalCode code, const std::string& message) {
    Forward([&](RoomListener& l) { l.OnCreateFailed(code, message); });
}
void RoomService::OnJoined() {
    Forward([](RoomListener& l) { l.OnJoined(); });
}
void RoomService::OnJoinFailed(RefusalCode code, const std::string& message) {
    Forward([&](RoomListener& l) { l.OnJoinFailed(code, message); });
}
void RoomService::OnLeft() {
    // Dropped before forwarding, so callbacks already see TrackedObjectCount() at 0.
    DropObjects();
    Forward([](RoomListener& l) { l.OnLeft(); });
}
void RoomService::OnPeerEntered(const PeerInfo& peer) {
    Forward([&](RoomListener& l) { l.OnPeerEntered(peer); });
}
void RoomService::OnPeerLeft(const PeerInfo& peer, bool inactive) {
    Forward([&](RoomListener& l) { l.OnPeerLeft(peer, inactive); });
}
void RoomService::OnNicknameChanged(const PeerInfo& peer) {
    Forward([&](RoomListener& l) { l.OnNicknameChanged(peer); });
}
void RoomService::OnMasterChanged(std::int32_t master) {
    Forward([&](RoomListener& l) { l.OnMasterChanged(master); });
}
void RoomService::OnPropertiesChanged(const std::vector<Property>& changed, std::int32_t sender) {
    Forward([&](RoomListener& l) { l.OnPropertiesChanged(changed, sender); });
}
// Tells the room-wide callbacks, with the object's id; the object's own OwnerChanged event is
// raised by its Proxy.
void RoomService::OnOwnerChanged(std::uint32_t objectId, std::int32_t owner, std::int32_t previous) {
    Forward([&](RoomListener& l) { l.OnOwnerChanged(objectId, owner, previous); });
}
void RoomService::OnRoomEvent(std::uint8_t code, const ValueArray& payload, std::int32_t sender) {
    Forward([&](RoomListener& l) { l.OnRoomEvent(code, payload, sender); });
}
void RoomService::OnVoice(const Bytes& frame, std::int32_t sender) {
    Forward([&](RoomListener& l) { l.OnVoice(frame, sender); });
}
void RoomService::OnRefused(std::uint8_t request, RefusalCode code, const std::string& message) {
    // Logged here so that a refusal leaves a trace even when no callback is registered.
    _device.GetLog().Warning("Room service refused request " + std::to_string(request) + ": " + message);
    Forward([&](RoomListener& l) { l.OnRefused(request, code, message); });
}

}  // namespace vellumbra::net
