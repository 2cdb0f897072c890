#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/engine.hpp"

namespace vellumbra::app {

// A 64-bit FNV-1a hash built up from the inputs of a drawing: two drawings
// whose inputs hash alike are taken to look alike.
class Fingerprint {
public:
    void AddBytes(const void* data, std::size_t size);
    template <typename T>
    void Add(const T& value) {
        AddBytes(&value, sizeof(value));
    }
    void AddText(std::string_view text);
    std::uint64_t Value() const { return _hash; }

private:
    std::uint64_t _hash = 14695981039346656037ull;
};

// Everything the scene renderer reads to draw the device's 3D scene at its
// Screen size: the main camera, every visible renderer with its pose, mesh,
// material and morph, lines, outlines, AR planes and developer rays. Equal
// values mean the scene would be drawn exactly as before. Needs no OpenGL.
std::uint64_t SceneFingerprint(engine::Device& device);

// Whether the next frame must be drawn: its fingerprint differs from the last
// drawn one, the window asked for it, or the last drawing is older than the
// longest a picture may stand (a safety net for state no fingerprint reads).
class RedrawPolicy {
public:
    static constexpr double LONGEST_STILL_SECONDS = 1.0;

    // `seconds` is real time. True: draw, and this frame becomes the last drawn.
    bool ShouldDraw(std::uint64_t fingerprint, double seconds);
    // The next frame draws whatever its fingerprint (the window was exposed
    // or resized, the picture was lost).
    void Invalidate() { _valid = false; }
    // Every frame draws (benchmarks time the drawing itself).
    void SetAlwaysDraw(bool always) { _always = always; }

private:
    bool _valid = false;
    bool _always = false;
    std::uint64_t _last = 0;
    double _drawnAt = 0.0;
};

}  // namespace vellumbra::app
