/*
 * Shows a room's name and head count on a label and turns room callbacks into join and leave
 * notices. Callbacks run between registration in OnCreate and removal in OnDestroy. An entry or
 * departure starts a delayed refresh, which reads the client afresh instead of using the event's
 * data. The set of unnamed peers links the three peer callbacks, so that a join notice waits until
 * there is a name to put in it.
 */
#include "session/room_info_handler.hpp"

#include "players/player_handler.hpp"
#include "ui/notice_panel.hpp"

namespace vellumbra {

std::string RoomInfoHandler::RoomInfoText(const std::string& roomName, std::size_t people) {
    // Only exactly 1 takes the singular: 0 gives "0 people", 1 gives "1 person".
    return roomName + "\n" + std::to_string(people) + (people == 1 ? " person" : " people");
}

void RoomInfoHandler::OnCreate() {
    _roomInfo = Object().GetComponent<engine::Label>();
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
    UpdateRoomInfo();
}

void RoomInfoHandler::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
}

void RoomInfoHandler::UpdateRoomInfo() {
    if (!_roomInfo) {
        GetDevice().GetLog().Warning("RoomInfoHandler on \"{}\" has no label to write to",
                                     Object().Name());
        return;
    }
    const net::RoomService& service = GetDevice().Service<net::RoomService>();
    if (!service.IsConfigured()) {
        _roomInfo->Text = RoomInfoText("", 0);
        return;
    }
    const net::RoomClient& client = service.Client();
    // Offline, the client has forgotten the room: the label keeps the last
    // room it showed, as the avatars stay in place, until the user leaves.
    if (!client.IsInRoom() && _showsRoom) {
        return;
    }
    _roomInfo->Text = RoomInfoText(client.RoomName(), client.Peers().size());
    // Once true this stays true, since an offline refresh returns above before reaching it. While
    // it is still false, a refresh outside a room writes whatever the client reports.
    _showsRoom = client.IsInRoom();
}

void RoomInfoHandler::OnPeerEntered(const net::PeerInfo& peer) {
    if (peer.Nickname.empty()) {
        _unnamedEntries.insert(peer.Number);
    } else {
        GetDevice().GetLog().Info("New Player Entered Room - {}", peer.Nickname);
        NoticeJoined(peer);
    }
    StartRoutine(UpdateRoomInfoAfterDelay());
}

void RoomInfoHandler::NoticeJoined(const net::PeerInfo& peer) {
    NoticePanel::Post(GetDevice(), std::string(NicknameDisplayName(peer.Nickname)) + " joined");
}

void RoomInfoHandler::OnPeerLeft(const net::PeerInfo& peer, bool) {
    // One that left before naming itself was never announced either.
    if (_unnamedEntries.erase(peer.Number) == 0) {
        // Nothing erased means the peer was not waiting for a name.
        NoticePanel::Post(GetDevice(), std::string(NicknameDisplayName(peer.Nickname)) + " left");
    }
    GetDevice().GetLog().Info("Other Player Left Room - {}", peer.Nickname);
    StartRoutine(UpdateRoomInfoAfterDelay());
}

void RoomInfoHandler::OnNicknameChanged(const net::PeerInfo& peer) {
    // The name test comes first so that a change to an empty nickname leaves the peer waiting. The
    // erase succeeds once per entry, so a later rename posts nothing.
    if (!peer.Nickname.empty() && _unnamedEntries.erase(peer.Number) != 0) {
        GetDevice().GetLog().Info("New Player Entered Room - {}", peer.Nickname);
        NoticeJoined(peer);
    }
}

engine::Routine RoomInfoHandler::UpdateRoomInfoAfterDelay() {
    co_await engine::WaitSeconds{UPDATE_DELAY_SECONDS};
    UpdateRoomInfo();
}

}  // namespace vellumbra
