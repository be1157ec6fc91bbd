/*
 * Simulates platform location authorization and location delivery from configuration settings,
 * with all status state held at class level rather than per manager. The answered status and the
 * full-accuracy grant are each stored with the setting string they were made under, so they stop
 * applying as soon as that setting changes. Authorization requests read the configured answer
 * right away but apply it later on the main queue, after checking the status again, and
 * setApplicationStatus then tells each manager in the liveManagers() registry that has not yet
 * reported the new status. Location requests likewise run on the main queue and re-check services
 * and authorization when they run.
 */
#include "kit/sensors/LocationManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// Reads a setting and parses the whole string as a double. An empty string, trailing text such as
// "12.5x", a range error, or a non-finite value such as "inf" gives nothing.
std::optional<double> number(const std::string& key) {
    std::string s = Config::shared().get(key);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Names are matched exactly and are case-sensitive. Any other text, including the empty string,
// returns the caller's fallback.
AuthorizationStatus statusNamed(const std::string& v, AuthorizationStatus fallback) {
    if (v == "notDetermined") return AuthorizationStatus::NotDetermined;
    if (v == "restricted") return AuthorizationStatus::Restricted;
    if (v == "denied") return AuthorizationStatus::Denied;
    if (v == "whenInUse" || v == "granted") return AuthorizationStatus::AuthorizedWhenInUse;
    if (v == "always") return AuthorizationStatus::AuthorizedAlways;
    return fallback;
}

// The answer given during this run, kept with the setting it was given under (a changed setting,
// as between tests, starts over).
struct Answered {
    std::string setting;
    AuthorizationStatus status;
};
// A function-local static, so the answer is shared by all managers and lasts until
// resetAuthorization().
std::optional<Answered>& answered() {
    static std::optional<Answered> a;
    return a;
}
std::optional<std::string>& fullAccuracyGranted() {
    static std::optional<std::string> s;  // the accuracy setting it was granted under
    return s;
}
// Holds non-owning raw pointers. make() adds each manager and the destructor removes it, so
// setApplicationStatus only reaches managers that still exist.
std::vector<LocationManager*>& liveManagers() {
    static std::vector<LocationManager*> v;
    return v;
}

bool authorized(AuthorizationStatus s) {
    return s == AuthorizationStatus::AuthorizedWhenInUse || s == AuthorizationStatus::AuthorizedAlways;
}

}  // namespace

// The constructor is private, so a manager always lives in a shared_ptr, which the weak_from_this
// calls below rely on. m_reported starts at the current status, so a later change to that same
// status sends no callback.
std::shared_ptr<LocationManager> LocationManager::make() {
    auto m = std::shared_ptr<LocationManager>(new LocationManager());
    m->m_reported = applicationStatus();
    liveManagers().push_back(m.get());
    return m;
}

LocationManager::~LocationManager() {
    auto& v = liveManagers();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Any value other than exactly "false", including "False" or "0", leaves services enabled.
bool LocationManager::locationServicesEnabled() {
    return Config::shared().get("locationServicesEnabled", "true") != "false";
}

const std::vector<std::string>& LocationManager::temporaryUsagePurposeKeys() {
    static const std::vector<std::string> keys{"AccuracyFeatureFirst", "AccuracyFeatureSecond"};
    return keys;
}

// A stored answer wins only while "locationAuthorization" still has the text it had when the
// answer was given. For example, answered Denied under "" and then set to "always" gives
// AuthorizedAlways.
AuthorizationStatus LocationManager::applicationStatus() {
    std::string setting = Config::shared().get("locationAuthorization");
    auto& a = answered();
    if (a && a->setting == setting) return a->status;
    return statusNamed(setting, AuthorizationStatus::NotDetermined);
}

void LocationManager::resetAuthorization() {
    answered().reset();
    fullAccuracyGranted().reset();
}

// The answer is recorded under the current setting text. Managers that have already reported this
// status are skipped, so no delegate hears the same status twice in a row from here.
void LocationManager::setApplicationStatus(AuthorizationStatus status) {
    answered() = Answered{Config::shared().get("locationAuthorization"), status};
    // Every manager whose delegate has not heard of this status hears of it.
    for (LocationManager* m : liveManagers()) {
        if (m->m_reported == status) continue;
        m->m_reported = status;
        if (auto d = m->delegate()) d->didChangeAuthorization(*m, status);
    }
}

// The report is queued and holds only a weak pointer, so a manager destroyed first is skipped. It
// reports even if m_reported already matches, and then refreshes m_reported.
void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    m_delegate = std::move(delegate);
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->m_reported = applicationStatus();
        if (auto d = self->delegate()) d->didChangeAuthorization(*self, self->m_reported);
    });
}

