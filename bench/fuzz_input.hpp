#pragma once

// What every fuzz target reads its input with: front to back, every read
// past the end zero, so that any input is a whole run. And the one way a
// target reports a broken invariant.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}
    bool IsEmpty() const { return _at >= _bytes.size(); }
    std::uint8_t Byte() { return _at < _bytes.size() ? _bytes[_at++] : 0; }
    bool Bit() { return (Byte() & 1) != 0; }
    std::uint32_t Small(std::uint32_t below) { return Byte() % below; }
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | Byte();
        }
        return value;
    }
    std::span<const std::uint8_t> Take(std::size_t count) {
        count = std::min(count, _bytes.size() - std::min(_at, _bytes.size()));
        auto taken = _bytes.subspan(_at, count);
        _at += count;
        return taken;
    }

private:
    std::span<const std::uint8_t> _bytes;
    std::size_t _at = 0;
};

inline void FuzzTrap(bool broken) {
    if (broken) {
        __builtin_trap();
    }
}
