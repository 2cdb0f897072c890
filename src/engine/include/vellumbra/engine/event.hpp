#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"

namespace vellumbra::engine {

// Names one subscription made with a callable, for unsubscribing it.
struct SubscriptionId {
    std::uint64_t Value = 0;
    explicit operator bool() const { return Value != 0; }
    friend bool operator==(SubscriptionId, SubscriptionId) = default;
};

// A multicast event. Raising is immediate: handlers run synchronously, in the
// order they subscribed, on the raising thread. Subscribing and unsubscribing
// replace the handler list by a compare-and-swap loop (copy on write), so they
// are safe at any time, also from inside a handler: a raise always runs the
// list as it was when the raise began. A handler whose owning component is
// gone is skipped. An exception from a handler stops the handlers after it and
// reaches the caller of Raise.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() : _handlers(std::make_shared<const List>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Subscribes a member function, identified like a delegate by the pair
    // (target, method): subscribing the same pair twice adds two entries, and
    // unsubscribing it removes one (the last added). When C is a Component,
    // the entry is skipped once the component is gone.
    template <auto Method, class C>
    void Subscribe(C* target) {
        Entry entry;
        entry.Target = target;
        entry.Method = &MethodKey<Method>;
        entry.Call = [target](Args... args) { (target->*Method)(std::forward<Args>(args)...); };
        if constexpr (std::is_base_of_v<Component, C>) {
            entry.Owner = Handle<Component>(static_cast<Component*>(target));
            entry.HasOwner = true;
        }
        Add(std::move(entry));
    }

    template <auto Method, class C>
    void Unsubscribe(C* target) {
        RemoveLast([&](const Entry& e) { return e.Target == target && e.Method == &MethodKey<Method>; });
    }

    // Subscribes a callable; `owner`, when given, ties the entry to a component.
    SubscriptionId Subscribe(Handler handler, Component* owner = nullptr) {
        Entry entry;
        entry.Call = std::move(handler);
        entry.Id = _nextId.fetch_add(1) + 1;
        if (owner != nullptr) {
            entry.Owner = Handle<Component>(owner);
            entry.HasOwner = true;
        }
        SubscriptionId id{entry.Id};
        Add(std::move(entry));
        return id;
    }

    void Unsubscribe(SubscriptionId id) {
        RemoveLast([&](const Entry& e) { return e.Id == id.Value && id.Value != 0; });
    }

    // Drops every handler (an owner destroyed with its scene does this).
    void Clear() { _handlers.store(std::make_shared<const List>()); }

    void Raise(Args... args) const {
        std::shared_ptr<const List> handlers = _handlers.load();
        for (const Entry& entry : *handlers) {
            if (entry.HasOwner && !entry.Owner) {
                continue;
            }
            entry.Call(args...);
        }
    }

    std::size_t HandlerCount() const { return _handlers.load()->size(); }

private:
    template <auto Method>
    static inline const char MethodKey = 0;

    struct Entry {
        Handler Call;
        const void* Target = nullptr;
        const void* Method = nullptr;
        std::uint64_t Id = 0;
        Handle<Component> Owner;
        bool HasOwner = false;
    };
    using List = std::vector<Entry>;

    void Add(Entry entry) {
        std::shared_ptr<const List> current = _handlers.load();
        for (;;) {
            auto next = std::make_shared<List>(*current);
            next->push_back(entry);
            if (_handlers.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) {
                return;
            }
        }
    }

    template <class Match>
    void RemoveLast(Match match) {
        std::shared_ptr<const List> current = _handlers.load();
        for (;;) {
            auto found = std::find_if(current->rbegin(), current->rend(), match);
            if (found == current->rend()) {
                return;
            }
            auto next = std::make_shared<List>(*current);
            next->erase(next->begin() + (std::distance(found, current->rend()) - 1));
            if (_handlers.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) {
                return;
            }
        }
    }

    std::atomic<std::shared_ptr<const List>> _handlers;
    std::atomic<std::uint64_t> _nextId{0};
};

}  // namespace vellumbra::engine
