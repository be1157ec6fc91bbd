/*
 * Builds and refreshes the screen's map and holds the framing helpers. makeCoordinator runs first
 * because makeUIView takes its result as the map's delegate. makeUIView configures a dark map that
 * cannot rotate, registers the marker view, sets the delegate and adds the first places.
 * updateUIView then replaces every annotation with the current places and, while the fitAllMarkers
 * binding reads true, frames them. The MapFraming functions read only the map's annotations and
 * user location.
 */
#include "places/CustomMapView.h"

#include <cmath>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "places/CustomAnnotationView.h"
#include "places/MapViewCoordinator.h"

std::shared_ptr<MapViewCoordinator> CustomMapView::makeCoordinator() const {
    return std::make_shared<MapViewCoordinator>(*this);
}

std::shared_ptr<kit::MapView> CustomMapView::makeUIView(const std::shared_ptr<MapViewCoordinator>& coordinator) const {
    auto map = kit::View::create<kit::MapView>();
    map->overrideUserInterfaceStyle = kit::UserInterfaceStyle::Dark;
    map->isRotateEnabled = false;
    // Every view dequeued under this identifier is made as a CustomAnnotationView with the same
    // identifier.
    map->registerAnnotationView(kClusterReuseIdentifier, [](kit::AnnotationPtr a, const std::string& id) {
        return std::make_shared<CustomAnnotationView>(std::move(a), id);
    });
    kit::log("Class CustomMapView. updateUIView. Trace 3!. Solo se ejecuta la primera vez. Num places is " +
             std::to_string(places.size()));
    map->setDelegate(coordinator);
    map->addAnnotations({places.begin(), places.end()});
    map->setMaxCenterCoordinateDistance(kMaxCenterCoordinateDistance);
    map->showsUserLocation = false;
    // Raster tiles over the offline base layer, when a tile server is configured.
    map->setTileSource(kit::Config::shared().get("mapTileURLTemplate"),
                       kit::Config::shared().get("mapTileAttribution"));
    return map;
}

void CustomMapView::updateUIView(kit::MapView& view) const {
    view.removeAllAnnotations();
    kit::log("Class CustomMapView. function updateUIView(). Removed Annotations. Trace 1");
    view.addAnnotations({places.begin(), places.end()});
    size_t n = places.size();
    kit::log("Func updateUIView(). Places count is " + std::to_string(n));
    // An unset getter counts as false, so a wrapper without bindings never reframes.
    if (!fitAllMarkers.get || !fitAllMarkers.get()) return;
    // The flag is cleared before framing, so later updates keep the user's framing until the
    // binding is set true again.
    if (n >= 1) {
        fitAllMarkers.set(false);
        kit::log("fitAllMarkers = false. Places count is " + std::to_string(n));
        MapFraming::zoomToFitAnnotations(view);
    } else {
        // An exact latitude of 0 is treated as no user location yet, so only the annotations are
        // framed.
        if (view.userLocation()->coordinate().latitude != 0)
            MapFraming::zoomToFitAnnotationsAndUser(view);
        else
            MapFraming::zoomToFitAnnotations(view);
        kit::log("Enter in else. view.fitAllMarkers (true)");
        MapFraming::zoomToFitAnnotations(view);
    }
}

namespace MapFraming {

void zoomToFitAnnotations(kit::MapView& map) {
    const auto& a = map.annotations();
    // Two or more annotations are shown together, animated.
    if (a.size() > 1) {
        map.showAnnotations(a, true);
    } else if (a.size() == 1) {
        // A single annotation gets a 2,000 by 2,000 metre region centred on it, adjusted by
        // regionThatFits to the view's shape.
        auto region = kit::regionWithDistance(a[0]->coordinate(), 2000, 2000);
        map.setRegion(map.regionThatFits(region), true);
    }
}

void zoomToFitAnnotationsAndUser(kit::MapView& map) {
    kit::Coordinate user = map.userLocation()->coordinate();
    kit::log("MAKMapView+Extensions. Flow 1. Point user is " + std::to_string(user.latitude) + ", " +
             std::to_string(user.longitude));
    kit::MapPoint p = kit::mapPointForCoordinate(user);
    // The rectangle starts with zero size at the user's point, and each union grows it just enough
    // to take in one more annotation.
    kit::MapRect r{p.x, p.y, 0, 0};
    for (const auto& a : map.annotations()) {
        kit::MapPoint q = kit::mapPointForCoordinate(a->coordinate());
        r = r.unionWith({q.x, q.y, 0, 0});
    }
    map.setVisibleMapRect(r, {15, 15, 15, 15}, true);
}

int zoomLevel(const kit::MapView& map) {
    double w = map.frame().width();
    if (w <= 0) return 0;
    // For example, a visible width of 4,096 map points in a view 256 points wide gives a ratio of
    // 16, log2 4, ceil 4, so level 20.
    return 24 - static_cast<int>(std::ceil(std::log2(map.visibleMapRect().width / w)));
}

void fitMarkers(kit::MapView& map, bool includingUser) {
    // As in updateUIView, a latitude of exactly 0 means the user location is left out.
    if (includingUser && map.userLocation()->coordinate().latitude != 0)
        zoomToFitAnnotationsAndUser(map);
    else
        zoomToFitAnnotations(map);
}

}  // namespace MapFraming
