#pragma once
#include <functional>
#include <optional>
#include <string>

namespace kit {

// The camera authorisation states; the values are the platform's.
enum class CameraAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Camera access on a desktop: access is authorised when a camera source is configured (config
// key "camera", UMBRASCOPE_CAMERA, set by --camera) or a video device (/dev/video*) exists, and
// denied otherwise. The configuration key "cameraAuthorization" ("notDetermined", "restricted",
// "denied", "authorized") overrides that; once a request has been answered, the answer stays.
class CameraAccess {
public:
    static CameraAuthorizationStatus authorizationStatus();
    // Asks for access: the answer (granted when a camera is available) becomes the status. The
    // completion runs on the main queue.
    static void requestAccess(std::function<void(bool granted)> completion);
    // Whether a camera source is configured or found.
    static bool cameraAvailable();
    // Access is refused only because there is no camera (not by the setting cameraAuthorization).
    static bool refusedForWantOfCamera();
    // The camera the program uses: the configured source, else the first video device, else none.
    static std::optional<std::string> cameraSource();
    // Forgets the answer of a request (tests).
    static void reset();

private:
    static std::optional<CameraAuthorizationStatus>& answered();
};

}  // namespace kit
