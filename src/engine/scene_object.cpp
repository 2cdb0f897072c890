/*
 * Keeps a tree of objects, each with a local pose, an active flag and components, and derives
 * world values by walking up the parents. The local-to-world matrix is cached, and a pose change
 * marks the object and its descendants dirty. Objects without a parent are listed in the world's
 * roots instead of a parent's children. Activation and parent changes update the tree's state
 * first and only then reach the components through the world.
 */
#include "vellumbra/engine/scene_object.hpp"

#include <algorithm>
#include <cassert>

#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

SceneObject::SceneObject(World& world, std::string name) : _world(&world), _name(std::move(name)) {}

SceneObject::~SceneObject() = default;

Device& SceneObject::GetDevice() const { return _world->GetDevice(); }

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer >= LAYER_COUNT) {
        _world->GetLog().Error("Layer " + std::to_string(layer) + " of object \"" + _name +
                               "\" is outside 0-31; the layer stays " + std::to_string(_layer));
        return;
    }
    _layer = layer;
}

// Under an inactive parent, SetActive(true) changes only _activeSelf; the components are activated
// later, when the parent becomes active and its update reaches this object.
void SceneObject::SetActive(bool active) {
    if (_destroyed || _activeSelf == active) {
        return;
    }
    _activeSelf = active;
    UpdateActiveInHierarchy(_parent == nullptr || _parent->_activeInHierarchy);
}

// Sets the flags of the whole subtree first, so that every hook sees the
// hierarchy in its final state, then runs the hooks depth first.
void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
    std::vector<SceneObject*> changed;
    auto mark = [&](auto& self, SceneObject& object, bool parentIsActive) -> void {
        bool active = parentIsActive && object._activeSelf;
        // A child's state depends on its parent's, so when this object keeps its value everything
        // below it does too and the walk can stop.
        if (active == object._activeInHierarchy) {
            return;
        }
        object._activeInHierarchy = active;
        changed.push_back(&object);
        for (SceneObject* child : object._children) {
            self(self, *child, active);
        }
    };
    mark(mark, *this, parentActive);

    for (SceneObject* object : changed) {
        // Snapshot: a hook may add or remove components of this object.
        std::vector<Component*> components;
        components.reserve(object->_components.size());
        for (auto& component : object->_components) {
            components.push_back(component.get());
        }
        for (Component* component : components) {
            // Reads the flag now rather than at marking time, because an earlier hook may have
            // switched the object again.
            if (object->_activeInHierarchy) {
                _world->Activate(*component);
            } else {
                _world->Deactivate(*component);
            }
        }
    }
}

void SceneObject::Destroy() {
    if (_destroyed) {
        return;
    }
    // Only the top of the subtree is unlinked. MarkDestroyed unlinks nothing itself, so its
    // recursion does not change the child lists it is looping over.
    _world->DetachFromParent(*this);
    MarkDestroyed();
}

void SceneObject::MarkDestroyed() {
    // Set before the removals, so a Destroy call that comes back to this object meanwhile returns
    // at once.
    _destroyed = true;
    for (SceneObject* child : _children) {
        child->MarkDestroyed();
    }
    for (auto& component : _components) {
        component->Remove();
    }
    _world->Destroyed(*this);
}

SceneObject& SceneObject::Root() {
    SceneObject* object = this;
    while (object->_parent != nullptr) {
        object = object->_parent;
    }
    return *object;
}

// The flag is kept on the root, so a call from any depth covers the whole tree.
void SceneObject::KeepAcrossSceneLoads() { Root()._kept = true; }

bool SceneObject::IsKeptAcrossSceneLoads() const {
    const SceneObject* object = this;
    while (object->_parent != nullptr) {
        object = object->_parent;
    }
    return object->_kept;
}

