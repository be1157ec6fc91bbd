#pragma once
#include <memory>
#include <optional>

#include "kit/map/MapView.h"
#include "kit/ui/ViewController.h"
#include "places/CustomAnnotationView.h"
#include "places/CustomMapView.h"

// The map's delegate: one marker view class for places and clusters, the details of a place when
// its callout is tapped, and every region change made by a gesture written into the view model's
// region with a zoom mode (which runs the next query). It is never shown.
class MapViewCoordinator : public kit::ViewController,
                           public kit::MapViewDelegate,
                           public CustomAnnotationViewDelegate {
public:
    explicit MapViewCoordinator(const CustomMapView& wrapper);
    std::string className() const override { return "MapViewCoordinator"; }

    CustomMapView mapViewController;
    PlacePtr currentPlace;
    std::optional<double> lastZoomLevel;
    Binding<RegionData> regionData;
    bool mapChangedFromUserInteraction = false;

    std::shared_ptr<kit::AnnotationView> viewForAnnotation(kit::MapView& map, const kit::AnnotationPtr& a) override;
    void calloutAccessoryControlTapped(kit::MapView&, kit::AnnotationView& view, kit::View& control) override;
    void didSelectAnnotationView(kit::MapView&, kit::AnnotationView&) override;
    void didChangeVisibleRegion(kit::MapView&) override {}
    void didFailLoadingMap(kit::MapView&, const kit::Error& error) override;
    void didFinishRenderingMap(kit::MapView&, bool) override {}
    void regionWillChange(kit::MapView& map, bool animated) override;
    void regionDidChange(kit::MapView& map, bool animated) override;
    void didTapCallout(const kit::AnnotationPtr& annotation) override;

    // Whether a gesture of the map's first subview has just begun or ended.
    static bool regionChangedByUser(const kit::MapView& map);
    void zoomModeForRegionChange(kit::MapView& map);
    // The alert title of a callout: the title's second part at "-" (empty parts kept), or the
    // whole title when it holds no "-".
    static std::string calloutTitle(const std::string& title);
};
