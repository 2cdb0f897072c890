#include "session/player_data.hpp"

namespace vellumbra {

void PlayerData::OnCreate() {
    Shared& shared = Of(GetDevice());
    if (!shared.Instance) {
        shared.Instance = engine::Handle<PlayerData>(this);
        Object().KeepAcrossSceneLoads();
    } else {
        Remove();
    }
}

void PlayerData::OnDestroy() {
    // A removed component already reads as gone through every handle, so the
    // record's Instance is empty exactly when it named this carrier.
    Shared& shared = Of(GetDevice());
    if (!shared.Instance) {
        shared.Instance.Reset();
    }
}

}  // namespace vellumbra
