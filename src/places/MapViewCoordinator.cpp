/*
 * Acts as the map's delegate: it builds one reusable marker view for places and clusters, turns
 * each gesture-driven region change into a zoom mode sent through the region binding, and shows a
 * place's details in an alert when its callout is tapped. regionWillChange sets the
 * user-interaction flag that regionDidChange then reads, and lastZoomLevel carries the zoom from
 * one change to the next.
 */
#include "places/MapViewCoordinator.h"

#include <cmath>

#include "kit/core/Console.h"
#include "kit/ui/Application.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "places/MarkerColors.h"

MapViewCoordinator::MapViewCoordinator(const CustomMapView& wrapper)
    : mapViewController(wrapper), currentPlace(wrapper.currentPlace), regionData(wrapper.regionData) {}

std::shared_ptr<kit::AnnotationView> MapViewCoordinator::viewForAnnotation(kit::MapView& map,
                                                                           const kit::AnnotationPtr& a) {
    // A cluster is not a place, so it gets "UMTS" and its member count; a place gets its own text
    // and a count of 0.
    auto* place = dynamic_cast<Place*>(a.get());
    std::string technology = place ? place->technology : "UMTS";
    kit::Color color = markerColor(a.get(), currentPlace.get());
    int64_t count = 0;
    if (auto* cluster = dynamic_cast<kit::ClusterAnnotation*>(a.get()))
        count = static_cast<int64_t>(cluster->memberAnnotations().size());
    auto view = std::dynamic_pointer_cast<CustomAnnotationView>(
        map.dequeueReusableAnnotationView(CustomMapView::kClusterReuseIdentifier, a));
    // The cast yields null when the map returns no view or one of another class; then no marker
    // view is given.
    if (!view) return nullptr;
    // The delegate is this coordinator, through its CustomAnnotationViewDelegate base.
    view->delegate = std::dynamic_pointer_cast<CustomAnnotationViewDelegate>(shared_from_this());
    view->clusteringIdentifier = CustomMapView::kClusteringIdentifier;
    view->configure(technology, color, count);
    return view;
}

void MapViewCoordinator::calloutAccessoryControlTapped(kit::MapView&, kit::AnnotationView& view, kit::View&) {
    const auto& a = view.annotation();
    kit::log("In calloutAccessoryTapped!. Title is " + (a ? a->title() : std::string()));
    kit::log("In calloutAccessoryTapped!. Subtitle is " + (a ? a->subtitle() : std::string()));
}

void MapViewCoordinator::didSelectAnnotationView(kit::MapView&, kit::AnnotationView&) {
    kit::log("Class MapViewCoordinator. Function didSelect. Doing nothing");
}

void MapViewCoordinator::didFailLoadingMap(kit::MapView&, const kit::Error& error) {
    kit::log("Function mapViewDidFailLoadingMap. Error is " + error.localizedDescription());
}

void MapViewCoordinator::regionWillChange(kit::MapView& map, bool) {
    // Sampled as the change starts; zoomModeForRegionChange reads it when the same change ends.
    mapChangedFromUserInteraction = regionChangedByUser(map);
}

void MapViewCoordinator::regionDidChange(kit::MapView& map, bool) {
    zoomModeForRegionChange(map);
}

bool MapViewCoordinator::regionChangedByUser(const kit::MapView& map) {
    if (map.subviews().empty()) return false;
    for (const auto& g : map.subviews().front()->gestureRecognizers())
        if (g->state() == kit::GestureState::Began || g->state() == kit::GestureState::Ended) return true;
    return false;
}

void MapViewCoordinator::zoomModeForRegionChange(kit::MapView& map) {
    // Base-2 log of the visible width: 1024 gives 10 and 2048 gives 11, so a larger value means
    // zoomed out.
    double z = std::log2(map.visibleMapRect().width);
    // Changes not made by a gesture only record the level and report nothing.
    if (!mapChangedFromUserInteraction) {
        lastZoomLevel = z;
        return;
    }
    ZoomMode mode = ZoomMode::none;
    if (!lastZoomLevel || z == *lastZoomLevel) {
        kit::log("Map is dragged.");
    } else if (z > *lastZoomLevel) {
        mode = ZoomMode::zoomOut;
        kit::log("mapt zoom out");
    } else {
        mode = ZoomMode::zoomIn;
        kit::log("mapt zoom in");
    }
    if (regionData.set) regionData.set(RegionData{map.region(), mode});
    lastZoomLevel = z;
}

std::string MapViewCoordinator::calloutTitle(const std::string& title) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Empty pieces are kept: "Salem-Old mill" gives "Old mill", "a-b-c" gives "b", and "-X"
        // gives "X".
        size_t dash = title.find('-', start);
        parts.push_back(title.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    return parts.size() > 1 ? parts[1] : title;
}

void MapViewCoordinator::didTapCallout(const kit::AnnotationPtr& annotation) {
    if (!annotation) return;
    std::string title = calloutTitle(annotation->title());
    kit::log("--> Test callout. Class MapViewCoordinator. Function didTapCallout");
    std::string message = "Detailed info: " + annotation->subtitle();
    auto alert = std::make_shared<kit::AlertController>(title, message, kit::AlertStyle::Alert);
    alert->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
    // With no key window or no root controller the alert is built but never shown; otherwise it
    // goes on the topmost presented controller.
    kit::Window* window = kit::Application::shared().keyWindow();
    if (!window || !window->rootViewController()) return;
    kit::ViewController* top = window->rootViewController().get();
    while (top->presentedViewController()) top = top->presentedViewController();
    top->present(alert, true);
}
