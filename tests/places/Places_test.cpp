/*
 * Tests the places pieces that need no screen: turning backend objects into Place values, the
 * bounding box for a region, the nearby places service against a loopback HTTP server, marker
 * colours and thumbnails, callout titles, filter tables, and the two filter bars. Most tests are
 * table driven. Each case pairs an input with its expected result, and a streamed message names
 * the case that fails. Only the service test uses the KitTest fixture, for the main run loop and
 * console checks.
 */
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "kit/core/RunLoop.h"
#include "kit/services/BackendClient.h"
#include "places/BottomButtonsView.h"
#include "places/CustomAnnotationView.h"
#include "places/CustomButton.h"
#include "places/MapAnnotationView.h"
#include "places/MapViewCoordinator.h"
#include "places/MarkerColors.h"
#include "places/MyLocation.h"
#include "places/NearbyPlacesService.h"
#include "places/PlacesFiltersController.h"
#include "places/TopButtonsView.h"
#include "ui/CountView.h"
#include "ui/CustomToggleView.h"

namespace {
// Scales channels from 0..1 to 0..255, rounds, and prints #RRGGBB. For example, 0.5 gives 127.5,
// which rounds to 128, or 80. The 8-byte buffer fits seven characters plus the terminator.
std::string hexOf(const kit::Color& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                  int(std::lround(c.b * 255)));
    return buf;
}
}  // namespace

TEST(PlaceConversion, ObjectsBecomePlacesOrAreSkipped) {
    struct Case {
        const char* object;
        const char* provider;  // null: skipped
        const char* technology;
    };
    // The title is city and descripLocation joined by a hyphen, with a missing or non-string part
    // left empty. The subtitle is description or empty. A missing or non-GeoPoint posic skips the
    // object.
    const Case cases[] = {
        {R"({"city":"Salem","descripLocation":"Old Mill","description":"LTE","posic":{"__type":"GeoPoint","latitude":42.5,"longitude":-70.9}})",
         "Salem-Old Mill", "LTE"},
        {R"({"descripLocation":"Old Mill","posic":{"__type":"GeoPoint","latitude":1,"longitude":2}})", "-Old Mill", ""},
        {R"({"city":"Salem","posic":{"__type":"GeoPoint","latitude":1,"longitude":2}})", "Salem-", ""},
        {R"({"city":3,"description":["x"],"posic":{"__type":"GeoPoint","latitude":1,"longitude":2}})", "-", ""},
        {R"({"city":"Salem","descripLocation":"Old Mill","posic":"north"})", nullptr, nullptr},
        {R"({"city":"Salem","descripLocation":"Old Mill"})", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        MyLocation o;
        o.setValues(kit::json::parse(c.object).value());
        auto p = placeFromBackendObject(o);
        if (!c.provider) {
            EXPECT_FALSE(p) << c.object;
            continue;
        }
        ASSERT_TRUE(p) << c.object;
        EXPECT_EQ(p->title(), c.provider);
        EXPECT_EQ(p->subtitle(), c.technology);
    }
}

TEST(PlaceConversion, BoxesFromCentreAndSpanClamped) {
    struct Case {
        kit::CoordinateRegion region;
        kit::GeoPoint sw, ne;
    };
    // sw is centre minus half the span and ne is centre plus half, clamped to ±90 and ±180. In the
    // third case, 80±15 gives 65..95, clamped to 90, and 170±20 gives 150..190, clamped to 180.
    const Case cases[] = {
        {{{10, 20}, {2, 4}}, {9, 18}, {11, 22}},
        {{{10, 20}, {0, 0}}, {10, 20}, {10, 20}},
        {{{80, 170}, {30, 40}}, {65, 150}, {90, 180}},
        {{{-85, -175}, {20, 20}}, {-90, -180}, {-75, -165}},
    };
    for (const auto& c : cases) {
        auto [sw, ne] = NearbyPlacesService::boxForRegion(c.region);
        EXPECT_DOUBLE_EQ(sw.latitude, c.sw.latitude);
        EXPECT_DOUBLE_EQ(sw.longitude, c.sw.longitude);
        EXPECT_DOUBLE_EQ(ne.latitude, c.ne.latitude);
        EXPECT_DOUBLE_EQ(ne.longitude, c.ne.longitude);
    }
}

class PlacesServiceTest : public kit::test::KitTest {};

// The service completes once on the main thread in every case, including when no backend is set.
TEST_F(PlacesServiceTest, EveryCallCompletesOnce) {
    kit::test::LoopbackServer server;
    // A wrong client key gets 403 with an error body. Otherwise two results come back, and the one
    // whose posic is 7 is skipped, so the good case yields one place.
    server.server.Get(R"(/parse/classes/DediduzUDU)", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("X-Parse-Client-Key") != "good") {
            res.status = 403;
            res.set_content(R"({"error":"unauthorized"})", "application/json");
            return;
        }
        res.set_content(
            R"({"results":[{"city":"Salem","descripLocation":"Old Mill","description":"NR","posic":{"__type":"GeoPoint","latitude":42.5,"longitude":-70.9}},{"posic":7}]})",
            "application/json");
    });
    server.start();
    MyLocation::registerSubclass();
    NearbyPlacesService service;
    struct Case {
        std::string server, key;
        std::optional<size_t> places;
        std::string error;
    };
    // The cases are: good key gives one place, bad key gives the server's error, and no server
    // gives the configuration error with no list.
    for (const auto& c :
         {Case{server.url("/parse"), "good", 1, ""}, Case{server.url("/parse"), "bad", {}, "unauthorized"},
          Case{"", "good", {}, "No places backend is configured (backend_server)"}}) {
        kit::BackendClient::initialize([&](kit::BackendConfiguration& b) {
            b.server = c.server;
            b.applicationId = "app";
            b.clientKey = c.key;
        });
        int calls = 0;
        std::optional<std::vector<PlacePtr>> got;
        std::optional<std::string> error;
        // Both queries share done, so got and error hold the last completion, and calls counts
        // every completion.
        auto done = [&](auto list, auto e) {
            ++calls;
            got = list;
            error = e;
        };
        service.getLocationsNear({{42.5, -70.9}, {1, 1}}, done);
        service.getLocationsInRegion({}, {{42.5, -70.9}, {1, 1}}, done);
        // Waits up to 10 seconds for both completions, then runs 0.05 seconds more so a duplicate
        // completion would raise calls above 2.
        kit::RunLoop::main().runUntil([&] { return calls == 2; }, 10);
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        EXPECT_EQ(calls, 2) << c.server;
        EXPECT_EQ(got.has_value(), c.places.has_value());
        if (c.places) {
            EXPECT_EQ(got->size(), *c.places);
        }
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_TRUE(consoleHas("Current loc is <GeoPoint latitude: 42.500000, longitude: -70.900000>"));
    EXPECT_TRUE(consoleHas("Func getLocationsNear(). Num objects are 2"));
}

