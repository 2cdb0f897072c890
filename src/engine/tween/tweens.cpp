/*
 * Changes values over time through stored read and write functions. Add puts each tween in an
 * owning list and in a map by id; the returned builder adjusts it through that id, so its calls do
 * nothing once the tween has ended. The device's AfterUpdate hook runs Step, which starts, writes
 * and completes the tweens in list order. Done marks a tween as dead at once, but its memory stays
 * until a Step has finished its loop.
 */
#include "vellumbra/engine/tween/tweens.hpp"

#include <algorithm>
#include <cassert>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

namespace {

// Unlike math::Lerp, t is not clamped, so that overshooting curves overshoot;
// t = 1 still gives b exactly.
template <class T>
T Interpolate(const T& a, const T& b, float t) {
    return t == 1.0f ? b : a + (b - a) * t;
}

}  // namespace

TweenBuilder& TweenBuilder::SetDelay(double seconds) {
    if (auto* tween = _tweens.Find(_id)) {
        tween->Delay = std::max(seconds, 0.0);
    }
    return *this;
}

TweenBuilder& TweenBuilder::SetEase(Ease ease) {
    if (auto* tween = _tweens.Find(_id)) {
        tween->Curve = ease;
    }
    return *this;
}

TweenBuilder& TweenBuilder::OnComplete(std::function<void()> action) {
    if (auto* tween = _tweens.Find(_id)) {
        tween->Complete = std::move(action);
    }
    return *this;
}

// Once the owner is gone, Step drops the tween without calling Write or Complete. The flag records
// that an owner was given, even if the handle passed in is empty.
TweenBuilder& TweenBuilder::Owner(Handle<SceneObject> owner) {
    if (auto* tween = _tweens.Find(_id)) {
        tween->ObjectOwner = owner;
        tween->HasObjectOwner = true;
    }
    return *this;
}

TweenBuilder& TweenBuilder::Owner(Handle<Component> owner) {
    if (auto* tween = _tweens.Find(_id)) {
        tween->ComponentOwner = owner;
        tween->HasComponentOwner = true;
    }
    return *this;
}

Tweens::Tweens(Device& device) : _device(device) {
    _hook = _device.AddPhaseHook(FramePhase::AfterUpdate, [this] { Step(); });
}

Tweens::~Tweens() {
    // The hook holds a plain this pointer; left in place, it would call Step on a destroyed
    // object.
    _device.RemovePhaseHook(FramePhase::AfterUpdate, _hook);
}

TweenBuilder Tweens::Value(std::function<float()> get, std::function<void(float)> set, float target,
                           double seconds) {
    assert(get && set && "Tweens::Value needs both a getter and a setter");
    // Shared by both lambdas. It is filled when the tween first runs, not when it is made, so a
    // delayed tween starts from the value found at that moment.
    auto start = std::make_shared<float>(0.0f);
    return Add(
        [get = std::move(get), start] { *start = get(); },
        [set = std::move(set), start, target](float t) { set(Interpolate(*start, target, t)); },
        seconds, DEFAULT_VALUE_EASE);
}

TweenBuilder Tweens::Value(std::function<Vector3()> get, std::function<void(const Vector3&)> set,
                           const Vector3& target, double seconds) {
    assert(get && set && "Tweens::Value needs both a getter and a setter");
    auto start = std::make_shared<Vector3>(0.0f);
    return Add(
        [get = std::move(get), start] { *start = get(); },
        [set = std::move(set), start, target](float t) { set(Interpolate(*start, target, t)); },
        seconds, DEFAULT_VALUE_EASE);
}

TweenBuilder Tweens::MoveTo(Handle<SceneObject> object, const Vector3& target, double seconds) {
    // The owner check runs before every read and write, so the lambdas only
    // ever see a live object.
    TweenBuilder builder =
        Value([object] { return object->Position(); },
              [object](const Vector3& p) { object->SetPosition(p); }, target, seconds);
    return builder.SetEase(DEFAULT_MOVE_EASE).Owner(object);
}

TweenBuilder Tweens::MoveAxisTo(Handle<SceneObject> object, Axis axis, float target,
                                double seconds) {
    const int index = static_cast<int>(axis);
    TweenBuilder builder = Value([object, index] { return object->Position()[index]; },
                                 [object, index](float value) {
                                     // Read afresh on each write and changed in one component
                                     // only, so that tweens on the other axes keep their effect.
                                     Vector3 position = object->Position();
                                     position[index] = value;
                                     object->SetPosition(position);
                                 },
                                 target, seconds);
    return builder.SetEase(DEFAULT_MOVE_EASE).Owner(object);
}

