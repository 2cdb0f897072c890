#pragma once

namespace vellumbra::app {

// How a name label over the 3D scene is drawn: its text height on screen and
// its opacity.
struct NameLabelLook {
    float PixelHeight = 0.0f;
    float Opacity = 1.0f;
};

// Name labels stay readable whatever the distance: their natural height in
// pixels (what perspective would give) is held between a least and a greatest
// height, and a label fades out when its object comes very near the eye,
// where it would stand in the middle of the view.
struct NameLabelSizing {
    static constexpr float MIN_PIXELS = 16.0f;
    static constexpr float MAX_PIXELS = 36.0f;
    // Fully transparent at or below FADE_NEAR metres, fully opaque from
    // FADE_FAR on, in between a smooth step.
    static constexpr float FADE_NEAR = 0.4f;
    static constexpr float FADE_FAR = 1.0f;

    // `naturalPixels` is the perspective height; `distance` the label's depth
    // in front of the eye, in metres.
    static NameLabelLook LookAt(float naturalPixels, float distance);
};

}  // namespace vellumbra::app
