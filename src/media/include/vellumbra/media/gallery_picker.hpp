#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vellumbra/engine/device.hpp"

namespace vellumbra::media {

// Receives the picked file's path, or nothing when the user cancelled.
using PickCallback = std::function<void(std::optional<std::string> path)>;
// Answers one pick. It may be called from any thread, at any later time; only
// its first call counts.
using PickReply = std::function<void(std::optional<std::string> path)>;
// Shows the user a chooser (the desktop's file dialog) and answers through
// `reply`. Called on the main thread inside PickImage.
using PickAnswerer =
    std::function<void(const std::string& title, const std::string& mimeFilter, PickReply reply)>;

// The device's gallery picker (a device service): lets the user choose one
// image file. Without an answerer, picks are answered from scripted answers
// (tests and the headless driver queue them); a pick waits until one is
// queued. Every pick gets exactly one callback, on the main thread in a frame
// after the call (the Deliver step), never inside PickImage.
class GalleryPicker {
public:
    explicit GalleryPicker(engine::Device& device);
    ~GalleryPicker();
    GalleryPicker(const GalleryPicker&) = delete;
    GalleryPicker& operator=(const GalleryPicker&) = delete;

    // `mimeFilter` is a type pattern such as "image/*". While a pick is open, a
    // second one is refused: a warning, and its callback gets nothing.
    void PickImage(std::string title, std::string mimeFilter, PickCallback callback);
    // True from PickImage until just before its callback runs.
    bool IsPicking() const { return _current.has_value(); }

    // The next answer for a pick without an answerer: a path, or nothing to
    // cancel. Answers are used in the order queued.
    void QueueAnswer(std::optional<std::string> path);
    std::size_t QueuedAnswerCount() const { return _answers.size(); }

    // With an answerer, scripted answers are not used. An empty one removes it.
    void SetAnswerer(PickAnswerer answerer);

    // What the latest pick asked for.
    const std::string& LastTitle() const { return _lastTitle; }
    const std::string& LastMimeFilter() const { return _lastMimeFilter; }

private:
    struct ReplySlot;
    struct Pick {
        std::uint64_t Id = 0;
        PickCallback Callback;
        std::uint64_t MadeInFrame = 0;
        bool UsesAnswerer = false;
    };
    struct Refusal {
        PickCallback Callback;
        std::uint64_t MadeInFrame = 0;
    };

    void Deliver();
    std::optional<std::optional<std::string>> TakeAnswer();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    PickAnswerer _answerer;
    std::shared_ptr<ReplySlot> _reply;
    std::deque<std::optional<std::string>> _answers;
    std::optional<Pick> _current;
    std::vector<Refusal> _refusals;
    std::uint64_t _nextId = 1;
    std::string _lastTitle;
    std::string _lastMimeFilter;
};

}  // namespace vellumbra::media
