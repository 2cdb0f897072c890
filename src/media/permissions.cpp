/*
 * Answers permission requests from a configured table, later rather than at once. Request queues
 * an answer with its due time, and Deliver, hooked into the device's Input phase, applies the due
 * ones and raises OnAnswer. _granted holds what counts as granted now: it starts as the
 * configuration's set and grows with each positive answer.
 */
#include "vellumbra/media/permissions.hpp"

#include <utility>

namespace vellumbra::media {

namespace {
// Absorbs floating-point rounding, so an answer is not held back a frame when the clock lands a
// hair below DueAt.
constexpr double TIME_TOLERANCE = 1e-9;
}

PermissionsConfig PermissionsConfig::Phone(
    std::map<std::string, PermissionAnswer, std::less<>> answers, double delaySeconds) {
    PermissionsConfig config;
    config.GrantsEverything = false;
    config.Answers = std::move(answers);
    config.AnswerDelaySeconds = delaySeconds;
    return config;
}

Permissions::Permissions(engine::Device& device)
    : _device(device),
      _config(device.IsAndroid() ? PermissionsConfig::Phone() : PermissionsConfig::Desktop()) {
    _granted = _config.Granted;
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] { Deliver(); });
}

Permissions::~Permissions() {
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
}

void Permissions::Configure(PermissionsConfig config) {
    _config = std::move(config);
    // Grants gained from earlier answers are dropped here, while answers already queued keep the
    // outcome and due time they were given.
    _granted = _config.Granted;
}

bool Permissions::IsGranted(std::string_view name) const {
    return _config.GrantsEverything || _granted.find(name) != _granted.end();
}

void Permissions::Request(std::string_view name) {
    _requests.emplace_back(name);
    const engine::Clock& clock = _device.GetClock();
    Pending pending{std::string(name), true, clock.RealTimeSinceStartup(), clock.FrameCount()};
    if (!IsGranted(name)) {
        auto answer = _config.Answers.find(name);
        const PermissionAnswer given =
            answer != _config.Answers.end() ? answer->second : _config.DefaultAnswer;
        if (given == PermissionAnswer::None) {
            // The request stays in _requests but gets no answer.
            return;
        }
        pending.Granted = given == PermissionAnswer::Grant;
        // Asked at 2.0 s in frame 10 with a delay of 0.5, the answer is due at 2.5; with no delay
        // it still waits for frame 11.
        pending.DueAt += _config.AnswerDelaySeconds;
    }
    _pending.push_back(std::move(pending));
}

void Permissions::Deliver() {
    const engine::Clock& clock = _device.GetClock();
    const double now = clock.RealTimeSinceStartup();
    // Handlers may request again; those requests wait for a later frame.
    std::vector<Pending> due;
    std::vector<Pending> waiting;
    for (Pending& pending : _pending) {
        const bool isDue =
            pending.MadeInFrame < clock.FrameCount() && now + TIME_TOLERANCE >= pending.DueAt;
        (isDue ? due : waiting).push_back(std::move(pending));
    }
    // Must come before the handlers run: a Request made by one appends to _pending, and assigning
    // afterwards would lose it.
    _pending = std::move(waiting);
    for (const Pending& answer : due) {
        if (answer.Granted) {
            // Stored before the event, so a handler that calls IsGranted already sees the grant.
            _granted.insert(answer.Name);
        }
        OnAnswer.Raise(answer.Name, answer.Granted);
    }
}

}  // namespace vellumbra::media
