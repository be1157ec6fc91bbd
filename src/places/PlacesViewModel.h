#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Observable.h"
#include "kit/sensors/LocationManager.h"
#include "places/NearbyPlacesService.h"
#include "places/Place.h"
#include "places/RegionData.h"

// Everything the haunted-places map shows, and when places are fetched: every assignment of
// `regionData` runs a query for that region, near its centre while the map is still to frame its
// first places, inside its box afterwards. Only the latest query's answer counts: an answer for a
// region that is no longer current changes nothing. A failed query empties the map and says why,
// once until a query succeeds again.
class PlacesViewModel : public kit::ObservableObject,
                        public kit::LocationManagerDelegate,
                        public std::enable_shared_from_this<PlacesViewModel> {
public:
    using Table = std::map<std::string, bool>;
    static std::shared_ptr<PlacesViewModel> make(std::vector<PlacePtr> places, PlacePtr currentPlace,
                                                 RegionData regionData,
                                                 std::shared_ptr<NearbyPlacesServiceType> nearbyPlacesService,
                                                 Table providerSelectionStates, Table technologySelectionStates);

    kit::Published<std::vector<PlacePtr>> places;
    int64_t totalPlacesNonFiltered = 0;
    std::string alertTitle;
    std::string alertMessage;
    kit::Published<bool> showAlert;
    kit::Published<bool> startLoadingIndicator;
    std::vector<PlacePtr> backupPlacesForSorting;
    const std::shared_ptr<kit::LocationManager> locationManager = kit::LocationManager::make();
    kit::Published<std::optional<kit::Location>> currentLocation;
    kit::Published<std::optional<bool>> locationAuthorized;
    PlacePtr currentPlace;
    bool ShowAgain = true;
    bool ShowedDragAdvice = false;
    std::string country;
    int64_t timesCalledQuery = 0;
    std::shared_ptr<NearbyPlacesServiceType> nearbyPlacesService;
    Table providerSelectionStates;
    bool viewDidLoad = true;
    bool fitAllMarkers = true;
    int64_t bottomButtonsSelected = 4;

    const RegionData& regionData() const { return m_regionData; }
    // Every assignment runs loadPlacesForRegion.
    void setRegionData(const RegionData& r);
    const Table& technologySelectionStates() const { return m_technologySelectionStates; }
    // Every assignment runs the technology observer.
    void setTechnologySelectionStates(const Table& t);

    void loadPlacesForRegion();
    using PlacesCallback = std::function<void(const std::vector<PlacePtr>&)>;
    void downloadPlaces(const kit::CoordinateRegion& region, PlacesCallback completion = nullptr);
    void getLocationsInRegion(const kit::CoordinateRegion& region, PlacesCallback completion = nullptr);
    void getCountry();

    // Location delegate (each re-posted to the main queue).
    void didUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& locations) override;
    void didFailWithError(kit::LocationManager&, const kit::Error& error) override;
    void didChangeAuthorization(kit::LocationManager&, kit::AuthorizationStatus status) override;

    static constexpr const char* kLimitMessage =
        "There are more pins in the map than the ones shown, as the limit has been reached. Zoom in to see detail.";
    static constexpr const char* kDragAdvice =
        "There aren\u2019t registered Haunted Places nearby. You can drag the map to find more.";
    static constexpr kit::Coordinate kFallbackPoint{37.79169441783219, -122.46957228468851};

private:
    PlacesViewModel(std::vector<PlacePtr> places, PlacePtr currentPlace, RegionData regionData,
                    std::shared_ptr<NearbyPlacesServiceType> service, Table providers, Table technologies);
    // Whether an answer belongs to the latest query; when not, it is dropped.
    bool isLatest(uint64_t query) const { return query == m_lastQuery; }
    // A failed query: no places, and the reason said once until a query succeeds.
    void failed(const std::optional<std::string>& description);
    void accept(const std::vector<PlacePtr>& list);
    PlacesCompletion answerHandler(PlacesCallback completion,
                                   std::function<void(PlacesViewModel&, const std::vector<PlacePtr>&)> succeeded);

    RegionData m_regionData;
    Table m_technologySelectionStates;
    uint64_t m_lastQuery = 0;
    bool m_failureShown = false;
};
