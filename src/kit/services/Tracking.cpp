/*
 * Reports tracking authorisation from the "trackingAuthorization" setting alone. Any value other
 * than notDetermined, restricted or authorized, an empty one included, reads as Denied. A request
 * logs "tracking.request" and posts the current status to the main queue; nothing is remembered
 * between calls.
 */
#include "kit/services/Tracking.h"

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/services/ServiceLog.h"

namespace kit {

TrackingAuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    auto v = Config::shared().get("trackingAuthorization");
    if (v == "notDetermined") return TrackingAuthorizationStatus::NotDetermined;
    if (v == "restricted") return TrackingAuthorizationStatus::Restricted;
    if (v == "authorized") return TrackingAuthorizationStatus::Authorized;
    return TrackingAuthorizationStatus::Denied;
}

void TrackingManager::requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion) {
    ServiceLog::shared().record("tracking.request");
    // The status is read when the request is made, so a later change to the setting does not alter
    // the posted value.
    auto status = trackingAuthorizationStatus();
    DispatchQueue::main().async([completion = std::move(completion), status] {
        if (completion) completion(status);
    });
}

}  // namespace kit
