/*
 * Exercises PlacesViewModel against a fake nearby service. The fake keeps each call's region and
 * completion, so tests can answer queries late, out of order, or after the model is released. The
 * fixture builds a model with every technology selected and ALL providers on, counts will-change
 * announcements, and turns fitAllMarkers off. With it off, a region write makes a region query, as
 * the technology test expects. regionAnswer writes one fixed region and answers the call it
 * produced. The tests cover the limit alert, drag advice, stale answers, failures, location
 * fallback, authorization mapping and technology filters.
 */
#include "places/PlacesViewModel.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"

namespace {
// A places service whose answers the test gives, in any order.
struct FakeNearbyService : NearbyPlacesServiceType {
    struct Call {
        bool near;
        kit::CoordinateRegion region;
        PlacesCompletion completion;
    };
    // Calls are appended in order and never answered by the fake itself, so back() is always the
    // newest query.
    std::vector<Call> calls;
    void getLocationsNear(const kit::CoordinateRegion& r, PlacesCompletion c) override {
        calls.push_back({true, r, c});
    }
    void getLocationsInRegion(const std::map<std::string, bool>&, const kit::CoordinateRegion& r,
                              PlacesCompletion c) override {
        calls.push_back({false, r, c});
    }
};

// Builds n LTE places titled "Salem-Pi", spaced 1e-4 degrees apart in latitude from 42.5.
std::vector<PlacePtr> placesOf(size_t n) {
    std::vector<PlacePtr> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(
            std::make_shared<Place>(kit::Coordinate{42.5 + i * 1e-4, -70.9}, "Salem-P" + std::to_string(i), "LTE"));
    return v;
}

class PlacesViewModelTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        service = std::make_shared<FakeNearbyService>();
        vm = PlacesViewModel::make({}, nullptr, RegionData{}, service, {{"ALL", true}},
                                   {{"LTE", true}, {"UMTS", true}, {"GSM", true}, {"NR", true}});
        // The token is kept in the fixture so the announcement count keeps updating for the whole
        // test.
        token = vm->observeWillChange([this] { ++announcements; });
        vm->fitAllMarkers = false;
    }
    // Assigns a region (as a drag would) and answers it.
    void regionAnswer(std::optional<size_t> count, std::optional<std::string> error = std::nullopt) {
        vm->setRegionData({{{42.5, -70.9}, {0.1, 0.1}}, ZoomMode::none});
        // back() is the call the region write just made.
        auto& c = service->calls.back();
        if (count)
            c.completion(placesOf(*count), std::nullopt);
        else
            c.completion(std::nullopt, error);
    }
    std::shared_ptr<FakeNearbyService> service;
    std::shared_ptr<PlacesViewModel> vm;
    kit::ObservableObject::Token token;
    int announcements = 0;
};
}  // namespace

TEST_F(PlacesViewModelTest, LimitAlertAndDragAdviceSequences) {
    struct Step {
        size_t count;
        bool alert;
        std::string message;
    };
    // Limit: the first full answer is silent, the second raises the alert.
    for (auto s : {Step{150, false, ""}, Step{150, true, PlacesViewModel::kLimitMessage}}) {
        vm->showAlert = false;
        regionAnswer(s.count);
        EXPECT_EQ(vm->showAlert.get(), s.alert);
        if (s.alert) {
            EXPECT_EQ(vm->alertMessage, s.message);
        }
    }
    EXPECT_EQ(vm->timesCalledQuery, 2);
    // currentPlace becomes the first place of the latest answer.
    EXPECT_EQ(vm->currentPlace, vm->places->front());
    // "Don't show again" silences it.
    vm->showAlert = false;
    // ShowAgain false suppresses the limit alert even on a third full answer.
    vm->ShowAgain = false;
    regionAnswer(150);
    EXPECT_FALSE(vm->showAlert.get());

    // Drag advice: the empty answers of a fresh model; only the second, once. (The first model's
    // home is removed before the second is made.)
    TearDown();
    SetUp();
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) {
        vm->showAlert = false;
        regionAnswer(0);
        shown.push_back(vm->showAlert.get());
    }
    // Of four empty answers in a row, only the second shows the drag advice.
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(vm->alertMessage, PlacesViewModel::kDragAdvice);
}

TEST_F(PlacesViewModelTest, OnlyTheLatestQueryCounts) {
    vm->setRegionData({{{42.5, -70.9}, {0.1, 0.1}}, ZoomMode::none});
    // Two writes make two calls, and the loading indicator stays on until the newer one answers.
    vm->setRegionData({{{42.6, -70.9}, {0.1, 0.1}}, ZoomMode::zoomIn});
    ASSERT_EQ(service->calls.size(), 2u);
    EXPECT_TRUE(vm->startLoadingIndicator.get());
    // The older region answers last-but-first: dropped whole.
    service->calls[0].completion(placesOf(150), std::nullopt);
    // The stale answer leaves the list empty, the query count at 0 and the indicator on.
    EXPECT_TRUE(vm->places->empty());
    EXPECT_EQ(vm->timesCalledQuery, 0);
    EXPECT_TRUE(vm->startLoadingIndicator.get());
    service->calls[1].completion(placesOf(3), std::nullopt);
    EXPECT_EQ(vm->places->size(), 3u);
    EXPECT_EQ(vm->timesCalledQuery, 1);
    EXPECT_FALSE(vm->startLoadingIndicator.get());
    // The zoomIn write logs which branch handled it.
    EXPECT_TRUE(consoleHas("regionData.zoomMode in case A"));
}

