/*
 * Turns the service's disconnect notification into the room's offline look, shown once and not
 * undone here. OnDisconnected raises the banner, then ShowOthersOffline walks ExperienceManager's
 * OtherPlayers, changing each renderer's material colour and the name label in place.
 */
#include "session/offline_banner.hpp"

#include "players/player_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra {

void OfflineBanner::OnCreate() {
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
    if (_banner) {
        _banner->SetActive(false);
    }
}

void OfflineBanner::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
}

void OfflineBanner::OnDisconnected(net::DisconnectCause) {
    // Both changes build on the current values, so a second pass would fade an avatar from 0.35 to
    // about 0.12 and append the name suffix twice.
    if (_isOffline) {
        return;
    }
    _isOffline = true;
    if (_banner) {
        _banner->SetActive(true);
        if (auto label =
                _banner->GetComponentInChildren<engine::Label>(engine::Inactive::Include)) {
            label->Text = OFFLINE_TEXT;
        }
    }
    ShowOthersOffline();
}

void OfflineBanner::ShowOthersOffline() {
    engine::Handle<ExperienceManager> experience = ExperienceManager::Instance(GetDevice());
    if (!experience) {
        return;
    }
    const auto& others = experience->OtherPlayers;
    for (std::size_t i = 0; i < others.Count(); ++i) {
        engine::Handle<PlayerHandler> player = others[i];
        if (!player) {
            continue;  // its object is gone
        }
        for (const auto& renderer : player->Renderers()) {
            if (!renderer) {
                continue;
            }
            // Its own copy: a shared material would grey other objects too.
            engine::Vector4& color = renderer->Material()->Color;
            // The plain average of the channels is the grey target. For (1, 0, 0.2) it is 0.4, and
            // a 0.7 mix gives (0.58, 0.28, 0.34).
            const float grey = (color.r + color.g + color.b) / 3.0f;
            color = engine::Vector4(
                glm::mix(engine::Vector3(color), engine::Vector3(grey), OFFLINE_GREY_SHARE),
                color.a * OFFLINE_OPACITY);
        }
        if (player->_playerName) {
            player->_playerName->Text += OFFLINE_NAME_SUFFIX;
        }
    }
}

}  // namespace vellumbra
