/*
 * Works out the camera authorisation status from three sources in order: a remembered request
 * answer, then the "cameraAuthorization" setting, then whether a camera source can be found. The
 * source is the "camera" setting, or else the lexically smallest /dev entry whose name starts with
 * "video". answered() keeps the remembered answer in a function-local static. requestAccess sets
 * that answer, and reset or a process reset clears it. Completions are posted to the main queue
 * only after the answer is stored.
 */
#include "kit/services/CameraAccess.h"

#include <filesystem>
#include <system_error>

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/core/ProcessState.h"
#include "kit/services/ServiceLog.h"

namespace kit {

// The static bool's initialiser runs once, so the reset hook is registered on first use only and
// never again on later calls.
std::optional<CameraAuthorizationStatus>& CameraAccess::answered() {
    static std::optional<CameraAuthorizationStatus> value;
    static const bool registered = registerProcessReset([] { value.reset(); });
    (void)registered;
    return value;
}

void CameraAccess::reset() {
    answered().reset();
}

std::optional<std::string> CameraAccess::cameraSource() {
    auto configured = Config::shared().get("camera");
    if (!configured.empty()) return configured;
    std::optional<std::string> first;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable /dev end the scan without throwing,
    // and the result is then no source.
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        auto path = it->path().string();
        // Directory order is unspecified, so the smallest path by string comparison is kept. For
        // example, /dev/video2 and /dev/video0 give /dev/video0. The comparison is textual, so
        // /dev/video10 sorts before /dev/video2.
        if (it->path().filename().string().rfind("video", 0) == 0 && (!first || path < *first)) first = path;
    }
    return first;
}

bool CameraAccess::cameraAvailable() {
    return cameraSource().has_value();
}

// Only a setting other than "restricted" or "denied", a status other than Authorized and no camera
// give true. For example, "notDetermined" with no /dev/video* gives true, while "denied" gives
// false whatever devices exist.
bool CameraAccess::refusedForWantOfCamera() {
    const auto v = Config::shared().get("cameraAuthorization");
    return v != "restricted" && v != "denied" && authorizationStatus() != CameraAuthorizationStatus::Authorized &&
           !cameraAvailable();
}

CameraAuthorizationStatus CameraAccess::authorizationStatus() {
    if (answered()) return *answered();
    auto v = Config::shared().get("cameraAuthorization");
    if (v == "notDetermined") return CameraAuthorizationStatus::NotDetermined;
    if (v == "restricted") return CameraAuthorizationStatus::Restricted;
    if (v == "denied") return CameraAuthorizationStatus::Denied;
    if (v == "authorized") return CameraAuthorizationStatus::Authorized;
    // An empty or unrecognised setting falls back to whether a camera is found.
    return cameraAvailable() ? CameraAuthorizationStatus::Authorized : CameraAuthorizationStatus::Denied;
}

void CameraAccess::requestAccess(std::function<void(bool)> completion) {
    ServiceLog::shared().record("camera.requestAccess");
    bool granted = cameraAvailable();
    // Once stored, this answer takes precedence over the setting and the devices until reset. It
    // is already visible to authorizationStatus before the completion runs.
    answered() = granted ? CameraAuthorizationStatus::Authorized : CameraAuthorizationStatus::Denied;
    DispatchQueue::main().async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

}  // namespace kit
