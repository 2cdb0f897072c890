/*
 * Shows posted notices one at a time. Post finds the device's registered panel and hands the text
 * to Show, which displays it at once or queues it; OnUpdate then ages the current notice and pulls
 * in the next. An empty `_current` marks the panel as idle, and Present derives label and opacity
 * from the current state after each change.
 */
#include "ui/notice_panel.hpp"

#include <algorithm>

namespace vellumbra {

void NoticePanel::Post(engine::Device& device, std::string text, double seconds) {
    if (engine::Handle<NoticePanel> panel = Instance(device)) {
        panel->Show(std::move(text), seconds);
    }
}

void NoticePanel::OnCreate() {
    Shared& shared = GetDevice().State<Shared>();
    if (!shared.Instance) {
        shared.Instance = engine::Handle<NoticePanel>(this);
    }
    Present();
}

void NoticePanel::OnDestroy() {
    Shared& shared = GetDevice().State<Shared>();
    // A later panel that never registered must not clear the first one's entry.
    if (shared.Instance.Is(this)) {
        shared.Instance.Reset();
    }
}

void NoticePanel::Show(std::string text, double seconds) {
    if (_current.empty()) {
        _current = std::move(text);
        _currentSeconds = seconds;
        _shownSeconds = 0.0;
    } else {
        if (_waiting.size() == MAX_WAITING) {
            _waiting.pop_front();
        }
        _waiting.push_back({std::move(text), seconds});
    }
    Present();
}

void NoticePanel::OnUpdate() {
    if (_current.empty()) {
        return;
    }
    _shownSeconds += GetDevice().GetClock().DeltaTime();
    // With 3 seconds and a 0.5 second fade, the next notice takes over at 3.5.
    if (_shownSeconds >= _currentSeconds + FADE_SECONDS) {
        _current.clear();
        _shownSeconds = 0.0;
        if (!_waiting.empty()) {
            _current = std::move(_waiting.front().Text);
            _currentSeconds = _waiting.front().Seconds;
            // Popped last, since text and duration are both read from the front entry.
            _waiting.pop_front();
        }
    }
    Present();
}

void NoticePanel::Present() {
    if (_label) {
        _label->Text = _current;
    }
    if (_group) {
        // Negative until the notice's time is up, hence the clamp to 0; at 3.25 of 3 seconds it is
        // 0.5, giving half opacity.
        const double fading = std::max(0.0, _shownSeconds - _currentSeconds) / FADE_SECONDS;
        _group->Opacity = _current.empty() ? 0.0f : static_cast<float>(1.0 - std::min(fading, 1.0));
    }
}

}  // namespace vellumbra