TEST(MarkerLooks, ColoursAndThumbnailsByTechnology) {
    struct Case {
        std::string technology;
        bool current;
        std::string color, thumb;
    };
    // Lower-case "lte" gets #FF1787, while " LTE" and "" fall back to #1980FA, the colour also
    // given to the current place and to clusters. Thumbnails match exactly: only "LTE" gets
    // lte-thumb, and the default is umts-thumb.
    for (const auto& c : {Case{"lte", false, "#FF1787", "umts-thumb"}, Case{"", false, "#1980FA", "umts-thumb"},
                          Case{"NR", false, "#F86E58", "5g-thumb"}, Case{"GSM", false, "#B1D62B", "gsm-thumb"},
                          Case{"UMTS", false, "#9198D3", "umts-thumb"}, Case{" LTE", false, "#1980FA", "umts-thumb"},
                          Case{"LTE", true, "#1980FA", "lte-thumb"}}) {
        auto p = std::make_shared<Place>(kit::Coordinate{1, 2}, "a-b", c.technology);
        EXPECT_EQ(hexOf(markerColor(p.get(), c.current ? p.get() : nullptr)), c.color) << c.technology;
        EXPECT_EQ(thumbImageName(c.technology), c.thumb);
    }
    kit::ClusterAnnotation cluster({1, 2}, {});
    EXPECT_EQ(hexOf(markerColor(&cluster, nullptr)), "#1980FA");
    // The third argument is a count. 5 gives grouped-thumb, 1 keeps the technology thumbnail, and
    // both carry a CountView badge, while 0 has none.
    MapAnnotationView five("UMTS", MarkerColors::defaultColor(), 5), one("NR", MarkerColors::nr(), 1),
        single("NR", MarkerColors::nr(), 0);
    EXPECT_EQ(five.imageName(), "grouped-thumb");
    EXPECT_EQ(one.imageName(), "5g-thumb");
    auto hasBadge = [](const MapAnnotationView& v) {
        for (auto& s : v.subviews())
            if (dynamic_cast<CountView*>(s.get())) return true;
        return false;
    };
    EXPECT_TRUE(hasBadge(five));
    EXPECT_TRUE(hasBadge(one));
    EXPECT_FALSE(hasBadge(single));
    // What the places tour reads of a marker in a dump.
    kit::Value::Dictionary dump;
    five.describeProperties(dump);
    EXPECT_EQ(dump["technology"].asString(), "UMTS");
    EXPECT_EQ(dump["count"].asInteger(), 5);
    EXPECT_EQ(dump["image"].asString(), "grouped-thumb");
}

