#include "players/direction_indicator.hpp"

#include <algorithm>
#include <cmath>
#include <vellumbra/engine/render/screen.hpp>

#include "platform/joystick.hpp"
#include "players/player_handler.hpp"
#include "ui/world_anchored_panel.hpp"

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

bool IsWithin(const engine::SceneObject& object, const engine::SceneObject& up) {
    for (const engine::SceneObject* at = &object; at != nullptr; at = at->Parent()) {
        if (at == &up) {
            return true;
        }
    }
    return false;
}

bool Overlap(const engine::ScreenRect& a, const engine::ScreenRect& b) {
    // Shared edges do not count; half a pixel of rounding does not either.
    constexpr float SLACK = 0.5f;
    return a.Min.x + SLACK < b.Max().x && b.Min.x + SLACK < a.Max().x &&
           a.Min.y + SLACK < b.Max().y && b.Min.y + SLACK < a.Max().y;
}

// The border along which badge centres slide: the screen's edges, `border`
// pixels in, walked anticlockwise from the lower-left corner.
struct BorderPath {
    engine::Vector2 Screen;
    float Border;

    float Width() const { return Screen.x - 2.0f * Border; }
    float Height() const { return Screen.y - 2.0f * Border; }
    float Length() const { return 2.0f * (Width() + Height()); }

    engine::Vector2 PointAt(float along) const {
        const float w = Width();
        const float h = Height();
        along = std::fmod(along, Length());
        if (along < 0.0f) {
            along += Length();
        }
        if (along <= w) {
            return {Border + along, Border};
        }
        if (along <= w + h) {
            return {Screen.x - Border, Border + along - w};
        }
        if (along <= 2.0f * w + h) {
            return {Screen.x - Border - (along - w - h), Screen.y - Border};
        }
        return {Border, Screen.y - Border - (along - 2.0f * w - h)};
    }

    // Where along the path a point on it lies (the nearest edge decides).
    float Along(engine::Vector2 point) const {
        const float w = Width();
        const float h = Height();
        const float toBottom = std::abs(point.y - Border);
        const float toRight = std::abs(point.x - (Screen.x - Border));
        const float toTop = std::abs(point.y - (Screen.y - Border));
        const float toLeft = std::abs(point.x - Border);
        const float nearest = std::min({toBottom, toRight, toTop, toLeft});
        if (nearest == toBottom) {
            return point.x - Border;
        }
        if (nearest == toRight) {
            return w + point.y - Border;
        }
        if (nearest == toTop) {
            return w + h + Screen.x - Border - point.x;
        }
        return 2.0f * w + h + Screen.y - Border - point.y;
    }
};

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

const std::vector<engine::ScreenRect>& DirectionIndicatorManager::ControlsThisFrame() {
    const std::uint64_t frame = GetDevice().GetClock().FrameCount();
    if (frame != _controlsFrame) {
        _controlsFrame = frame;
        _controls = DirectionIndicator::ControlRects(GetDevice(), DirectionIndicatorsHolder.Get());
    }
    return _controls;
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

std::vector<engine::ScreenRect> DirectionIndicator::ControlRects(
    engine::Device& device, const engine::SceneObject* except) {
    std::vector<engine::ScreenRect> rects;
    for (const auto& element : device.GetWorld().FindComponents<engine::RectElement>()) {
        const engine::SceneObject& object = element->Object();
        auto control = object.GetComponent<engine::UiControl>();
        auto pad = object.GetComponent<media::Joystick>();
        auto label = object.GetComponent<engine::Label>();
        const bool counts = (control && control->IsEnabled()) || (pad && pad->IsEnabled()) ||
                            (label && label->IsEnabled() && !label->Text.empty());
        // The walks up the hierarchy last: most elements are no control.
        if (counts && element->IsActiveAndEnabled() &&
            (except == nullptr || !IsWithin(object, *except)) &&
            engine::EffectiveGroup(object).Opacity > 0.0f &&
            !object.GetComponentInParent<WorldAnchoredPanel>()) {
            rects.push_back(element->WorldRect());
        }
    }
    return rects;
}

engine::Vector2 DirectionIndicator::ClearOf(engine::Vector2 target, engine::Vector2 size,
                                            engine::Vector2 screen, float border,
                                            std::span<const engine::ScreenRect> controls) {
    const auto isFree = [&](engine::Vector2 centre) {
        const engine::ScreenRect badge{centre - size * 0.5f, size};
        return std::none_of(
            controls.begin(), controls.end(),
            [&](const engine::ScreenRect& control) { return Overlap(badge, control); });
    };
    const BorderPath path{screen, border};
    if (isFree(target) || path.Width() <= 0.0f || path.Height() <= 0.0f) {
        return target;
    }
    // Both ways along the border in coarse steps, the nearer free place
    // first, then back in fine steps to the first free place before it: a
    // badge is much larger than a coarse step, so no gap it fits is missed.
    constexpr float COARSE = 16.0f;
    constexpr float FINE = 2.0f;
    const float start = path.Along(target);
    const float halfWay = path.Length() * 0.5f;
    for (float away = COARSE; away < halfWay + COARSE; away += COARSE) {
        for (const float sign : {1.0f, -1.0f}) {
            if (!isFree(path.PointAt(start + sign * away))) {
                continue;
            }
            for (float closer = away - COARSE + FINE; closer < away; closer += FINE) {
                const engine::Vector2 centre = path.PointAt(start + sign * closer);
                if (isFree(centre)) {
                    return centre;
                }
            }
            return path.PointAt(start + sign * away);
        }
    }
    return target;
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
    const float border = _border * scale;
    engine::Vector2 target = BadgePosition(cameraSpace, screen, border);
    if (auto element = _indicatorRectTransform->GetComponent<engine::RectElement>()) {
        auto manager = DirectionIndicatorManager::Instance(GetDevice());
        const std::vector<engine::ScreenRect> own =
            manager ? std::vector<engine::ScreenRect>()
                    : ControlRects(GetDevice(), _indicatorRectTransform->Parent());
        target = ClearOf(target, element->Size * scale, screen, border,
                         manager ? manager->ControlsThisFrame() : own);
    }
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
