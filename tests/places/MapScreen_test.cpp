/*
 * Drives the map screen end to end inside a test window. A fake places service records each query
 * with its completion, so tests answer queries by hand. Before each test the fixture pins location
 * authorization, a fixed position, the locale and the window size. Tests show a
 * MapHostingController and let test time pass, answer the first near query, then check framing,
 * markers, gestures and alerts through the map view and its places view model. The last test
 * builds VarodavMapVC once for each authorization case and checks the permission alert.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"
#include "kit/sensors/LocationManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Label.h"
#include "places/MapHostingController.h"
#include "places/MapViewCoordinator.h"
#include "places/VarodavMapVC.h"

namespace {
struct FakeService : NearbyPlacesServiceType {
    // Each entry pairs true for a near query or false for a region query with the completion.
    // Nothing is answered until a test calls that completion.
    std::vector<std::pair<bool, PlacesCompletion>> calls;
    void getLocationsNear(const kit::CoordinateRegion&, PlacesCompletion c) override { calls.push_back({true, c}); }
    void getLocationsInRegion(const std::map<std::string, bool>&, const kit::CoordinateRegion&,
                              PlacesCompletion c) override {
        calls.push_back({false, c});
    }
};

class MapScreenTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Authorization is reset before the config keys are written, so each test starts from the
        // whenInUse status set here.
        kit::LocationManager::resetAuthorization();
        kit::Config::shared().set("locationAuthorization", "whenInUse");
        kit::Config::shared().set("locationLatitude", "42.5195");
        kit::Config::shared().set("locationLongitude", "-70.8967");
        kit::Device::current().locale = "en_US";
        service = std::make_shared<FakeService>();
        window = kit::Window::make();
        window->setFrame({0, 0, 390, 844});
    }
    void TearDown() override {
        // The window is released first, so the controllers it holds go away before the base
        // teardown runs.
        window.reset();
        KitTest::TearDown();
    }
    // Shows a map screen and answers its first (near) query with `places`.
    void show(std::shared_ptr<MapHostingController> host) {
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // Half a second of test time passes before tests read the recorded calls. After it, the
        // first test expects exactly one near query.
        advance(0.5);
    }
    std::vector<PlacePtr> places(std::vector<kit::Coordinate> at) {
        std::vector<PlacePtr> v;
        for (size_t i = 0; i < at.size(); ++i)
            v.push_back(std::make_shared<Place>(at[i], "Salem-Place " + std::to_string(i), i % 2 ? "NR" : "LTE"));
        return v;
    }
    MapView& screen(MapHostingController& host) { return *host.rootView(); }
    std::shared_ptr<FakeService> service;
    std::shared_ptr<kit::Window> window;
};
}  // namespace

TEST_F(MapScreenTest, FirstLocationRunsTheNearQueryAndTheAnswerIsFramed) {
    auto host = std::make_shared<MapHostingController>(service);
    show(host);
    ASSERT_EQ(service->calls.size(), 1u);
    ASSERT_TRUE(service->calls[0].first);
    auto& vm = *screen(*host).placesViewModel();
    // Before any answer, the view model's region spans 60 degrees of latitude and the map holds
    // one subview.
    EXPECT_DOUBLE_EQ(vm.regionData().region.span.latitudeDelta, 60);
    EXPECT_EQ(screen(*host).map().subviews().size(), 1u);
    // One place: a 2,000 m region around it, and no more near queries.
    service->calls[0].second(places({{42.52, -70.89}}), std::nullopt);
    advance(1);
    auto& map = screen(*host).map();
    // After one answered place, fitAllMarkers has gone false, so framing happens once and later
    // regions come from the user.
    EXPECT_FALSE(vm.fitAllMarkers);
    EXPECT_NEAR(map.centerCoordinate().latitude, 42.52, 1e-6);
    EXPECT_NEAR(map.region().span.longitudeDelta,
                kit::regionWithDistance({42.52, -70.89}, 2000, 2000).span.longitudeDelta, 1e-6);
    // Framing by the program wrote no region.
    EXPECT_EQ(service->calls.size(), 1u);
    EXPECT_EQ(vm.places->size(), 1u);
    auto* count = dynamic_cast<kit::Label*>(host->view()->viewNamed("placesCount"));
    ASSERT_TRUE(count);
    // The count label reflects the answered list, here one place.
    EXPECT_EQ(count->text(), "Haunted places: 1");
}

TEST_F(MapScreenTest, GesturesWriteRegionsWithZoomModes) {
    auto host = std::make_shared<MapHostingController>(service);
    show(host);
    service->calls[0].second(places({{42.50, -70.90}, {42.53, -70.86}, {42.51, -70.88}}), std::nullopt);
    advance(1);
    auto& vm = *screen(*host).placesViewModel();
    ASSERT_FALSE(vm.fitAllMarkers);
    std::vector<ZoomMode> modes;
    // Each pinch is a full began, moved, ended sequence at one point, and the zoom mode the view
    // model recorded is read right after it.
    auto pinch = [&](double scale) {
        window->sendPinch(kit::TouchPhase::Began, {200, 500}, 1);
        window->sendPinch(kit::TouchPhase::Moved, {200, 500}, scale);
        window->sendPinch(kit::TouchPhase::Ended, {200, 500}, scale);
        modes.push_back(vm.regionData().zoomMode);
    };
    // Expected modes are two zoomIn for scale 2, zoomOut for 0.5, and none for the 100-point drag
    // that follows.
    pinch(2);  // narrower than the framing left it
    pinch(2);
    pinch(0.5);  // wider
    window->sendTouch(kit::TouchPhase::Began, {100, 600}, 10);
    window->sendTouch(kit::TouchPhase::Moved, {150, 600}, 10.1);
    window->sendTouch(kit::TouchPhase::Ended, {200, 600}, 10.2);
    modes.push_back(vm.regionData().zoomMode);
    EXPECT_EQ(modes, (std::vector<ZoomMode>{ZoomMode::zoomIn, ZoomMode::zoomIn, ZoomMode::zoomOut, ZoomMode::none}));
    // One near query plus one region query for each of the four gestures gives five calls. Every
    // call after the first is a region query.
    ASSERT_EQ(service->calls.size(), 5u);
    for (size_t i = 1; i < 5; ++i) EXPECT_FALSE(service->calls[i].first);
}

TEST_F(MapScreenTest, CalloutTapShowsTheDetailsAlert) {
    // The AppDelegate is held for the whole test, next to the key window set below, while the
    // callout's alert is presented.
    auto app = std::make_shared<AppDelegate>();
    auto host = std::make_shared<MapHostingController>(service);
    show(host);
    kit::Application::shared().setKeyWindow(window.get());
    service->calls[0].second(places({{42.52, -70.89}}), std::nullopt);
    advance(1);
    auto& map = screen(*host).map();
    auto views = map.markerViews();
    ASSERT_EQ(views.size(), 1u);
    auto marker = std::dynamic_pointer_cast<CustomAnnotationView>(views[0]);
    ASSERT_TRUE(marker);
    // A marker view is named "marker:" plus its place's title.
    EXPECT_EQ(marker->name, "marker:Salem-Place 0");
    kit::Point c = marker->convertToWindow(marker->bounds().center());
    window->sendTouch(kit::TouchPhase::Began, c, 20);
    window->sendTouch(kit::TouchPhase::Ended, c, 20.05);
    ASSERT_TRUE(marker->callout());
    EXPECT_FALSE(host->presentedViewController());  // a tap on the marker only selects it
    // The second tap lands 20 points inside the callout's left edge at its vertical middle,
    // converted to window coordinates. The alert title is the part of "Salem-Place 0" after the
    // hyphen, and the message carries the place's technology.
    kit::Point bubble =
        marker->convertToWindow({marker->callout()->frame().x() + 20, marker->callout()->frame().midY()});
    window->sendTouch(kit::TouchPhase::Began, bubble, 22);
    window->sendTouch(kit::TouchPhase::Ended, bubble, 22.05);
    auto* alert = dynamic_cast<kit::AlertController*>(host->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Place 0");
    EXPECT_EQ(alert->message(), "Detailed info: LTE");
}

TEST_F(MapScreenTest, PermissionAlertByStatus) {
    auto app = std::make_shared<AppDelegate>();
    struct Case {
        std::string status, servicesEnabled;
        bool alert;
    };
    // An alert appears for notDetermined, denied and restricted when services are on. None appears
    // for whenInUse or always, and none for denied when services are off.
    for (const auto& c :
         {Case{"notDetermined", "true", true}, Case{"denied", "true", true}, Case{"restricted", "true", true},
          Case{"whenInUse", "true", false}, Case{"always", "true", false}, Case{"denied", "false", false}}) {
        kit::LocationManager::resetAuthorization();
        kit::Config::shared().set("locationAuthorization", c.status);
        kit::Config::shared().set("locationServicesEnabled", c.servicesEnabled);
        kit::Config::shared().set("locationLatitude", "");
        auto vc = std::make_shared<VarodavMapVC>();
        window->setRootViewController(vc);
        window->makeKeyAndVisible();
        // The view is loaded here for its side effect, and the presented alert is checked right
        // after, with no test time passing.
        vc->view();
        auto* alert = dynamic_cast<kit::AlertController*>(vc->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.alert) << c.status << " " << c.servicesEnabled;
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), "Location Permission");
            ASSERT_EQ(alert->actions().size(), 2u);
            EXPECT_EQ(alert->actions()[0].title, "Cancel");
            EXPECT_EQ(alert->actions()[1].title, "Settings");
        }
        // Only the whenInUse case checks the console for the authorized message.
        if (c.status == "whenInUse") {
            EXPECT_TRUE(consoleHas("Location is authorized"));
        }
    }
}
