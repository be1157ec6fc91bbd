#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Result.h"

namespace kit {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };
enum class AccuracyAuthorization { FullAccuracy, ReducedAccuracy };
enum class ActivityType { Other = 1, AutomotiveNavigation, Fitness, OtherNavigation, Airborne };

struct Location {
    double latitude = 0, longitude = 0;  // degrees
    double altitude = 0;                 // metres
    double horizontalAccuracy = 0;       // metres
    Date timestamp = 0;
};

struct Heading {
    double magneticHeading = 0, trueHeading = 0, headingAccuracy = -1;
    Date timestamp = 0;
};

constexpr double kLocationAccuracyBest = -1;
constexpr double kLocationAccuracyKilometer = 1000;
constexpr double kDistanceFilterNone = -1;
constexpr double kHeadingFilterNone = -1;

class LocationManager;

// Callbacks of a location manager; all run on the main queue.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void didFailWithError(LocationManager&, const Error&) {}
    virtual void didChangeAuthorization(LocationManager&, AuthorizationStatus) {}
    virtual void didUpdateHeading(LocationManager&, const Heading&) {}
    // Whether the platform may show its compass calibration display.
    virtual bool shouldDisplayHeadingCalibration(LocationManager&) { return false; }
};

// A location manager for a desktop, configured by settings (config.json or UMBRASCOPE_*):
// - "locationLatitude", "locationLongitude": the fixed location; without them every request fails
//   with "The location is unknown";
// - "locationAuthorization": the application's status before anyone asks: "notDetermined"
//   (default), "restricted", "denied", "whenInUse" ("granted" means the same) or "always";
// - "locationAuthorizationAnswer": what the person answers when asked: "whenInUse" (default),
//   "always", "denied";
// - "locationServicesEnabled": "false" switches the device's location services off;
// - "locationAccuracy": "full" (default) or "reduced".
// The status belongs to the application: every manager shares it, and each hears of a change.
// No compass (headingAvailable() is false). Main thread only; the delegate is weak.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> make();
    ~LocationManager();

    // Setting a delegate reports the current status to it (on the main queue), as the platform does.
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    std::shared_ptr<LocationManagerDelegate> delegate() const { return m_delegate.lock(); }

    AuthorizationStatus authorizationStatus() const { return applicationStatus(); }
    // The application's status (class level).
    static AuthorizationStatus applicationStatus();
    // Ask the person when the status is not determined (the answer arrives as
    // didChangeAuthorization on the main queue); asking for "always" while "when in use" is
    // granted upgrades when the configured answer is "always".
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();

    AccuracyAuthorization accuracyAuthorization() const;
    // Asks for full accuracy for this run, for the purpose described under `purposeKey` in the
    // application's property list; `completion` gets the error, if any, on the main queue.
    void requestTemporaryFullAccuracy(const std::string& purposeKey,
                                      std::function<void(std::optional<Error>)> completion = nullptr);

    double desiredAccuracy = kLocationAccuracyBest;
    double distanceFilter = kDistanceFilterNone;
    double headingFilter = 1;
    ActivityType activityType = ActivityType::Other;

    static bool headingAvailable() { return false; }
    static bool locationServicesEnabled();
    void startUpdatingHeading() { m_updatingHeading = headingAvailable(); }
    void stopUpdatingHeading() { m_updatingHeading = false; }
    bool isUpdatingHeading() const { return m_updatingHeading; }
    std::optional<Heading> heading() const { return std::nullopt; }

    // Delivers the configured location (or an error when none is configured or access is not
    // granted) on the main queue.
    void startUpdatingLocation();
    // One location, once, the same way.
    void requestLocation();
    void stopUpdatingLocation() { m_updatingLocation = false; }
    bool isUpdatingLocation() const { return m_updatingLocation; }
    std::optional<Location> location() const { return m_location; }

    // The configured location, if any (both keys set to finite numbers in range).
    static std::optional<Location> configuredLocation();

    // Forgets the answers given during this run (tests).
    static void resetAuthorization();
    // The purpose keys the application's property list describes.
    static const std::vector<std::string>& temporaryUsagePurposeKeys();

private:
    LocationManager() = default;
    void deliverLocation(bool oneShot);
    static void setApplicationStatus(AuthorizationStatus status);
    AuthorizationStatus m_reported = AuthorizationStatus::NotDetermined;
    bool m_updatingHeading = false;
    bool m_updatingLocation = false;
    std::optional<Location> m_location;
    std::weak_ptr<LocationManagerDelegate> m_delegate;
};

}  // namespace kit
