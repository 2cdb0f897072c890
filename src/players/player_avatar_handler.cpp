/*
 * Takes the avatar digits out of the owner's nickname once, when the object is created, repairs
 * them against the options present, and switches on one child per component. The chosen hand
 * option also lends its colour to the hand models. After that, each frame only decides whether the
 * resting hands show, from the active flags of the gesture hands.
 */
#include "players/player_avatar_handler.hpp"

#include "platform/room.hpp"
#include "players/avatar_catalog.hpp"
#include "players/player_handler.hpp"

namespace vellumbra {

namespace {

bool IsActive(const engine::Handle<engine::SceneObject>& object) {
    return object && object->ActiveSelf();
}

// Writes only on a change, because OnUpdate calls this every frame.
void SetActive(const engine::Handle<engine::SceneObject>& object, bool active) {
    if (object && object->ActiveSelf() != active) {
        object->SetActive(active);
    }
}

}  // namespace

void PlayerAvatarHandler::OnCreate() {
    // The room service binds the object's identity before its creation hooks,
    // so the owner is known here on every peer.
    std::string digits;
    if (auto networked = Object().GetComponent<net::NetworkedObject>()) {
        digits = std::string(NicknameAvatarDigits(OwnerNickname(*networked)));
    } else {
        GetDevice().GetLog().Warning("PlayerAvatarHandler on \"{}\" has no networked object; showing option 0",
                                     Object().Name());
    }
    BuildAvatar(digits);
}

void PlayerAvatarHandler::BuildAvatar(const std::string& digits) {
    std::vector<std::size_t> optionCounts;
    optionCounts.reserve(_avatarComponents.size());
    for (const auto& component : _avatarComponents) {
        optionCounts.push_back(component ? component->ChildCount() : 0);
    }
    const std::string repaired = RepairAvatarString(digits, optionCounts);

    // One entry per component, so the indices match _avatarComponents; a component with an empty
    // handle keeps 0.
    _chosen.assign(_avatarComponents.size(), 0);
    for (std::size_t i = 0; i < _avatarComponents.size(); ++i) {
        engine::SceneObject* component = _avatarComponents[i].Get();
        if (component == nullptr) {
            continue;
        }
        const auto chosen = static_cast<std::size_t>(repaired[i] - '0');
        _chosen[i] = chosen;
        for (std::size_t j = 0; j < component->ChildCount(); ++j) {
            component->Child(j)->SetActive(j == chosen);
        }
        // A component without children has no option to read a colour from, and its chosen index
        // is then not below the count.
        if (i != HAND_COLOR_COMPONENT || chosen >= component->ChildCount()) {
            continue;
        }
        engine::SceneObject* option = component->Child(chosen);
        engine::SceneObject* tone = option->ChildCount() > 1 ? option->Child(1) : nullptr;
        auto source = tone ? tone->GetComponent<engine::Renderer>() : engine::Handle<engine::Renderer>();
        if (!source || !source->SharedMaterial()) {
            GetDevice().GetLog().Warning("Hand option \"{}\" has no coloured second child; the hands keep their colour",
                                         option->Name());
            continue;
        }
        const engine::Vector4 color = source->SharedMaterial()->Color;
        for (const auto& hand : _hands) {
            if (!hand) {
                continue;
            }
            // The option's shared material was only read; Material() gives the hand's renderer its
            // own copy, so the colour does not spread to other objects that use the same material.
            if (auto renderer = hand->GetComponent<engine::Renderer>()) {
                renderer->Material()->Color = color;
            }
        }
    }
}

std::size_t PlayerAvatarHandler::ChosenOption(std::size_t component) const {
    return component < _chosen.size() ? _chosen[component] : 0;
}

void PlayerAvatarHandler::OnUpdate() {
    // The right side has two gesture hands, and either one hides the resting hand; the left side
    // has one.
    SetActive(_staticRightHand, !IsActive(_rightPalm) && !IsActive(_rightThumb));
    SetActive(_staticLeftHand, !IsActive(_leftPoint));
}

}  // namespace vellumbra