// An object does not count as its own child, which is why SetParent also compares the new parent
// with this.
bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* object = _parent; object != nullptr; object = object->_parent) {
        if (object == &ancestor) {
            return true;
        }
    }
    return false;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPose) {
    if (_destroyed || parent == _parent) {
        return;
    }
    if (parent != nullptr && (parent == this || parent->IsChildOf(*this) || parent->_destroyed)) {
        _world->GetLog().Error("Object \"" + _name + "\" cannot be put under \"" + parent->_name +
                               "\": that would make a loop or use a destroyed object");
        return;
    }
    // Read while the old parent is still linked; after the relinking these calls would answer for
    // the new parent.
    const Vector3 position = Position();
    const Quaternion rotation = Rotation();
    const Vector3 scale = LossyScale();

    _world->DetachFromParent(*this);
    _parent = parent;
    if (parent != nullptr) {
        parent->_children.push_back(this);
        // Only a root's flag is consulted. Left set here, it would take effect again if this
        // object later became a root.
        _kept = false;
    } else {
        _world->_roots.push_back(this);
    }
    InvalidatePose();

    if (keepWorldPose) {
        // The world setters convert through _parent, so they must run after the new link is in
        // place.
        SetPositionAndRotation(position, rotation);
        // Scale cannot be kept exactly under a rotated, non-uniformly scaled
        // parent; this keeps it along each local axis.
        Vector3 parentScale = parent != nullptr ? parent->LossyScale() : Vector3(1.0f);
        Vector3 local;
        for (int axis = 0; axis < 3; ++axis) {
            // A world scale of 6 under a parent scale of 2 gives a local 3. A zero parent axis
            // gets 0, since dividing by it would not give a finite scale.
            local[axis] = parentScale[axis] != 0.0f ? scale[axis] / parentScale[axis] : 0.0f;
        }
        SetLocalScale(local);
    }
    // Runs last, so hooks triggered by the move already see the new parent and pose.
    UpdateActiveInHierarchy(parent == nullptr || parent->_activeInHierarchy);
}

SceneObject* SceneObject::Child(std::size_t index) const {
    return index < _children.size() ? _children[index] : nullptr;
}

// Follows names separated by slashes, one level per turn, taking the first child that matches.
// "a/b" looks for "a" here and then "b" under it; a trailing slash as in "a/" still gives "a". An
// empty path gives null, not this object.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* object = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (const SceneObject* child : object->_children) {
            if (child->_name == name) {
                next = child;
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        object = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return object == this ? nullptr : const_cast<SceneObject*>(object);
}

std::size_t SceneObject::SiblingIndex() const {
    const auto& siblings = _parent != nullptr ? _parent->_children : _world->_roots;
    // If the object is not in the list, the result is the list's size.
    auto found = std::find(siblings.begin(), siblings.end(), this);
    return static_cast<std::size_t>(found - siblings.begin());
}

void SceneObject::SetSiblingIndex(std::size_t index) {
    auto& siblings = _parent != nullptr ? _parent->_children : _world->_roots;
    auto found = std::find(siblings.begin(), siblings.end(), this);
    if (found == siblings.end()) {
        return;
    }
    siblings.erase(found);
    // The index counts positions after this object is taken out, and too large a value means the
    // end. In A, B, C, moving A to 1 gives B, A, C, and moving it to 9 gives B, C, A.
    index = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), this);
}

void SceneObject::InvalidatePose() {
    if (_poseDirty) {
        // Children of a dirty object are dirty too: nothing to propagate.
        return;
    }
    _poseDirty = true;
    for (SceneObject* child : _children) {
        child->InvalidatePose();
    }
}

const Matrix4& SceneObject::CachedLocalToWorld() const {
    if (_poseDirty) {
        Matrix4 local = LocalPose().LocalToWorld();
        // Asking the parent first also cleans the parent. A clean object therefore has clean
        // ancestors, which InvalidatePose relies on when it stops at a dirty one.
        _localToWorld = _parent != nullptr ? _parent->CachedLocalToWorld() * local : local;
        _poseDirty = false;
    }
    return _localToWorld;
}

void SceneObject::SetLocalPosition(const Vector3& position) {
    _localPosition = position;
    InvalidatePose();
}

