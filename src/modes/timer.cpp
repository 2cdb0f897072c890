/*
 * Runs a countdown shared through three room properties: a status flag, a start timestamp and a
 * length. Starting only writes the properties; the change callback reads them back, fills the
 * local fields and raises the start event. Each peer then works out the time left from the server
 * clock, so no ticks are sent. When the countdown ends, the local state is cleared, the end event
 * is raised and the status is written as false. TimerUI turns typed text into a length and shows
 * the remaining time.
 */
#include "modes/timer.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace vellumbra {

namespace {

net::RoomService& Service(engine::Device& device) {
    return device.Service<net::RoomService>();
}

bool IsInRoom(engine::Device& device) {
    net::RoomService& service = Service(device);
    return service.IsConfigured() && service.Client().IsInRoom();
}

}  // namespace

void Timer::OnCreate() {
    Service(GetDevice()).AddCallbacks(*this, *this);
}

void Timer::OnDestroy() {
    Service(GetDevice()).RemoveCallbacks(*this);
}

void Timer::OnStart() {
    // Picks up a countdown already under way: joining 10 s into a 30 s one shows about 20 s left,
    // because the room holds the start time.
    GetValuesAndEnableTimer();
}

void Timer::OnPropertiesChanged(const std::vector<net::Property>&, std::int32_t) {
    // Runs for a change to any room property, so listeners to the start event must accept repeats
    // for the same countdown.
    GetValuesAndEnableTimer();
}

// The accessor passed in selects the expected type. A missing key and a value of another kind both
// come back as nullopt, but only the second is logged.
template <class T>
std::optional<T> Timer::Read(const std::string& key, const T* (net::Value::*as)() const) const {
    const auto& properties = Service(GetDevice()).Client().RoomProperties();
    auto found = properties.find(key);
    if (found == properties.end()) {
        return std::nullopt;
    }
    if (const T* value = (found->second.*as)()) {
        return *value;
    }
    GetDevice().GetLog().Warning("Timer: room property \"{}\" holds a {}; taken as absent", key,
                                 net::ValueKindName(found->second.Kind()));
    return std::nullopt;
}

void Timer::GetValuesAndEnableTimer() {
    engine::Log& log = GetDevice().GetLog();
    if (!IsInRoom(GetDevice())) {
        log.Info("failed to get values");
        return;
    }
    std::optional<bool> status = Read<bool>(_timerStatusKey, &net::Value::AsBool);
    // Only a status that is present and false stops here; an absent one still lets the start time
    // and length decide.
    if (status && !*status) {
        return;
    }
    std::optional<std::int32_t> startTime = Read<std::int32_t>(_startTimeKey, &net::Value::AsInt);
    std::optional<float> length = Read<float>(_timerLengthKey, &net::Value::AsFloat);
    // Keeps NaN out in particular: the time left would be NaN too, its test against zero would
    // never hold, and the countdown would never end.
    if (length && !(std::isfinite(*length) && *length > 0.0f && *length <= MAX_TIMER_SECONDS)) {
        log.Warning("Timer: room property \"{}\" = {} is no length in (0, {}] s; taken as absent",
                    _timerLengthKey, *length, MAX_TIMER_SECONDS);
        length.reset();
    }
    if (!startTime || !length) {
        log.Info("failed to get values");
        return;
    }
    // Written only once both values have passed, so an unusable property leaves a running
    // countdown as it was.
    _startTime = *startTime;
    _timerLength = *length;
    _isTimerActive = true;
    OnTimerStart(GetDevice()).Raise();
}

void Timer::OnUpdate() {
    if (!_isTimerActive) {
        return;
    }
    // Two's-complement difference: a wrap of the clock between the start and
    // now still gives the time that passed.
    const auto now = static_cast<std::uint32_t>(Service(GetDevice()).ServerTimestamp());
    const auto elapsed = static_cast<std::int32_t>(now - static_cast<std::uint32_t>(_startTime));
    // Timestamps count milliseconds: a start of 5000, a clock of 12500 and a length of 30 leave 30
    // - 7.5 = 22.5 s.
    _timeLeft = _timerLength - static_cast<float>(elapsed) / 1000.0f;
    if (_timeLeft <= 0.0f) {
        EndCountdown(true);
    }
}

void Timer::StartTimer(float _seconds) {
    if (!IsInRoom(GetDevice())) {
        GetDevice().GetLog().Warning("Timer: no countdown started, not in a room");
        return;
    }
    net::RoomService& service = Service(GetDevice());
    // The three values go out in one call, so the start time and length belong to the same
    // countdown. No local field is set here; GetValuesAndEnableTimer does that when the properties
    // are read.
    service.Client().SetRoomProperties({{_timerStatusKey, net::Value(true)},
                                        {_startTimeKey, net::Value(service.ServerTimestamp())},
                                        {_timerLengthKey, net::Value(_seconds)}});
}

