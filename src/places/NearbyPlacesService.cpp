/*
 * Runs the two backend place queries and turns their answer objects into places. Each public call
 * moves to a user-interactive global queue, builds a query on the MyLocation class with its
 * constraint and limit, and passes it to find, which either runs it or reports why it could not be
 * made; handle converts the objects and calls the completion once.
 */
#include "places/NearbyPlacesService.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "places/MyLocation.h"

namespace {

// The shared answer handling, on the main thread.
void handle(const char* prefix, kit::Result<kit::BackendQuery::Objects> result, const PlacesCompletion& completion) {
    if (!result) {
        if (completion) completion(std::nullopt, result.error().localizedDescription());
        return;
    }
    // The count logged is of backend objects, before those without a "posic" are dropped, so it
    // can exceed the number of places delivered.
    kit::log(std::string(prefix) + std::to_string(result->size()));
    std::vector<PlacePtr> places;
    for (const auto& o : result.value())
        if (auto p = placeFromBackendObject(*o)) places.push_back(std::move(p));
    if (completion) completion(std::move(places), std::nullopt);
}

// Runs the query when it can be made; otherwise completes with the reason (rather than never).
void find(kit::Result<kit::BackendQuery> query, const char* prefix, PlacesCompletion completion) {
    if (!query) {
        auto error = query.error().localizedDescription();
        // Posted to the main queue so a query that could not be made is reported on the same
        // thread as an answer.
        kit::DispatchQueue::main().async([completion, error] {
            if (completion) completion(std::nullopt, error);
        });
        return;
    }
    query->findInBackground(
        [prefix, completion](kit::Result<kit::BackendQuery::Objects> r) { handle(prefix, std::move(r), completion); });
}

}  // namespace

PlacePtr placeFromBackendObject(const kit::BackendObject& object) {
    auto point = object.geoPointForKey("posic");
    if (!point) return nullptr;
    // Missing strings become empty, so an object with only the city "Salem" is titled "Salem-";
    // the technology text comes from the "description" key.
    std::string descripLocation = object.stringForKey("descripLocation").value_or("");
    std::string city = object.stringForKey("city").value_or("");
    std::string technology = object.stringForKey("description").value_or("");
    return std::make_shared<Place>(kit::Coordinate{point->latitude, point->longitude}, city + "-" + descripLocation,
                                   technology);
}

std::pair<kit::GeoPoint, kit::GeoPoint> NearbyPlacesService::boxForRegion(const kit::CoordinateRegion& r) {
    auto lat = [](double v) { return std::clamp(v, -90.0, 90.0); };
    auto lon = [](double v) { return std::clamp(v, -180.0, 180.0); };
    // Example: centre latitude 89 with a span of 4 gives 87 and 91, and 91 is clamped to 90.
    kit::GeoPoint sw{lat(r.center.latitude - r.span.latitudeDelta * 0.5),
                     lon(r.center.longitude - r.span.longitudeDelta * 0.5)};
    kit::GeoPoint ne{lat(r.center.latitude + r.span.latitudeDelta * 0.5),
                     lon(r.center.longitude + r.span.longitudeDelta * 0.5)};
    return {sw, ne};
}

void NearbyPlacesService::getLocationsNear(const kit::CoordinateRegion& region, PlacesCompletion completion) {
    kit::DispatchQueue::global(kit::QoS::UserInteractive).async([region, completion] {
        kit::GeoPoint point{region.center.latitude, region.center.longitude};
        kit::log("Current loc is " + point.description());
        auto query = kit::BackendQuery::forSubclass<MyLocation>();
        if (query) {
            // Constraints are set only on a query that was made; a failed one goes to find as it
            // is and completes with its error.
            query->whereNear("posic", point, kNearMiles);
            query->setLimit(kNearLimit);
        }
        find(std::move(query), "Func getLocationsNear(). Num objects are ", completion);
    });
}

void NearbyPlacesService::getLocationsInRegion(const std::map<std::string, bool>&, const kit::CoordinateRegion& region,
                                               PlacesCompletion completion) {
    // The technology table is not used here; only the box and the limit constrain the query.
    kit::DispatchQueue::global(kit::QoS::UserInteractive).async([region, completion] {
        auto [sw, ne] = boxForRegion(region);
        auto query = kit::BackendQuery::forSubclass<MyLocation>();
        if (query) {
            query->whereWithinBox("posic", sw, ne);
            query->setLimit(kRegionLimit);
        }
        find(std::move(query), "Func getLocationsInRegion(). Num objects are ", completion);
    });
}
