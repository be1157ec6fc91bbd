#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "kit/map/MapView.h"
#include "places/Place.h"
#include "places/RegionData.h"

class MapViewCoordinator;

// Two-way access to a value kept elsewhere.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// Puts the map view into the map screen: made once (coordinator, then map), then updated with
// the view model's places at every change of the screen's state. Every update replaces all
// markers; while `fitAllMarkers` holds, the first update that finds places frames them.
class CustomMapView {
public:
    static constexpr const char* kClusterReuseIdentifier = "MKMapViewDefaultClusterAnnotationViewReuseIdentifier";
    static constexpr const char* kClusteringIdentifier = "customAnnotationViewClustringIdentifier";
    static constexpr double kMaxCenterCoordinateDistance = 100000;

    std::vector<PlacePtr> places;
    PlacePtr currentPlace;
    Binding<RegionData> regionData;
    Binding<bool> fitAllMarkers;

    std::shared_ptr<MapViewCoordinator> makeCoordinator() const;
    std::shared_ptr<kit::MapView> makeUIView(const std::shared_ptr<MapViewCoordinator>& coordinator) const;
    void updateUIView(kit::MapView& view) const;
};

// Framing helpers of the map.
namespace MapFraming {
// More than one annotation: show them all; exactly one: 2,000 by 2,000 metres around it,
// adjusted to the view; none: nothing.
void zoomToFitAnnotations(kit::MapView& map);
// The smallest rectangle holding the user's location and every annotation, with 15-point insets.
void zoomToFitAnnotationsAndUser(kit::MapView& map);
// 24 - ceil(log2(visible width in map points / view width)); 0 for a view of no width.
int zoomLevel(const kit::MapView& map);
void fitMarkers(kit::MapView& map, bool includingUser);
}  // namespace MapFraming
