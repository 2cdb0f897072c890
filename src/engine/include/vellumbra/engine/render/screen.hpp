#pragma once

namespace vellumbra::engine {

class Device;

// The size of the device's screen in pixels (`device.Service<Screen>()`). The
// app sets it from its window; headless devices keep the default unless a test
// or the driver sets another.
class Screen {
public:
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 720;
    // The canvas the interface is laid out on, in interface pixels.
    static constexpr float REFERENCE_WIDTH = 1280.0f;
    static constexpr float REFERENCE_HEIGHT = 720.0f;

    explicit Screen(Device& device) : _device(device) {}

    int Width() const { return _width; }
    int Height() const { return _height; }
    // Both sizes must be at least 1; anything else is refused and logged, and
    // the size stays as it was.
    void SetSize(int width, int height);
    // Screen pixels per interface pixel: the interface is laid out on the
    // reference canvas and drawn at this scale (1: as laid out). It lies
    // halfway, in log space, between the width ratio and the height ratio of
    // the screen to the reference, so a wide or a tall window neither crops
    // nor shrinks the interface by its longer side alone.
    float UiScale() const { return _uiScale; }
    // The scale for a screen of `width` x `height` pixels.
    static float UiScaleFor(int width, int height);

private:
    Device& _device;
    int _width = DEFAULT_WIDTH;
    int _height = DEFAULT_HEIGHT;
    float _uiScale = 1.0f;
};

}  // namespace vellumbra::engine
