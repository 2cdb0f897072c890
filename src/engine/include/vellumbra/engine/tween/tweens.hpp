#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/tween/ease.hpp"

namespace vellumbra::engine {

class Component;
class Device;
class SceneObject;
class Tweens;

// Names one tween for Cancel and IsRunning; 0 names none.
struct TweenId {
    std::uint64_t Value = 0;
    explicit operator bool() const { return Value != 0; }
    friend bool operator==(TweenId, TweenId) = default;
};

// Sets up a tween just made by Tweens. The tween is registered already, and
// nothing of it runs before the next tween step, so a chain of setters made at
// once takes full effect. It converts to the tween's id.
class TweenBuilder {
public:
    // Game seconds from the tween's making until the animation starts.
    // Negative counts as 0. The start value is read at the first tween step at
    // or after the end of the delay, after the tweens made earlier have
    // written in that step.
    TweenBuilder& SetDelay(double seconds);
    TweenBuilder& SetEase(Ease ease);
    // Runs once, right after the final value was written; not when the tween
    // is cancelled or its owner is gone.
    TweenBuilder& OnComplete(std::function<void()> action);
    // Ties the tween to an object or component: once that is destroyed the
    // tween stops without writing or completing. Deactivation does not stop it.
    TweenBuilder& Owner(Handle<SceneObject> owner);
    TweenBuilder& Owner(Handle<Component> owner);

    TweenId Id() const { return _id; }
    operator TweenId() const { return _id; }

private:
    friend class Tweens;
    TweenBuilder(Tweens& tweens, TweenId id) : _tweens(tweens), _id(id) {}

    Tweens& _tweens;
    TweenId _id;
};

// The tweens of one device (`device.Service<Tweens>()`): values animated to a
// target over a duration in scaled game seconds, stepped once per frame at
// FramePhase::AfterUpdate. A time scale of 0 freezes them.
//
// Each frame the running tweens write in the order they were made, so where
// several animate one value, the latest made writes last and its value stands
// for the frame. A tween's progress counts from the end of its delay, so a
// frame that ends after the end of the animation writes the target exactly
// and completes. A tween made during the tween step (by a completion action)
// is stepped from the next frame on; its time counts from when it was made.
class Tweens {
public:
    enum class Axis { X, Y, Z };

    // Moves ease with this curve unless told otherwise: quick to leave and
    // settling gently on the target.
    static constexpr Ease DEFAULT_MOVE_EASE = Ease::OutQuad;
    // Values other than moves ease with this curve unless told otherwise.
    static constexpr Ease DEFAULT_VALUE_EASE = Ease::Linear;

    // Subscribes the device's FramePhase::AfterUpdate.
    explicit Tweens(Device& device);
    ~Tweens();
    Tweens(const Tweens&) = delete;
    Tweens& operator=(const Tweens&) = delete;

    // Animates the value behind `get` and `set` from what `get` reads at the
    // end of the delay to `target` over `seconds` (0: one step to the target).
    TweenBuilder Value(std::function<float()> get, std::function<void(float)> set, float target,
                       double seconds);
    TweenBuilder Value(std::function<Vector3()> get, std::function<void(const Vector3&)> set,
                       const Vector3& target, double seconds);

    // Moves the object's world position; the object is the tween's owner.
    TweenBuilder MoveTo(Handle<SceneObject> object, const Vector3& target, double seconds);
    // Moves one axis of the object's world position and leaves the other two as
    // they are at each step; the object is the tween's owner.
    TweenBuilder MoveAxisTo(Handle<SceneObject> object, Axis axis, float target, double seconds);

    // Stops the tween without completing it; false when it was not running.
    bool Cancel(TweenId id);
    // True from the tween's making (its delay included) until it completes, is
    // cancelled, or its owner is gone.
    bool IsRunning(TweenId id) const;
    std::size_t RunningCount() const;

private:
    friend class TweenBuilder;

    struct Tween {
        TweenId Id;
        double MadeAt = 0.0;
        double Delay = 0.0;
        double Duration = 0.0;
        Ease Curve = Ease::Linear;
        bool Started = false;
        bool Done = false;
        std::function<void()> Begin;       // reads the start value
        std::function<void(float)> Write;  // writes the value at an eased fraction
        std::function<void()> Complete;
        Handle<SceneObject> ObjectOwner;
        Handle<Component> ComponentOwner;
        bool HasObjectOwner = false;
        bool HasComponentOwner = false;

        bool IsOwnerGone() const {
            return (HasObjectOwner && !ObjectOwner) || (HasComponentOwner && !ComponentOwner);
        }
    };

    TweenBuilder Add(std::function<void()> begin, std::function<void(float)> write, double seconds,
                     Ease ease);
    Tween* Find(TweenId id) const;
    void Step();

    Device& _device;
    SubscriptionId _hook;
    std::vector<std::unique_ptr<Tween>> _tweens;  // in the order they were made
    std::vector<std::unique_ptr<Tween>> _madeWhileStepping;
    std::unordered_map<std::uint64_t, Tween*> _byId;
    std::uint64_t _nextId = 0;
    bool _stepping = false;
};

}  // namespace vellumbra::engine
