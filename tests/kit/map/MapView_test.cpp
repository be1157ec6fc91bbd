/*
 * Tests for MapView, each run in a fresh 390 by 844 point window whose map is capped at a camera
 * distance of 100000 and reports to a recording delegate. Each test drives the map through region
 * calls, touch, pinch and scroll events or the clock. It then checks zoom, camera distance, screen
 * positions, clustering, selection and the exact sequence of delegate calls. Tests clear the
 * recorded calls before the step they check so that setup calls do not count.
 */
#include "kit/map/MapView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "kit/core/Device.h"
#include "kit/ui/PinchGestureRecognizer.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// An annotation with a fixed coordinate and title; the title is what the delegate logs on
// selection.
class Pin : public Annotation {
public:
    Pin(Coordinate c, std::string t) : m_c(c), m_t(std::move(t)) {}
    Coordinate coordinate() const override { return m_c; }
    std::string title() const override { return m_t; }
    std::string subtitle() const override { return "sub"; }

private:
    Coordinate m_c;
    std::string m_t;
};

// Every marker view is dequeued under the identifier "pin", sized 50 by 50, offset -25 in y,
// allowed a callout and given the clustering identifier held in `clustering`.
struct Recorder : MapViewDelegate {
    std::vector<std::string> calls;
    std::string clustering = "c";
    std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map, const AnnotationPtr& a) override {
        auto v = map.dequeueReusableAnnotationView("pin", a);
        v->setFrame({0, 0, 50, 50});
        v->centerOffset = {0, -25};
        v->canShowCallout = true;
        v->clusteringIdentifier = clustering;
        return v;
    }
    void regionWillChange(MapView&, bool) override { calls.push_back("will"); }
    // Animated and immediate changes are logged differently, so tests can tell which path ended
    // the change.
    void regionDidChange(MapView&, bool animated) override { calls.push_back(animated ? "did animated" : "did"); }
    void didSelectAnnotationView(MapView&, AnnotationView& v) override {
        calls.push_back("select " + v.annotation()->title());
    }
};

class MapViewTest : public test::KitTest {
protected:
    // The map is added to a visible key window and laid out before any test runs, so point and
    // coordinate conversions use its real 390 by 844 bounds.
    void SetUp() override {
        test::KitTest::SetUp();
        window = Window::make();
        window->setFrame({0, 0, 390, 844});
        window->makeKeyAndVisible();
        map = View::create<MapView>(Rect{0, 0, 390, 844});
        window->addSubview(map);
        map->setMaxCenterCoordinateDistance(100000);
        delegate = std::make_shared<Recorder>();
        map->setDelegate(delegate);
        map->layoutIfNeeded();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<MapView> map;
    std::shared_ptr<Recorder> delegate;
};
}  // namespace

TEST_F(MapViewTest, CannotZoomOutBeyondTheCameraLimitNorInBeyondTwenty) {
    // A 60-degree span would need a camera farther than the limit, so the distance stops at
    // 100000.
    map->setRegion({{42.5, -70.9}, {60, 60}}, false);
    EXPECT_NEAR(map->centerCoordinateDistance(), 100000, 1);
    map->setRegion({{42.5, -70.9}, {0.00001, 0.00001}}, false);
    EXPECT_DOUBLE_EQ(map->zoom(), 20);
    // The wheel zooms out no further either.
    map->setRegion({{42.5, -70.9}, {0.1, 0.1}}, false);
    // Twenty clicks with a negative delta would zoom out well past the limit if it were not
    // enforced.
    for (int i = 0; i < 20; ++i) window->sendScroll({195, 400}, -1);
    EXPECT_NEAR(map->centerCoordinateDistance(), 100000, 1);
}

TEST_F(MapViewTest, RegionThatFitsWidensToTheViewAndFramingOneOrSeveral) {
    // The requested region is square in metres, but the view is not.
    CoordinateRegion fit = map->regionThatFits(regionWithDistance({42.5, -70.9}, 2000, 2000));
    // The view is taller than wide: the latitude span grows, the longitude span stays.
    EXPECT_NEAR(fit.span.longitudeDelta, regionWithDistance({42.5, -70.9}, 2000, 2000).span.longitudeDelta, 1e-9);
    EXPECT_GT(fit.span.latitudeDelta, regionWithDistance({42.5, -70.9}, 2000, 2000).span.latitudeDelta);

    std::vector<AnnotationPtr> pins{std::make_shared<Pin>(Coordinate{42.50, -70.90}, "a"),
                                    std::make_shared<Pin>(Coordinate{42.52, -70.86}, "b")};
    map->showAnnotations(pins, false);
    for (auto& p : pins) {
        Point s = map->pointForCoordinate(p->coordinate());
        EXPECT_GT(s.x, 0);
        EXPECT_LT(s.x, 390);
        EXPECT_GT(s.y, 50);
        EXPECT_LT(s.y, 844);
    }
    // Showing several annotations is a single region change: one will and one did.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will", "did"}));
}

