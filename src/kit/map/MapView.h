#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/map/Annotation.h"
#include "kit/map/AnnotationView.h"
#include "kit/map/ClusterIndex.h"
#include "kit/map/MapTypes.h"
#include "kit/ui/View.h"

namespace kit {

class MapView;
class MapContentView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class TapGestureRecognizer;
class TileLayer;

// The map's delegate; every call comes on the main thread.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // The view for an annotation (a single one or a ClusterAnnotation); none: the map's default.
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView&, const AnnotationPtr&) { return nullptr; }
    virtual void calloutAccessoryControlTapped(MapView&, AnnotationView&, View& control) {}
    virtual void didSelectAnnotationView(MapView&, AnnotationView&) {}
    virtual void didDeselectAnnotationView(MapView&, AnnotationView&) {}
    virtual void didChangeVisibleRegion(MapView&) {}
    virtual void didFailLoadingMap(MapView&, const Error&) {}
    virtual void didFinishRenderingMap(MapView&, bool fullyRendered) {}
    virtual void regionWillChange(MapView&, bool animated) {}
    virtual void regionDidChange(MapView&, bool animated) {}
};

// A Web Mercator map seen from straight above (no rotation, no tilt): a centre and a zoom
// (the world is 256 * 2^zoom points wide, zoom at most 20, and not wider than the camera's
// greatest centre-coordinate distance allows). Its first subview covers it, draws the base layer
// and any raster tiles, holds the markers and carries the pan, pinch (and wheel) and tap
// recognisers. Markers with a clustering identifier are clustered per zoom level; the map shows
// the level floor(zoom). Region changes are animated on the run loop's clock.
class MapView : public View {
public:
    explicit MapView(const Rect& frame = {});
    ~MapView() override;
    std::string className() const override { return "MapView"; }

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<MapViewDelegate> delegate() const { return m_delegate.lock(); }

    // Camera.
    Coordinate centerCoordinate() const { return coordinateForMapPoint(m_center); }
    double zoom() const { return m_zoom; }
    double centerCoordinateDistance() const;
    // The greatest centre-coordinate distance in metres the user may zoom out to (none: no limit).
    void setMaxCenterCoordinateDistance(std::optional<double> metres);
    std::optional<double> maxCenterCoordinateDistance() const { return m_maxDistance; }
    bool isRotateEnabled = false;

    CoordinateRegion region() const;
    void setRegion(const CoordinateRegion& r, bool animated);
    // The region as the map would show it: the given one widened to the view's proportions.
    CoordinateRegion regionThatFits(const CoordinateRegion& r) const;
    MapRect visibleMapRect() const;
    void setVisibleMapRect(const MapRect& rect, const EdgeInsets& padding, bool animated);
    void setCenter(Coordinate c, double zoom, bool animated);
    // Frames the annotations (with a margin), as the platform's show-annotations does.
    void showAnnotations(const std::vector<AnnotationPtr>& annotations, bool animated);
    bool isAnimating() const { return m_animation.has_value(); }

    // Screen conversions (in this view's coordinates).
    Point pointForCoordinate(Coordinate c) const;
    Coordinate coordinateForPoint(Point p) const;

    // Annotations.
    void addAnnotations(const std::vector<AnnotationPtr>& annotations);
    void addAnnotation(AnnotationPtr a) { addAnnotations({std::move(a)}); }
    void removeAnnotations(const std::vector<AnnotationPtr>& annotations);
    void removeAllAnnotations();
    const std::vector<AnnotationPtr>& annotations() const { return m_annotations; }
    const std::shared_ptr<UserLocation>& userLocation() const { return m_userLocation; }
    bool showsUserLocation = false;

    using AnnotationViewFactory = std::function<std::shared_ptr<AnnotationView>(AnnotationPtr, const std::string&)>;
    void registerAnnotationView(const std::string& reuseIdentifier, AnnotationViewFactory factory);
    // A view from the reuse queue (or a new one from the registered factory), given the annotation.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationView(const std::string& reuseIdentifier,
                                                                  const AnnotationPtr& annotation);
    // The markers now on the map (after clustering), in drawing order.
    std::vector<std::shared_ptr<AnnotationView>> markerViews() const;
    AnnotationView* viewForAnnotation(const Annotation* a) const;

    void selectAnnotation(const AnnotationPtr& a, bool animated);
    void deselectAnnotation(const AnnotationPtr& a, bool animated);
    std::vector<AnnotationPtr> selectedAnnotations() const;

    // Raster tiles over the base layer: an address template with {z}, {x} and {y}, and the
    // attribution text shown in the corner. An empty template: the base layer alone.
    void setTileSource(const std::string& urlTemplate, const std::string& attribution);

    void layoutSubviews() override;
    KIT_DECLARE_PROPERTIES()
    void didMoveToWindow() override;

    // Internal, for the content view.
    void drawMap(GraphicsContext& ctx, const Rect& rect);
    void tileLoaded();
    void tileFailed(const Error& e);

private:
    struct Camera {
        MapPoint center;
        double zoom;
    };
    struct Animation {
        Camera from, to;
        double start, duration;
    };
    void applyCamera(Camera c);
    Camera clampCamera(Camera c) const;
    Camera cameraForRect(const MapRect& rect, const EdgeInsets& padding) const;
    void moveTo(Camera c, bool animated);
    void animationFrame();
    void regionWillChange(bool animated);
    void regionDidChange(bool animated);
    double minZoomAt(double latitude) const;
    void rebuildClusters();
    void updateMarkers(bool force);
    void positionMarkers();
    std::shared_ptr<AnnotationView> makeView(const AnnotationPtr& a);
    void recycle(const std::shared_ptr<AnnotationView>& v);
    void handlePan();
    void handlePinch();
    void handleTap();
    void setFirstFraming();

    std::weak_ptr<MapViewDelegate> m_delegate;
    std::shared_ptr<MapContentView> m_content;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<PinchGestureRecognizer> m_pinch;
    std::shared_ptr<TapGestureRecognizer> m_tap;
    MapPoint m_center;
    double m_zoom = 3;
    std::optional<double> m_maxDistance;
    bool m_framed = false;
    std::optional<Animation> m_animation;
    std::shared_ptr<class DisplayLink> m_link;
    // Pan and pinch bookkeeping.
    MapPoint m_gestureCenter;
    double m_gestureZoom = 0;
    Point m_gestureAnchor;

    std::vector<AnnotationPtr> m_annotations;
    std::shared_ptr<UserLocation> m_userLocation = std::make_shared<UserLocation>();
    std::map<std::string, AnnotationViewFactory> m_factories;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> m_reuse;
    // Views of the annotations, by annotation (made once per annotation while it is on the map).
    std::map<const Annotation*, std::shared_ptr<AnnotationView>> m_views;
    ClusterIndex m_clusters;
    std::vector<AnnotationPtr> m_clustered;  // annotations in the index, in order
    int m_level = -1;
    // What the current level shows: annotation or cluster, with its view.
    struct Marker {
        AnnotationPtr annotation;
        std::shared_ptr<AnnotationView> view;
    };
    std::vector<Marker> m_markers;
    AnnotationPtr m_selected;
    std::shared_ptr<TileLayer> m_tiles;
    std::shared_ptr<class Label> m_attribution;
};

}  // namespace kit
