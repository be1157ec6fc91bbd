#pragma once
#include <memory>
#include <string>

#include "kit/sensors/LocationManager.h"
#include "kit/ui/widgets/ToggleSwitch.h"
#include "places/MapHostingController.h"

class AppDelegate;

// Names of the location enumerations, as console lines print them.
std::string authorizationStatusName(kit::AuthorizationStatus status);
std::string accuracyAuthorizationName(kit::AccuracyAuthorization accuracy);

// The haunted-places tab: hosts the map screen and, every time it loads and comes on screen,
// checks that the application may use the location, offering its settings page when it may not.
class VarodavMapVC : public MapHostingController, public kit::LocationManagerDelegate {
public:
    VarodavMapVC();
    std::string className() const override { return "VarodavMapVC"; }

    AppDelegate* delegate = nullptr;
    std::shared_ptr<kit::ToggleSwitch> mySwitchColor;
    std::shared_ptr<kit::LocationManager> locationManager = kit::LocationManager::make();
    std::shared_ptr<NearbyPlacesServiceType> nearbyPlacesService;
    kit::Coordinate currentUserLoc;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override {}

    virtual void updateStatus();
    virtual void askPermission();
    virtual void showLocationPermissionAlert();
    void openLocationSettings();
    void askTemporaryAccuracyFirst();
    void askTemporaryAccuracySecond();
    void requestTemporaryFullAccuracy(const std::string& purposeKey);

    void didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) override;
    void didChangeAuthorization(kit::LocationManager&, kit::AuthorizationStatus) override { updateStatus(); }

private:
    std::weak_ptr<kit::ViewController> m_permissionAlert;
};
