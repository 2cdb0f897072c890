#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vellumbra::engine {

class HandleTable;

// Base of everything a Handle can name (scene objects and components). It only
// remembers the slot the world's handle table gave it.
class HandleTarget {
public:
    HandleTarget() = default;
    HandleTarget(const HandleTarget&) = delete;
    HandleTarget& operator=(const HandleTarget&) = delete;

protected:
    ~HandleTarget() = default;

private:
    friend class HandleTable;
    template <class T>
    friend class Handle;

    HandleTable* _table = nullptr;
    std::uint32_t _slot = 0;
    std::uint32_t _generation = 0;
};

// Generational slots: a slot is reused after its target is gone, with a new
// generation, so an old handle to it resolves to nothing instead of to the
// new occupant.
class HandleTable {
public:
    void Assign(HandleTarget& target);
    // The target tests as gone from now on, although its memory may live on
    // until the end of the frame.
    void Release(HandleTarget& target);
    HandleTarget* Resolve(std::uint32_t slot, std::uint32_t generation) const {
        if (slot >= _slots.size()) {
            return nullptr;
        }
        const Slot& entry = _slots[slot];
        return entry.Generation == generation ? entry.Target : nullptr;
    }
    std::size_t LiveCount() const { return _slots.size() - _free.size(); }

private:
    struct Slot {
        HandleTarget* Target = nullptr;
        std::uint32_t Generation = 1;
    };
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _free;
};

// A reference to a scene object or component that can be tested for liveness.
// A destroyed target tests as gone at once; a handle never reaches freed
// memory. A handle must not outlive the device whose world made its target.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    // `target` must be alive (not yet removed or destroyed).
    Handle(T* target) {
        if (target != nullptr) {
            const HandleTarget& identity = *target;
            _table = identity._table;
            _slot = identity._slot;
            _generation = identity._generation;
        }
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
    Handle(const Handle<U>& other) : Handle(static_cast<T*>(other.Get())) {}

    // The target, or null when it is gone (or the handle is empty).
    T* Get() const {
        if (_table == nullptr) {
            return nullptr;
        }
        return static_cast<T*>(_table->Resolve(_slot, _generation));
    }
    bool IsAlive() const { return Get() != nullptr; }
    explicit operator bool() const { return IsAlive(); }
    T* operator->() const {
        T* target = Get();
        assert(target != nullptr && "Handle used after its target was destroyed; test it first");
        return target;
    }
    T& operator*() const { return *operator->(); }

    // Identity comparison: two handles are equal when they were made for the
    // same target, whether or not it is still alive.
    friend bool operator==(const Handle& a, const Handle& b) {
        return a._table == b._table && a._slot == b._slot && a._generation == b._generation;
    }
    bool Is(const T* target) const { return target != nullptr && Get() == target; }
    void Reset() { *this = Handle(); }

private:
    template <class U>
    friend class Handle;

    HandleTable* _table = nullptr;
    std::uint32_t _slot = 0;
    std::uint32_t _generation = 0;
};

// A handle to a more derived type, or an empty handle when the target is gone
// or of another type.
template <class To, class From>
Handle<To> HandleCast(const Handle<From>& from) {
    return Handle<To>(dynamic_cast<To*>(from.Get()));
}

inline void HandleTable::Assign(HandleTarget& target) {
    std::uint32_t slot;
    if (!_free.empty()) {
        slot = _free.back();
        _free.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(_slots.size());
        _slots.emplace_back();
    }
    _slots[slot].Target = &target;
    target._table = this;
    target._slot = slot;
    target._generation = _slots[slot].Generation;
}

inline void HandleTable::Release(HandleTarget& target) {
    if (target._table != this) {
        return;
    }
    Slot& entry = _slots[target._slot];
    if (entry.Target != &target) {
        return;
    }
    entry.Target = nullptr;
    ++entry.Generation;
    _free.push_back(target._slot);
}

}  // namespace vellumbra::engine