TweenBuilder Tweens::Add(std::function<void()> begin, std::function<void(float)> write,
                         double seconds, Ease ease) {
    auto tween = std::make_unique<Tween>();
    tween->Id = TweenId{++_nextId};
    tween->MadeAt = _device.GetClock().Time();
    tween->Duration = std::max(seconds, 0.0);
    tween->Curve = ease;
    tween->Begin = std::move(begin);
    tween->Write = std::move(write);
    const TweenId id = tween->Id;
    // The map's raw pointer survives the move between the lists, because only the unique_ptr
    // moves, not the tween. An entry must be erased before its tween is freed.
    _byId.emplace(id.Value, tween.get());
    (_stepping ? _madeWhileStepping : _tweens).push_back(std::move(tween));
    return TweenBuilder(*this, id);
}

Tweens::Tween* Tweens::Find(TweenId id) const {
    auto found = _byId.find(id.Value);
    return found == _byId.end() ? nullptr : found->second;
}

// Only marks the tween and forgets its id; Step frees it later, since the call may come from
// inside the tween's own functions. The result is false for an unknown or finished id, and also
// when the owner is already gone, though the tween is dropped then too.
bool Tweens::Cancel(TweenId id) {
    Tween* tween = Find(id);
    if (tween == nullptr) {
        return false;
    }
    const bool wasRunning = !tween->IsOwnerGone();
    tween->Done = true;
    _byId.erase(id.Value);
    return wasRunning;
}

bool Tweens::IsRunning(TweenId id) const {
    const Tween* tween = Find(id);
    return tween != nullptr && !tween->IsOwnerGone();
}

// Counts over the map, so tweens waiting in _madeWhileStepping are included, and those whose owner
// is gone are left out even before Step drops them.
std::size_t Tweens::RunningCount() const {
    return static_cast<std::size_t>(
        std::count_if(_byId.begin(), _byId.end(),
                      [](const auto& entry) { return !entry.second->IsOwnerGone(); }));
}

void Tweens::Step() {
    const double now = _device.GetClock().Time();
    _stepping = true;
    // Indexing, because completion actions may make tweens (they wait in
    // _madeWhileStepping) or cancel them (they are marked done).
    for (std::size_t i = 0; i < _tweens.size(); ++i) {
        Tween& tween = *_tweens[i];
        if (tween.Done) {
            continue;
        }
        if (tween.IsOwnerGone()) {
            tween.Done = true;
            _byId.erase(tween.Id.Value);
            continue;
        }
        // With MadeAt = 10, Delay = 1 and Duration = 2, a step at time 12 gives 12 - 10 - 1 = 1
        // and so a fraction of 0.5. Before time 11 nothing is read or written.
        const double sinceStart = now - tween.MadeAt - tween.Delay;
        if (sinceStart < 0.0) {
            continue;
        }
        if (!tween.Started) {
            tween.Started = true;
            tween.Begin();
        }
        // A duration of zero counts as finished at once instead of dividing by zero; Write still
        // gets one call, with the end value of the curve.
        const double fraction = tween.Duration > 0.0 ? sinceStart / tween.Duration : 1.0;
        const bool finished = fraction >= 1.0;
        tween.Write(Eased(tween.Curve, finished ? 1.0f : static_cast<float>(fraction)));
        // Write may have cancelled this very tween, and then Complete must not run.
        if (finished && !tween.Done) {
            tween.Done = true;
            _byId.erase(tween.Id.Value);
            if (tween.Complete) {
                // Moved out first: the action may make tweens, which may grow
                // _byId but never _tweens, so `tween` stays valid.
                std::function<void()> complete = std::move(tween.Complete);
                complete();
            }
        }
    }
    _stepping = false;
    // Freed only after the loop, so that references and indices hold while callbacks run.
    std::erase_if(_tweens, [](const std::unique_ptr<Tween>& tween) { return tween->Done; });
    for (auto& made : _madeWhileStepping) {
        _tweens.push_back(std::move(made));
    }
    _madeWhileStepping.clear();
}

}  // namespace vellumbra::engine