TEST_F(MapViewTest, AnimatedChangesRunOnTheClock) {
    map->setRegion({{42.5, -70.9}, {0.1, 0.1}}, false);
    delegate->calls.clear();
    map->setRegion({{42.6, -70.8}, {0.05, 0.05}}, true);
    EXPECT_TRUE(map->isAnimating());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will"}));
    // One second on the test clock is enough for the animation to finish and fire its did call.
    advance(1);
    EXPECT_FALSE(map->isAnimating());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will", "did animated"}));
    EXPECT_NEAR(map->centerCoordinate().latitude, 42.6, 1e-9);
}

TEST_F(MapViewTest, GesturesPanAndZoomAboutThePointer) {
    map->setRegion({{42.5, -70.9}, {0.1, 0.1}}, false);
    delegate->calls.clear();
    Coordinate before = map->coordinateForPoint({100, 200});
    // Drag 100 points right: what was under 100, 200 is now under 200, 200.
    window->sendTouch(TouchPhase::Began, {100, 200}, 1);
    window->sendTouch(TouchPhase::Moved, {150, 200}, 1.1);
    window->sendTouch(TouchPhase::Moved, {200, 200}, 1.2);
    window->sendTouch(TouchPhase::Ended, {200, 200}, 1.3);
    Coordinate after = map->coordinateForPoint({200, 200});
    EXPECT_NEAR(after.longitude, before.longitude, 1e-9);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will", "did"}));
    // A pinch of 2 is one zoom level; the point under the fingers stays.
    double z = map->zoom();
    Coordinate under = map->coordinateForPoint({300, 600});
    window->sendPinch(TouchPhase::Began, {300, 600}, 1);
    // The scale goes from 1 to 2: doubling the scale adds exactly one zoom level.
    window->sendPinch(TouchPhase::Moved, {300, 600}, 2);
    window->sendPinch(TouchPhase::Ended, {300, 600}, 2);
    EXPECT_NEAR(map->zoom(), z + 1, 1e-9);
    Coordinate still = map->coordinateForPoint({300, 600});
    EXPECT_NEAR(still.latitude, under.latitude, 1e-9);
    EXPECT_NEAR(still.longitude, under.longitude, 1e-9);
    // Two wheel clicks towards the user: one more level.
    window->sendScroll({300, 600}, 2);
    EXPECT_NEAR(map->zoom(), z + 2, 1e-9);
}

TEST_F(MapViewTest, ClustersByLevelAndSelectsWithCallout) {
    Coordinate a{42.5, -70.9};
    MapPoint p = mapPointForCoordinate(a);
    std::vector<AnnotationPtr> pins;
    for (int i = 0; i < 3; ++i)
        pins.push_back(std::make_shared<Pin>(coordinateForMapPoint({p.x + i * 3000.0, p.y}), "P-" + std::to_string(i)));
    map->addAnnotations(pins);
    // 3000 map points at zoom 15 are 3000 / 32 = 94 screen points: three markers.
    map->setCenter(a, 15.5, false);
    // At 15.5 the markers still follow level 15, as the comment above assumes, where 94 points
    // exceeds the 50-point merge distance.
    EXPECT_EQ(map->markerViews().size(), 3u);
    // At zoom 13.2 they are 23 points apart: one cluster of 3.
    map->setCenter(a, 13.2, false);
    ASSERT_EQ(map->markerViews().size(), 1u);
    // The single marker stands for a ClusterAnnotation that holds all three pins, not for one of
    // the pins.
    auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(map->markerViews()[0]->annotation());
    ASSERT_TRUE(cluster);
    EXPECT_EQ(cluster->memberAnnotations().size(), 3u);

    // At zoom 16 the pins are about 188 points apart, so pins[0] has its own view to tap.
    map->setCenter(a, 16, false);
    auto v = map->viewForAnnotation(pins[0].get());
    ASSERT_TRUE(v);
    Point c = v->convertToWindow(v->bounds().center());
    // Began and ended 0.05 seconds apart at the same point form a tap on the marker's centre.
    window->sendTouch(TouchPhase::Began, c, 5);
    window->sendTouch(TouchPhase::Ended, c, 5.05);
    ASSERT_TRUE(v->isSelected());
    ASSERT_TRUE(v->callout());
    EXPECT_EQ(delegate->calls.back(), "select P-0");
    // The callout bubble lies above the marker, outside its bounds, yet hit-tests to it.
    Rect bubble = v->callout()->frame();
    // A negative maxY in the marker's own coordinates places the whole bubble above the marker.
    EXPECT_LT(bubble.maxY(), 0);
    Point onBubble = v->convertToWindow(bubble.center());
    EXPECT_TRUE(window->hitTest(onBubble)->isDescendantOf(v));
    // A tap on the bare map clears the selection.
    window->sendTouch(TouchPhase::Began, {20, 820}, 7);
    window->sendTouch(TouchPhase::Ended, {20, 820}, 7.05);
    EXPECT_FALSE(v->isSelected());

    Value::Dictionary d;
    map->describeProperties(d);
    // All three pins are separate markers again at zoom 16.
    EXPECT_EQ(d["markers"].asArray().size(), 3u);
    EXPECT_TRUE(d.count("visibleRegion"));
}
