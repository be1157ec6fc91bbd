/*
 * Hosts the map tab on a NearbyPlacesService and checks the location permission each time the view
 * loads and each time it appears. When the status is not yet decided, restricted or denied, it
 * offers the settings page through an alert. The interface's actions are bound by name in the
 * constructor. The remaining methods log the authorization and accuracy states, ask for temporary
 * full accuracy while only reduced accuracy is granted, and log received locations.
 */
#include "places/VarodavMapVC.h"

#include "app/AppDelegate.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"

KIT_REGISTER_CONTROLLER(VarodavMapVC);

// Returns the console name of each status; the final return covers a value outside the listed
// cases.
std::string authorizationStatusName(kit::AuthorizationStatus status) {
    switch (status) {
        case kit::AuthorizationStatus::NotDetermined:
            return "notDetermined";
        case kit::AuthorizationStatus::Restricted:
            return "restricted";
        case kit::AuthorizationStatus::Denied:
            return "denied";
        case kit::AuthorizationStatus::AuthorizedAlways:
            return "AuthorizedAlways";
        case kit::AuthorizationStatus::AuthorizedWhenInUse:
            return "authorizedWhenInUse";
    }
    return "unknown default";
}

std::string accuracyAuthorizationName(kit::AccuracyAuthorization accuracy) {
    switch (accuracy) {
        case kit::AccuracyAuthorization::FullAccuracy:
            return "fullAccuracy";
        case kit::AccuracyAuthorization::ReducedAccuracy:
            return "reducedAccuracy";
    }
    return "unknown default";
}

VarodavMapVC::VarodavMapVC() : MapHostingController(std::make_shared<NearbyPlacesService>()) {
    // Taken again in viewDidLoad when still null here, so a shared delegate that is set up after
    // construction is still picked up.
    delegate = AppDelegate::shared();
    action("openLocationSettings", [this](kit::View*) { openLocationSettings(); });
    action("askTemporaryAccuracyFirst", [this](kit::View*) { askTemporaryAccuracyFirst(); });
    action("askTemporaryAccuracySecond", [this](kit::View*) { askTemporaryAccuracySecond(); });
}

void VarodavMapVC::viewDidLoad() {
    // The screen works for the running application only.
    if (!delegate) delegate = AppDelegate::shared();
    if (!delegate) kit::fatal("VarodavMapVC needs the application's AppDelegate");
    MapHostingController::viewDidLoad();
    askPermission();
}

void VarodavMapVC::viewDidAppear(bool animated) {
    MapHostingController::viewDidAppear(animated);
    // Checked again on every appearance; showLocationPermissionAlert's guard keeps repeated checks
    // from stacking alerts.
    askPermission();
}

void VarodavMapVC::askPermission() {
    kit::log("Inside Navigation Varodav Button pressed");
    // When location services are off, it returns without an alert.
    if (!kit::LocationManager::locationServicesEnabled()) return;
    switch (kit::LocationManager::applicationStatus()) {
        case kit::AuthorizationStatus::NotDetermined:
        case kit::AuthorizationStatus::Restricted:
        case kit::AuthorizationStatus::Denied:
            showLocationPermissionAlert();
            break;
        case kit::AuthorizationStatus::AuthorizedAlways:
        case kit::AuthorizationStatus::AuthorizedWhenInUse:
            kit::log("Location is authorized");
            break;
    }
}

void VarodavMapVC::showLocationPermissionAlert() {
    // The alert is built before the guard below, so a call that finds one already pending builds
    // it and drops it.
    auto alert = std::make_shared<kit::AlertController>(
        "Location Permission",
        "Please ensure location permissions are granted. Otherwise click on settings, in order to show you haunted "
        "places nearby.",
        kit::AlertStyle::Alert);
    alert->addAction({"Cancel", kit::AlertActionStyle::Cancel, nullptr});
    alert->addAction({"Settings", kit::AlertActionStyle::Default, [](const kit::AlertAction&) {
                          // Settings opens the application's page in the system settings; Cancel
                          // only closes the alert.
                          kit::Application::shared().openURL(kit::Application::openSettingsURLString);
                      }});
    // Once at a time: a second appearance while it shows (or waits) does not add another; while
    // another alert shows, it waits until that one has been answered.
    if (m_permissionAlert.lock()) return;
    m_permissionAlert = alert;
    kit::AlertController::presentInTurn(*this, alert);
}

void VarodavMapVC::openLocationSettings() {
    // Posted to the main queue, so the settings page opens after the current action has returned.
    kit::DispatchQueue::main().async(
        [] { kit::Application::shared().openURL(kit::Application::openSettingsURLString, [](bool) {}); });
}

void VarodavMapVC::updateStatus() {
    if (!locationManager) return;
    kit::log("--> updateStatus. statu is " + authorizationStatusName(locationManager->authorizationStatus()));
    kit::log("--> updateStatus. accuracyStatus is " +
             accuracyAuthorizationName(locationManager->accuracyAuthorization()));
}

void VarodavMapVC::askTemporaryAccuracyFirst() {
    requestTemporaryFullAccuracy("AccuracyFeatureFirst");
}
void VarodavMapVC::askTemporaryAccuracySecond() {
    requestTemporaryFullAccuracy("AccuracyFeatureSecond");
}

void VarodavMapVC::requestTemporaryFullAccuracy(const std::string& purposeKey) {
    // Only a reduced-accuracy grant is upgraded; without a manager, or with full accuracy already
    // granted, nothing is asked.
    if (!locationManager || locationManager->accuracyAuthorization() != kit::AccuracyAuthorization::ReducedAccuracy)
        return;
    locationManager->requestTemporaryFullAccuracy(purposeKey, [](std::optional<kit::Error> error) {
        // The result is only logged: nil on success, otherwise the error's description.
        kit::log("error -> " + (error ? error->description : std::string("nil")));
    });
}

void VarodavMapVC::didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) {
    kit::log("--> Class VarodavMapVC. Function didUpdateLocations");
    if (!locations.empty()) {
        // Only the last location of the batch is logged; an empty batch logs just the function
        // line.
        const auto& l = locations.back();
        kit::log("location received -> <" + std::to_string(l.latitude) + "," + std::to_string(l.longitude) + ">");
    }
}
