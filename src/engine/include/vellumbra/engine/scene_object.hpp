#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;
class World;

// Whether a component lookup also finds components that are disabled or whose
// object is inactive in the hierarchy.
enum class Inactive { Skip, Include };

// An object of the scene: a node of the hierarchy with a name, tag, layer,
// active switch, local pose and components. Objects are made and destroyed by
// their World; hold them through Handle<SceneObject>.
class SceneObject : public HandleTarget {
public:
    static constexpr int LAYER_COUNT = 32;

    Handle<SceneObject> Self() { return Handle<SceneObject>(this); }
    World& GetWorld() const { return *_world; }
    Device& GetDevice() const;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    // Tags compare by exact equality.
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    // `layer` in [0, 31]; anything else is refused and logged.
    void SetLayer(int layer);

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    // Activating runs the creation hook of components never created and the
    // enable hook of enabled ones, down the subtree; deactivating runs the
    // disable hooks and ends the routines of every component below.
    void SetActive(bool active);
    bool IsDestroyed() const { return _destroyed; }
    // Destroys the object, its components and its children at the end of the
    // frame; every handle to them tests as gone at once.
    void Destroy();
    // Marks the object's root to survive scene loads.
    void KeepAcrossSceneLoads();
    bool IsKeptAcrossSceneLoads() const;

    // Hierarchy. Children keep their order; a destroyed child leaves it at once.
    SceneObject* Parent() const { return _parent; }
    SceneObject& Root();
    // Re-parents under `parent` (null: a root). With keepWorldPose the object
    // stays where it is in the world; otherwise its local pose is kept.
    // Refused (and logged) if `parent` is this object or one of its children.
    void SetParent(SceneObject* parent, bool keepWorldPose = true);
    std::size_t ChildCount() const { return _children.size(); }
    SceneObject* Child(std::size_t index) const;
    // A direct child by name, or a path of names separated by '/'.
    SceneObject* FindChild(std::string_view path) const;
    std::size_t SiblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    bool IsChildOf(const SceneObject& ancestor) const;

    // Local pose, relative to the parent.
    const Vector3& LocalPosition() const { return _localPosition; }
    const Quaternion& LocalRotation() const { return _localRotation; }
    const Vector3& LocalScale() const { return _localScale; }
    void SetLocalPosition(const Vector3& position);
    void SetLocalRotation(const Quaternion& rotation);
    void SetLocalScale(const Vector3& scale);
    Vector3 LocalEulerAngles() const { return math::EulerAngles(_localRotation); }
    void SetLocalEulerAngles(const Vector3& degrees) { SetLocalRotation(math::Euler(degrees)); }
    Pose LocalPose() const { return Pose{_localPosition, _localRotation, _localScale}; }

    // World pose. Scale in the world is the lossy product of the chain.
    Vector3 Position() const;
    Quaternion Rotation() const;
    Vector3 LossyScale() const;
    void SetPosition(const Vector3& position);
    void SetRotation(const Quaternion& rotation);
    void SetPositionAndRotation(const Vector3& position, const Quaternion& rotation);
    Vector3 EulerAngles() const { return math::EulerAngles(Rotation()); }
    void SetEulerAngles(const Vector3& degrees) { SetRotation(math::Euler(degrees)); }
    Pose WorldPose() const { return Pose{Position(), Rotation(), LossyScale()}; }
    Matrix4 LocalToWorldMatrix() const;
    Matrix4 WorldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& point) const;
    Vector3 InverseTransformPoint(const Vector3& point) const;
    Vector3 TransformDirection(const Vector3& direction) const;
    Vector3 InverseTransformDirection(const Vector3& direction) const;
    Vector3 Forward() const { return math::Forward(Rotation()); }
    Vector3 Up() const { return math::Up(Rotation()); }
    Vector3 Right() const { return math::Right(Rotation()); }
    void LookAt(const Vector3& target, const Vector3& worldUp = Vector3(0, 1, 0));
    void Translate(const Vector3& worldOffset) { SetPosition(Position() + worldOffset); }

    // Components. Add returns the new component; its creation hook runs at
    // once when the object is active in the hierarchy and no scene or template
    // is being built, otherwise when that build ends or the object is first
    // activated.
    template <class T, class... Args>
    Handle<T> AddComponent(Args&&... args);
    template <class T>
    Handle<T> GetComponent() const;
    template <class T>
    std::vector<Handle<T>> GetComponents() const;
    // This object first, then its children depth first.
    template <class T>
    Handle<T> GetComponentInChildren(Inactive inactive = Inactive::Skip) const;
    template <class T>
    std::vector<Handle<T>> GetComponentsInChildren(Inactive inactive = Inactive::Skip) const;
    // This object first, then its parents upwards.
    template <class T>
    Handle<T> GetComponentInParent(Inactive inactive = Inactive::Skip) const;
    std::size_t ComponentCount() const;

    ~SceneObject();

