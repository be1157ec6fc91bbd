/*
 * Holds the map's published state (places, alert text and flag, loading indicator, location and
 * authorisation) and runs the places queries. A new region comes in through setRegionData, which
 * starts either a near query when fitAllMarkers is set or a box query; each answer passes through
 * answerHandler, which drops stale ones by a query counter, and accept then stores the places and
 * a backup copy. Filter changes restore that backup and re-query when more technologies are
 * selected. Location callbacks hop to the main queue and set currentLocation.
 */
#include "places/PlacesViewModel.h"

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "places/MyLocation.h"
#include "places/PlacesFiltersController.h"
#include "ui/SettingsKeys.h"

std::shared_ptr<PlacesViewModel> PlacesViewModel::make(std::vector<PlacePtr> places, PlacePtr currentPlace,
                                                       RegionData regionData,
                                                       std::shared_ptr<NearbyPlacesServiceType> service,
                                                       Table providers, Table technologies) {
    // Returning a shared_ptr gives weak_from_this something to refer to; a model not owned this
    // way gets empty weak pointers and all its answers are dropped.
    return std::shared_ptr<PlacesViewModel>(new PlacesViewModel(std::move(places), std::move(currentPlace), regionData,
                                                                std::move(service), std::move(providers),
                                                                std::move(technologies)));
}

PlacesViewModel::PlacesViewModel(std::vector<PlacePtr> givenPlaces, PlacePtr givenCurrent, RegionData regionData,
                                 std::shared_ptr<NearbyPlacesServiceType> service, Table providers, Table technologies)
    : places(*this, givenPlaces),
      showAlert(*this, false),
      startLoadingIndicator(*this, false),
      backupPlacesForSorting(givenPlaces),
      currentLocation(*this, std::nullopt),
      locationAuthorized(*this, std::nullopt),
      currentPlace(std::move(givenCurrent)),
      nearbyPlacesService(std::move(service)),
      providerSelectionStates(std::move(providers)),
      m_regionData(regionData),
      m_technologySelectionStates(std::move(technologies)) {
    MyLocation::registerSubclass();
}

void PlacesViewModel::setRegionData(const RegionData& r) {
    m_regionData = r;
    loadPlacesForRegion();
}

void PlacesViewModel::loadPlacesForRegion() {
    // fitAllMarkers asks for the places near the region's centre instead of those inside its box;
    // the zoom mode then plays no part.
    if (fitAllMarkers) {
        downloadPlaces(m_regionData.region);
        return;
    }
    if (m_regionData.zoomMode == ZoomMode::zoomIn)
        kit::log("regionData.zoomMode in case A");
    else
        kit::log(std::string("regionData.zoomMode in case B. Region Mode is ") + zoomModeName(m_regionData.zoomMode));
    // Both zoom modes end in the same box query; the mode only changes the log.
    getLocationsInRegion(m_regionData.region);
}

void PlacesViewModel::failed(const std::optional<std::string>& description) {
    places = std::vector<PlacePtr>{};
    std::string text = "Could not load haunted places: " + description.value_or("unknown error");
    kit::log(text);
    // One alert per run of failures: three failures in a row show it once, and a success in
    // between rearms it through m_failureShown.
    if (!m_failureShown) {
        m_failureShown = true;
        alertTitle = "Info";
        alertMessage = text;
        showAlert = true;
    }
}

void PlacesViewModel::accept(const std::vector<PlacePtr>& list) {
    totalPlacesNonFiltered = static_cast<int64_t>(list.size());
    backupPlacesForSorting = list;
    // The first place becomes the current one; an empty list clears it.
    currentPlace = list.empty() ? nullptr : list.front();
    places = list;
}

// The part of every answer's handling that the two queries share: the answer must belong to the
// latest query; the indicator goes off; a failure empties the map. Calls `succeeded` with the
// places of a successful answer, then `completion` with the places shown.
PlacesCompletion PlacesViewModel::answerHandler(
    PlacesCallback completion, std::function<void(PlacesViewModel&, const std::vector<PlacePtr>&)> succeeded) {
    // Numbered when the query starts, not when it answers: if query 1 and then query 2 are
    // started, query 1's late answer is dropped and the indicator stays on until query 2 answers.
    uint64_t query = ++m_lastQuery;
    std::weak_ptr<PlacesViewModel> weak = weak_from_this();
    return [weak, query, completion, succeeded](auto list, auto error) {
        auto self = weak.lock();
        // A destroyed model also drops the answer, and a dropped answer never calls completion.
        if (!self || !self->isLatest(query)) return;
        self->startLoadingIndicator = false;
        if (!list) {
            self->failed(error);
        } else {
            self->m_failureShown = false;
            succeeded(*self, *list);
        }
        // completion gets the places now shown, which is an empty list after a failure.
        if (completion) completion(self->places.get());
    };
}

void PlacesViewModel::downloadPlaces(const kit::CoordinateRegion& region, PlacesCallback completion) {
    startLoadingIndicator = true;
    kit::log("Function Class PlacesViewModel. Function downloadPlaces");
    nearbyPlacesService->getLocationsNear(
        region, answerHandler(completion, [](PlacesViewModel& self, const std::vector<PlacePtr>& list) {
            kit::log("Function downloadPlaces Step 2. Places count is " + std::to_string(list.size()));
            self.accept(list);
        }));
}