TEST(CalloutTitles, SecondPartAtTheHyphen) {
    // The result is the text between the first hyphen and the next one, or the whole string when
    // there is no hyphen.
    for (auto [title, expected] :
         std::vector<std::pair<std::string, std::string>>{{"Salem-Old Mill", "Old Mill"},
                                                          {"Salem-Willows-Carousel", "Willows"},
                                                          {"-Lighthouse", "Lighthouse"},
                                                          {"Salem-", ""},
                                                          {"-", ""},
                                                          {"No hyphen", "No hyphen"},
                                                          {"", ""}})
        EXPECT_EQ(MapViewCoordinator::calloutTitle(title), expected) << title;
}

TEST(FilterTables, SelectedProvidersAndTechnologies) {
    PlacesFiltersController f;
    using T = PlacesFiltersController::Table;
    const std::vector<std::string> four{"AT&T Mob", "Sprint", "T-Mobile", "Verizon"};
    struct Case {
        T table;
        std::vector<std::string> expected;
    };
    // ALL on selects all four providers whatever the others say, and so does an empty table. With
    // ALL off, only the providers marked true are selected.
    for (const auto& c :
         {Case{{{"AT&T Mob", false}, {"Sprint", false}, {"T-Mobile", false}, {"Verizon", false}, {"ALL", true}}, four},
          Case{{{"Sprint", true}, {"ALL", false}}, {"Sprint"}}, Case{{{"Sprint", true}, {"ALL", true}}, four},
          Case{{}, four}}) {
        f.providerSelectionStatesChanged(c.table);
        EXPECT_EQ(f.selectedProviders(), c.expected);
    }
    // All false gives all four technologies, while a single true entry gives just that one.
    f.technologySelectionStatesChanged({{"LTE", false}, {"UMTS", false}, {"GSM", false}, {"NR", false}});
    EXPECT_EQ(f.selectedTechnologies(), (std::vector<std::string>{"LTE", "UMTS", "GSM", "NR"}));
    f.technologySelectionStatesChanged({{"LTE", false}, {"NR", true}});
    EXPECT_EQ(f.selectedTechnologies(), (std::vector<std::string>{"NR"}));
}

TEST(FilterBars, ButtonsAndTogglesReportTheWholeTable) {
    std::vector<std::map<std::string, bool>> reports;
    auto record = [&](const std::map<std::string, bool>& t) { reports.push_back(t); };
    // The bar always has four buttons. GSM is absent from the table and starts unselected, and
    // each toggle reports the whole table.
    BottomButtonsView bottom({{"LTE", true}, {"UMTS", true}, {"NR", true}}, record);
    ASSERT_EQ(bottom.buttons().size(), 4u);
    EXPECT_TRUE(bottom.buttons()[0]->isSelected());
    EXPECT_FALSE(bottom.buttons()[2]->isSelected());  // no "GSM" in the table
    bottom.buttons()[3]->toggle();                    // "NR-5G"
    EXPECT_FALSE(reports.back().at("NR"));
    bottom.buttons()[2]->toggle();
    EXPECT_TRUE(reports.back().at("GSM"));

    reports.clear();
    TopButtonsView top({{"AT&T Mob", true}, {"Sprint", true}, {"T-Mobile", false}, {"Verizon", true}, {"ALL", false}},
                       record);
    // Turning ALL on reports every provider off, and turning a provider on reports ALL off.
    top.allRow().setIsOn(true);
    auto t = reports.back();
    EXPECT_TRUE(t.at("ALL"));
    for (const char* k : {"AT&T Mob", "Sprint", "T-Mobile", "Verizon"}) EXPECT_FALSE(t.at(k)) << k;
    top.attRow().setIsOn(true);
    EXPECT_TRUE(reports.back().at("AT&T Mob"));
    EXPECT_FALSE(reports.back().at("ALL"));
}
