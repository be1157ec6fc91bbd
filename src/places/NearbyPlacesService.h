#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/map/MapTypes.h"
#include "kit/services/BackendQuery.h"
#include "places/Place.h"

// What a places query reports: the places (possibly none) or, on failure, no list and the
// error's description.
using PlacesCompletion = std::function<void(std::optional<std::vector<PlacePtr>>, std::optional<std::string>)>;

// The two questions of the map, as a protocol.
class Map {
public:
    virtual ~Map() = default;
    virtual void getLocationsNear(const kit::CoordinateRegion& region, PlacesCompletion completion) = 0;
    virtual void getLocationsInRegion(const std::map<std::string, bool>& technologySelectionStates,
                                      const kit::CoordinateRegion& region, PlacesCompletion completion) = 0;
};

// The places service's base: its operations do nothing and never complete.
class NearbyPlacesServiceType : public Map {
public:
    void getLocationsNear(const kit::CoordinateRegion& region, PlacesCompletion completion) override {}
    void getLocationsInRegion(const std::map<std::string, bool>& technologySelectionStates,
                              const kit::CoordinateRegion& region, PlacesCompletion completion) override {}
};

// Places from the hosted backend: near a point (1.8 miles, at most 80) or inside a region's box
// (at most 150). Each call returns at once and completes exactly once on the main thread,
// also when the query cannot be made or the backend does not answer.
class NearbyPlacesService : public NearbyPlacesServiceType {
public:
    static constexpr double kNearMiles = 1.8;
    static constexpr int kNearLimit = 80;
    static constexpr int kRegionLimit = 150;
    void getLocationsNear(const kit::CoordinateRegion& region, PlacesCompletion completion) override;
    void getLocationsInRegion(const std::map<std::string, bool>& technologySelectionStates,
                              const kit::CoordinateRegion& region, PlacesCompletion completion) override;

    // The box of a region: centre minus and plus half the span, clamped to latitudes -90..90 and
    // longitudes -180..180.
    static std::pair<kit::GeoPoint, kit::GeoPoint> boxForRegion(const kit::CoordinateRegion& region);
};

// One backend object as a place; none without a usable "posic".
PlacePtr placeFromBackendObject(const kit::BackendObject& object);