void Timer::StopTimer() {
    EndCountdown(false);
}

void Timer::EndCountdown(bool ranOut) {
    // Cleared before the event, so listeners already see an inactive timer with no time left.
    _isTimerActive = false;
    _timeLeft = 0.0f;
    OnTimerEnd(GetDevice()).Raise();
    if (!IsInRoom(GetDevice())) {
        return;
    }
    net::RoomClient& client = Service(GetDevice()).Client();
    std::vector<net::Property> stop = {{_timerStatusKey, net::Value(false)}};
    if (ranOut) {
        // Applies only while the room still holds this countdown's start time. If ours began at
        // 5000 and someone has since started another at 36000, our late stop must not end theirs.
        // A stop by hand carries no such condition.
        client.SetRoomPropertiesIf(std::move(stop), {_startTimeKey, net::Value(_startTime)});
    } else {
        client.SetRoomProperties(std::move(stop));
    }
}

// Both parts round down: 125.7 gives "02:05" and 0.4 gives "00:00". Two digits is a minimum width,
// so 6000 gives "100:00".
std::string FormatTimeLeft(float seconds) {
    const float minutes = std::floor(seconds / 60.0f);
    const float rest = std::floor(std::fmod(seconds, 60.0f));
    return fmt::format("{:02}:{:02}", static_cast<long long>(minutes),
                       static_cast<long long>(rest));
}

void TimerUI::OnStart() {
    timer = Object().GetComponent<Timer>();
    engine::Handle<TimerUI> self(this);
    // The events belong to the device while the displayed time comes from the Timer on this
    // object, so the label also reacts to other timers on the same device.
    _startSubscription =
        Timer::OnTimerStart(GetDevice()).Subscribe([self] { self->ShowLabel(true); }, this);
    _endSubscription =
        Timer::OnTimerEnd(GetDevice()).Subscribe([self] { self->ShowLabel(false); }, this);
    if (timerValue) {
        timerValue->SetText("90");
    }
}

void TimerUI::OnDestroy() {
    Timer::OnTimerStart(GetDevice()).Unsubscribe(_startSubscription);
    Timer::OnTimerEnd(GetDevice()).Unsubscribe(_endSubscription);
}

void TimerUI::ShowLabel(bool shown) const {
    if (timerUI) {
        timerUI->Object().SetActive(shown);
    }
}

void TimerUI::OnUpdate() {
    if (!timer || !timer->IsTimerActive() || !timerUI) {
        return;
    }
    timerUI->Text = FormatTimeLeft(timer->TimeLeft());
    // Covers a countdown that began before this component subscribed and whose start event it
    // therefore missed.
    if (!timerUI->Object().ActiveSelf()) {
        ShowLabel(true);
    }
}

void TimerUI::ToggleTimer() {
    if (!timer) {
        return;
    }
    if (timer->IsTimerActive()) {
        timer->StopTimer();
    } else {
        StartTimer();
    }
}

void TimerUI::StartTimer() {
    if (!timer) {
        return;
    }
    if (!timerValue) {
        timer->StartTimer(DEFAULT_SECONDS);
        return;
    }
    engine::Log& log = GetDevice().GetLog();
    const std::string& text = timerValue->Text();
    log.Info("Timer length: {}", text);
    long long seconds = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, seconds);
    // The whole text must be consumed: "45" passes, while "45s", " 45" and an empty field do not.
    const bool isWhole = !text.empty() && last == end;
    // On overflow from_chars leaves seconds at 0 but still steps past the digits, so the sign is
    // read from the text. A hugely negative entry thus gets the default length like "-5", while a
    // hugely positive one is refused below.
    if (error == std::errc::result_out_of_range && isWhole && text.front() == '-') {
        timer->StartTimer(DEFAULT_SECONDS);
        return;
    }
    if (error != std::errc() || !isWhole) {
        log.Warning("Timer: \"{}\" is not a whole number of seconds; no countdown started", text);
        return;
    }
    if (seconds <= 0) {
        timer->StartTimer(DEFAULT_SECONDS);
        return;
    }
    if (seconds > static_cast<long long>(Timer::MAX_TIMER_SECONDS)) {
        log.Warning("Timer: {} s is longer than the longest countdown, {} s; no countdown started",
                    seconds, static_cast<long long>(Timer::MAX_TIMER_SECONDS));
        return;
    }
    timer->StartTimer(static_cast<float>(seconds));
}

}  // namespace vellumbra
