#include "app/client_device.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/client_log.hpp"
#include "platform/browser.hpp"
#include "platform/http.hpp"
#include "platform/permissions.hpp"
#include "platform/room.hpp"
#include "platform/voice.hpp"
#include "platform/xr.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "session/disconnect_explanation.hpp"

namespace vellumbra::app {

namespace {

// Where the simulated phone is held when the AR session starts: at the
// session origin, as tracking always begins, looking along +Z. The planes of
// TypicalRoomPlanes lie around it, the floor 1.4 m below: a standing user's
// phone, whose first tap low on the screen finds the floor.
constexpr engine::Vector3 AR_CAMERA_START{0.0f, 0.0f, 0.0f};
// The printed card lies on the table top of TypicalRoomPlanes, a little to the
// right and turned, in view of the phone as it starts; it can be found once
// the table is.
constexpr engine::Vector3 CARD_ON_TABLE{0.25f, -0.649f, 1.35f};
constexpr float CARD_TURN_DEGREES = 20.0f;
constexpr double CARD_FOUND_AFTER_SECONDS = 1.5;

void ConfigureSimulatedHardware(engine::Device& device, DeviceKind kind) {
    // The desktop keeps the AR device as it starts: not capable.
    switch (kind) {
        case DeviceKind::Desktop:
            break;
        case DeviceKind::PhoneSim:
            // A phone without AR: the check answers unsupported.
            device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig{});
            device.Service<engine::Input>().SetGyroAvailable(true);
            break;
        case DeviceKind::ArSim: {
            device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
            auto& tracking = device.Service<xr::ArTracking>();
            if (engine::Status status = tracking.ConfigurePlanes(xr::TypicalRoomPlanes());
                !status) {
                device.GetLog().Error("Simulated AR planes refused: {}", status.ErrorMessage());
            }
            tracking.SetCameraPose(AR_CAMERA_START, engine::math::Identity());
            auto& images = device.Service<xr::ArImageTracking>();
            xr::ArPlacedImage card;
            card.ReferenceName = scenes::CARD_IMAGE_NAME;
            card.Position = CARD_ON_TABLE;
            card.Rotation = engine::math::Euler(0.0f, CARD_TURN_DEGREES, 0.0f);
            card.FirstSeenAfterSeconds = CARD_FOUND_AFTER_SECONDS;
            if (engine::Status status =
                    images.AddReferenceImage({scenes::CARD_IMAGE_NAME, scenes::CARD_IMAGE_SIZE});
                !status || !(status = images.PlaceImage(std::move(card)))) {
                device.GetLog().Error("Simulated AR card refused: {}", status.ErrorMessage());
            }
            break;
        }
    }
}

}  // namespace

void PrepareDevice(engine::Device& device, DeviceKind kind) {
    scenes::RegisterScenes(device);
    ConfigureSimulatedHardware(device, kind);
}

engine::DeviceProfile ProfileFor(const AppOptions& options) {
    engine::DeviceProfile profile;
    profile.Name =
        options.Name.empty() ? std::string(DeviceKindName(options.Device)) : options.Name;
    profile.DataFolder = options.DataFolder;
    // A script may count its frames in steady steps instead of the wall time.
    profile.ClockMode =
        options.FrameMs > 0 ? engine::Clock::Mode::FixedStep : engine::Clock::Mode::RealTime;
    profile.IsDevelopmentEditor = options.DevelopmentEditor;
    // The terminal stays quiet; the whole log goes to the file.
    profile.ConsoleLogLevel = options.Verbose ? engine::LogLevel::Info : engine::LogLevel::Warning;
    bool isPhone = options.Device != DeviceKind::Desktop;
    profile.IsDesktopBuild = !isPhone;
    profile.IsAndroid = isPhone;
    profile.DeviceModel = isPhone ? "simulated phone" : "desktop";
    return profile;
}

