#pragma once

#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/http.hpp"

namespace vellumbra {

// The usage log of the room scene: posts one record per notable moment of a
// stay (joining, mode changes, leaving) to the operator's web form endpoint.
// Nothing is posted in PC mode.
//
// Records go through the device's HTTP service, to the endpoint the operator
// set there; with none set nothing is posted and the service says so once.
// Every record is put together when it is sent, and each is sent once: a
// failed post is logged with its error text and dropped. Posts belong to the
// service, so a record sent just before the room is left still arrives (and
// its outcome is still logged) after the scene is gone. The first log created
// claims Instance(); a later one removes itself and does nothing more.
class LogManager : public engine::Component {
public:
    struct Shared {
        engine::Handle<LogManager> Instance;
    };
    static engine::Handle<LogManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }

    // The key of the stored device identity.
    static constexpr const char* DEVICE_ID_KEY = "deviceid";
    // The device type written in front of the identity.
    static constexpr const char* ANDROID_DEVICE_TYPE = "Android";
    static constexpr const char* EDITOR_DEVICE_TYPE = "Editor";
    static constexpr const char* JOINED_MESSAGE = "Joined Room.";
    static constexpr const char* ROOM_MODE_MESSAGE = "Room Mode Update";
    static constexpr const char* AR_MODE_MESSAGE = "AR Mode Update";
    static constexpr const char* LEAVING_MESSAGE = "Leaving Room.";
    static constexpr const char* SENT_LINE = "Log Sent";

    // Posts an event record carrying `message`, unless the view mode is PC mode.
    void SendLog(const std::string& message);
    // Sets up the device identity (the stored one, or a new one that is then
    // stored) and posts the join record unless the view mode is PC mode. Runs
    // when the log starts; the identity is set up when the log is created
    // already, so that records sent before its start carry it too.
    void ApplicationStart();

    // The identity: device type, "_", 8 random characters, " (", the device
    // model, ")". Set when the log is created.
    const std::string& DeviceID() const { return _deviceID; }
    // "Android" on Android, "Editor" in the development editor, otherwise empty.
    const std::string& DeviceType() const { return _deviceType; }
    // The endpoint set on the HTTP service when the log started; empty: none.
    const std::string& BaseURL() const { return _baseURL; }

    // The records as posted, field by field in order: the join record, and an
    // event record with `message`, as they would be sent now.
    std::vector<FormField> JoinRecord() const;
    std::vector<FormField> EventRecord(const std::string& message) const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    void OnRoomModeUpdate() { SendLog(ROOM_MODE_MESSAGE); }
    void OnARModeChanged() { SendLog(AR_MODE_MESSAGE); }
    bool IsPCMode() const;
    // The device type and identity; the stored identity once there is one.
    void SetUpIdentity();
    void SetUpDeviceID();
    // The fields every record begins with: room, player count, identity,
    // nickname.
    std::vector<FormField> RecordHead() const;
    void PostRecord(std::vector<FormField> fields);

    std::string _baseURL;
    std::string _deviceID;
    std::string _deviceType;
    // The identity's random part: how many characters, drawn from which.
    std::string _baseCharacters = "abcdefghijklmnopqrstuvwxyz1234567890";
    int _idLength = 8;
};

// `count` characters drawn independently and uniformly from `alphabet`, from
// the system's random source rather than the device's seeded one: two devices
// must not make the same identity. Empty when the alphabet is.
std::string RandomCharacters(int count, const std::string& alphabet);

}  // namespace vellumbra
