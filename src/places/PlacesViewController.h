/*
 * Declares the "Get Locations" controller, which is also a location-manager delegate, with its
 * label outlet, the places service handed to the map screen, and the user's last coordinate.
 */
#pragma once
#include <memory>

#include "kit/sensors/LocationManager.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Label.h"
#include "places/NearbyPlacesService.h"

// "Get Locations": a plain screen with a back button whose action pushes the map screen.
class PlacesViewController : public kit::ViewController, public kit::LocationManagerDelegate {
public:
    PlacesViewController();
    std::string className() const override { return "PlacesViewController"; }

    kit::Outlet<kit::Label> lblLocationsLoaded;
    // Null means ShowMap2D creates a NearbyPlacesService for each map it opens.
    std::shared_ptr<NearbyPlacesServiceType> nearbyPlacesService;
    // Written by didUpdateLocations from the last location reported.
    kit::Coordinate currentUserLoc;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void handleBack();
    void ShowMap2D(kit::View* sender);
    void LoadDataByRegion(kit::View* sender) {}
    void didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) override;
    void didFailWithError(kit::LocationManager&, const kit::Error& error) override;
};
