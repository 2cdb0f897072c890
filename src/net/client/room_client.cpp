/*
 * Keeps one device's side of a room server connection, turning messages into local room state and
 * listener calls, and requests into messages. Deliver is the inbound half of a frame: queued
 * notices, held messages, link events, a pending move to another server, then the ping. Flush is
 * the outbound half: object streams, then the links. Most room state changes when the server's
 * answer passes through Handle, not when the request is made. Connect comes first, and a create or
 * join needs the Connected state; a redirect may swap the link before the join completes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vellumbra/net/client/room_client.hpp>

namespace vellumbra::net {

namespace {

// Gets the kind number from a default-built message, so a request, its local failure and the
// server's refusal can be compared by the same number. T must be one of the alternatives of
// ClientMessage.
template <class T>
std::uint8_t Kind() {
    return KindOf(ClientMessage{T{}});
}

// Ids below OBJECT_IDS_PER_PEER belong to scene objects, and 0 is no id. CreateObject starts at
// the peer number times that constant, so for peers numbered from 1 the two ranges do not meet.
bool IsSceneId(std::uint32_t id) {
    return id != 0 && id < OBJECT_IDS_PER_PEER;
}

}  // namespace

RoomClient::RoomClient(ClientSettings settings, std::unique_ptr<ClientLink> link, LogSink log)
    : _settings(std::move(settings)), _link(std::move(link)), _log(std::move(log)) {}

RoomClient::~RoomClient() = default;

void RoomClient::Note(LogLevel level, std::string_view line) const {
    if (_log) {
        _log(level, line);
    }
}

template <class F>
void RoomClient::Notify(F&& f) {
    // A listener may add or remove listeners from inside its notification;
    // one removed meanwhile is skipped, one added waits for the next.
    std::vector<RoomListener*> listeners = _listeners;
    for (RoomListener* listener : listeners) {
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end()) {
            f(*listener);
        }
    }
}

// A null or already registered listener is ignored, so a listener hears a notice once. The list
// holds plain pointers and does not own them: a listener must be removed before it is destroyed.
void RoomClient::AddListener(RoomListener* listener) {
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end()) {
        _listeners.push_back(listener);
    }
}

void RoomClient::RemoveListener(RoomListener* listener) {
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

// ---- Frame steps ----

void RoomClient::Deliver(std::int64_t nowMs) {
    _nowMs = nowMs;
    std::vector<std::function<void()>> notices;
    // Swapped out because a notice may make a request that fails and queues another one. That one
    // waits for the next Deliver, and the loop's own list does not change under it.
    notices.swap(_notices);
    for (auto& notice : notices) {
        notice();
    }
    // Held messages go first, in order; a new hold begun by one of them
    // keeps the rest.
    while (!_holding && !_held.empty()) {
        // Moved out and popped before it is handled: a listener may call Disconnect, which clears
        // _held and would destroy the message while it is still in use.
        ServerMessage message = std::move(_held.front());
        _held.pop_front();
        Handle(message, nowMs);
    }
    std::vector<LinkEvent> events = _link->Poll(nowMs);
    for (LinkEvent& event : events) {
        HandleLink(event, nowMs);
    }
    // Comes after the main link's events, so a transfer begun by a Redirect in this batch gets its
    // first poll in the same Deliver.
    if (_transfer) {
        ServiceTransfer(nowMs);
    }
    if (IsConnected() && nowMs - _lastPingMs >= _settings.PingIntervalMs) {
        _lastPingMs = nowMs;
        // The local time is cut to 32 bits; the Pong brings it back as ClientTimeMs, and the round
        // trip is measured from it.
        Send(Ping{static_cast<std::uint32_t>(nowMs)});
    }
}

void RoomClient::HandleLink(LinkEvent& event, std::int64_t nowMs) {
    switch (event.What) {
        case LinkEvent::Kind::Connected:
            if (_state == ClientState::Connecting) {
                Send(Hello{_settings.AppIdentity, _settings.GameVersion});
            }
            return;
        case LinkEvent::Kind::Disconnected: {
            if (_state == ClientState::Disconnected) {
                return;
            }
            // The cause from an earlier Goodbye is the server's own reason and wins over what the
            // link reports when it closes.
            DisconnectCause cause =
                _goodbyeCause != DisconnectCause::None ? _goodbyeCause : event.Cause;
            _transfer.reset();
            Note(LogLevel::Warning,
                 fmt::format("disconnected from the room server: {}", DisconnectCauseName(cause)));
            // The state and the room are reset before the listeners are told, so one of them may
            // call Connect from inside OnDisconnected. The cause was copied to a local first,
            // since Connect clears _goodbyeCause.
            _state = ClientState::Disconnected;
            ResetRoom();
            _held.clear();
            Notify([&](RoomListener& l) { l.OnDisconnected(cause); });
            return;
        }
        case LinkEvent::Kind::Received: {
            // After Disconnect the rest of a polled batch may still hold messages. They are
            // dropped here, so they cannot fill the room state that was just cleared.
            if (_state == ClientState::Disconnected) {
                return;
            }
            auto decoded = DecodeServerMessage(event.Bytes);
            if (!decoded.IsOk()) {
                // One unreadable message costs only itself; the connection goes on.
                Note(LogLevel::Warning,
                     fmt::format("dropped a malformed message from the server: {}",
                                 decoded.ErrorMessage()));
                return;
            }
            // A clock sample is taken as it arrives, held or not: handled
            // later it would count the hold as travel time, and a scene that
            // starts during the hold reads the server clock already.
            if (_holding && !std::holds_alternative<Pong>(decoded.Value())) {
                _held.push_back(std::move(decoded.Value()));
            } else {
                Handle(decoded.Value(), nowMs);
            }
            return;
        }
    }
}

void RoomClient::Flush(std::int64_t nowMs) {
    _nowMs = nowMs;
    // Whole milliseconds between stream rounds: 20 Hz gives 50 ms, 30 Hz gives 33 ms. A rate of 0
    // counts as 1 Hz, which avoids a division by zero, and a rate above 1000 gives 0, so each
    // Flush in a room streams.
    std::int64_t interval = 1000 / std::max<std::uint32_t>(1, _settings.SendRateHz);
    if (IsInRoom() && nowMs - _lastStreamMs >= interval) {
        _lastStreamMs = nowMs;
        // The ids are collected first because OnStreamWrite may create or destroy objects, which
        // would upset a walk over _objects. For the same reason each id is looked up again below,
        // and one that has vanished is skipped.
        std::vector<std::uint32_t> ids;
        for (const auto& [id, tracked] : _objects) {
            if (tracked.Handler && Controller(id) == _localPeer) {
                ids.push_back(id);
            }
        }
        for (std::uint32_t id : ids) {
            auto it = _objects.find(id);
            if (it == _objects.end() || !it->second.Handler) {
                continue;
            }
            ValueArray values;
            it->second.Handler->OnStreamWrite(values);
            // A handler that writes nothing sends nothing, so an object can sit out a round.
            if (!values.empty()) {
                Send(WriteStream{id, std::move(values)}, Channel::Stream);
            }
        }
    }
    _link->Flush(nowMs);
    if (_transfer) {
        _transfer->Link->Flush(nowMs);
    }
}

void RoomClient::HoldDelivery() {
    // The link is still polled during a hold. Decoded messages other than Pong queue up in _held,
    // while link events, transfers and pings go on as usual.
    _holding = true;
}

void RoomClient::ReleaseDelivery() {
    // Only lifts the flag. The queued messages are handled in the next Deliver, ahead of newly
    // polled ones, which keeps the server's order.
    _holding = false;
}

// ---- Messages from the server ----

void RoomClient::Handle(const ServerMessage& message, std::int64_t nowMs) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Welcome>) {
                _state = ClientState::Connected;
                // The -1 marks a sample without a measured round trip. It gives a usable clock at
                // once but sets no best round trip, so the first Pong replaces it whatever its
                // delay. The ping sent below asks for that Pong.
                if (!_hasServerTime) {
                    SampleServerTime(m.ServerTime, nowMs, -1);
                }
                _lastPingMs = nowMs;
                Send(Ping{static_cast<std::uint32_t>(nowMs)});
                Notify([](RoomListener& l) { l.OnConnected(); });
            } else if constexpr (std::is_same_v<M, Goodbye>) {
                // Only remembered here; the state changes when the link reports the disconnect,
                // and HandleLink then passes this cause on.
                _goodbyeCause = m.Cause;
                Note(LogLevel::Warning, fmt::format("the server ends the connection: {} ({})",
                                                    DisconnectCauseName(m.Cause), m.Detail));
            } else if constexpr (std::is_same_v<M, LobbyEntered>) {
                Notify([](RoomListener& l) { l.OnLobbyEntered(); });
            } else if constexpr (std::is_same_v<M, net::RoomList>) {
                _roomList = m.Rooms;
                Notify([&](RoomListener& l) { l.OnRoomListChanged(_roomList); });
            } else if constexpr (std::is_same_v<M, RoomCreated>) {
                Notify([](RoomListener& l) { l.OnRoomCreated(); });
            } else if constexpr (std::is_same_v<M, Refusal>) {
                Note(LogLevel::Warning,
                     fmt::format("the server refused {}: {}", KindName(m.Request), m.Message));
                if (m.Request == Kind<net::CreateRoom>()) {
                    // The request had set the state to Joining. It goes back to Connected before
                    // the listeners hear of the failure, so one of them can create or join another
                    // room from inside its callback.
                    _state = ClientState::Connected;
                    Notify([&](RoomListener& l) { l.OnCreateFailed(m.Code, m.Message); });
                } else if (m.Request == Kind<net::JoinRoom>()) {
                    _state = ClientState::Connected;
                    Notify([&](RoomListener& l) { l.OnJoinFailed(m.Code, m.Message); });
                } else {
                    Notify([&](RoomListener& l) { l.OnRefused(m.Request, m.Code, m.Message); });
                }
            } else if constexpr (std::is_same_v<M, RoomJoined>) {
                _state = ClientState::InRoom;
                _roomName = m.Name;
                _localPeer = m.LocalPeer;
                _master = m.MasterPeer;
                // The lists are rebuilt from the message, not merged. _objects is left alone,
                // because scene objects can be added before the room is joined and would lose
                // their handlers.
                _peers.clear();
                for (const PeerInfo& peer : m.Peers) {
                    _peers[peer.Number] = peer;
                }
                _inactivePeers.clear();
                for (const PeerInfo& peer : m.InactivePeers) {
                    _inactivePeers[peer.Number] = peer;
                }
                _properties.clear();
                for (const Property& p : m.Properties) {
                    _properties[p.Key] = p.Data;
                }
                _nextObjectIndex = 1;
                // On a direct join the pings have usually given a better estimate already, and it
                // is kept. After a redirect CompleteTransfer has cleared the flag, so the new
                // server's time is taken here.
                if (!_hasServerTime) {
                    SampleServerTime(m.ServerTime, nowMs, -1);
                }
                Notify([](RoomListener& l) { l.OnJoined(); });
            } else if constexpr (std::is_same_v<M, RoomLeft>) {
                ResetRoom();
                _state = ClientState::Connected;
                Notify([](RoomListener& l) { l.OnLeft(); });
                // Back in the lobby-ready state: the lobby is entered again on this.
                Notify([](RoomListener& l) { l.OnConnected(); });
            } else if constexpr (std::is_same_v<M, PeerEntered>) {
                _peers[m.Peer.Number] = m.Peer;
                Notify([&](RoomListener& l) { l.OnPeerEntered(m.Peer); });
            } else if constexpr (std::is_same_v<M, PeerLeft>) {
                // An inactive peer whose lifetime ended: the room heard it
                // leave already, so only the roster forgets it.
                if (!m.Inactive && _inactivePeers.erase(m.Number) != 0) {
                    return;
                }
                // If the roster does not know the number, listeners still get it, with an empty
                // nickname.
                PeerInfo peer{m.Number, ""};
                auto it = _peers.find(m.Number);
                if (it != _peers.end()) {
                    peer = it->second;
                    _peers.erase(it);
                }
                if (m.Inactive) {
                    _inactivePeers[m.Number] = peer;
                }
                Notify([&](RoomListener& l) { l.OnPeerLeft(peer, m.Inactive); });
            } else if constexpr (std::is_same_v<M, NicknameChanged>) {
                PeerInfo peer{m.Number, m.Nickname};
                _peers[m.Number] = peer;
                Notify([&](RoomListener& l) { l.OnNicknameChanged(peer); });
            } else if constexpr (std::is_same_v<M, MasterChanged>) {
                // This also moves control of the objects whose owner is not in the room, since
                // Controller falls back to _master; no OwnerChanged is needed for them.
                _master = m.Number;
                Notify([&](RoomListener& l) { l.OnMasterChanged(m.Number); });
            } else if constexpr (std::is_same_v<M, ObjectCreated>) {
                // An id that is already tracked keeps its entry and handler, and the spawner is
                // not asked a second time.
                if (_objects.count(m.ObjectId) != 0) {
                    return;
                }
                Tracked& tracked = _objects[m.ObjectId];
                tracked.Info = ObjectInfo{m.ObjectId, m.Owner,    m.Rule,  false, m.Template,
                                          m.Position, m.Rotation, m.Group, m.Data};
                // Spawn gets a copy, and the entry is looked up again afterwards, because the
                // spawner may call back into this client and remove the object or add others. If
                // the entry is gone, the handler is not stored.
                ObjectInfo info = tracked.Info;
                ObjectHandler* handler = _spawner ? _spawner->Spawn(info) : nullptr;
                auto it = _objects.find(m.ObjectId);
                if (it != _objects.end()) {
                    it->second.Handler = handler;
                }
            } else if constexpr (std::is_same_v<M, ObjectDestroyed>) {
                auto it = _objects.find(m.ObjectId);
                if (it == _objects.end()) {
                    return;
                }
                ObjectHandler* handler = it->second.Handler;
                // Erased before the handler is told, so inside OnDestroyed the object can no
                // longer be found and no further call or stream reaches it. The handler pointer
                // was saved first, as the entry held it.
                _objects.erase(it);
                if (handler) {
                    handler->OnDestroyed();
                }
            } else if constexpr (std::is_same_v<M, OwnerChanged>) {
                auto it = _objects.find(m.ObjectId);
                if (it == _objects.end()) {
                    if (!IsSceneId(m.ObjectId)) {
                        return;
                    }
                    // A scene object this device has not added yet keeps its
                    // owner for when it does.
                    it = _objects.emplace(m.ObjectId, Tracked{}).first;
                    it->second.Info.Id = m.ObjectId;
                    it->second.Info.IsScene = true;
                    it->second.Info.Rule = OwnershipRule::Transferable;
                }
                it->second.Info.Owner = m.Owner;
                if (it->second.Handler) {
                    it->second.Handler->OnOwnerChanged(m.Owner, m.Previous);
                }
                Notify([&](RoomListener& l) { l.OnOwnerChanged(m.ObjectId, m.Owner, m.Previous); });
            } else if constexpr (std::is_same_v<M, CallArrived>) {
                auto it = _objects.find(m.ObjectId);
                if (it != _objects.end() && it->second.Handler) {
                    it->second.Handler->OnCall(m.Method, m.Args, m.Sender);
                }
            } else if constexpr (std::is_same_v<M, EventArrived>) {
                Notify([&](RoomListener& l) { l.OnRoomEvent(m.Code, m.Payload, m.Sender); });
            } else if constexpr (std::is_same_v<M, StreamArrived>) {
                // A stream for an object not created here yet is dropped.
                auto it = _objects.find(m.ObjectId);
                if (it != _objects.end() && it->second.Handler) {
                    it->second.Handler->OnStreamRead(m.Values, m.Sender);
                }
            } else if constexpr (std::is_same_v<M, PropertiesChanged>) {
                // The stored properties are updated before the listeners are told, so one that
                // reads them inside OnPropertiesChanged sees the new values. A null value removes
                // its key, yet it is still in the list the listeners receive.
                for (const Property& p : m.Properties) {
                    if (p.Data.IsNull()) {
                        _properties.erase(p.Key);
                    } else {
                        _properties[p.Key] = p.Data;
                    }
                }
                Notify([&](RoomListener& l) { l.OnPropertiesChanged(m.Properties, m.Sender); });
            } else if constexpr (std::is_same_v<M, VoiceArrived>) {
                Notify([&](RoomListener& l) { l.OnVoice(m.Frame, m.Sender); });
            } else if constexpr (std::is_same_v<M, Redirect>) {
                BeginTransfer(m, nowMs);
            } else if constexpr (std::is_same_v<M, Pong>) {
                // Unsigned 32-bit subtraction stays right when the cut-down clock wraps: a ping
                // sent at 4294967290 and answered 16 ms later arrives at 10, and the difference
                // still comes out as 16.
                std::int64_t roundTrip =
                    static_cast<std::uint32_t>(static_cast<std::uint32_t>(nowMs) - m.ClientTimeMs);
                _roundTripMs = roundTrip;
                SampleServerTime(m.ServerTime, nowMs, roundTrip);
            }
        },
        message);
}

// ---- Redirects ----

void RoomClient::BeginTransfer(const Redirect& redirect, std::int64_t nowMs) {
    bool create = redirect.Request == Kind<net::CreateRoom>();
    // A redirect counts only as the answer to a create or join still under way, and only one
    // transfer can run at a time. Anything else is dropped without touching the state.
    if (_state != ClientState::Joining || _transfer ||
        (!create && redirect.Request != Kind<net::JoinRoom>())) {
        Note(LogLevel::Warning, "dropped a redirect that answers no create or join");
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->Address = redirect.Address;
    // The new server has not seen the original request, so the ticket is sent along with the
    // nickname and options kept when that request was made.
    transfer->Request =
        RedeemTicket{redirect.Name, _requestedNickname, create, _requestedOptions, redirect.Ticket};
    transfer->DeadlineMs = nowMs + _settings.RedirectTimeoutMs;
    // Stored before the address is checked, because FailTransfer reads the request from _transfer
    // to choose between OnCreateFailed and OnJoinFailed.
    _transfer = std::move(transfer);
    std::size_t colon = redirect.Address.rfind(':');
    unsigned port = 0;
    if (colon != std::string::npos) {
        // The last colon divides host and port, and the digits must reach the end of the text:
        // "50x" stops early and gives port 0. A port of 70000 parses but fails the range check
        // below, as do an empty host and port 0.
        auto parsed = std::from_chars(redirect.Address.data() + colon + 1,
                                      redirect.Address.data() + redirect.Address.size(), port);
        if (parsed.ec != std::errc{} ||
            parsed.ptr != redirect.Address.data() + redirect.Address.size()) {
            port = 0;
        }
    }
    if (colon == std::string::npos || colon == 0 || port == 0 || port > 65535) {
        return FailTransfer(RefusalCode::NotConnected,
                            fmt::format("Room '{}' is on a server with no usable address ('{}').",
                                        redirect.Name, redirect.Address));
    }
    if (_linkFactory) {
        _transfer->Link =
            _linkFactory(redirect.Address.substr(0, colon), static_cast<std::uint16_t>(port));
    }
    if (!_transfer->Link) {
        return FailTransfer(
            RefusalCode::NotConnected,
            fmt::format("Room '{}' is on server {}, which this client cannot reach.", redirect.Name,
                        redirect.Address));
    }
    Note(LogLevel::Info,
         fmt::format("room '{}' is on server {}: going there", redirect.Name, redirect.Address));
    _transfer->Link->Connect(nowMs);
}

// Runs the handshake on the second link: Hello once connected, the ticket after Welcome, then
// RoomCreated or RoomJoined. The first link stays open meanwhile, so a failure leaves the client
// connected where it was.
void RoomClient::ServiceTransfer(std::int64_t nowMs) {
    std::vector<LinkEvent> events = _transfer->Link->Poll(nowMs);
    for (std::size_t i = 0; i < events.size(); ++i) {
        LinkEvent& event = events[i];
        if (event.What == LinkEvent::Kind::Connected) {
            _transfer->Link->Send(Channel::Reliable,
                                  Encode(Hello{_settings.AppIdentity, _settings.GameVersion}));
            continue;
        }
        if (event.What == LinkEvent::Kind::Disconnected) {
            DisconnectCause cause =
                _transfer->Goodbye != DisconnectCause::None ? _transfer->Goodbye : event.Cause;
            return FailTransfer(RefusalCode::NotConnected,
                                fmt::format("Room '{}' is on server {}, which did not answer ({}).",
                                            _transfer->Request.Name, _transfer->Address,
                                            DisconnectCauseName(cause)));
        }
        auto decoded = DecodeServerMessage(event.Bytes);
        if (!decoded.IsOk()) {
            Note(LogLevel::Warning, fmt::format("dropped a malformed message from the server: {}",
                                                decoded.ErrorMessage()));
            continue;
        }
        const ServerMessage& message = decoded.Value();
        if (std::holds_alternative<Welcome>(message)) {
            // Welcome is answered here and not in Handle, which would set the state to Connected
            // and announce OnConnected while the join is still running.
            _transfer->Link->Send(Channel::Reliable, Encode(_transfer->Request));
        } else if (const auto* goodbye = std::get_if<Goodbye>(&message)) {
            _transfer->Goodbye = goodbye->Cause;
        } else if (const auto* refusal = std::get_if<Refusal>(&message)) {
            return FailTransfer(refusal->Code, refusal->Message);
        } else if (std::holds_alternative<RoomCreated>(message)) {
            Notify([](RoomListener& l) { l.OnRoomCreated(); });
        } else if (std::holds_alternative<RoomJoined>(message)) {
            // The order matters: CompleteTransfer makes this link the main one and clears the old
            // clock, and only then may Handle take the room state and the server time from the
            // message.
            CompleteTransfer(nowMs);
            Handle(message, nowMs);
            // The rest of the batch is the room's, on what is now the link.
            for (++i; i < events.size(); ++i) {
                HandleLink(events[i], nowMs);
            }
            // CompleteTransfer has reset _transfer, so the deadline check below must not be
            // reached.
            return;
        }
    }
    // The deadline runs from the redirect to RoomJoined, not from step to step. It is checked
    // after the events, so an answer polled in this same call still counts.
    if (nowMs >= _transfer->DeadlineMs) {
        FailTransfer(
            RefusalCode::NotConnected,
            fmt::format("Room '{}' is on server {}, which did not answer in {} ms.",
                        _transfer->Request.Name, _transfer->Address, _settings.RedirectTimeoutMs));
    }
}

void RoomClient::FailTransfer(RefusalCode code, const std::string& message) {
    // Read before the reset below, which frees the request. The state is set back to Connected
    // before the listeners are told, so they may try again at once.
    bool create = _transfer->Request.Create;
    if (_transfer->Link) {
        _transfer->Link->Disconnect(_nowMs);
    }
    _transfer.reset();
    _state = ClientState::Connected;
    Note(LogLevel::Warning,
         fmt::format("{} failed: {}", create ? "CreateRoom" : "JoinRoom", message));
    if (create) {
        Notify([&](RoomListener& l) { l.OnCreateFailed(code, message); });
    } else {
        Notify([&](RoomListener& l) { l.OnJoinFailed(code, message); });
    }
}

void RoomClient::CompleteTransfer(std::int64_t nowMs) {
    // The old link is replaced right after this and no longer polled, so its closing is not
    // reported to listeners as a lost connection.
    _link->Disconnect(nowMs);
    _link = std::move(_transfer->Link);
    _transfer.reset();
    ++_redirectedJoins;
    // The new server's clock is its own: the estimate starts again from the
    // join's sample and the pings that follow.
    _hasServerTime = false;
    // Without this the old server's best would block the new samples: with a best of 20 ms kept, a
    // server 90 ms away would have each Pong rejected.
    _bestRoundTripMs.reset();
    _goodbyeCause = DisconnectCause::None;
    _lastPingMs = nowMs;
    Send(Ping{static_cast<std::uint32_t>(nowMs)});
}

void RoomClient::SampleServerTime(std::int32_t serverTime, std::int64_t atMs,
                                  std::int64_t roundTripMs) {
    // The sample with the shortest round trip is the most exact: half of it
    // is the time the reply travelled.
    if (roundTripMs >= 0 && _bestRoundTripMs && roundTripMs > *_bestRoundTripMs) {
        return;
    }
    // A reply carrying 5000 after a round trip of 80 ms gives a base of 5040 at atMs. An
    // unmeasured sample adds nothing.
    std::int64_t travel = roundTripMs > 0 ? roundTripMs / 2 : 0;
    // The sum is unsigned because the server clock may wrap past the largest 32-bit value, and
    // signed overflow would be undefined.
    _serverTimeBase = static_cast<std::int32_t>(static_cast<std::uint32_t>(serverTime) +
                                                static_cast<std::uint32_t>(travel));
    _serverTimeLocalMs = atMs;
    _hasServerTime = true;
    if (roundTripMs >= 0) {
        _bestRoundTripMs = roundTripMs;
    }
}

// Extends the last accepted sample by the local time since then: a base of 5040 reads 5140 after
// 100 ms. The result wraps like the server's clock, so compare two readings by their wrapped
// difference, not by size.
std::int32_t RoomClient::ServerTime(std::int64_t nowMs) const {
    auto elapsed =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(nowMs - _serverTimeLocalMs));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(_serverTimeBase) + elapsed);
}

void RoomClient::ResetRoom() {
    _roomName.clear();
    _localPeer = 0;
    _master = 0;
    _peers.clear();
    _inactivePeers.clear();
    _properties.clear();
    // Scene objects go too, handlers included, so they have to be added again for the next room.
    _objects.clear();
    _nextObjectIndex = 1;
}

// ---- Requests ----

void RoomClient::Send(const ClientMessage& message, Channel lane) {
    _link->Send(lane, Encode(message));
}

engine::Status RoomClient::Fail(std::uint8_t request, RefusalCode code, std::string message) {
    Note(LogLevel::Warning, fmt::format("{} failed: {}", KindName(request), message));
    // Queued, not raised here, so a caller is not called back in the middle of its own request;
    // listeners hear of it in the next Deliver, as they would of a server's refusal. The caller
    // also gets the error as the return value.
    _notices.push_back([this, request, code, message] {
        if (request == Kind<net::CreateRoom>()) {
            Notify([&](RoomListener& l) { l.OnCreateFailed(code, message); });
        } else if (request == Kind<net::JoinRoom>()) {
            Notify([&](RoomListener& l) { l.OnJoinFailed(code, message); });
        } else {
            Notify([&](RoomListener& l) { l.OnRefused(request, code, message); });
        }
    });
    return engine::Error{message};
}

engine::Status RoomClient::RequireRoom(std::uint8_t request) {
    if (!IsConnected()) {
        return Fail(request, RefusalCode::NotConnected, "Not connected to the room server.");
    }
    if (!IsInRoom()) {
        return Fail(request, RefusalCode::InvalidState, "Not in a room.");
    }
    return {};
}

// Works from the Disconnected state only; otherwise it returns an error and raises no notice. The
// clock estimate is cleared so that the coming Welcome supplies a fresh one.
engine::Status RoomClient::Connect(std::int64_t nowMs) {
    if (_state != ClientState::Disconnected) {
        return engine::Error{"Already connected or connecting."};
    }
    _state = ClientState::Connecting;
    _goodbyeCause = DisconnectCause::None;
    _hasServerTime = false;
    _bestRoundTripMs.reset();
    _link->Connect(nowMs);
    return {};
}

void RoomClient::Disconnect(std::int64_t nowMs) {
    if (_state == ClientState::Disconnected) {
        return;
    }
    _link->Disconnect(nowMs);
    if (_transfer && _transfer->Link) {
        _transfer->Link->Disconnect(nowMs);
    }
    _transfer.reset();
    // Set at once, so a Disconnected event the link reports afterwards is ignored by HandleLink
    // and listeners get just the notice queued below, in the next Deliver.
    _state = ClientState::Disconnected;
    ResetRoom();
    _held.clear();
    _notices.push_back(
        [this] { Notify([](RoomListener& l) { l.OnDisconnected(DisconnectCause::ClientLeft); }); });
}

engine::Status RoomClient::EnterLobby() {
    if (_state != ClientState::Connected) {
        return Fail(Kind<net::EnterLobby>(),
                    IsConnected() ? RefusalCode::InvalidState : RefusalCode::NotConnected,
                    IsConnected() ? "Leave the room before entering the lobby."
                                  : "Not connected to the room server.");
    }
    Send(net::EnterLobby{});
    return {};
}

engine::Status RoomClient::CreateRoom(const std::string& name, const RoomOptions& options) {
    if (_state != ClientState::Connected) {
        return Fail(
            Kind<net::CreateRoom>(),
            IsConnected() ? RefusalCode::InvalidState : RefusalCode::NotConnected,
            IsConnected() ? "Already in or joining a room." : "Not connected to the room server.");
    }
    // Joining blocks a second create or join until the answer comes, and it is the state in which
    // BeginTransfer accepts a redirect. The nickname and options are kept for that case.
    _state = ClientState::Joining;
    _requestedNickname = _nickname;
    _requestedOptions = options;
    Send(net::CreateRoom{name, options, _nickname});
    return {};
}

engine::Status RoomClient::JoinRoom(const std::string& name) {
    if (_state != ClientState::Connected) {
        return Fail(
            Kind<net::JoinRoom>(),
            IsConnected() ? RefusalCode::InvalidState : RefusalCode::NotConnected,
            IsConnected() ? "Already in or joining a room." : "Not connected to the room server.");
    }
    _state = ClientState::Joining;
    _requestedNickname = _nickname;
    Send(net::JoinRoom{name, _nickname});
    return {};
}

engine::Status RoomClient::LeaveRoom(bool stayInactive) {
    if (engine::Status s = RequireRoom(Kind<net::LeaveRoom>()); !s) {
        return s;
    }
    // The room's data stays readable until RoomLeft arrives and ResetRoom clears it.
    _state = ClientState::Leaving;
    Send(net::LeaveRoom{stayInactive});
    return {};
}

void RoomClient::SetNickname(const std::string& nickname) {
    _nickname = nickname;
    // Outside a room the name is just stored, and it travels with the next create or join request.
    if (IsInRoom()) {
        Send(net::SetNickname{nickname});
    }
}

engine::Result<std::uint32_t> RoomClient::CreateObject(const std::string& templateName,
                                                       const glm::vec3& position,
                                                       const glm::quat& rotation,
                                                       std::uint8_t group, ValueArray data,
                                                       OwnershipRule rule, ObjectHandler* handler) {
    if (engine::Status s = RequireRoom(Kind<net::CreateObject>()); !s) {
        return engine::Error{s.ErrorMessage()};
    }
    // The index counts objects created, not objects alive: destroying one does not free its id for
    // reuse in this room.
    if (_nextObjectIndex >= OBJECT_IDS_PER_PEER) {
        engine::Status s = Fail(Kind<net::CreateObject>(), RefusalCode::TooManyObjects,
                                "This peer has used all its object ids in this room.");
        return engine::Error{s.ErrorMessage()};
    }
    // If a peer had 1000 ids, peer 3 would use 3001 to 3999. Since the peer number is part of the
    // id, peers can pick ids without asking the server.
    std::uint32_t id =
        static_cast<std::uint32_t>(_localPeer) * OBJECT_IDS_PER_PEER + _nextObjectIndex++;
    Tracked& tracked = _objects[id];
    // The entry copies data, so it must be filled before the Send below moves data away. The
    // object is tracked here at once, with the caller's handler and without a call to the spawner.
    tracked.Info =
        ObjectInfo{id, _localPeer, rule, false, templateName, position, rotation, group, data};
    tracked.Handler = handler;
    Send(net::CreateObject{id, templateName, position, rotation, group, rule, std::move(data)});
    return id;
}

engine::Status RoomClient::AddSceneObject(std::uint32_t id, ObjectHandler* handler) {
    if (!IsSceneId(id)) {
        return engine::Error{fmt::format("Scene object ids run from 1 to {}; {} is not one.",
                                         OBJECT_IDS_PER_PEER - 1, id)};
    }
    // Needs no room. An entry made by an earlier OwnerChanged is reused and keeps its owner, and
    // adding the same id again replaces the handler.
    Tracked& tracked = _objects[id];
    tracked.Info.Id = id;
    tracked.Info.IsScene = true;
    tracked.Info.Rule = OwnershipRule::Transferable;
    tracked.Handler = handler;
    return {};
}

engine::Status RoomClient::DestroyObject(std::uint32_t id) {
    if (engine::Status s = RequireRoom(Kind<net::DestroyObject>()); !s) {
        return s;
    }
    auto it = _objects.find(id);
    if (it == _objects.end() || it->second.Info.IsScene) {
        return Fail(Kind<net::DestroyObject>(), RefusalCode::NoSuchObject,
                    fmt::format("No object {} to destroy.", id));
    }
    // Control counts, not ownership, so the master may destroy an object whose owner is no longer
    // among the peers.
    if (Controller(id) != _localPeer) {
        return Fail(Kind<net::DestroyObject>(), RefusalCode::NotAllowed,
                    fmt::format("Peer {} does not control object {}.", _localPeer, id));
    }
    _objects.erase(it);
    Send(net::DestroyObject{id});
    return {};
}

engine::Status RoomClient::RequestOwnership(std::uint32_t id) {
    if (engine::Status s = RequireRoom(Kind<ClaimObject>()); !s) {
        return s;
    }
    if (_objects.count(id) == 0 && !IsSceneId(id)) {
        return Fail(Kind<ClaimObject>(), RefusalCode::NoSuchObject,
                    fmt::format("No object {} to take over.", id));
    }
    // Success means only that the claim was sent. The owner recorded here changes when
    // OwnerChanged arrives, and until then Controller gives the old answer.
    Send(ClaimObject{id});
    return {};
}

engine::Status RoomClient::Call(std::uint32_t id, const std::string& method, CallTarget target,
                                ValueArray args, CallOptions options) {
    if (engine::Status s = RequireRoom(Kind<SendCall>()); !s) {
        return s;
    }
    auto it = _objects.find(id);
    if (it == _objects.end() && !IsSceneId(id)) {
        return Fail(Kind<SendCall>(), RefusalCode::NoSuchObject,
                    fmt::format("No object {} for call '{}'.", id, method));
    }
    if (options.Buffered && target == CallTarget::Master) {
        return Fail(Kind<SendCall>(), RefusalCode::NotAllowed,
                    fmt::format("Call '{}' to the master cannot be buffered.", method));
    }
    // For All the call runs here straight away instead of after a round trip. It has to come
    // before the Send, which moves args away. A scene object not yet added here has no handler, so
    // its call is only sent.
    if (target == CallTarget::All && it != _objects.end() && it->second.Handler) {
        it->second.Handler->OnCall(method, args, _localPeer);
    }
    Send(SendCall{id, method, target, options.Buffered, options.ReplacementGroup, std::move(args)});
    return {};
}

engine::Status RoomClient::SendEvent(std::uint8_t code, ValueArray payload, EventTarget target,
                                     std::vector<std::int32_t> recipients) {
    if (engine::Status s = RequireRoom(Kind<net::SendEvent>()); !s) {
        return s;
    }
    Send(net::SendEvent{code, target, std::move(recipients), std::move(payload)});
    return {};
}

engine::Status RoomClient::SetRoomProperties(std::vector<Property> properties) {
    if (engine::Status s = RequireRoom(Kind<net::SetRoomProperties>()); !s) {
        return s;
    }
    // The local copy is not touched: new values show up once PropertiesChanged comes back. The
    // whole list travels in one message.
    Send(net::SetRoomProperties{std::move(properties)});
    return {};
}

engine::Status RoomClient::SetRoomPropertiesIf(std::vector<Property> properties,
                                               Property expected) {
    if (engine::Status s = RequireRoom(Kind<net::SetRoomPropertiesIf>()); !s) {
        return s;
    }
    // The expected value is not compared with the local copy, which may be behind; it goes to the
    // server with the request.
    Send(net::SetRoomPropertiesIf{std::move(properties), std::move(expected)});
    return {};
}

void RoomClient::SendVoice(Bytes frame) {
    // Outside a room a frame is dropped silently: a refusal notice for each frame of a voice
    // stream would flood the listeners.
    if (IsInRoom()) {
        Send(net::SendVoice{std::move(frame)}, Channel::Voice);
    }
}

// Looks among present peers first, then inactive ones, so the name of a peer that left but may
// return can still be found. The pointer leads into the roster, so do not keep it across a
// Deliver.
const PeerInfo* RoomClient::FindPeer(std::int32_t number) const {
    if (auto it = _peers.find(number); it != _peers.end()) {
        return &it->second;
    }
    auto it = _inactivePeers.find(number);
    return it == _inactivePeers.end() ? nullptr : &it->second;
}

const ObjectInfo* RoomClient::Object(std::uint32_t id) const {
    auto it = _objects.find(id);
    return it == _objects.end() ? nullptr : &it->second.Info;
}

std::int32_t RoomClient::Controller(std::uint32_t id) const {
    auto it = _objects.find(id);
    std::int32_t owner = it == _objects.end() ? 0 : it->second.Info.Owner;
    // An owner who is not present, inactive ones included, is replaced by the master. With peers 1
    // and 2 and master 1, an object owned by 2 is controlled by 2, and by 1 once 2 has left. An
    // unknown object counts as owner 0.
    return _peers.count(owner) != 0 ? owner : _master;
}

bool RoomClient::IsControlledLocally(std::uint32_t id) const {
    // The room check is needed because ResetRoom sets both _localPeer and _master to 0; outside a
    // room they would match and this device would seem to control everything.
    return IsInRoom() && Controller(id) == _localPeer;
}

}  // namespace vellumbra::net
