#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The room-wide countdown. Its state lives in three room properties, so every
// peer, a later joiner included, computes the same remaining time from the
// room's common server clock. Put it on an object that is always active: the
// countdown steps, and property changes are taken up, whatever the modes.
class Timer : public engine::Component, public net::RoomListener {
public:
    struct Shared {
        // Raised, immediately, each time this device takes up a running countdown.
        engine::Event<> OnTimerStart;
        // Raised, immediately, when this device's countdown ends or is stopped here.
        engine::Event<> OnTimerEnd;
    };
    static engine::Event<>& OnTimerStart(engine::Device& device) {
        return device.State<Shared>().OnTimerStart;
    }
    static engine::Event<>& OnTimerEnd(engine::Device& device) {
        return device.State<Shared>().OnTimerEnd;
    }

    // The longest countdown in seconds: half the server clock's range, within
    // which the wrapped difference of two timestamps stays right.
    static constexpr float MAX_TIMER_SECONDS = 2147483.0f;

    // Remaining seconds; 0 when stopped.
    float TimeLeft() const { return _timeLeft; }
    // A countdown runs on this device.
    bool IsTimerActive() const { return _isTimerActive; }

    // Asks the room service to set all three properties in one request; the
    // countdown starts here only when the change comes back.
    void StartTimer(float _seconds);
    // A user's stop: ends the countdown here at once and sets "TimerStatus"
    // false for the room.
    void StopTimer();

    std::string _timerStatusKey = "TimerStatus";
    std::string _startTimeKey = "StartTime";
    std::string _timerLengthKey = "TimerLength";

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;
    void OnPropertiesChanged(const std::vector<net::Property>& changed,
                             std::int32_t sender) override;

private:
    // Takes up the countdown the room's properties describe, if one runs.
    void GetValuesAndEnableTimer();
    // Ends the countdown here; a run-out clears "TimerStatus" only while the
    // room still holds the start this device ran, so a newer start by
    // another peer keeps its flag for later joiners.
    void EndCountdown(bool ranOut);
    // The property `key` of the wanted type, or nothing (with a warning when
    // it is there but of another type).
    template <class T>
    std::optional<T> Read(const std::string& key, const T* (net::Value::*as)() const) const;

    std::int32_t _startTime = 0;
    float _timerLength = 0.0f;
    float _timeLeft = 0.0f;
    bool _isTimerActive = false;
};

// Shows the countdown as minutes and seconds and offers a start/stop toggle
// with a length field, for the Timer on the same object.
class TimerUI : public engine::Component {
public:
    // The label, shown from the first countdown taken up until one ends.
    engine::Handle<engine::Label> timerUI;
    // Optional: the countdown length in whole seconds.
    engine::Handle<engine::TextInput> timerValue;
    engine::Handle<Timer> timer;

    // The length used without a field, or for a length of 0 or less.
    static constexpr float DEFAULT_SECONDS = 120.0f;

    // For a button: stops the countdown if one runs here, otherwise starts one.
    void ToggleTimer();
    // Starts a countdown with the length from the field.
    void StartTimer();

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void ShowLabel(bool shown) const;

    engine::SubscriptionId _startSubscription;
    engine::SubscriptionId _endSubscription;
};

// The label's text for `seconds` left: whole minutes, ":", whole seconds,
// each at least two digits ("01:29" for 89.7 s, "100:00" for 6000 s).
std::string FormatTimeLeft(float seconds);

}  // namespace vellumbra
