/*
 * Lets the user pick one image at a time and hands the path, or nothing for a cancelled pick, to a
 * callback in the Deliver phase of a later frame. The answer comes from an answerer function, if
 * one was set when the pick began, or else from the QueueAnswer queue. A reply may arrive on
 * another thread, so it goes through a slot guarded by a mutex.
 */
#include "vellumbra/media/gallery_picker.hpp"

#include <mutex>
#include <utility>

namespace vellumbra::media {

// Where an answerer's reply waits for the main thread. Shared with the reply
// functions, which may outlive the picker.
struct GalleryPicker::ReplySlot {
    std::mutex Mutex;
    std::uint64_t PickId = 0;  // the pick a reply may still answer
    // The outer optional tells whether a reply has come, the inner one whether it holds a path. A
    // cancelled pick is therefore an engaged outer with an empty inner.
    std::optional<std::optional<std::string>> Answer;
};

GalleryPicker::GalleryPicker(engine::Device& device)
    : _device(device), _reply(std::make_shared<ReplySlot>()) {
    _hook = _device.AddPhaseHook(engine::FramePhase::Deliver, [this] { Deliver(); });
}

GalleryPicker::~GalleryPicker() {
    _device.RemovePhaseHook(engine::FramePhase::Deliver, _hook);
    std::lock_guard lock(_reply->Mutex);
    // The slot can outlive the picker through the reply functions; 0 marks that no pick awaits an
    // answer.
    _reply->PickId = 0;
}

void GalleryPicker::PickImage(std::string title, std::string mimeFilter, PickCallback callback) {
    const std::uint64_t frame = _device.GetClock().FrameCount();
    if (_current) {
        _device.GetLog().Warning("Gallery pick refused: another pick is still open");
        _refusals.push_back(Refusal{std::move(callback), frame});
        return;
    }
    _lastTitle = std::move(title);
    _lastMimeFilter = std::move(mimeFilter);
    // Whether an answerer is used is fixed here, so a later SetAnswerer does not change where this
    // pick looks for its answer.
    _current = Pick{_nextId++, std::move(callback), frame, static_cast<bool>(_answerer)};
    if (!_current->UsesAnswerer) {
        return;
    }
    {
        // The lock ends with this block, before the answerer is called. An answerer that replies
        // at once locks the same mutex, which would otherwise deadlock.
        std::lock_guard lock(_reply->Mutex);
        _reply->PickId = _current->Id;
        _reply->Answer.reset();
    }
    PickReply reply = [slot = _reply, id = _current->Id](std::optional<std::string> path) {
        std::lock_guard lock(slot->Mutex);
        // The first reply wins. Later ones, and those for an earlier pick, are ignored.
        if (slot->PickId == id && !slot->Answer) {
            slot->Answer = std::move(path);
        }
    };
    // A copy: the answerer may replace itself.
    PickAnswerer answerer = _answerer;
    answerer(_lastTitle, _lastMimeFilter, std::move(reply));
}

void GalleryPicker::QueueAnswer(std::optional<std::string> path) {
    _answers.push_back(std::move(path));
}

void GalleryPicker::SetAnswerer(PickAnswerer answerer) {
    _answerer = std::move(answerer);
}

std::optional<std::optional<std::string>> GalleryPicker::TakeAnswer() {
    // Needs an open pick. One with an answerer leaves the _answers queue alone.
    if (_current->UsesAnswerer) {
        std::lock_guard lock(_reply->Mutex);
        if (!_reply->Answer) {
            return std::nullopt;
        }
        _reply->PickId = 0;
        return std::exchange(_reply->Answer, std::nullopt);
    }
    if (_answers.empty()) {
        return std::nullopt;
    }
    std::optional<std::optional<std::string>> answer(std::move(_answers.front()));
    _answers.pop_front();
    return answer;
}

void GalleryPicker::Deliver() {
    const std::uint64_t frame = _device.GetClock().FrameCount();
    // Callbacks may pick again; what they start waits for a later frame.
    std::vector<Refusal> refusals;
    std::vector<Refusal> waiting;
    for (Refusal& refusal : _refusals) {
        (refusal.MadeInFrame < frame ? refusals : waiting).push_back(std::move(refusal));
    }
    _refusals = std::move(waiting);
    for (Refusal& refusal : refusals) {
        refusal.Callback(std::nullopt);
    }
    if (!_current || _current->MadeInFrame >= frame) {
        return;
    }
    auto answer = TakeAnswer();
    // Without an answer the pick stays open and is asked again in the next Deliver phase.
    if (!answer) {
        return;
    }
    // Closed before the callback, so that it may pick again.
    PickCallback callback = std::move(_current->Callback);
    _current.reset();
    callback(std::move(*answer));
}

}  // namespace vellumbra::media
