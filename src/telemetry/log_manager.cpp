/*
 * Builds form records about a stay in a room and hands each to the device's HTTP poster. The first
 * log created claims the shared instance, settles the device identity and only then subscribes to
 * mode events; OnStart follows with the join record. Join and event records begin with the same
 * four fields and read the room and clock when they are built. The PC mode test stands in SendLog
 * and ApplicationStart, not in PostRecord, so a new caller of PostRecord has to make it too.
 */
#include "telemetry/log_manager.hpp"

#include <chrono>
#include <exception>
#include <random>
#include <utility>

#include "ar/ar_check_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "modes/room_environment_manager.hpp"
#include "platform/room.hpp"

namespace vellumbra {

namespace {

// Form keys of the records' fields.
constexpr const char* ROOM_NAME_KEY = "entry.321745796";
constexpr const char* PLAYER_COUNT_KEY = "entry.1792409009";
constexpr const char* DEVICE_ID_FIELD_KEY = "entry.958523696";
constexpr const char* NICKNAME_KEY = "entry.796464402";
constexpr const char* AR_STATUS_KEY = "entry.1921521271";
constexpr const char* VIEW_MODE_KEY = "entry.1423252247";
constexpr const char* MESSAGE_KEY = "entry.1958559244";
constexpr const char* ROOM_MODES_KEY = "entry.695748110";
constexpr const char* SECONDS_KEY = "entry.705763510";

// Seven significant digits are about what a float holds, so the decimals shrink as the time grows:
// 12.3456789 is written as 12.34568, and 123456.78 as 123456.8.
std::string SecondsSinceStart(engine::Device& device) {
    const auto seconds = static_cast<float>(device.GetClock().RealTimeSinceStartup());
    return fmt::format("{:.7g}", seconds);
}

}  // namespace

std::string RandomCharacters(int count, const std::string& alphabet) {
    std::string drawn;
    // This must come before the distribution is made: for an empty alphabet, size() - 1 would wrap
    // round to the largest std::size_t.
    if (alphabet.empty() || count <= 0) {
        return drawn;
    }
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    try {
        // Both creating the source and drawing from it can throw, so both are inside the try.
        std::random_device source;
        for (int i = 0; i < count; ++i) {
            drawn += alphabet[pick(source)];
        }
    } catch (const std::exception&) {
        // Without a system source, the wall clock at least differs between
        // devices, which the seeded game random does not.
        drawn.clear();
        // The fallback draws all the characters again. Had 3 of 8 been kept from the failed
        // source, the result would be 11 long.
        std::mt19937_64 fallback(static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()));
        for (int i = 0; i < count; ++i) {
            drawn += alphabet[pick(fallback)];
        }
    }
    return drawn;
}

void LogManager::OnCreate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    // A later log returns before it sets up an identity or subscribes, so mode events are not
    // recorded twice.
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = engine::Handle<LogManager>(this);
    // The identity is there before any record can be sent: the view mode
    // announces itself when its manager starts, which may be before this log
    // starts.
    SetUpIdentity();
    RoomEnvironmentManager::RoomModeUpdate(device).Subscribe<&LogManager::OnRoomModeUpdate>(this);
    ARModeManager::ARModeChanged(device).Subscribe<&LogManager::OnARModeChanged>(this);
}

void LogManager::OnStart() {
    ApplicationStart();
}

void LogManager::OnDestroy() {
    engine::Device& device = GetDevice();
    RoomEnvironmentManager::RoomModeUpdate(device).Unsubscribe<&LogManager::OnRoomModeUpdate>(this);
    ARModeManager::ARModeChanged(device).Unsubscribe<&LogManager::OnARModeChanged>(this);
    // A removed component reads as gone through every handle, so Instance is
    // empty exactly when it named this log (or nothing).
    Shared& shared = device.State<Shared>();
    // When a later log removes itself, the handle still names the first one and is kept.
    if (!shared.Instance) {
        shared.Instance.Reset();
    }
}

bool LogManager::IsPCMode() const {
    return CurrentViewMode(GetDevice()) == ARModeManager::PC_MODE;
}

void LogManager::ApplicationStart() {
    engine::Device& device = GetDevice();
    // This copy only serves BaseURL(). PostRecord passes no endpoint, so a change made on the
    // service after the start does not show here.
    _baseURL = device.Service<HttpPoster>().Endpoint();
    // OnCreate has already stored an identity, so this second pass normally reads it back instead
    // of drawing a new one.
    SetUpIdentity();
    if (!IsPCMode()) {
        PostRecord(JoinRecord());
    }
}

