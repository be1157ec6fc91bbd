/*
 * A map view that can be panned and pinch-zoomed, with annotation markers that cluster. The camera
 * is m_center (a map point) and m_zoom. After construction, camera changes go through applyCamera,
 * which clamps the camera, redraws the content view, refreshes the markers and tells the delegate.
 * moveTo either applies a camera at once or starts an eased animation that a display link steps
 * through animationFrame. Each annotation gets a view once in rebuildClusters; updateMarkers turns
 * the loose annotations and the cluster index's items at the current level into m_markers, and
 * positionMarkers places those views on screen.
 */
#include "kit/map/MapView.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/Color.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/map/BaseLayer.h"
#include "kit/map/TileLayer.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/PinchGestureRecognizer.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

namespace {
constexpr double kAnimationSeconds = 0.35;
constexpr double kShowAnnotationsMargin = 0.1;  // of the view, on each side
const Color kSea = Color::rgb255(24, 27, 34);

// Quadratic ease in and out: t = 0.25 gives 0.125, t = 0.5 gives 0.5, t = 0.75 gives 0.875.
double easeInOut(double t) {
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

}  // namespace

// The map's first subview: it draws the base layer and the tiles, holds the markers and takes
// the gestures.
class MapContentView : public View {
public:
    explicit MapContentView(MapView& map) : m_map(map) { name = "mapContent"; }
    std::string className() const override { return "MapContentView"; }
    bool drawsContent() const override { return true; }
    // drawMap fills the whole bounds, whatever rect asks for.
    void drawRect(GraphicsContext& ctx, const Rect& rect) override { m_map.drawMap(ctx, rect); }

private:
    MapView& m_map;
};

MapView::MapView(const Rect& frame) : View(frame) {
    name = "mapView";
    overrideUserInterfaceStyle = UserInterfaceStyle::Dark;
    setClipsToBounds(true);
    // The content view paints the sea and the land: no background of its own to composite.
    setBackgroundColor(Color::clear());
    m_content = View::create<MapContentView>(*this);
    // layoutSubviews sets this frame again, so the content view tracks the map's bounds.
    m_content->setFrame(bounds());
    m_content->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    addSubview(m_content);

    m_pan = std::make_shared<PanGestureRecognizer>();
    // Touches still reach the markers while a pan is being recognised.
    m_pan->cancelsTouchesInView = false;
    m_pan->addTarget([this](GestureRecognizer&) { handlePan(); });
    m_content->addGestureRecognizer(m_pan);
    m_pinch = std::make_shared<PinchGestureRecognizer>();
    m_pinch->addTarget([this](GestureRecognizer&) { handlePinch(); });
    m_content->addGestureRecognizer(m_pinch);
    m_tap = std::make_shared<TapGestureRecognizer>();
    m_tap->cancelsTouchesInView = false;
    // Controls (the callout's button) keep their own taps.
    m_tap->shouldReceiveTouch = [](View* v) { return !dynamic_cast<Control*>(v); };
    m_tap->addTarget([this](GestureRecognizer&) { handleTap(); });
    m_content->addGestureRecognizer(m_tap);

    // setFirstFraming overwrites this centre on the next line.
    m_center = mapPointForCoordinate({});
    setFirstFraming();
}

MapView::~MapView() {
    // Stops the display link so no further animation frames are requested.
    if (m_link) m_link->invalidate();
}

// Before anything frames the map: as wide as the camera allows over the device region's
// country, or over a fixed point in San Francisco where the base layer does not know it.
void MapView::setFirstFraming() {
    Coordinate c{37.79169441783219, -122.46957228468851};
    if (auto layer = BaseLayer::shared())
        if (auto* country = layer->country(Device::current().regionCode()))
            c = coordinateForMapPoint({country->box.midX(), country->box.midY()});
    m_center = mapPointForCoordinate(c);
    // Zoom 0 is raised to minZoomAt by clampCamera when the camera is next applied, for example in
    // layoutSubviews.
    m_zoom = 0;
}

double MapView::minZoomAt(double latitude) const {
    double z = 0;
    double h = bounds().height();
    // A maximum camera distance becomes the zoom that gives that distance at this latitude; the
    // larger of the zoom floors wins.
    if (m_maxDistance && h > 0) z = zoomForCenterCoordinateDistance(*m_maxDistance, latitude, h);
    // At least the whole world's width fits the view no more than once.
    double w = bounds().width();
    // At this zoom the world is 256·2^z = w/2 screen points wide; w = 512 gives z = 0 and a world
    // 256 points wide.
    if (w > 0) z = std::max(z, std::log2(w / 256.0) - 1);
    // Capping at kMaxZoom keeps the clamp range in clampCamera from inverting.
    return std::min(z, kMaxZoom);
}

MapView::Camera MapView::clampCamera(Camera c) const {
    double lat = coordinateForMapPoint(c.center).latitude;
    c.zoom = std::clamp(c.zoom, minZoomAt(lat), kMaxZoom);
    // Keep the centre on the world; longitude wraps.
    c.center.x = std::fmod(std::fmod(c.center.x, kMapWorldSize) + kMapWorldSize, kMapWorldSize);
    c.center.y = std::clamp(c.center.y, 0.0, kMapWorldSize);
    return c;
}

double MapView::centerCoordinateDistance() const {
    // Height is floored at 1 so a view that has not been laid out still gets a finite distance.
    return kit::centerCoordinateDistance(m_zoom, centerCoordinate().latitude, std::max(bounds().height(), 1.0));
}

void MapView::setMaxCenterCoordinateDistance(std::optional<double> metres) {
    m_maxDistance = metres;
    // Re-clamps the current camera so a new limit takes effect at once.
    applyCamera(clampCamera({m_center, m_zoom}));
}

MapRect MapView::visibleMapRect() const {
    double mpp = mapPointsPerScreenPoint(m_zoom);
    double w = bounds().width() * mpp, h = bounds().height() * mpp;
    // The rectangle may extend below 0 or past kMapWorldSize in x; drawMap draws the wrapped
    // copies.
    return {m_center.x - w / 2, m_center.y - h / 2, w, h};
}

CoordinateRegion MapView::region() const {
    return regionForMapRect(visibleMapRect());
}

MapView::Camera MapView::cameraForRect(const MapRect& rect, const EdgeInsets& padding) const {
    double w = std::max(bounds().width() - padding.left - padding.right, 1.0);
    double h = std::max(bounds().height() - padding.top - padding.bottom, 1.0);
    // The larger ratio makes both sides fit: a 1000×500 rect in a 100×100 area gives mpp 10. A
    // zero-size rect, such as a single point, gives mpp 0 and so kMaxZoom.
    double mpp = std::max(rect.width / w, rect.height / h);
    double zoom = mpp > 0 ? zoomForMapPointsPerScreenPoint(mpp) : kMaxZoom;
    // The padding moves the rectangle's centre off the view's centre.
    double m = mapPointsPerScreenPoint(std::min(zoom, kMaxZoom));
    // With 40 points of left padding and none on the right, the centre moves 20 screen points'
    // worth of map points west, so the rect's middle sits in the middle of the padded area.
    MapPoint c{rect.midX() - (padding.left - padding.right) / 2 * m,
               rect.midY() - (padding.top - padding.bottom) / 2 * m};
    return clampCamera({c, zoom});
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion& r) const {
    // Returns the region the whole view would show after fitting r, not r itself.
    Camera c = cameraForRect(mapRectForRegion(r), {});
    double mpp = mapPointsPerScreenPoint(c.zoom);
    double w = bounds().width() * mpp, h = bounds().height() * mpp;
    return regionForMapRect({c.center.x - w / 2, c.center.y - h / 2, w, h});
}

void MapView::setRegion(const CoordinateRegion& r, bool animated) {
    MapRect rect = mapRectForRegion(r);
    Camera c = cameraForRect(rect, {});
    // The fitted zoom is kept, but the centre is the projected region centre, which differs from
    // the rect's midpoint in y because Mercator is not linear in latitude.
    c.center = mapPointForCoordinate(r.center);
    moveTo(clampCamera(c), animated);
}

void MapView::setVisibleMapRect(const MapRect& rect, const EdgeInsets& padding, bool animated) {
    moveTo(cameraForRect(rect, padding), animated);
}

void MapView::setCenter(Coordinate c, double zoom, bool animated) {
    moveTo(clampCamera({mapPointForCoordinate(c), zoom}), animated);
}

void MapView::showAnnotations(const std::vector<AnnotationPtr>& annotations, bool animated) {
    if (annotations.empty()) return;
    MapPoint p0 = mapPointForCoordinate(annotations[0]->coordinate());
    // Starting from the first point, rather than an empty rect at the origin, keeps the origin out
    // of the union.
    MapRect r{p0.x, p0.y, 0, 0};
    for (const auto& a : annotations) {
        MapPoint p = mapPointForCoordinate(a->coordinate());
        r = r.unionWith({p.x, p.y, 0, 0});
    }
    EdgeInsets pad{bounds().height() * kShowAnnotationsMargin, bounds().width() * kShowAnnotationsMargin,
                   bounds().height() * kShowAnnotationsMargin, bounds().width() * kShowAnnotationsMargin};
    // Markers stand above their points: leave room for one.
    pad.top += 50;
    moveTo(cameraForRect(r, pad), animated);
}

void MapView::moveTo(Camera c, bool animated) {
    if (m_animation) {
        // A new change replaces the running one; the running one ends where it stands.
        m_animation.reset();
        regionDidChange(true);
    }
    regionWillChange(animated);
    // Without a window the change is applied at once instead of animated.
    if (!animated || !window()) {
        applyCamera(c);
        regionDidChange(animated);
        return;
    }
    // The animation starts from the current camera at the current run-loop time.
    m_animation = Animation{{m_center, m_zoom}, c, RunLoop::main().now(), kAnimationSeconds};
    if (!m_link) {
        auto weak = weakSelf(this);
        // The display link is created once, held weakly to the view, and paused between animations
        // instead of being destroyed.
        m_link = DisplayLink::make([weak](DisplayLink&) {
            if (auto self = weak.lock()) self->animationFrame();
        });
        m_link->add();
    } else {
        m_link->setPaused(false);
    }
}

void MapView::animationFrame() {
    if (!m_animation) {
        if (m_link) m_link->setPaused(true);
        return;
    }
    // t is elapsed time in units of the duration.
    double t = (RunLoop::main().now() - m_animation->start) / m_animation->duration;
    if (t >= 1) {
        // The last frame applies the exact target, then pauses the link and sends did-change.
        Camera to = m_animation->to;
        m_animation.reset();
        m_link->setPaused(true);
        applyCamera(to);
        regionDidChange(true);
        return;
    }
    double e = easeInOut(std::max(t, 0.0));
    const auto& a = *m_animation;
    // Zoom moves linearly in levels; the centre moves so that it arrives with the zoom.
    double dx = a.to.center.x - a.from.center.x;
    // Takes the short way round the world: a dx of 0.9 world widths becomes −0.1, and clampCamera
    // wraps the result.
    if (std::abs(dx) > kMapWorldSize / 2) dx -= std::copysign(kMapWorldSize, dx);
    applyCamera({{a.from.center.x + dx * e, a.from.center.y + (a.to.center.y - a.from.center.y) * e},
                 a.from.zoom + (a.to.zoom - a.from.zoom) * e});
}

void MapView::applyCamera(Camera c) {
    c = clampCamera(c);
    // An unchanged camera causes no redraw, no marker work and no delegate call.
    if (c.center == m_center && c.zoom == m_zoom) return;
    m_center = c.center;
    m_zoom = c.zoom;
    m_framed = true;
    m_content->setNeedsDisplay();
    // updateMarkers(false) rebuilds only when the cluster level changes; otherwise it just
    // repositions.
    updateMarkers(false);
    if (auto d = delegate()) d->didChangeVisibleRegion(*this);
}

void MapView::regionWillChange(bool animated) {
    if (auto d = delegate()) d->regionWillChange(*this, animated);
}

void MapView::regionDidChange(bool animated) {
    if (auto d = delegate()) d->regionDidChange(*this, animated);
}

Point MapView::pointForCoordinate(Coordinate c) const {
    MapPoint p = mapPointForCoordinate(c);
    double dx = p.x - m_center.x;
    // This uses the same wrap as animationFrame, so a marker across the antimeridian is placed on
    // the nearer side.
    if (std::abs(dx) > kMapWorldSize / 2) dx -= std::copysign(kMapWorldSize, dx);
    double mpp = mapPointsPerScreenPoint(m_zoom);
    return {bounds().width() / 2 + dx / mpp, bounds().height() / 2 + (p.y - m_center.y) / mpp};
}

// Inverse of pointForCoordinate, without the wrap, so longitudes beyond ±180 can come back.
Coordinate MapView::coordinateForPoint(Point p) const {
    double mpp = mapPointsPerScreenPoint(m_zoom);
    return coordinateForMapPoint(
        {m_center.x + (p.x - bounds().width() / 2) * mpp, m_center.y + (p.y - bounds().height() / 2) * mpp});
}

// Gestures: the pan moves the map with the finger; the pinch zooms about its centre.
void MapView::handlePan() {
    switch (m_pan->state()) {
        case GestureState::Began:
            // A pan stops any running animation and closes it with did-change before opening its
            // own will-change.
            if (m_animation) {
                m_animation.reset();
                regionDidChange(true);
            }
            m_gestureCenter = m_center;
            regionWillChange(false);
            // Falls through so the first movement is applied in Began too.
            [[fallthrough]];
        case GestureState::Changed: {
            Point t = m_pan->translationIn(this);
            double mpp = mapPointsPerScreenPoint(m_zoom);
            // Translation is cumulative from the gesture's start, so it is applied to the saved
            // centre: dragging 100 points right moves the centre 100·mpp west.
            applyCamera({{m_gestureCenter.x - t.x * mpp, m_gestureCenter.y - t.y * mpp}, m_zoom});
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            Point t = m_pan->translationIn(this);
            double mpp = mapPointsPerScreenPoint(m_zoom);
            applyCamera({{m_gestureCenter.x - t.x * mpp, m_gestureCenter.y - t.y * mpp}, m_zoom});
            // Closes the will-change sent in Began.
            regionDidChange(false);
            break;
        }
        default:
            break;
    }
}

void MapView::handlePinch() {
    switch (m_pinch->state()) {
        case GestureState::Began:
            if (m_animation) {
                m_animation.reset();
                regionDidChange(true);
            }
            m_gestureCenter = m_center;
            m_gestureZoom = m_zoom;
            // The anchor stays fixed where the pinch began; it does not follow the fingers.
            m_gestureAnchor = m_pinch->locationIn(this);
            regionWillChange(false);
            break;
        case GestureState::Changed:
        case GestureState::Ended:
        case GestureState::Cancelled: {
            // The map point under the anchor stays under it.
            double z0 = m_gestureZoom;
            double mpp0 = mapPointsPerScreenPoint(z0);
            Point a = m_gestureAnchor;
            MapPoint under{m_gestureCenter.x + (a.x - bounds().width() / 2) * mpp0,
                           m_gestureCenter.y + (a.y - bounds().height() / 2) * mpp0};
            double lat = coordinateForMapPoint(under).latitude;
            // Scale 2 adds one zoom level and 0.5 removes one; the scale is floored at 1e-6 to
            // keep log2 finite.
            double z = std::clamp(z0 + std::log2(std::max(m_pinch->scale(), 1e-6)), minZoomAt(lat), kMaxZoom);
            double mpp = mapPointsPerScreenPoint(z);
            applyCamera(
                {{under.x - (a.x - bounds().width() / 2) * mpp, under.y - (a.y - bounds().height() / 2) * mpp}, z});
            if (m_pinch->state() != GestureState::Changed) regionDidChange(false);
            break;
        }
        default:
            break;
    }
}

// A tap on a marker selects it; a tap on the bare map clears the selection. Taps on the
// selected marker's callout belong to the marker.
void MapView::handleTap() {
    Point p = m_tap->locationIn(m_content.get());
    // Walks from the last subview added, the topmost, so the front marker wins an overlap.
    for (auto it = m_markers.rbegin(); it != m_markers.rend(); ++it) {
        auto& v = it->view;
        if (!v || v->isHidden()) continue;
        Point local = m_content->convert(p, v.get());
        // A tap on the callout leaves the selection unchanged.
        if (v->callout() && v->callout()->frame().contains(local)) return;
        if (v->bounds().contains(local)) {
            // A disabled marker still absorbs the tap without selecting.
            if (v->enabled) selectAnnotation(it->annotation, true);
            return;
        }
    }
    if (m_selected) deselectAnnotation(m_selected, true);
}

void MapView::selectAnnotation(const AnnotationPtr& a, bool animated) {
    if (!a) return;
    if (m_selected && m_selected != a) deselectAnnotation(m_selected, animated);
    AnnotationView* v = viewForAnnotation(a.get());
    // The annotation is recorded as selected even when it has no marker view right now.
    m_selected = a;
    if (!v) return;
    v->setSelected(true);
    m_content->bringSubviewToFront(v);
    // Repositioning clamps the now-visible callout inside the map.
    positionMarkers();
    if (auto d = delegate()) d->didSelectAnnotationView(*this, *v);
}

void MapView::deselectAnnotation(const AnnotationPtr& annotation, bool animated) {
    // The copy keeps the annotation referenced after m_selected.reset() below.
    AnnotationPtr a = annotation;  // may be m_selected itself
    // Does nothing unless this is the current selection.
    if (!a || m_selected != a) return;
    m_selected.reset();
    if (AnnotationView* v = viewForAnnotation(a.get())) {
        v->setSelected(false);
        if (auto d = delegate()) d->didDeselectAnnotationView(*this, *v);
    }
}

std::vector<AnnotationPtr> MapView::selectedAnnotations() const {
    if (m_selected) return {m_selected};
    return {};
}

// Annotations.
void MapView::registerAnnotationView(const std::string& reuseIdentifier, AnnotationViewFactory factory) {
    m_factories[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationView(const std::string& id,
                                                                       const AnnotationPtr& annotation) {
    // operator[] creates an empty queue for an unknown identifier. Views are reused last in, first
    // out.
    auto& queue = m_reuse[id];
    if (!queue.empty()) {
        auto v = queue.back();
        queue.pop_back();
        v->prepareForReuse();
        v->setAnnotation(annotation);
        return v;
    }
    auto f = m_factories.find(id);
    // With no reusable view, a registered factory is used first, then a plain AnnotationView.
    if (f != m_factories.end()) return f->second(annotation, id);
    return std::make_shared<AnnotationView>(annotation, id);
}

void MapView::recycle(const std::shared_ptr<AnnotationView>& v) {
    if (!v) return;
    if (v->isSelected()) v->setSelected(false);
    v->removeFromSuperview();
    // A view with an empty identifier is dropped instead of queued.
    if (!v->reuseIdentifier().empty()) m_reuse[v->reuseIdentifier()].push_back(v);
}

std::shared_ptr<AnnotationView> MapView::makeView(const AnnotationPtr& a) {
    std::shared_ptr<AnnotationView> v;
    if (auto d = delegate()) v = d->viewForAnnotation(*this, a);
    if (!v) {
        // The default marker is a 20×20 circle taken from the "marker" queue.
        v = dequeueReusableAnnotationView("marker", a);
        v->setFrame({0, 0, 20, 20});
        v->setBackgroundColor(Color::rgb255(25, 128, 250));
        v->layer()->setCornerRadius(10);
    }
    // Binds the annotation again, so views from the delegate are bound too.
    v->setAnnotation(a);
    return v;
}

void MapView::addAnnotations(const std::vector<AnnotationPtr>& annotations) {
    // Null and duplicate annotations, compared by pointer, are skipped.
    for (const auto& a : annotations)
        if (a && std::find(m_annotations.begin(), m_annotations.end(), a) == m_annotations.end())
            m_annotations.push_back(a);
    rebuildClusters();
}

void MapView::removeAnnotations(const std::vector<AnnotationPtr>& annotations) {
    for (const auto& a : annotations) {
        // Deselecting first lets the delegate get didDeselect while the view is still a marker.
        if (m_selected == a) deselectAnnotation(a, false);
        m_annotations.erase(std::remove(m_annotations.begin(), m_annotations.end(), a), m_annotations.end());
    }
    rebuildClusters();
}

void MapView::removeAllAnnotations() {
    // Passes a copy because removeAnnotations erases from m_annotations as it goes.
    removeAnnotations(std::vector<AnnotationPtr>(m_annotations));
}

// Every annotation's view is asked for once; those with a clustering identifier go into the
// cluster index, the others always show.
void MapView::rebuildClusters() {
    std::map<const Annotation*, std::shared_ptr<AnnotationView>> old;
    old.swap(m_views);
    for (auto& m : m_markers)
        if (m.view && !old.count(m.annotation.get())) recycle(m.view);
    m_markers.clear();
    for (auto& [a, v] : old) {
        bool kept = std::any_of(m_annotations.begin(), m_annotations.end(), [&](auto& x) { return x.get() == a; });
        // Views of annotations that are no longer present are recycled as well.
        if (!kept) recycle(v);
    }
    m_clustered.clear();
    std::vector<Coordinate> points;
    for (const auto& a : m_annotations) {
        auto it = old.find(a.get());
        // Existing annotations keep their views; only new ones go through makeView.
        std::shared_ptr<AnnotationView> v = it != old.end() ? it->second : makeView(a);
        m_views[a.get()] = v;
        if (!v->clusteringIdentifier.empty()) {
            m_clustered.push_back(a);
            points.push_back(a->coordinate());
        }
    }
    // The points are added in the same order as m_clustered, so item.index and item.members index
    // into m_clustered.
    m_clusters.load(points);
    // Setting -1 together with force makes updateMarkers rebuild.
    m_level = -1;
    updateMarkers(true);
}

void MapView::updateMarkers(bool force) {
    int level = m_clusters.levelForZoom(m_zoom);
    // Zoom changes within the same cluster level only move the views.
    if (!force && level == m_level) {
        positionMarkers();
        return;
    }
    m_level = level;
    AnnotationPtr selected = m_selected;
    std::vector<Marker> previous;
    previous.swap(m_markers);
    // Single annotations keep their views; cluster views go back to the reuse queue.
    for (auto& m : previous) {
        if (dynamic_cast<ClusterAnnotation*>(m.annotation.get())) {
            recycle(m.view);
        } else if (m.view) {
            if (m.view->isSelected()) m.view->setSelected(false);
            // Single annotation views are only detached; m_views keeps them.
            m.view->removeFromSuperview();
        }
    }
    // The selection is cleared here and restored below only if a marker for it still exists, so an
    // annotation that falls into a cluster loses its selection.
    m_selected.reset();
    for (const auto& a : m_annotations) {
        auto& v = m_views[a.get()];
        if (v && v->clusteringIdentifier.empty()) m_markers.push_back({a, v});
    }
    if (!m_clustered.empty()) {
        for (const auto& item : m_clusters.items(level)) {
            // A one-member item shows the annotation's own view; any other item gets a new
            // ClusterAnnotation with its own view.
            if (item.count == 1 && item.index >= 0) {
                const auto& a = m_clustered[item.index];
                m_markers.push_back({a, m_views[a.get()]});
            } else {
                std::vector<AnnotationPtr> members;
                for (int i : item.members) members.push_back(m_clustered[i]);
                auto cluster = std::make_shared<ClusterAnnotation>(item.coordinate, std::move(members));
                m_markers.push_back({cluster, makeView(cluster)});
            }
        }
    }
    // Higher display priority on top; otherwise the order given.
    std::stable_sort(m_markers.begin(), m_markers.end(), [](const Marker& a, const Marker& b) {
        // Ascending order with subviews added in sequence puts higher priority on top; stable_sort
        // keeps the given order between equal priorities.
        return a.view->displayPriority < b.view->displayPriority;
    });
    for (auto& m : m_markers) m_content->addSubview(m.view);
    if (selected)
        for (auto& m : m_markers)
            if (m.annotation == selected) selectAnnotation(selected, false);
    positionMarkers();
}

void MapView::positionMarkers() {
    Rect b = bounds();
    for (auto& m : m_markers) {
        auto& v = m.view;
        Point p = pointForCoordinate(m.annotation->coordinate());
        Rect f = v->frame();
        // Centres the view on its screen point plus centerOffset; the frame is set only when it
        // changes.
        Rect nf{p.x + v->centerOffset.x - f.width() / 2, p.y + v->centerOffset.y - f.height() / 2, f.width(),
                f.height()};
        if (nf != f) v->setFrame(nf);
        // A callout stays inside the map sideways, whatever part of it the marker leaves room for.
        if (auto* c = v->callout()) {
            Rect cf = c->frame();
            // The callout starts centred over the marker. With a 400-point view, a marker at x 380
            // that is 20 wide and a 100-wide callout: x = −40, the right edge at 440 exceeds 392,
            // so x becomes −88.
            double x = v->bounds().midX() - cf.width() / 2;
            double left = nf.x() + x;
            if (left + cf.width() > b.width() - 8) x -= left + cf.width() - (b.width() - 8);
            // The left check runs last, so a callout wider than the view minus 16 is pinned 8
            // points from the left.
            if (nf.x() + x < 8) x += 8 - (nf.x() + x);
            if (x != cf.x()) c->setFrame({x, cf.y(), cf.width(), cf.height()});
        }
        // A marker whose callout still shows counts as in view.
        bool inView = nf.intersects(b) || (v->callout() && v->convertRect(v->callout()->frame(), this).intersects(b));
        if (v->isHidden() == inView) v->setHidden(!inView);
    }
}

std::vector<std::shared_ptr<AnnotationView>> MapView::markerViews() const {
    std::vector<std::shared_ptr<AnnotationView>> out;
    for (const auto& m : m_markers) out.push_back(m.view);
    return out;
}

AnnotationView* MapView::viewForAnnotation(const Annotation* a) const {
    for (const auto& m : m_markers)
        if (m.annotation.get() == a) return m.view.get();
    return nullptr;
}

void MapView::layoutSubviews() {
    View::layoutSubviews();
    m_content->setFrame(bounds());
    // Minimum zoom depends on the view size, so the camera is re-clamped after a resize.
    applyCamera(clampCamera({m_center, m_zoom}));
    positionMarkers();
    if (m_attribution) {
        Size s = m_attribution->intrinsicContentSize();
        // The attribution sits 8 points from the right and 6 from the bottom.
        m_attribution->setFrame({bounds().width() - s.width - 8, bounds().height() - s.height - 6, s.width, s.height});
    }
}

void MapView::didMoveToWindow() {
    // Leaving the window mid-animation jumps to the target and sends the pending did-change.
    if (!window() && m_animation) {
        Camera to = m_animation->to;
        m_animation.reset();
        applyCamera(to);
        regionDidChange(true);
    }
}

void MapView::setTileSource(const std::string& urlTemplate, const std::string& attribution) {
    if (attribution.empty()) {
        if (m_attribution) m_attribution->removeFromSuperview();
        m_attribution.reset();
    } else {
        // The label is created once and reused when only the text changes.
        if (!m_attribution) {
            m_attribution = View::create<Label>();
            m_attribution->name = "mapAttribution";
            m_attribution->setFont(Font::system(10));
            m_attribution->setTextColor(Color::white(0.8));
            addSubview(m_attribution);
        }
        m_attribution->setText(attribution);
        setNeedsLayout();
    }
    if (urlTemplate.empty()) {
        m_tiles.reset();
    } else if (!m_tiles || m_tiles->urlTemplate() != urlTemplate) {
        auto weak = weakSelf(this);
        m_tiles = std::make_shared<TileLayer>(
            urlTemplate,
            [weak] {
                if (auto self = weak.lock()) self->tileLoaded();
            },
            [weak](const Error& e) {
                if (auto self = weak.lock()) self->tileFailed(e);
            });
    }
    m_content->setNeedsDisplay();
}

void MapView::drawMap(GraphicsContext& ctx, const Rect& rect) {
    ctx.fillRect(bounds(), kSea);
    if (auto layer = BaseLayer::shared()) {
        MapRect v = visibleMapRect();
        layer->draw(ctx, v, bounds().width(), bounds().height());
        // The world repeats east and west.
        if (v.x < 0)
            layer->draw(ctx, {v.x + kMapWorldSize, v.y, v.width, v.height}, bounds().width(), bounds().height());
        if (v.maxX() > kMapWorldSize)
            layer->draw(ctx, {v.x - kMapWorldSize, v.y, v.width, v.height}, bounds().width(), bounds().height());
    }
    if (m_tiles) m_tiles->draw(ctx, visibleMapRect(), bounds().width(), bounds().height(), m_zoom);
    // The delegate is told of a completed render after every draw.
    if (auto d = delegate()) d->didFinishRenderingMap(*this, true);
}

void MapView::tileLoaded() {
    m_content->setNeedsDisplay();
}

void MapView::tileFailed(const Error& e) {
    if (auto d = delegate()) d->didFailLoadingMap(*this, e);
}

const PropertyTable& MapView::propertyTable() {
    // Built once and extends View's table; these entries only report values.
    static const PropertyTable table =
        PropertyTable::extending<MapView>(View::propertyTable())
            .dumpOnly("zoom", [](const MapView& map) { return Value(map.m_zoom); })
            .dumpOnly("centerCoordinateDistance",
                      [](const MapView& map) { return Value(map.centerCoordinateDistance()); })
            .dumpOnly("visibleRegion",
                      [](const MapView& map) {
                          CoordinateRegion r = map.region();
                          Value::Dictionary vr;
                          vr["latitude"] = r.center.latitude;
                          vr["longitude"] = r.center.longitude;
                          vr["latitudeDelta"] = r.span.latitudeDelta;
                          vr["longitudeDelta"] = r.span.longitudeDelta;
                          return Value(std::move(vr));
                      })
            .dumpOnly("markers", [](const MapView& map) {
                Value::Array markers(map.m_markers.size());
                size_t i = 0;
                for (const auto& m : map.m_markers) {
                    Value::Dictionary d;
                    Coordinate c = m.annotation->coordinate();
                    d["latitude"] = c.latitude;
                    d["longitude"] = c.longitude;
                    auto* cluster = dynamic_cast<ClusterAnnotation*>(m.annotation.get());
                    // The count is the cluster's member count, or 1 for a single annotation.
                    d["count"] = static_cast<int64_t>(cluster ? cluster->memberAnnotations().size() : 1);
                    d["title"] = m.annotation->title();
                    d["inView"] = !m.view->isHidden();
                    d["selected"] = m.view->isSelected();
                    m.view->describeMarker(d);
                    markers[i++] = Value(std::move(d));
                }
                return Value(std::move(markers));
            });
    return table;
}

}  // namespace kit