engine::Result<ClientDevice> CreateClientDevice(const AppOptions& options) {
    ClientDevice client;
    client.Kind = options.Device;
    client.Device = std::make_unique<engine::Device>(ProfileFor(options));
    engine::Device& device = *client.Device;
    EmbeddedServerLog serverLog;
    serverLog.Verbose = options.Verbose;
    if (auto file = ClientLogFile::Open(device.DataFolder()); file) {
        serverLog.File = file.Value();
        device.GetLog().AddSink(file.Value());
        device.GetLog().FlushOn(engine::LogLevel::Info);
        if (!options.Verbose) {
            std::fprintf(stderr,
                         "vellumbra: the developer log is in %s (--verbose shows it here)\n",
                         (device.DataFolder() / ClientLogFile::FILE_NAME).c_str());
        }
    } else {
        device.GetLog().Warning("No log file: {}", file.ErrorMessage());
    }
    ServerAddress address;
    if (options.Server) {
        address = *options.Server;
    } else {
        // The embedded server keeps its usage records beside the device's own files.
        auto server = EmbeddedServer::Start(
            options.Port, (device.DataFolder() / "usage.sqlite3").string(), serverLog);
        if (!server) {
            return engine::Error{server.ErrorMessage()};
        }
        client.Server = std::move(server).Value();
        address = ServerAddress{EmbeddedServer::HOST, client.Server->Port()};
    }

    device.Service<engine::Screen>().SetSize(options.Width, options.Height);
    PrepareDevice(device, options.Device);

    // Usage records go to the operator's form, if one is given.
    std::string endpoint = options.UsageEndpoint;
    if (const char* fromEnvironment = std::getenv("VELLUMBRA_USAGE_ENDPOINT");
        endpoint.empty() && fromEnvironment != nullptr) {
        endpoint = fromEnvironment;
    }
    // With none given, the records land in this process's own collector, so
    // devices on one machine post somewhere real out of the box.
    if (endpoint.empty() && client.Server) {
        endpoint = client.Server->UsageEndpoint();
    }
    if (!endpoint.empty() && !device.Service<HttpPoster>().SetEndpoint(endpoint)) {
        device.GetLog().Warning(
            "The usage endpoint is not an address records can be posted to; none is used");
    }

    // The help panel links to the operator's web page, if one is given.
    std::string helpPage = options.HelpPage;
    if (const char* fromEnvironment = std::getenv("VELLUMBRA_HELP_PAGE");
        helpPage.empty() && fromEnvironment != nullptr) {
        helpPage = fromEnvironment;
    }
    if (!helpPage.empty() && !media::IsOpenableAddress(helpPage)) {
        device.GetLog().Warning(
            "The help page is not an http:// or https:// address; no help link is shown");
        helpPage.clear();
    }
    device.State<scenes::OperatorSettings>().HelpPage = helpPage;

    // A phone that refused the microphone sends nothing, whatever the source.
    device.Service<voice::VoiceService>().SetCaptureAllowed([&device] {
        return device.Service<media::Permissions>().IsGranted(media::MICROPHONE_PERMISSION);
    });
    // A synthetic microphone is set here for every kind of client; the
    // device's own is opened by the windowed client.
    if (auto spec = voice::ParseMicSpec(options.Mic);
        spec && spec->Source != voice::MicSpec::Kind::Default) {
        auto microphone = voice::MakeSyntheticMicrophone(spec.Value());
        if (microphone) {
            device.GetLog().Info("Voice: the microphone is {}", microphone.Value()->Name());
            device.Service<voice::VoiceService>().SetMicrophone(std::move(microphone).Value());
        } else {
            device.GetLog().Warning("Voice: {}; nothing is captured", microphone.ErrorMessage());
            device.Service<voice::VoiceService>().SetMicrophone(nullptr);
        }
    }

    net::ClientSettings settings;
    device.Service<net::RoomService>().Configure(
        settings, net::CreateEnetClientLink(address.Host, address.Port));
    // A server of a cluster may send a create or join to another server.
    device.Service<net::RoomService>().Client().SetLinkFactory(net::EnetLinkFactory());
    device.State<ServerAddressNote>().Text = address.Host + ":" + std::to_string(address.Port);
    device.GetLog().Info("Room server: {}:{}{}", address.Host, address.Port,
                         client.Server ? " (in this process)" : "");
    device.Scenes().Load(scenes::LOBBY_SCENE);
    return client;
}

}  // namespace vellumbra::app
