/*
 * Runs the "Get Locations" screen: it binds its label outlet and button actions by name, sets up
 * the navigation bar's back button, and pushes the map screen onto its navigation controller. As a
 * location delegate it only keeps the latest coordinate and logs failures.
 */
#include "places/PlacesViewController.h"

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "places/MapHostingController.h"

KIT_REGISTER_CONTROLLER(PlacesViewController);

PlacesViewController::PlacesViewController() {
    outlet("lblLocationsLoaded", lblLocationsLoaded);
    action("ShowMap2D:", [this](kit::View* s) { ShowMap2D(s); });
    action("LoadDataByRegion:", [this](kit::View* s) { LoadDataByRegion(s); });
    action("handleBack", [this](kit::View*) { handleBack(); });
}

void PlacesViewController::viewDidLoad() {
    navigationItem().title = "Get Locations";
    setTitle("Get Locations");
    kit::BarButtonItem back;
    back.image = kit::Image::named("back32");
    back.tintColor = kit::Color::white(0.0, 0.5);
    // Captures the controller weakly, so a tap after it is gone does nothing.
    back.action = [weak = kit::weakSelf(this)] {
        if (auto self = weak.lock()) self->handleBack();
    };
    navigationItem().leftItems = {back};
}

void PlacesViewController::viewDidAppear(bool) {
    // A missing outlet stops with a fatal error here rather than at the label's first use.
    if (!lblLocationsLoaded) kit::fatal("PlacesViewController: the label lblLocationsLoaded is not connected");
    lblLocationsLoaded->setText("");
}

void PlacesViewController::handleBack() {
    if (auto* nav = navigationController()) nav->dismiss(true);
}

void PlacesViewController::ShowMap2D(kit::View*) {
    // An injected service is used as it is; otherwise each tap builds a new NearbyPlacesService.
    auto service = nearbyPlacesService ? nearbyPlacesService : std::make_shared<NearbyPlacesService>();
    auto host = std::make_shared<MapHostingController>(service);
    host->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    if (auto* nav = navigationController()) nav->pushViewController(host, true);
}

void PlacesViewController::didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) {
    if (locations.empty()) return;
    // The last entry of the list is kept; an empty list leaves the old value.
    currentUserLoc = {locations.back().latitude, locations.back().longitude};
}

void PlacesViewController::didFailWithError(kit::LocationManager&, const kit::Error& error) {
    kit::log("PlacesViewController. didFailWithError: " + error.description);
}
