#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// An ordered list that announces elements added or removed through Add and
// Remove. The list is changed first and the event raised after, so handlers
// see the new state. The elements are references owned elsewhere; the list
// owns none of them. Every other operation is the plain list's and announces
// nothing.
template <class T>
class ObservedList {
public:
    // Each event starts with one handler that does nothing, so a raise never
    // meets an empty list.
    engine::Event<const T&> OnAddition;
    engine::Event<const T&> OnRemoved;
    // Can be subscribed to; nothing raises it.
    engine::Event<int> Changed;

    ObservedList() {
        OnAddition.Subscribe([](const T&) {});
        OnRemoved.Subscribe([](const T&) {});
        Changed.Subscribe([](int) {});
    }

    // Appends, then raises OnAddition(item). `item` may be an element of
    // this list.
    void Add(const T& item) {
        // A copy: growing the list may move the element `item` refers to.
        const T added = item;
        _items.push_back(added);
        OnAddition.Raise(added);
    }

    // Removes the first element equal to `item`, if any, then raises
    // OnRemoved(item) in either case. `item` may be an element of this list.
    void Remove(const T& item) {
        // A copy: erasing moves the next element into the place `item` refers
        // to, which would announce the neighbour (or read past the end).
        const T removed = item;
        auto found = std::find(_items.begin(), _items.end(), removed);
        if (found != _items.end()) {
            _items.erase(found);
        }
        OnRemoved.Raise(removed);
    }

    // The plain list, announcing nothing.
    std::size_t Count() const { return _items.size(); }
    bool Contains(const T& item) const { return std::find(_items.begin(), _items.end(), item) != _items.end(); }
    const T& operator[](std::size_t index) const { return _items.at(index); }
    T& operator[](std::size_t index) { return _items.at(index); }
    void Insert(std::size_t index, const T& item) {
        _items.insert(_items.begin() + static_cast<std::ptrdiff_t>(std::min(index, _items.size())), item);
    }
    void RemoveAt(std::size_t index) {
        if (index < _items.size()) {
            _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    template <class Range>
    void AddRange(const Range& items) {
        _items.insert(_items.end(), std::begin(items), std::end(items));
    }
    void Clear() { _items.clear(); }
    int IndexOf(const T& item) const {
        auto found = std::find(_items.begin(), _items.end(), item);
        return found == _items.end() ? -1 : static_cast<int>(found - _items.begin());
    }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }
    const std::vector<T>& Items() const { return _items; }

private:
    std::vector<T> _items;
};

}  // namespace vellumbra
