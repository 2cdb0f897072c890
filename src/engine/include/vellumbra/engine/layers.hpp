#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vellumbra::engine {

// Bit mask of layers 0-31, as ray casts and cameras take them.
using LayerMask = std::uint32_t;

// Names of the 32 layers of a device. Layers 0 "Default", 2 "Ignore Raycast",
// 5 "UI" and 6 "Drawable" (the surfaces strokes are drawn on) are named from
// the start; scenes name the rest.
class LayerTable {
public:
    static constexpr int COUNT = 32;
    static constexpr int DEFAULT = 0;
    static constexpr int IGNORE_RAYCAST = 2;
    static constexpr int UI = 5;
    static constexpr int DRAWABLE = 6;
    // What a ray cast hits when given no mask: every layer but "Ignore Raycast".
    static constexpr LayerMask DEFAULT_RAYCAST_MASK = ~(LayerMask{1} << IGNORE_RAYCAST);

    LayerTable();

    // The layer with this exact name, or -1.
    int NameToLayer(std::string_view name) const;
    // The layer's name, empty for an unnamed or out-of-range layer.
    std::string LayerToName(int layer) const;
    // Returns false (and changes nothing) for a layer outside 0-31.
    bool SetName(int layer, std::string name);
    // The mask of the named layers; unknown names add nothing.
    LayerMask MaskOf(std::initializer_list<std::string_view> names) const;

private:
    std::array<std::string, COUNT> _names;
};

constexpr LayerMask LayerBit(int layer) {
    return layer >= 0 && layer < 32 ? LayerMask{1} << layer : 0;
}

}  // namespace vellumbra::engine