TEST_F(PlacesViewModelTest, AFailureEmptiesTheMapAndSaysSoOnceUntilASuccess) {
    regionAnswer(5);
    // A failure empties places but keeps currentPlace and the query count of 1, and it shows an
    // Info alert with the error text.
    PlacePtr current = vm->currentPlace;
    regionAnswer(std::nullopt, "unauthorized");
    EXPECT_TRUE(vm->places->empty());
    EXPECT_EQ(vm->currentPlace, current);  // kept
    EXPECT_EQ(vm->timesCalledQuery, 1);
    EXPECT_TRUE(vm->showAlert.get());
    EXPECT_EQ(vm->alertTitle, "Info");
    EXPECT_EQ(vm->alertMessage, "Could not load haunted places: unauthorized");
    EXPECT_TRUE(consoleHas("Could not load haunted places: unauthorized"));
    vm->showAlert = false;
    // A second failure in a row raises no alert. After the success at the next step, a failure
    // alerts again.
    regionAnswer(std::nullopt, "timed out");
    EXPECT_FALSE(vm->showAlert.get());
    regionAnswer(2);
    regionAnswer(std::nullopt, "again");
    EXPECT_TRUE(vm->showAlert.get());
}

TEST_F(PlacesViewModelTest, NearQueriesUntilFramedAndAnnouncements) {
    vm->fitAllMarkers = true;
    vm->setRegionData({{{42.5, -70.9}, {60, 60}}, ZoomMode::none});
    ASSERT_TRUE(service->calls.back().near);
    int before = announcements;
    // Even an empty answer announces a change.
    service->calls.back().completion(placesOf(0), std::nullopt);
    EXPECT_GT(announcements, before);
    // Nothing to frame: the next region is a near query again, at its centre.
    vm->setRegionData({{{40, -70}, {1, 1}}, ZoomMode::zoomOut});
    // With nothing framed, the new write is a near query centred at the written region's centre,
    // latitude 40.
    EXPECT_TRUE(service->calls.back().near);
    EXPECT_EQ(service->calls.back().region.center.latitude, 40);
    // Released with a query in flight: the answer changes nothing and does not crash.
    auto pending = service->calls.back().completion;
    // After the reset, only the local copy still holds the completion, and calling it must change
    // nothing.
    vm.reset();
    pending(placesOf(3), std::nullopt);
}

TEST_F(PlacesViewModelTest, LocationFallbackByRegionAndAuthorisationTable) {
    auto lm = kit::LocationManager::make();
    kit::Location salem;
    salem.latitude = 42.5195;
    salem.longitude = -70.8967;
    struct Case {
        std::string country;
        std::vector<kit::Location> reported;
        std::optional<double> latitude;
    };
    // US and GB keep the reported Salem position, FR and an empty country get kFallbackPoint, and
    // no reported locations leave currentLocation empty. runDue applies each update before the
    // check.
    for (const auto& c : {Case{"US", {salem}, 42.5195}, Case{"GB", {salem}, 42.5195},
                          Case{"FR", {salem}, PlacesViewModel::kFallbackPoint.latitude},
                          Case{"", {salem}, PlacesViewModel::kFallbackPoint.latitude}, Case{"US", {}, std::nullopt}}) {
        vm->country = c.country;
        vm->didUpdateLocations(*lm, c.reported);
        runDue();
        ASSERT_EQ(vm->currentLocation->has_value(), c.latitude.has_value()) << c.country;
        if (c.latitude) {
            EXPECT_DOUBLE_EQ(vm->currentLocation.get()->latitude, *c.latitude);
        }
    }
    using S = kit::AuthorizationStatus;
    // After any change the value is present. Only the two authorized statuses map to true.
    for (auto [status, expected] : {std::pair{S::NotDetermined, false},
                                    {S::Restricted, false},
                                    {S::Denied, false},
                                    {S::AuthorizedAlways, true},
                                    {S::AuthorizedWhenInUse, true}}) {
        vm->didChangeAuthorization(*lm, status);
        runDue();
        ASSERT_TRUE(vm->locationAuthorized->has_value());
        EXPECT_EQ(*vm->locationAuthorized.get(), expected);
    }
    // A location error sets a fixed message and shows the alert.
    vm->didFailWithError(*lm, kit::Error{"no fix"});
    runDue();
    EXPECT_EQ(vm->alertMessage, "Error fetching your location");
    EXPECT_TRUE(vm->showAlert.get());
}

TEST_F(PlacesViewModelTest, TechnologyObserverToleratesAMissingKey) {
    vm->bottomButtonsSelected = 1;
    // UMTS and NR are missing from the table, yet the count becomes 2, the number of true entries,
    // and a region query follows.
    vm->setTechnologySelectionStates({{"LTE", true}, {"GSM", true}});  // no UMTS, no NR
    EXPECT_EQ(vm->bottomButtonsSelected, 2);
    EXPECT_FALSE(service->calls.back().near);
}
