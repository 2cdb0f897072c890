/*
 * Keeps a fixed table of COUNT layer names, four of them set at construction, and converts between
 * names, layer numbers and bit masks.
 */
#include "vellumbra/engine/layers.hpp"

namespace vellumbra::engine {

LayerTable::LayerTable() {
    _names[DEFAULT] = "Default";
    _names[IGNORE_RAYCAST] = "Ignore Raycast";
    _names[UI] = "UI";
    _names[DRAWABLE] = "Drawable";
}

int LayerTable::NameToLayer(std::string_view name) const {
    // A slot without a name holds an empty string, so an empty query would otherwise match the
    // first such slot.
    if (name.empty()) {
        return -1;
    }
    // SetName accepts duplicates; the lowest layer wins.
    for (int layer = 0; layer < COUNT; ++layer) {
        if (_names[layer] == name) {
            return layer;
        }
    }
    return -1;
}

std::string LayerTable::LayerToName(int layer) const {
    return layer >= 0 && layer < COUNT ? _names[layer] : std::string();
}

bool LayerTable::SetName(int layer, std::string name) {
    if (layer < 0 || layer >= COUNT) {
        return false;
    }
    _names[layer] = std::move(name);
    return true;
}

LayerMask LayerTable::MaskOf(std::initializer_list<std::string_view> names) const {
    LayerMask mask = 0;
    for (std::string_view name : names) {
        mask |= LayerBit(NameToLayer(name));
    }
    return mask;
}

}  // namespace vellumbra::engine