private:
    friend class World;

    SceneObject(World& world, std::string name);
    Component& Attach(std::unique_ptr<Component> component);
    void MarkDestroyed();
    void UpdateActiveInHierarchy(bool parentActive);
    void InvalidatePose();
    const Matrix4& CachedLocalToWorld() const;

    template <class T>
    static bool Matches(const Component& component, Inactive inactive, T*& out);
    // Calls visit(T*) depth first until it returns false; returns false then.
    template <class T, class Visit>
    bool VisitSubtree(Inactive inactive, Visit& visit) const;

    World* _world;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    bool _destroyed = false;
    bool _kept = false;
    SceneObject* _parent = nullptr;
    std::vector<SceneObject*> _children;
    std::vector<std::unique_ptr<Component>> _components;
    Vector3 _localPosition{0.0f};
    Quaternion _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 _localScale{1.0f};
    mutable Matrix4 _localToWorld{1.0f};
    mutable bool _poseDirty = true;
};

template <class T>
bool SceneObject::Matches(const Component& component, Inactive inactive, T*& out) {
    if (component.IsRemoved()) {
        return false;
    }
    if (inactive == Inactive::Skip && !component.IsActiveAndEnabled()) {
        return false;
    }
    // const_cast: lookups are const on the object but hand out mutable components.
    out = dynamic_cast<T*>(const_cast<Component*>(&component));
    return out != nullptr;
}

template <class T, class... Args>
Handle<T> SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must derive from Component");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* added = component.get();
    Attach(std::move(component));
    return Handle<T>(added->IsRemoved() ? nullptr : added);
}

template <class T>
Handle<T> SceneObject::GetComponent() const {
    T* found = nullptr;
    for (const auto& component : _components) {
        if (Matches(*component, Inactive::Include, found)) {
            return Handle<T>(found);
        }
    }
    return {};
}

template <class T>
std::vector<Handle<T>> SceneObject::GetComponents() const {
    std::vector<Handle<T>> result;
    T* found = nullptr;
    for (const auto& component : _components) {
        if (Matches(*component, Inactive::Include, found)) {
            result.emplace_back(found);
        }
    }
    return result;
}

template <class T, class Visit>
bool SceneObject::VisitSubtree(Inactive inactive, Visit& visit) const {
    if (_destroyed || (inactive == Inactive::Skip && !_activeInHierarchy)) {
        return true;
    }
    T* found = nullptr;
    for (const auto& component : _components) {
        if (Matches(*component, inactive, found) && !visit(found)) {
            return false;
        }
    }
    for (const SceneObject* child : _children) {
        if (!child->VisitSubtree<T>(inactive, visit)) {
            return false;
        }
    }
    return true;
}

template <class T>
Handle<T> SceneObject::GetComponentInChildren(Inactive inactive) const {
    T* first = nullptr;
    auto takeFirst = [&](T* found) {
        first = found;
        return false;
    };
    VisitSubtree<T>(inactive, takeFirst);
    return Handle<T>(first);
}

template <class T>
std::vector<Handle<T>> SceneObject::GetComponentsInChildren(Inactive inactive) const {
    std::vector<Handle<T>> result;
    auto collect = [&](T* found) {
        result.emplace_back(found);
        return true;
    };
    VisitSubtree<T>(inactive, collect);
    return result;
}

template <class T>
Handle<T> SceneObject::GetComponentInParent(Inactive inactive) const {
    for (const SceneObject* object = this; object != nullptr; object = object->_parent) {
        if (inactive == Inactive::Skip && !object->_activeInHierarchy) {
            continue;
        }
        T* found = nullptr;
        for (const auto& component : object->_components) {
            if (Matches(*component, inactive, found)) {
                return Handle<T>(found);
            }
        }
    }
    return {};
}

}  // namespace vellumbra::engine