void PlacesViewModel::getLocationsInRegion(const kit::CoordinateRegion& region, PlacesCallback completion) {
    startLoadingIndicator = true;
    nearbyPlacesService->getLocationsInRegion(
        m_technologySelectionStates, region,
        answerHandler(completion, [](PlacesViewModel& self, const std::vector<PlacePtr>& list) {
            // The limit notice needs at least 150 places, an earlier successful region answer and
            // ShowAgain: a first answer of 150 shows nothing, a second one does.
            if (list.size() >= NearbyPlacesService::kRegionLimit && self.timesCalledQuery > 0 && self.ShowAgain) {
                self.alertTitle = "Info";
                self.alertMessage = kLimitMessage;
                self.showAlert = true;
            }
            // Counts successful region answers only; failures go through failed and never reach
            // here.
            self.timesCalledQuery += 1;
            kit::log("Function getLocationsInRegion. Places count is " + std::to_string(list.size()));
            if (list.empty()) {
                kit::log(std::to_string(self.timesCalledQuery));
                // The advice to drag is shown once per model, for an empty answer from the second
                // answer on.
                if (self.timesCalledQuery >= 2 && !self.ShowedDragAdvice) {
                    self.alertTitle = "Info";
                    self.alertMessage = kDragAdvice;
                    self.showAlert = true;
                    self.ShowedDragAdvice = true;
                }
            }
            self.accept(list);
            kit::log("Function getLocationsInRegion. Places FILTERED count is " + std::to_string(list.size()));
        }));
}

void PlacesViewModel::setTechnologySelectionStates(const Table& t) {
    m_technologySelectionStates = t;
    // The shown places go back to the last answer's full list before anything else.
    places = backupPlacesForSorting;
    kit::log("didSet: Los estados son " + PlacesFiltersController::tableText(t));
    int64_t count = 0;
    for (const char* k : {"LTE", "GSM", "UMTS", "NR"}) {
        auto it = t.find(k);  // a missing key counts as not selected
        if (it != t.end() && it->second) ++count;
    }
    // Re-queries only when more technologies are selected than before: going from 2 to 3 runs a
    // box query on the stored region, going from 3 to 2 does not.
    if (bottomButtonsSelected < count) {
        kit::log("Button Deselected! is bottomButtonsSelected " + std::to_string(bottomButtonsSelected) +
                 " less than counter " + std::to_string(count) + " ? ");
        getLocationsInRegion(m_regionData.region);
    }
    bottomButtonsSelected = count;
}

void PlacesViewModel::getCountry() {
    std::string region = kit::Device::current().regionCode();
    // An empty device region keeps the previous country; the saved country is only logged.
    if (!region.empty()) country = region;
    std::string saved = savedCountry();
    if (saved == "US")
        kit::log("getCountry: Trace 1");
    else
        kit::log("getCountry(): Country is " + country + " && countrySaved UserDefault is " + saved);
}

void PlacesViewModel::didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) {
    std::weak_ptr<PlacesViewModel> weak = weak_from_this();
    kit::DispatchQueue::main().async([weak, locations] {
        auto self = weak.lock();
        if (!self) return;
        kit::log("locationManage. Function didUpdateLocations. Number of locations are: " +
                 std::to_string(locations.size()));
        kit::log("Here --> El country es " + self->country);
        // Only the country codes "US" and "GB" use the device's location, and then its first
        // entry; every other country starts from kFallbackPoint.
        if (self->country == "US" || self->country == "GB") {
            kit::log(std::string("Class PlacesViewModel. Function locationManager. We are in ") + self->country);
            // An empty list clears currentLocation.
            if (locations.empty())
                self->currentLocation = std::nullopt;
            else
                self->currentLocation = locations.front();
        } else {
            kit::log("Class PlacesViewModel. Function locationManager. We are NOT in US nor in UK. Country is " +
                     self->country);
            kit::Location fixed;
            fixed.latitude = kFallbackPoint.latitude;
            fixed.longitude = kFallbackPoint.longitude;
            self->currentLocation = fixed;
        }
    });
}

void PlacesViewModel::didFailWithError(kit::LocationManager&, const kit::Error&) {
    std::weak_ptr<PlacesViewModel> weak = weak_from_this();
    kit::DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Shown on every failure, as the flag is set each time.
        self->alertTitle = "Info";
        self->alertMessage = "Error fetching your location";
        self->showAlert = true;
        // With no location yet, the map starts from the fixed point, as outside the US and the UK,
        // so the first query runs now and tells what else is missing (a places backend) at once.
        if (!self->currentLocation.get()) {
            kit::Location fixed;
            fixed.latitude = kFallbackPoint.latitude;
            fixed.longitude = kFallbackPoint.longitude;
            self->currentLocation = fixed;
        }
    });
}

void PlacesViewModel::didChangeAuthorization(kit::LocationManager&, kit::AuthorizationStatus status) {
    std::weak_ptr<PlacesViewModel> weak = weak_from_this();
    kit::DispatchQueue::main().async([weak, status] {
        auto self = weak.lock();
        if (!self) return;
        // Any other status is stored as false, so the value leaves nullopt on the first callback.
        self->locationAuthorized = status == kit::AuthorizationStatus::AuthorizedAlways ||
                                   status == kit::AuthorizationStatus::AuthorizedWhenInUse;
    });
}
