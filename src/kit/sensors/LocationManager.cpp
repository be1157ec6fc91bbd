#include "kit/sensors/LocationManager.h"

#include <charconv>
#include <cmath>

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

std::optional<double> number(const std::string& key) {
    std::string s = Config::shared().get(key);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
    return std::shared_ptr<LocationManager>(new LocationManager());
}

std::optional<Location> LocationManager::configuredLocation() {
    auto lat = number("locationLatitude");
    auto lon = number("locationLongitude");
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
    Location l;
    l.latitude = *lat;
    l.longitude = *lon;
    l.horizontalAccuracy = 5;
    return l;
}

void LocationManager::requestWhenInUseAuthorization() {
    if (m_status != AuthorizationStatus::NotDetermined) return;
    std::string answer = Config::shared().get("locationAuthorization", "granted");
    AuthorizationStatus status = answer == "denied"       ? AuthorizationStatus::Denied
                                 : answer == "restricted" ? AuthorizationStatus::Restricted
                                                          : AuthorizationStatus::AuthorizedWhenInUse;
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main().async([weak, status] {
        auto self = weak.lock();
        if (!self) return;
        self->m_status = status;
        if (auto d = self->delegate()) d->didChangeAuthorization(*self, status);
    });
}

void LocationManager::startUpdatingLocation() {
    m_updatingLocation = true;
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self || !self->m_updatingLocation) return;
        auto d = self->delegate();
        bool allowed = self->m_status == AuthorizationStatus::AuthorizedWhenInUse ||
                       self->m_status == AuthorizationStatus::AuthorizedAlways;
        auto loc = configuredLocation();
        if (!allowed) {
            if (d) d->didFailWithError(*self, Error{"Location access has not been granted", 1, "location"});
            return;
        }
        if (!loc) {
            if (d) d->didFailWithError(*self, Error{"The location is unknown", 0, "location"});
            return;
        }
        loc->timestamp = RunLoop::main().now();
        self->m_location = loc;
        if (d) d->didUpdateLocations(*self, {*loc});
    });
}

}  // namespace kit