// A configured answer of "always" is downgraded to when-in-use, and unknown text also counts as
// when-in-use. The queued block checks NotDetermined again, so two quick requests apply only once.
void LocationManager::requestWhenInUseAuthorization() {
    if (!locationServicesEnabled() || applicationStatus() != AuthorizationStatus::NotDetermined) return;
    std::string answer = Config::shared().get("locationAuthorizationAnswer", "whenInUse");
    AuthorizationStatus status = statusNamed(answer, AuthorizationStatus::AuthorizedWhenInUse);
    if (status == AuthorizationStatus::AuthorizedAlways) status = AuthorizationStatus::AuthorizedWhenInUse;
    DispatchQueue::main().async([status] {
        if (applicationStatus() == AuthorizationStatus::NotDetermined) setApplicationStatus(status);
    });
}

// Asking again only has an effect from NotDetermined, or from WhenInUse when the answer is
// "always". If the status changed before the block runs, it is not overwritten. For example, with
// now = WhenInUse and answer "denied", nothing is queued.
void LocationManager::requestAlwaysAuthorization() {
    if (!locationServicesEnabled()) return;
    AuthorizationStatus now = applicationStatus();
    std::string answer = Config::shared().get("locationAuthorizationAnswer", "whenInUse");
    AuthorizationStatus status = statusNamed(answer, AuthorizationStatus::AuthorizedWhenInUse);
    if (now == AuthorizationStatus::NotDetermined ||
        (now == AuthorizationStatus::AuthorizedWhenInUse && status == AuthorizationStatus::AuthorizedAlways)) {
        DispatchQueue::main().async([now, status] {
            if (applicationStatus() == now) setApplicationStatus(status);
        });
    }
}

// A "full" setting, or any value other than "reduced", is full accuracy whether or not a grant was
// made.
AccuracyAuthorization LocationManager::accuracyAuthorization() const {
    std::string setting = Config::shared().get("locationAccuracy", "full");
    if (setting != "reduced") return AccuracyAuthorization::FullAccuracy;
    auto& granted = fullAccuracyGranted();
    return granted && *granted == setting ? AccuracyAuthorization::FullAccuracy
                                          : AccuracyAuthorization::ReducedAccuracy;
}

// Error code 0 means the purpose key is unknown and code 1 means the app is not authorized. A
// grant is recorded at once under the current accuracy setting, while the completion always runs
// later on the main queue.
void LocationManager::requestTemporaryFullAccuracy(const std::string& purposeKey,
                                                   std::function<void(std::optional<Error>)> completion) {
    const auto& keys = temporaryUsagePurposeKeys();
    std::optional<Error> error;
    if (std::find(keys.begin(), keys.end(), purposeKey) == keys.end())
        error = Error{"The purpose key " + purposeKey + " is not described by the application", 0, "location"};
    else if (!authorized(applicationStatus()))
        error = Error{"Location access has not been granted", 1, "location"};
    else
        fullAccuracyGranted() = Config::shared().get("locationAccuracy", "full");
    DispatchQueue::main().async([completion, error] {
        if (completion) completion(error);
    });
}

// Every check happens when the block runs. A repeating delivery is dropped if stopUpdatingLocation
// ran first, while a one-shot ignores that flag. Authorization is checked before the location, so
// an unauthorized app gets code 1 even when no location is configured. m_location changes only on
// success.
void LocationManager::deliverLocation(bool oneShot) {
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main().async([weak, oneShot] {
        auto self = weak.lock();
        if (!self || (!oneShot && !self->m_updatingLocation)) return;
        auto d = self->delegate();
        auto loc = configuredLocation();
        if (!locationServicesEnabled() || !authorized(applicationStatus())) {
            if (d) d->didFailWithError(*self, Error{"Location access has not been granted", 1, "location"});
            return;
        }
        if (!loc) {
            if (d) d->didFailWithError(*self, Error{"The location is unknown", 0, "location"});
            return;
        }
        loc->timestamp = RunLoop::main().now();
        // With reduced accuracy, the 5 m from configuredLocation becomes 3000 m.
        if (self->accuracyAuthorization() == AccuracyAuthorization::ReducedAccuracy) loc->horizontalAccuracy = 3000;
        self->m_location = loc;
        if (d) d->didUpdateLocations(*self, {*loc});
    });
}

void LocationManager::startUpdatingLocation() {
    m_updatingLocation = true;
    deliverLocation(false);
}

void LocationManager::requestLocation() {
    deliverLocation(true);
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

}  // namespace kit
