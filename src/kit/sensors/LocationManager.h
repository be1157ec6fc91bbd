#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Result.h"

namespace kit {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };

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

// A location manager for a desktop: a fixed location from the configuration
// ("locationLatitude", "locationLongitude"; none configured means no fix), an authorisation
// answer from "locationAuthorization" ("granted" by default, or "denied", "restricted"),
// and no compass (headingAvailable() is false). Main thread only; the delegate is weak.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> make();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<LocationManagerDelegate> delegate() const { return m_delegate.lock(); }

    AuthorizationStatus authorizationStatus() const { return m_status; }
    // Asks once; the answer arrives as didChangeAuthorization on the main queue.
    void requestWhenInUseAuthorization();

    double desiredAccuracy = kLocationAccuracyBest;
    double distanceFilter = kDistanceFilterNone;
    double headingFilter = 1;

    static bool headingAvailable() { return false; }
    static bool locationServicesEnabled() { return true; }
    void startUpdatingHeading() { m_updatingHeading = headingAvailable(); }
    void stopUpdatingHeading() { m_updatingHeading = false; }
    bool isUpdatingHeading() const { return m_updatingHeading; }
    std::optional<Heading> heading() const { return std::nullopt; }

    // Delivers the configured location (or an error when none is configured) on the main queue.
    void startUpdatingLocation();
    void stopUpdatingLocation() { m_updatingLocation = false; }
    bool isUpdatingLocation() const { return m_updatingLocation; }
    std::optional<Location> location() const { return m_location; }

    // The configured location, if any (both keys set to finite numbers in range).
    static std::optional<Location> configuredLocation();

private:
    LocationManager() = default;
    AuthorizationStatus m_status = AuthorizationStatus::NotDetermined;
    bool m_updatingHeading = false;
    bool m_updatingLocation = false;
    std::optional<Location> m_location;
    std::weak_ptr<LocationManagerDelegate> m_delegate;
};

}  // namespace kit