void SceneObject::SetLocalRotation(const Quaternion& rotation) {
    // Kept at unit length, so that products along the parent chain stay pure rotations.
    _localRotation = math::Normalize(rotation);
    InvalidatePose();
}

void SceneObject::SetLocalScale(const Vector3& scale) {
    _localScale = scale;
    InvalidatePose();
}

Vector3 SceneObject::Position() const {
    const Matrix4& m = CachedLocalToWorld();
    // The fourth column of the matrix holds the translation.
    return Vector3(m[3]);
}

// Multiplies local rotations from this object up to the root, each parent on the left. Taking them
// from the matrix instead would mix in scale.
Quaternion SceneObject::Rotation() const {
    Quaternion rotation = _localRotation;
    for (const SceneObject* object = _parent; object != nullptr; object = object->_parent) {
        rotation = object->_localRotation * rotation;
    }
    return rotation;
}

// Multiplies the scales axis by axis and ignores rotations between the links, so it is only
// approximate when a rotated child sits under a non-uniform scale.
Vector3 SceneObject::LossyScale() const {
    Vector3 scale = _localScale;
    for (const SceneObject* object = _parent; object != nullptr; object = object->_parent) {
        scale *= object->_localScale;
    }
    return scale;
}

void SceneObject::SetPosition(const Vector3& position) {
    SetLocalPosition(_parent != nullptr ? _parent->InverseTransformPoint(position) : position);
}

void SceneObject::SetRotation(const Quaternion& rotation) {
    // World rotation is parent * local, so the local part is the parent's inverse * world.
    SetLocalRotation(_parent != nullptr ? math::Inverse(_parent->Rotation()) * rotation : rotation);
}

void SceneObject::SetPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
    SetPosition(position);
    SetRotation(rotation);
}

Matrix4 SceneObject::LocalToWorldMatrix() const { return CachedLocalToWorld(); }

Matrix4 SceneObject::WorldToLocalMatrix() const {
    // Composed from the exact inverses of each link, so zero scales stay finite.
    Matrix4 inverse = LocalPose().WorldToLocal();
    for (const SceneObject* object = _parent; object != nullptr; object = object->_parent) {
        // The inverse of parent * local is local inverse * parent inverse, so each ancestor is
        // appended on the right.
        inverse = inverse * object->LocalPose().WorldToLocal();
    }
    return inverse;
}

Vector3 SceneObject::TransformPoint(const Vector3& point) const {
    return engine::TransformPoint(CachedLocalToWorld(), point);
}

// Recurses to the root first, then undoes one link at a time on the way back down to this object.
Vector3 SceneObject::InverseTransformPoint(const Vector3& point) const {
    Vector3 local = _parent != nullptr ? _parent->InverseTransformPoint(point) : point;
    return LocalPose().InverseTransformPoint(local);
}

Vector3 SceneObject::TransformDirection(const Vector3& direction) const {
    return math::Rotate(Rotation(), direction);
}

Vector3 SceneObject::InverseTransformDirection(const Vector3& direction) const {
    return math::Rotate(math::Inverse(Rotation()), direction);
}

void SceneObject::LookAt(const Vector3& target, const Vector3& worldUp) {
    Vector3 forward = target - Position();
    // A target at the object's own position gives no direction, so the rotation is left alone.
    if (forward == Vector3(0.0f)) {
        return;
    }
    SetRotation(math::LookRotation(forward, worldUp));
}

// Removed components may still be in the list, so they are filtered out of the count.
std::size_t SceneObject::ComponentCount() const {
    return static_cast<std::size_t>(std::count_if(_components.begin(), _components.end(),
                                                  [](const auto& c) { return !c->IsRemoved(); }));
}

Component& SceneObject::Attach(std::unique_ptr<Component> component) {
    Component& attached = *component;
    attached._object = this;
    _components.push_back(std::move(component));
    // The world is told only once the component has its object and is stored, so whatever it does
    // can rely on both.
    _world->Attached(attached);
    return attached;
}

}  // namespace vellumbra::engine
