/*
 * Runs several room clients against one LocalNetwork on a simulated clock and turns what they are
 * told into lines of text. RoomPump owns the network, the devices and the time, and moves them all
 * on in Frame. A Device is its client's listener and spawner, and its ProbeObjects write to the
 * same Log, so room and object events keep one order. A test calls Add, then Connect or Enter,
 * runs frames and compares TakeLog.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/transport/local_network.hpp>

namespace vellumbra::net::testing {

// Values as short text, so a whole exchange reads as one list of lines.
inline std::string Show(const Value& v) {
    // Each accessor is dereferenced unchecked because the case has just fixed the kind. A kind
    // without a case here would show as "?".
    switch (v.Kind()) {
        case ValueKind::Null:
            return "null";
        case ValueKind::Bool:
            return *v.AsBool() ? "true" : "false";
        case ValueKind::Int:
            return std::to_string(*v.AsInt());
        case ValueKind::Float:
            return fmt::format("{}f", *v.AsFloat());
        case ValueKind::String:
            return fmt::format("'{}'", *v.AsString());
        case ValueKind::Bytes:
            return fmt::format("<{} bytes>", v.AsBytes()->size());
        case ValueKind::Vector: {
            const glm::vec3& p = *v.AsVector();
            return fmt::format("({},{},{})", p.x, p.y, p.z);
        }
        case ValueKind::Rotation: {
            const glm::quat& q = *v.AsRotation();
            // Parts are written x, y, z, w, whereas the glm constructor used in Create takes w
            // first, so its identity quat(1, 0, 0, 0) reads [0,0,0,1].
            return fmt::format("[{},{},{},{}]", q.x, q.y, q.z, q.w);
        }
        case ValueKind::Array: {
            std::string out = "{";
            for (const Value& item : *v.AsArray()) {
                // The opening brace already counts as one character, so a longer string means an
                // item came before. Values 1 and 'a' give {1,'a'}, and an empty array gives {}.
                if (out.size() > 1) {
                    out += ',';
                }
                out += Show(item);
            }
            return out + "}";
        }
    }
    return "?";
}

inline std::string Show(const ValueArray& values) {
    return Show(Value(values));
}

// Records everything the service does to one networked object on one device.
class ProbeObject : public ObjectHandler {
public:
    ProbeObject(std::vector<std::string>& log, std::uint32_t id) : Id(id), _log(log) {}

    void OnCall(const std::string& method, const ValueArray& args, std::int32_t sender) override {
        _log.push_back(fmt::format("call {} {} from {} {}", Id, method, sender, Show(args)));
    }
    void OnStreamWrite(ValueArray& values) override {
        // Without a Writes function the values stay as the client passed them in.
        if (Writes) {
            values = Writes();
        }
    }
    void OnStreamRead(const ValueArray& values, std::int32_t sender) override {
        _log.push_back(fmt::format("read {} from {} {}", Id, sender, Show(values)));
    }
    void OnOwnerChanged(std::int32_t owner, std::int32_t previous) override {
        _log.push_back(fmt::format("owner {} {} -> {}", Id, previous, owner));
    }
    void OnDestroyed() override { _log.push_back(fmt::format("destroyed {}", Id)); }

    std::uint32_t Id;
    std::function<ValueArray()> Writes;

private:
    // Refers to the owning Device's Log, so object lines and room lines share one order and that
    // Log must outlive the probe.
    std::vector<std::string>& _log;
};

// One device's client with a probe for every notification.
class Device : public RoomListener, public ObjectSpawner {
public:
    Device(std::string name, ClientSettings settings, std::unique_ptr<ClientLink> link)
        : Name(std::move(name)), Client(std::move(settings), std::move(link)) {
        // The client is given this address, so a Device must not move; RoomPump keeps each one
        // behind a unique_ptr.
        Client.AddListener(this);
        Client.SetSpawner(this);
    }

    ObjectHandler* Spawn(const ObjectInfo& info) override {
        Log.push_back(fmt::format("spawn {} {} owner {}", info.Template, info.Id, info.Owner));
        // The device owns the probe and the client gets a plain pointer. A spawn with an id
        // already present destroys the earlier probe.
        auto& probe = Objects[info.Id];
        probe = std::make_unique<ProbeObject>(Log, info.Id);
        return probe.get();
    }
    // An object created by this device, with its own probe.
    std::uint32_t Create(const std::string& templateName,
                         OwnershipRule rule = OwnershipRule::Fixed) {
        // The id is known only once CreateObject returns, so anything the probe logged during that
        // call would carry id 0.
        auto probe = std::make_unique<ProbeObject>(Log, 0);
        auto id = Client.CreateObject(templateName, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0), 0,
                                      {}, rule, probe.get());
        // EXPECT records the failure but carries on, so the check after it must leave early; the
        // probe is then destroyed and 0 stands for no object.
        EXPECT_TRUE(id.IsOk()) << id.ErrorMessage();
        if (!id.IsOk()) {
            return 0;
        }
        probe->Id = id.Value();
        Objects[id.Value()] = std::move(probe);
        return id.Value();
    }
    // A scene object of this device's scene, with its own probe.
    void AddScene(std::uint32_t id) {
        Objects[id] = std::make_unique<ProbeObject>(Log, id);
        EXPECT_TRUE(Client.AddSceneObject(id, Objects[id].get()).IsOk());
    }
    ProbeObject& Probe(std::uint32_t id) { return *Objects.at(id); }

    void OnConnected() override { Log.push_back("connected"); }
    void OnDisconnected(DisconnectCause cause) override {
        Log.push_back(std::string("disconnected ") + DisconnectCauseName(cause));
    }
    void OnLobbyEntered() override { Log.push_back("lobby"); }
    void OnRoomListChanged(const std::vector<RoomListing>& rooms) override {
        std::string line = "rooms";
        for (const RoomListing& r : rooms) {
            line += fmt::format(" {}:{}", r.Name, r.PeerCount);
        }
        Log.push_back(line);
    }
    void OnRoomCreated() override { Log.push_back("created"); }
    void OnCreateFailed(RefusalCode code, const std::string& message) override {
        Log.push_back(fmt::format("create failed {} {}", RefusalCodeName(code), message));
    }
    void OnJoined() override {
        Log.push_back(fmt::format("joined {} as {}", Client.RoomName(), Client.LocalPeer()));
        if (HoldOnJoin) {
            Client.HoldDelivery();
        }
    }
    void OnJoinFailed(RefusalCode code, const std::string& message) override {
        Log.push_back(fmt::format("join failed {} {}", RefusalCodeName(code), message));
    }
    void OnLeft() override { Log.push_back("left"); }
    void OnPeerEntered(const PeerInfo& peer) override {
        Log.push_back(fmt::format("entered {} {}", peer.Number, peer.Nickname));
    }
    void OnPeerLeft(const PeerInfo& peer, bool inactive) override {
        Log.push_back(fmt::format("peer left {} {}{}", peer.Number, peer.Nickname,
                                  inactive ? " inactive" : ""));
    }
    void OnNicknameChanged(const PeerInfo& peer) override {
        Log.push_back(fmt::format("nickname {} {}", peer.Number, peer.Nickname));
    }
    void OnMasterChanged(std::int32_t master) override {
        Log.push_back(fmt::format("master {}", master));
    }
    void OnPropertiesChanged(const std::vector<Property>& changed, std::int32_t sender) override {
        std::string line = fmt::format("properties from {}", sender);
        for (const Property& p : changed) {
            line += fmt::format(" {}={}", p.Key, Show(p.Data));
        }
        Log.push_back(line);
    }
    void OnOwnerChanged(std::uint32_t, std::int32_t, std::int32_t) override {}
    void OnRoomEvent(std::uint8_t code, const ValueArray& payload, std::int32_t sender) override {
        Log.push_back(fmt::format("event {} from {} {}", code, sender, Show(payload)));
    }
    void OnRefused(std::uint8_t request, RefusalCode code, const std::string& message) override {
        Log.push_back(
            fmt::format("refused {} {} {}", KindName(request), RefusalCodeName(code), message));
    }

    // Lines logged since the last call, for one assertion of a whole order.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        // Swapping empties Log without replacing the vector object that the probes refer to.
        out.swap(Log);
        return out;
    }
    // Only the lines that start with prefix.
    std::vector<std::string> TakeLog(const std::string& prefix) {
        std::vector<std::string> out;
        // This empties the whole log, so lines without the prefix are lost and a second call with
        // another prefix finds nothing from before.
        for (std::string& line : TakeLog()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(std::move(line));
            }
        }
        return out;
    }

    std::string Name;
    RoomClient Client;
    std::vector<std::string> Log;
    std::map<std::uint32_t, std::unique_ptr<ProbeObject>> Objects;
    bool HoldOnJoin = false;
};

// Several devices and one server core, stepped together frame by frame in
// the order a device frame runs: deliver, then write streams and flush.
class RoomPump {
public:
    static constexpr std::int64_t FRAME_MS = 10;

    explicit RoomPump(ServerSettings settings = {}, std::uint64_t seed = 7)
        : Net(std::move(settings), seed) {}

    Device& Add(const std::string& name, LinkConditions conditions = {}) {
        ClientSettings settings;
        settings.GameVersion = "1.0";
        Devices.push_back(std::make_unique<Device>(name, settings, Net.CreateLink(conditions)));
        return *Devices.back();
    }

    void Frame() {
        // All devices deliver before any of them flushes, and the server steps last, all at the
        // same Now. What the server sends in the step at 0 can therefore reach a client at 10 at
        // the earliest, in the next frame's Deliver.
        for (auto& d : Devices) {
            d->Client.Deliver(Now);
        }
        for (auto& d : Devices) {
            d->Client.Flush(Now);
        }
        Net.Step(Now);
        Now += FRAME_MS;
    }
    void Run(std::int64_t ms) {
        // Only whole frames run, so the time is rounded up: Run(25) from 0 runs frames at 0, 10
        // and 20 and leaves Now at 30.
        for (std::int64_t end = Now + ms; Now < end;) {
            Frame();
        }
    }
    // Runs until the condition holds, at most maxMs; false when it never did.
    bool RunUntil(const std::function<bool()>& condition, std::int64_t maxMs = 5000) {
        // The condition is tested before each frame, so one that already holds costs no time. The
        // default limit allows at most 500 frames, and the test after the loop covers the last of
        // them.
        for (std::int64_t end = Now + maxMs; Now < end;) {
            if (condition()) {
                return true;
            }
            Frame();
        }
        return condition();
    }

    bool Connect(Device& d) {
        EXPECT_TRUE(d.Client.Connect(Now).IsOk());
        return RunUntil([&] { return d.Client.State() == ClientState::Connected; });
    }
    // Connects if needed, then creates the room or joins it.
    bool Enter(Device& d, const std::string& room, const std::string& nickname,
               RoomOptions options = {}) {
        if (!d.Client.IsConnected() && !Connect(d)) {
            return false;
        }
        d.Client.SetNickname(nickname);
        // True only for a name new to this pump, so the first Enter creates the room and later
        // ones join, ignoring options. Names are never removed, and rooms created directly through
        // a client are not recorded, so Enter cannot recreate a closed room.
        bool create = _rooms.insert(room).second;
        EXPECT_TRUE((create ? d.Client.CreateRoom(room, options) : d.Client.JoinRoom(room)).IsOk());
        return RunUntil([&] { return d.Client.IsInRoom(); });
    }

    // Declared before Devices, so the clients and their links are destroyed before the network
    // that made the links.
    LocalNetwork Net;
    std::vector<std::unique_ptr<Device>> Devices;
    std::int64_t Now = 0;

private:
    std::set<std::string> _rooms;
};

}  // namespace vellumbra::net::testing
