#pragma once
#include <functional>

namespace kit {

// The tracking-authorisation states; the values are the platform's.
enum class TrackingAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Stand-in for the tracking-authorisation framework. There is no tracking on this system: the
// answer comes from the configuration key "trackingAuthorization" (UMBRASCOPE_TRACKINGAUTHORIZATION):
// "notDetermined", "restricted", "denied" or "authorized"; anything else, or nothing, is denied.
// Each request is recorded in the service log ("tracking.request").
class TrackingManager {
public:
    static TrackingAuthorizationStatus trackingAuthorizationStatus();
    // The completion runs on the main queue, on a later turn of the run loop.
    static void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion);
};

}  // namespace kit