void LogManager::SetUpIdentity() {
    engine::Device& device = GetDevice();
    _deviceType.clear();
    if (device.IsAndroid()) {
        _deviceType = ANDROID_DEVICE_TYPE;
    } else if (device.IsDevelopmentEditor()) {
        _deviceType = EDITOR_DEVICE_TYPE;
    }
    // The type has to be set before this call, because a new identity starts with it.
    SetUpDeviceID();
}

void LogManager::SetUpDeviceID() {
    engine::Settings& settings = GetDevice().GetSettings();
    // A stored identity is used whole, even if its type or model no longer matches the device.
    if (settings.HasKey(DEVICE_ID_KEY)) {
        _deviceID = settings.GetString(DEVICE_ID_KEY);
        if (!_deviceID.empty()) {
            return;
        }
        GetDevice().GetLog().Warning(
            "The stored \"{}\" is empty or not text; a new device identity replaces it",
            DEVICE_ID_KEY);
    }
    // On Android with a model called "Model X" this could give "Android_a1b2c3d4 (Model X)". With
    // an empty device type the identity starts with "_".
    _deviceID = _deviceType + "_" + RandomCharacters(_idLength, _baseCharacters) + " (" +
                GetDevice().DeviceModel() + ")";
    settings.SetString(DEVICE_ID_KEY, _deviceID);
}

void LogManager::SendLog(const std::string& message) {
    if (IsPCMode()) {
        return;
    }
    PostRecord(EventRecord(message));
}

std::vector<FormField> LogManager::RecordHead() const {
    engine::Device& device = GetDevice();
    std::string roomName;
    std::size_t playerCount = 0;
    std::string nickname;
    auto& service = device.Service<net::RoomService>();
    if (service.IsConfigured()) {
        const net::RoomClient& client = service.Client();
        // Outside a room the record still carries both room fields, as an empty name and "0". The
        // nickname does not depend on being in a room.
        if (client.IsInRoom()) {
            roomName = client.RoomName();
            playerCount = client.Peers().size();
        }
        nickname = client.Nickname();
    }
    std::vector<FormField> fields;
    // Nine is the longest record: the four fields here and the five that EventRecord adds.
    // JoinRecord adds two.
    fields.reserve(9);
    fields.push_back({ROOM_NAME_KEY, std::move(roomName)});
    fields.push_back({PLAYER_COUNT_KEY, std::to_string(playerCount)});
    fields.push_back({DEVICE_ID_FIELD_KEY, _deviceID});
    fields.push_back({NICKNAME_KEY, std::move(nickname)});
    return fields;
}

std::vector<FormField> LogManager::JoinRecord() const {
    std::vector<FormField> fields = RecordHead();
    fields.push_back({MESSAGE_KEY, JOINED_MESSAGE});
    fields.push_back({SECONDS_KEY, SecondsSinceStart(GetDevice())});
    return fields;
}

std::vector<FormField> LogManager::EventRecord(const std::string& message) const {
    engine::Device& device = GetDevice();
    std::vector<FormField> fields = RecordHead();
    fields.push_back({AR_STATUS_KEY, std::string(ARStateName(ARCheckManager::ARStatus(device)))});
    fields.push_back({VIEW_MODE_KEY, std::to_string(CurrentViewMode(device))});
    fields.push_back({MESSAGE_KEY, message});
    engine::Handle<RoomEnvironmentManager> modes = RoomEnvironmentManager::Instance(device);
    // Without an environment manager the field is sent empty rather than left out, so an event
    // record has nine fields either way.
    fields.push_back({ROOM_MODES_KEY, modes ? modes->CurrentStatus() : std::string()});
    fields.push_back({SECONDS_KEY, SecondsSinceStart(device)});
    return fields;
}

void LogManager::PostRecord(std::vector<FormField> fields) {
    engine::Device& device = GetDevice();
    // The outcome is logged by the completion, which the HTTP service runs
    // even after this scene is gone; it holds the device, never this log.
    auto logOutcome = [&device](const HttpAnswer& answer) {
        if (answer.IsOk()) {
            device.GetLog().Info(SENT_LINE);
        } else {
            // A failure is logged at the same level as a success, so only the text tells them
            // apart.
            device.GetLog().Info(answer.Error);
        }
    };
    // A refusal (no endpoint, a full queue) is logged by the service; the
    // record is dropped like a failed post.
    (void)device.Service<HttpPoster>().PostForm(std::move(fields), std::move(logOutcome));
}

}  // namespace vellumbra
