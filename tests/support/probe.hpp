/*
 * Turns the engine's lifecycle callbacks into text entries that a test can compare. Most hooks go
 * through one helper, which appends the entry and then runs the test's action, if one is set.
 * Several probes can share one list, which then shows how their hooks interleave.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vellumbra/engine/component.hpp"

namespace vellumbra::testing {

// Records its lifecycle hooks as "<label>.<Hook>" into a shared list, so a test
// can assert the whole order at once. Optional actions run inside a hook.
class Probe : public engine::Component {
public:
    // The list is held by reference and must outlive the probe, whose OnDestroy still writes to
    // it.
    Probe(std::vector<std::string>& record, std::string label)
        : _record(record), _label(std::move(label)) {}

    std::function<void(Probe&)> WhenCreated, WhenEnabled, WhenStarted, WhenUpdated, WhenDisabled;
    bool RecordUpdates = true;
    bool RecordFixedUpdates = false;

protected:
    void OnCreate() override { Hook("Create", WhenCreated); }
    void OnEnable() override { Hook("Enable", WhenEnabled); }
    void OnStart() override { Hook("Start", WhenStarted); }
    void OnUpdate() override {
        // Turning RecordUpdates off silences the entry, but WhenUpdated still runs.
        if (RecordUpdates) {
            Hook("Update", WhenUpdated);
        } else if (WhenUpdated) {
            WhenUpdated(*this);
        }
    }
    void OnFixedUpdate() override {
        if (RecordFixedUpdates) {
            _record.push_back(_label + ".FixedUpdate");
        }
    }
    void OnDisable() override { Hook("Disable", WhenDisabled); }
    void OnDestroy() override { _record.push_back(_label + ".Destroy"); }

private:
    void Hook(const char* name, const std::function<void(Probe&)>& action) {
        // Recorded before the action, so whatever the action triggers appears after this hook's
        // own entry.
        _record.push_back(_label + "." + name);
        if (action) {
            action(*this);
        }
    }

    std::vector<std::string>& _record;
    std::string _label;
};

}  // namespace vellumbra::testing
