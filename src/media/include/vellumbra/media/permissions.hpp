#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/event.hpp"

namespace vellumbra::media {

// Names of the runtime permissions the system asks for.
inline constexpr std::string_view MICROPHONE_PERMISSION = "android.permission.RECORD_AUDIO";
inline constexpr std::string_view CAMERA_PERMISSION = "android.permission.CAMERA";

// What the simulated user answers to a permission request.
enum class PermissionAnswer {
    None,  // never answers: the request stays open and nothing is raised
    Grant,
    Deny,
};

// How a device answers permission requests.
struct PermissionsConfig {
    // Every permission counts as granted from the start (the desktop).
    bool GrantsEverything = true;
    // Granted from the start without a request.
    std::set<std::string, std::less<>> Granted;
    // The answer per permission name; names not listed get DefaultAnswer.
    std::map<std::string, PermissionAnswer, std::less<>> Answers;
    PermissionAnswer DefaultAnswer = PermissionAnswer::Grant;
    double AnswerDelaySeconds = 0.5;  // real seconds from the request to its answer

    static PermissionsConfig Desktop() { return {}; }
    // A phone on which nothing is granted yet and each request is answered by
    // the table (default: grant) after `delaySeconds`.
    static PermissionsConfig Phone(
        std::map<std::string, PermissionAnswer, std::less<>> answers = {},
        double delaySeconds = 0.5);
};

// Runtime permissions of one device (a device service). Requests are not
// waited on: their answers come later, on the main thread at the start of a
// frame, through OnAnswer. A device whose profile says Android starts with
// PermissionsConfig::Phone(), any other with Desktop().
class Permissions {
public:
    explicit Permissions(engine::Device& device);
    ~Permissions();
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

    // Replaces the configuration; requests still waiting keep the answer they
    // were given when made.
    void Configure(PermissionsConfig config);
    const PermissionsConfig& Config() const { return _config; }

    bool IsGranted(std::string_view name) const;
    // Asks the user; the answer is raised through OnAnswer no earlier than the
    // next frame, also when the permission is already granted (then at once in
    // that frame), and never when the configured answer is None.
    void Request(std::string_view name);

    // Every request in the order made, repeats included.
    const std::vector<std::string>& Requests() const { return _requests; }

    // Raised with the permission name and whether it was granted. The name
    // lives only for the call.
    engine::Event<const std::string&, bool> OnAnswer;

private:
    struct Pending {
        std::string Name;
        bool Granted = false;
        double DueAt = 0.0;
        std::uint64_t MadeInFrame = 0;
    };

    void Deliver();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    PermissionsConfig _config;
    std::set<std::string, std::less<>> _granted;
    std::vector<std::string> _requests;
    std::vector<Pending> _pending;
};

}  // namespace vellumbra::media
