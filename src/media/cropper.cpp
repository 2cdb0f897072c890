/*
 * Runs one cropping session at a time and reports its result through a callback in the Deliver
 * phase of a later frame. Open stores the image, or queues a refusal if a session is already open.
 * Deliver then takes the oldest queued answer, or the default selection if there is none, and cuts
 * the image with Crop.
 */
#include "vellumbra/media/cropper.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vellumbra::media {

namespace {

// Cuts off the overhang instead of shifting the selection: X -10 with width 30 on an image 100
// wide gives left 0, right 20 and width 20. The lower bounds of the second pair keep the size from
// going negative, so a selection wholly outside ends with size 0.
CropRect Clamped(CropRect selection, int width, int height) {
    const int left = std::clamp(selection.X, 0, width);
    const int top = std::clamp(selection.Y, 0, height);
    const int right = std::clamp(selection.X + std::max(selection.Width, 0), left, width);
    const int bottom = std::clamp(selection.Y + std::max(selection.Height, 0), top, height);
    return CropRect{left, top, right - left, bottom - top};
}

}  // namespace

Cropper::Cropper(engine::Device& device) : _device(device) {
    _hook = _device.AddPhaseHook(engine::FramePhase::Deliver, [this] { Deliver(); });
}

Cropper::~Cropper() {
    _device.RemovePhaseHook(engine::FramePhase::Deliver, _hook);
}

void Cropper::Open(engine::Image image, CropSettings settings, CropCallback callback) {
    Session session{std::move(image), settings, std::move(callback),
                    _device.GetClock().FrameCount()};
    if (_open) {
        _device.GetLog().Warning("Cropper refused: another image is still being cropped");
        // The refusal is delivered by callback as well, never from inside Open, and the session
        // already open is untouched.
        _refusals.push_back(std::move(session));
        return;
    }
    _lastSettings = settings;
    _open = std::move(session);
}

void Cropper::QueueSelection(CropRect selection) {
    // Answers are matched by order alone. One queued while nothing is open stays for the next
    // session.
    _answers.emplace_back(selection);
}

void Cropper::QueueCancel() {
    _answers.emplace_back(std::nullopt);
}

CropRect Cropper::DefaultSelection(int width, int height, const CropSettings& settings) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const double aspect = static_cast<double>(width) / height;
    int selectedWidth = width;
    int selectedHeight = height;
    // A limit of 0 or less is off. A 1600x900 image with MaxAspect 1 has aspect 1.78, so its width
    // shrinks to 900 and the selection starts at X 350. MinAspect trims the height in the same
    // way. The clamp keeps at least one pixel.
    if (settings.MaxAspect > 0.0f && aspect > settings.MaxAspect) {
        selectedWidth = std::clamp(
            static_cast<int>(std::lround(height * double{settings.MaxAspect})), 1, width);
    } else if (settings.MinAspect > 0.0f && aspect < settings.MinAspect) {
        selectedHeight = std::clamp(
            static_cast<int>(std::lround(width / double{settings.MinAspect})), 1, height);
    }
    return CropRect{(width - selectedWidth) / 2, (height - selectedHeight) / 2, selectedWidth,
                    selectedHeight};
}

engine::Image Cropper::Crop(const engine::Image& image, CropRect selection,
                            const CropSettings& settings) {
    // The copy below trusts the dimensions, so a buffer that does not hold exactly four bytes per
    // pixel is turned away here.
    if (image.IsEmpty() || image.Pixels.size() != std::size_t(image.Width) * image.Height * 4) {
        return {};
    }
    const CropRect area = Clamped(selection, image.Width, image.Height);
    if (area.Width <= 0 || area.Height <= 0) {
        return {};
    }
    engine::Image cropped;
    cropped.Width = area.Width;
    cropped.Height = area.Height;
    cropped.Pixels.resize(std::size_t(area.Width) * area.Height * 4);
    const std::size_t rowBytes = std::size_t(area.Width) * 4;
    for (int y = 0; y < area.Height; ++y) {
        // With an image 10 wide and an area at X 2, Y 3, the first row begins at byte (3 * 10 + 2)
        // * 4 = 128.
        const std::size_t from = (std::size_t(area.Y + y) * image.Width + area.X) * 4;
        std::memcpy(cropped.Pixels.data() + std::size_t(y) * rowBytes, image.Pixels.data() + from,
                    rowBytes);
    }
    // Both forced sizes must be set; with just one, the crop keeps its own size.
    if (settings.ForcedWidth > 0 && settings.ForcedHeight > 0) {
        return engine::Resize(cropped, settings.ForcedWidth, settings.ForcedHeight);
    }
    return cropped;
}

void Cropper::Deliver() {
    const std::uint64_t frame = _device.GetClock().FrameCount();
    // Callbacks may open again; what they start waits for a later frame.
    std::vector<Session> refusals;
    std::vector<Session> waiting;
    for (Session& refusal : _refusals) {
        (refusal.MadeInFrame < frame ? refusals : waiting).push_back(std::move(refusal));
    }
    _refusals = std::move(waiting);
    for (Session& refusal : refusals) {
        refusal.Callback(false, refusal.Image, engine::Image{});
    }
    // A session opened in this frame, even by a refusal callback above, is left for a later one.
    if (!_open || _open->MadeInFrame >= frame) {
        return;
    }
    Session session = std::move(*_open);
    // Closed before the callback, so that it may open again.
    _open.reset();
    std::optional<CropRect> selection =
        DefaultSelection(session.Image.Width, session.Image.Height, session.Settings);
    if (!_answers.empty()) {
        // A queued cancel is an empty optional. It replaces the default selection, so nothing is
        // cropped and the callback gets false without a warning.
        selection = _answers.front();
        _answers.pop_front();
    }
    engine::Image cropped;
    if (selection) {
        cropped = Crop(session.Image, *selection, session.Settings);
        if (cropped.IsEmpty()) {
            _device.GetLog().Warning("Cropper: the selection holds no pixels; nothing was cropped");
        }
    }
    session.Callback(!cropped.IsEmpty(), session.Image, cropped);
}

}  // namespace vellumbra::media
