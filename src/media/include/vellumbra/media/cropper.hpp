#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/image.hpp"

namespace vellumbra::media {

// How the cropper shows an image and what it yields.
struct CropSettings {
    bool Oval = false;           // the selection is drawn as an oval (the crop stays a rectangle)
    bool AutoZoom = true;        // the view zooms to follow the selection
    float BackdropAlpha = 1.0f;  // opacity of the backdrop behind the image, 0 to 1
    bool Readable = true;        // the cropped image keeps its pixels in memory
    // Bounds on the selection's width / height; 0 leaves that side free.
    float MinAspect = 0.0f;
    float MaxAspect = 0.0f;
    // When both are positive the cropped image is scaled to this size,
    // whatever the selection's size.
    int ForcedWidth = 0;
    int ForcedHeight = 0;
};

// A selection in pixels of the image, from its top-left corner.
struct CropRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const CropRect&) const = default;
};

// Receives the outcome: on success the cropped image, on cancel an empty one.
// Both images live only for the call; copy what must be kept.
using CropCallback =
    std::function<void(bool success, const engine::Image& original, const engine::Image& cropped)>;

// The device's image cropper view (a device service): shows one image and
// lets the user select the part to keep. Headless, the selection is the
// largest centred one the settings' aspect bounds allow, unless a scripted
// answer says otherwise. Every Open gets exactly one callback, on the main
// thread in a frame after the call (the Deliver step), never inside Open.
class Cropper {
public:
    explicit Cropper(engine::Device& device);
    ~Cropper();
    Cropper(const Cropper&) = delete;
    Cropper& operator=(const Cropper&) = delete;

    // Opens the view on `image`. While it is open, a second Open is refused:
    // a warning, and its callback gets a failure with an empty crop.
    void Open(engine::Image image, CropSettings settings, CropCallback callback);
    // True from Open until just before its callback runs.
    bool IsOpen() const { return _open.has_value(); }
    // The settings of the latest Open that was not refused.
    const CropSettings& LastSettings() const { return _lastSettings; }

    // Scripted answers, used in the order queued, one per Open: a selection
    // (clamped to the image) or a cancel.
    void QueueSelection(CropRect selection);
    void QueueCancel();

    // The headless selection for an image of this size.
    static CropRect DefaultSelection(int width, int height, const CropSettings& settings);
    // The part of `image` under `selection` (clamped to the image), scaled to
    // the settings' forced size when one is set; empty when nothing remains.
    static engine::Image Crop(const engine::Image& image, CropRect selection,
                              const CropSettings& settings);

private:
    struct Session {
        engine::Image Image;
        CropSettings Settings;
        CropCallback Callback;
        std::uint64_t MadeInFrame = 0;
    };

    void Deliver();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    std::optional<Session> _open;
    std::vector<Session> _refusals;
    std::deque<std::optional<CropRect>> _answers;
    CropSettings _lastSettings;
};

}  // namespace vellumbra::media
