#include "players/direction_indicator.hpp"

#include <algorithm>
#include <cmath>
#include <vellumbra/engine/render/screen.hpp>

#include "players/player_handler.hpp"

namespace vellumbra {

namespace {

float Sign(float value) {
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// The horizontal part of a direction, of unit length; zero when it has none.
engine::Vector3 Flattened(engine::Vector3 direction) {
    direction.y = 0.0f;
    const float length = glm::length(direction);
    return length > 0.0f ? direction / length : engine::Vector3(0.0f);
}

}  // namespace

void DirectionIndicatorManager::OnCreate() {
    Shared& shared = GetDevice().State<Shared>();
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = engine::Handle<DirectionIndicatorManager>(this);
}

void DirectionIndicatorManager::OnDestroy() {
    Shared& shared = GetDevice().State<Shared>();
    if (shared.Instance.Get() == this || !shared.Instance) {
        shared.Instance.Reset();
    }
}

engine::Vector2 DirectionIndicator::BadgePosition(const engine::Vector3& cameraSpace,
                                                  engine::Vector2 screen, float border) {
    engine::Vector2 d(cameraSpace.x, cameraSpace.y);
    const float length = glm::length(d);
    // Straight ahead, behind or at the camera there is no direction to point
    // in: such a badge waits at the bottom centre rather than at NaN.
    d = length > 0.0f ? d / length : engine::Vector2(0.0f, -1.0f);
    engine::Vector2 edge;
    if (d.x * d.x < d.y * d.y) {
        edge.y = Sign(d.y);
        edge.x = d.y != 0.0f ? edge.y * d.x / d.y : 0.0f;
    } else {
        edge.x = Sign(d.x);
        edge.y = d.x != 0.0f ? edge.x * d.y / d.x : 0.0f;
    }
    engine::Vector2 position((edge.x + 1.0f) * 0.5f * screen.x, (edge.y + 1.0f) * 0.5f * screen.y);
    // std::clamp would assert on a screen narrower than two borders; the
    // lower bound wins there.
    position.x = std::max(border, std::min(position.x, screen.x - border));
    position.y = std::max(border, std::min(position.y, screen.y - border));
    return position;
}

bool DirectionIndicator::IsOutside(const engine::Camera& camera, const engine::Vector3& world) {
    const engine::Vector3 screenPos = camera.WorldToScreenPoint(world);
    if (screenPos.x <= 0.0f || screenPos.x >= static_cast<float>(camera.PixelWidth()) ||
        screenPos.y <= 0.0f || screenPos.y >= static_cast<float>(camera.PixelHeight())) {
        return true;
    }
    // A player behind the camera can project inside the screen: compare the
    // horizontal directions. One straight above or below, or a camera looking
    // straight up or down, has no horizontal direction and passes this test.
    const engine::SceneObject& view = camera.Object();
    const engine::Vector3 forward = Flattened(view.Forward());
    const engine::Vector3 toPlayer = Flattened(world - view.Position());
    if (glm::length(forward) == 0.0f || glm::length(toPlayer) == 0.0f) {
        return false;
    }
    const float cosine = std::max(-1.0f, std::min(1.0f, glm::dot(forward, toPlayer)));
    const float degrees = std::acos(cosine) * engine::math::RAD2DEG;
    return degrees > camera.FieldOfView;
}

void DirectionIndicator::OnCreate() {
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void DirectionIndicator::OnNetworkedCreate() {
    auto networked = Object().GetComponent<net::NetworkedObject>();
    if (networked && networked->IsMine()) {
        // No badge for one's own player.
        Remove();
    }
}

void DirectionIndicator::OnStart() {
    engine::Device& device = GetDevice();
    _cam = engine::Camera::Main(device);
    engine::Handle<DirectionIndicatorManager> manager = DirectionIndicatorManager::Instance(device);
    if (!manager || !manager->IndicatorTemplate || !manager->DirectionIndicatorsHolder) {
        device.GetLog().Warning(
            "Player \"{}\" gets no off-screen badge: the room has no badge template or holder",
            Object().Name());
        return;
    }
    {
        // The badge's own creation hooks see the whole template before they run.
        engine::BuildScope build(GetWorld());
        _indicatorRectTransform =
            manager->IndicatorTemplate(GetWorld(), manager->DirectionIndicatorsHolder.Get());
    }
    if (!_indicatorRectTransform) {
        device.GetLog().Warning("The badge template made nothing for player \"{}\"",
                                Object().Name());
        return;
    }
    auto networked = Object().GetComponent<net::NetworkedObject>();
    _indicatorRectTransform->SetName(networked ? OwnerNickname(*networked) : std::string());
    if (auto element = _indicatorRectTransform->GetComponent<engine::RectElement>()) {
        _border = element->Size.x / 1.5f;
    }
    _mainImage = _indicatorRectTransform->GetComponentInChildren<engine::ImageElement>(
        engine::Inactive::Include);
    if (engine::SceneObject* ring = _indicatorRectTransform->Child(1)) {
        _borderImage = ring->GetComponent<engine::ImageElement>();
    }
    _playerHandler = Object().GetComponent<PlayerHandler>();
    _indicatorRectTransform->SetActive(false);
    StartRoutine(TakePictureWhenItArrives());
}

engine::Routine DirectionIndicator::TakePictureWhenItArrives() {
    co_await engine::WaitUntil{
        [this] { return !_playerHandler || _playerHandler->ProfilePicture() != nullptr; }};
    if (!_playerHandler) {
        co_return;
    }
    if (_mainImage) {
        _mainImage->Picture = _playerHandler->ProfilePicture();
    }
    if (_borderImage) {
        _borderImage->Color = _playerHandler->PlayerColor();
    }
}

void DirectionIndicator::OnUpdate() {
    if (!_indicatorRectTransform || !_mainImage || !_mainImage->Picture) {
        return;
    }
    _isOutside = _cam && IsOutside(*_cam, Object().Position());
    if (_isOutside) {
        PlaceBadge();
    }
    if (_indicatorRectTransform->ActiveSelf() != _isOutside) {
        _indicatorRectTransform->SetActive(_isOutside);
    }
}

void DirectionIndicator::PlaceBadge() {
    const engine::Vector3 world = Object().Position();
    _screenPos = _cam->WorldToScreenPoint(world);
    const engine::Vector3 cameraSpace =
        engine::Vector3(_cam->WorldToCameraMatrix() * engine::Vector4(world, 1.0f));
    const engine::Vector2 screen(static_cast<float>(_cam->PixelWidth()),
                                 static_cast<float>(_cam->PixelHeight()));
    // The badge's size and position are interface units, which the
    // interface scale turns into the screen's pixels.
    const float scale = GetDevice().Service<engine::Screen>().UiScale();
    const engine::Vector2 target = BadgePosition(cameraSpace, screen, _border * scale);
    _targetPosition = engine::Vector3(target, 0.0f);
    // The element is placed by its lower-left corner relative to its parent;
    // the target is where its centre goes on the screen.
    if (auto element = _indicatorRectTransform->GetComponent<engine::RectElement>()) {
        element->Position += (target - element->WorldRect().Center()) / scale;
    }
}

std::int32_t DirectionIndicator::OwnerNumber() const {
    auto networked = Object().GetComponent<net::NetworkedObject>();
    return networked ? networked->Owner() : 0;
}

void DirectionIndicator::OnPeerLeft(const net::PeerInfo& peer, bool) {
    // Matched by the owner's number: two players may share a nickname, and
    // the one who stays keeps its badge.
    if (!_indicatorRectTransform || peer.Number == 0 || peer.Number != OwnerNumber()) {
        return;
    }
    _indicatorRectTransform->Destroy();
    _indicatorRectTransform.Reset();
    GetDevice().GetLog().Info("{}{}", LEFT_ROOM_LOG, peer.Nickname);
}

void DirectionIndicator::OnNicknameChanged(const net::PeerInfo& peer) {
    // The owner's nickname may arrive after its player: the badge takes it then.
    if (_indicatorRectTransform && peer.Number == OwnerNumber()) {
        _indicatorRectTransform->SetName(peer.Nickname);
    }
}

void DirectionIndicator::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
    if (_indicatorRectTransform) {
        _indicatorRectTransform->Destroy();
    }
}

}  // namespace vellumbra
