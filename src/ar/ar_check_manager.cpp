#include "ar/ar_check_manager.hpp"

#include "platform/permissions.hpp"

namespace vellumbra {

namespace {

struct Outcome {
    ARCheckManager::ARState State;
    const char* LogLine;
};

Outcome OutcomeOf(xr::ArSessionState state) {
    using ARState = ARCheckManager::ARState;
    switch (state) {
        case xr::ArSessionState::CheckingAvailability:
            return {ARState::checking, "Still Checking Availability..."};
        case xr::ArSessionState::NeedsInstall:
            return {ARState::install, "Supported, not installed, requesting installation"};
        case xr::ArSessionState::Installing:
            return {ARState::install, "Supported, apk installing"};
        case xr::ArSessionState::Ready:
            return {ARState::supported, "Supported and installed"};
        case xr::ArSessionState::SessionInitializing:
            return {ARState::supported, "Supported, apk installed. SessionInitializing..."};
        case xr::ArSessionState::SessionTracking:
            return {ARState::supported, "Supported, apk installed. SessionTracking..."};
        case xr::ArSessionState::None:
        case xr::ArSessionState::Unsupported:
            break;
    }
    return {ARState::unsupported, "Unsupported, Device Not Capable"};
}

}  // namespace

std::string_view ARStateName(ARCheckManager::ARState state) {
    using ARState = ARCheckManager::ARState;
    switch (state) {
        case ARState::supported:
            return "supported";
        case ARState::unsupported:
            return "unsupported";
        case ARState::pc:
            return "pc";
        case ARState::checking:
            return "checking";
        case ARState::install:
            return "install";
    }
    return "unknown";
}

engine::Routine InstallARCoreApp(engine::Device& device) {
    xr::ArInstallRequest request = device.Service<xr::ArDevice>().RequestInstall();
    co_await request.UntilDone();
}

void ARCheckManager::OnCreate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    const bool isFirst = !shared.Instance;
    if (isFirst) {
        shared.Instance = engine::Handle<ARCheckManager>(this);
    } else {
        Remove();
    }

    // Not waited on and not read: a refusal only means that the features
    // needing the microphone or the camera get no access to them.
    media::Permissions& permissions = device.Service<media::Permissions>();
    for (std::string_view permission : {media::MICROPHONE_PERMISSION, media::CAMERA_PERMISSION}) {
        if (!permissions.IsGranted(permission)) {
            permissions.Request(permission);
        }
    }

    // Only the registered manager checks and publishes; a duplicate makes no
    // session object either.
    if (isFirst && !shared.IsARChecked) {
        StartRoutine(CheckAvailability());
    }
}

void ARCheckManager::OnDestroy() {
    // A removed component reads as gone through every handle, so Instance is
    // empty exactly when it named this manager (or nothing).
    Shared& shared = GetDevice().State<Shared>();
    if (!shared.Instance) {
        shared.Instance.Reset();
    }
}

void ARCheckManager::InstallARCore() {
    StartRoutine(InstallARCoreApp(GetDevice()));
}

engine::Routine ARCheckManager::CheckAvailability() {
    GetDevice().State<Shared>().ARStatus = ARState::checking;
    if (!_arSessionObj) {
        engine::Handle<engine::SceneObject> sessionObject =
            GetWorld().CreateObject(SESSION_OBJECT_NAME);
        engine::Handle<xr::ArSession> session = sessionObject->AddComponent<xr::ArSession>();
        // The check only reads the service's state; an install starts only
        // when the user asks for one.
        session->AttemptUpdate = false;
        _arSessionObj = sessionObject;
        co_await engine::WaitRealSeconds{SESSION_WAIT_SECONDS};
    }

    engine::Device& device = GetDevice();
    // The platform answers first: the service's state is not read there.
    Outcome outcome{ARState::pc, "PC: AR not supported, Device Not Capable"};
    if (!device.IsDevelopmentEditor() && !device.IsDesktopBuild()) {
        outcome = OutcomeOf(device.Service<xr::ArDevice>().State());
    }
    device.GetLog().Info("{}", outcome.LogLine);
    device.State<Shared>().ARStatus = outcome.State;
    SetARCheckResult();
}

void ARCheckManager::SetARCheckResult() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    shared.IsARChecked = true;
    device.GetLog().Info("Setting AR Check result");
    shared.OnARChecked.Raise();
    if (_arSessionObj) {
        _arSessionObj->Destroy();
        _arSessionObj.Reset();
    }
}

}  // namespace vellumbra
