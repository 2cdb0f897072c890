#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vellumbra/engine/device.hpp>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/room/networked_object.hpp>

namespace vellumbra::net {

// The room service of one device (`device.Service<RoomService>()`): the room
// client driven by the device's frame (incoming messages delivered at the
// Deliver step, state streams written and everything flushed at the Write
// step), networked objects as components, and room notifications handed to
// the components that registered for them. Everything runs on the main thread.
class RoomService : private RoomListener, private ObjectSpawner {
public:
    explicit RoomService(engine::Device& device);
    ~RoomService() override;
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // Gives the service its connection settings and a link to a server (ENet,
    // or the in-process network in tests). Must be called before Client();
    // calling it again replaces the client, dropping its connection.
    void Configure(ClientSettings settings, std::unique_ptr<ClientLink> link);
    bool IsConfigured() const { return _client != nullptr; }
    RoomClient& Client();
    const RoomClient& Client() const;

    // The device's real time in milliseconds: the room client's clock.
    std::int64_t NowMs() const;
    // The common server clock of the room, a wrapping 32-bit millisecond count.
    std::int32_t ServerTimestamp() const;

    // Convenience forwards with the device's clock.
    engine::Status Connect();
    void Disconnect();

    // Room notifications for a component: `callbacks` (usually the component
    // itself) hears every notification while `owner` exists, in the order
    // registered. Registering twice counts once.
    void AddCallbacks(engine::Component& owner, RoomListener& callbacks);
    void RemoveCallbacks(const RoomListener& callbacks);

    // Loads a scene while holding the room's incoming messages: they are
    // delivered once the new scene's creation and start hooks have run, so
    // objects of peers already in the room are made in the new scene. May be
    // called inside a notification; the hold then covers the rest of its batch.
    void LoadScene(int index);

    // Makes a networked object from a template, here at once and on every
    // other peer of the room (and on later joiners, until the owner finally
    // leaves). Owned by the local peer. The object's networked-creation step
    // runs before this returns. Empty handle (and a warning) when refused.
    engine::Handle<engine::SceneObject> Instantiate(const std::string& templateName,
                                                    const engine::Vector3& position,
                                                    const engine::Quaternion& rotation,
                                                    std::uint8_t group = 0, ValueArray data = {},
                                                    OwnershipRule rule = OwnershipRule::Fixed);
    // Destroys a networked object on every peer.
    engine::Status Destroy(NetworkedObject& object);

    std::size_t TrackedObjectCount() const { return _proxies.size(); }

private:
    friend class NetworkedObject;

    // What the client holds for an object: the proxy outlives the component,
    // so the client never reaches a destroyed component.
    class Proxy : public ObjectHandler {
    public:
        engine::Handle<NetworkedObject> Target;

        void OnCall(const std::string& method, const ValueArray& args, std::int32_t sender) override;
        void OnStreamWrite(ValueArray& values) override;
        void OnStreamRead(const ValueArray& values, std::int32_t sender) override;
        void OnOwnerChanged(std::int32_t owner, std::int32_t previous) override;
        void OnDestroyed() override;
    };

    struct Callbacks {
        engine::Handle<engine::Component> Owner;
        RoomListener* Listener;
    };

    template <class F>
    void Forward(F&& notify);
    Proxy& MakeProxy(std::uint32_t id);
    void Forget(std::uint32_t id);
    void RegisterSceneObject(NetworkedObject& object);
    void DropObjects();

    // RoomListener: forwarded to the registered callbacks.
    void OnConnected() override;
    void OnDisconnected(DisconnectCause cause) override;
    void OnLobbyEntered() override;
    void OnRoomListChanged(const std::vector<RoomListing>& rooms) override;
    void OnRoomCreated() override;
    void OnCreateFailed(RefusalCode code, const std::string& message) override;
    void OnJoined() override;
    void OnJoinFailed(RefusalCode code, const std::string& message) override;
    void OnLeft() override;
    void OnPeerEntered(const PeerInfo& peer) override;
    void OnPeerLeft(const PeerInfo& peer, bool inactive) override;
    void OnNicknameChanged(const PeerInfo& peer) override;
    void OnMasterChanged(std::int32_t master) override;
    void OnPropertiesChanged(const std::vector<Property>& changed, std::int32_t sender) override;
    void OnOwnerChanged(std::uint32_t objectId, std::int32_t owner, std::int32_t previous) override;
    void OnRoomEvent(std::uint8_t code, const ValueArray& payload, std::int32_t sender) override;
    void OnVoice(const Bytes& frame, std::int32_t sender) override;
    void OnRefused(std::uint8_t request, RefusalCode code, const std::string& message) override;

    // ObjectSpawner: another peer's object arrives.
    ObjectHandler* Spawn(const ObjectInfo& info) override;

    engine::Device& _device;
    std::unique_ptr<RoomClient> _client;
    std::vector<Callbacks> _callbacks;
    std::map<std::uint32_t, std::unique_ptr<Proxy>> _proxies;
    engine::SubscriptionId _deliverHook;
    engine::SubscriptionId _writeHook;
    engine::SubscriptionId _sceneLoadedHook;
    bool _releaseAfterLoad = false;
};

}  // namespace vellumbra::net
