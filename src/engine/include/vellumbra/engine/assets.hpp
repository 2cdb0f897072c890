#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace vellumbra::engine {

// Named assets of a device (for example the image "Textures/default"), filled
// by the scenes. An asset is shared and immutable once registered.
class AssetRegistry {
public:
    template <class T>
    void Set(const std::string& name, std::shared_ptr<const T> asset) {
        _assets[Key{name, std::type_index(typeid(T))}] = std::move(asset);
    }
    // The asset of that name and type, or null.
    template <class T>
    std::shared_ptr<const T> Get(const std::string& name) const {
        auto found = _assets.find(Key{name, std::type_index(typeid(T))});
        if (found == _assets.end()) {
            return nullptr;
        }
        return std::any_cast<std::shared_ptr<const T>>(found->second);
    }
    template <class T>
    bool Has(const std::string& name) const {
        return Get<T>(name) != nullptr;
    }

private:
    using Key = std::pair<std::string, std::type_index>;
    std::map<Key, std::any> _assets;
};

}  // namespace vellumbra::engine
