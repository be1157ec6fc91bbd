// Tours of the haunted-places tab against the real places server that the CTest fixture starts
// (scripts/places-server). Skipped when the server could not be installed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "../e2e/E2eSupport.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Json.h"

namespace {
namespace fs = std::filesystem;

// Reads the KEY=VALUE lines of UMBRA_PLACES_DIR/env. A leading "export " is dropped, and each line
// splits at its first '=', so a value may itself contain '='. Lines without '=' are ignored and a
// later duplicate key wins. A missing file leaves the map empty, which SetUp turns into a skip.
std::map<std::string, std::string> serverEnv() {
    std::map<std::string, std::string> env;
    std::ifstream in(fs::path(UMBRA_PLACES_DIR) / "env");
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 matches only at the start of the line; 7 is the length of "export
        // ".
        if (line.rfind("export ", 0) == 0) line = line.substr(7);
        auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// Each test gets a fresh temporary home that holds the generated config, the screenshots and the
// JSON dumps; env feeds both the app config and direct server queries.
class PlacesTour : public ::testing::Test {
protected:
    void SetUp() override {
        env = serverEnv();
        // The server address stands for the whole server, so without it the test is skipped
        // instead of failed.
        if (env.count("UMBRASCOPE_BACKEND_SERVER") == 0)
            GTEST_SKIP() << "no places server: scripts/places-server could not start one (is the Parse Server "
                            "installed? scripts/install-deps needs the npm registry)";
    }
    // Runs a tour with the server's address and keys (the client key may be replaced), the device
    // standing at `lat`, `lon`.
    e2e::Run run(const std::string& tour, double lat, double lon, const std::string& extra = "",
                 std::string clientKey = "") {
        // An empty key means the real one; WrongClientKey passes another to get a refusal.
        if (clientKey.empty()) clientKey = env["UMBRASCOPE_BACKEND_CLIENT_KEY"];
        // The config is rewritten before each run, so a tour sees only the point and key given to
        // it. Latitude and longitude are written as quoted strings.
        std::ofstream(home.path() / "places-config.json")
            << "{\"backend_server\": \"" << env["UMBRASCOPE_BACKEND_SERVER"] << "\", \"backend_application_id\": \""
            << env["UMBRASCOPE_BACKEND_APPLICATION_ID"] << "\", \"backend_client_key\": \"" << clientKey
            << "\", \"locationLatitude\": \"" << lat << "\", \"locationLongitude\": \"" << lon
            << "\", \"locationAuthorization\": \"whenInUse\"}";
        // --shots sends screenshots and dumps into the temp home, which is where the tests read
        // them; extra, e.g. a --locale option, goes last.
        return e2e::runTour(home.path(), tour,
                            "--shots '" + home.path().string() + "' --config '" +
                                (home.path() / "places-config.json").string() + "' " + extra);
    }
    // How many places the server holds within 1.8 miles of a point (asked directly).
    size_t serverCountNear(double lat, double lon) {
        // The where clause is URL-encoded JSON. Its maximum distance is in radians: 1.8 miles
        // divided by the Earth's mean radius of 3958.8 miles is about 0.000455.
        std::string where =
            "%7B%22posic%22%3A%7B%22%24nearSphere%22%3A%7B%22__type%22%3A%22GeoPoint%22%2C%22latitude%22%3A" +
            std::to_string(lat) + "%2C%22longitude%22%3A" + std::to_string(lon) + "%7D%2C%22%24maxDistance%22%3A" +
            std::to_string(1.8 / 3958.8) + "%7D%7D";
        kit::HttpRequest req;
        req.url = env["UMBRASCOPE_BACKEND_SERVER"] + "/classes/DediduzUDU?limit=80&where=" + where;
        req.headers = {{"X-Parse-Application-Id", env["UMBRASCOPE_BACKEND_APPLICATION_ID"]},
                       {"X-Parse-Client-Key", env["UMBRASCOPE_BACKEND_CLIENT_KEY"]}};
        auto reply = kit::HttpClient::shared().perform(req);
        // A failed request or a non-200 status counts as zero places, so the callers' ASSERT_GT
        // fails instead of comparing against a count.
        if (!reply || reply->status != 200) return 0;
        auto j = kit::json::parse(reply->body);
        return j ? (*j)["results"].size() : 0;
    }
    // Every MapView in a dump, and the text of a named label.
    static void find(const kit::Value& v, const std::string& cls, std::vector<const kit::Value*>& out) {
        // A node whose class matches is collected, then its subviews are searched as well, so
        // nested matches come out depth-first.
        if (auto* c = e2e::get(v, "class"); c && c->isString() && c->asString() == cls) out.push_back(&v);
        if (auto* s = e2e::get(v, "subviews"); s && s->isArray())
            for (const auto& x : s->asArray()) find(x, cls, out);
    }
    // Searches depth-first, but the recursion stops only on a non-empty result, so a match with
    // empty text does not end the search; "" means nothing was found.
    static std::string labelText(const kit::Value& v, const std::string& name) {
        if (auto* n = e2e::get(v, "name"); n && n->isString() && n->asString() == name)
            if (auto* t = e2e::get(v, "text"); t && t->isString()) return t->asString();
        if (auto* s = e2e::get(v, "subviews"); s && s->isArray())
            for (const auto& x : s->asArray())
                if (auto t = labelText(x, name); !t.empty()) return t;
        return "";
    }
    std::map<std::string, std::string> env;
    kit::test::TempDir home;
};

// A missing script file yields an empty tour.
std::string readTour() {
    std::ifstream in(fs::path(UMBRA_SOURCE_DIR) / "tours" / "places.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

// The README's tour: a US device in Salem among the sample places.
TEST_F(PlacesTour, UsDeviceNearSamplePlaces) {
    auto r = run(readTour(), 42.5195, -70.8967);
    ASSERT_EQ(r.status, 0) << r.output;
    auto framed = e2e::readJson(home.path() / "places-01-framed.json");
    // The count is asked of the server with the same point and radius, so the test doesn't depend
    // on the sample data's exact size; more than 10 shows the samples are loaded.
    size_t expected = serverCountNear(42.5195, -70.8967);
    ASSERT_GT(expected, 10u);
    EXPECT_EQ(labelText(*e2e::get(framed, "window"), "placesCount"), "Haunted places: " + std::to_string(expected));
    std::vector<const kit::Value*> maps;
    find(*e2e::get(framed, "window"), "MapView", maps);
    ASSERT_EQ(maps.size(), 1u);
    size_t inView = 0, total = 0;
    bool cluster = false;
    // Each marker's count is 1 for a single place and more for a cluster. Summing all counts must
    // give every place, and summing only the markers in view checks the framing, e.g. counts 5, 1
    // and 8, all in view, give total = inView = 14.
    for (const auto& m : e2e::get(*maps[0], "markers")->asArray()) {
        auto count = e2e::get(m, "count")->asInteger();
        total += size_t(count);
        if (e2e::get(m, "inView")->asBool()) inView += size_t(count);
        if (count > 1) {
            cluster = true;
            EXPECT_EQ(e2e::get(m, "image")->asString(), "grouped-thumb");
        }
    }
    EXPECT_TRUE(cluster) << "a cluster badge";
    EXPECT_EQ(total, expected);
    EXPECT_EQ(inView, expected) << "every place framed";
    // Lines are only searched for, so their order is not checked; the last ends at the count,
    // which varies.
    for (const char* line :
         {"--> Test callout. Class MapViewCoordinator. Function didTapCallout", "Button tapped!",
          "In calloutAccessoryTapped!. Title is Salem-Tide Mill", "Map is dragged.",
          "regionData.zoomMode in case B. Region Mode is none", "Func getLocationsInRegion(). Num objects are "})
        EXPECT_NE(r.output.find(line), std::string::npos) << line;
    for (const char* shot : {"places-01-framed.png", "places-02-notice.png", "places-04-callout.png",
                             "places-05-callout-alert.png", "places-06-dragged.png"})
        EXPECT_TRUE(fs::exists(home.path() / shot)) << shot;
    // The notice and the callout alert were shown.
    std::ifstream dragged(home.path() / "places-06-dragged.json");
    EXPECT_TRUE(dragged.good());
}

// A device whose region is neither US nor GB starts at the fixed point in San Francisco.
TEST_F(PlacesTour, DeviceOutsideUsAndGbStartsAtTheFixedPoint) {
    auto r = run("wait 1.6\ntap tab4\nwait 3\ndump outside.json\n", 48.8566, 2.3522, "--locale fr_FR");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("We are NOT in US nor in UK. Country is FR"), std::string::npos);
    EXPECT_NE(r.output.find("Current loc is <GeoPoint latitude: 37.791694, longitude: -122.469572>"),
              std::string::npos);
    auto dump = e2e::readJson(home.path() / "outside.json");
    size_t expected = serverCountNear(37.79169441783219, -122.46957228468851);
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(labelText(*e2e::get(dump, "window"), "placesCount"), "Haunted places: " + std::to_string(expected));
}

// In the dense quarter the second drag's answer reaches the limit: the alert says so.
TEST_F(PlacesTour, LimitAlertAfterTwoDrags) {
    // Each drag moves 50 points up at x = 195, with a pause so the region query answers before the
    // next drag.
    auto r =
        run("wait 1.6\ntap tab4\nwait 3\ndrag 195 500 195 450\nwait 2\n"
            "drag 195 500 195 450\nwait 2\ndump limit.json\n",
            29.9584, -90.0644);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Func getLocationsNear(). Num objects are 80"), std::string::npos);
    // The first drag's full answer is silent; the second raises the alert.
    auto first = r.output.find("Func getLocationsInRegion(). Num objects are 150");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.output.find("Func getLocationsInRegion(). Num objects are 150", first + 1), std::string::npos);
    std::ifstream in(home.path() / "limit.json");
    std::stringstream ss;
    ss << in.rdbuf();
    // The alert text is looked up in the raw dump text, not in the parsed view tree.
    EXPECT_NE(ss.str().find("the limit has been reached. Zoom in to see detail."), std::string::npos);
}

// A wrong client key: the server refuses, the map is empty and says why.
TEST_F(PlacesTour, WrongClientKey) {
    // This is the README tour's point with a key the server refuses.
    auto r = run("wait 1.6\ntap tab4\nwait 3\ndump refused.json\n", 42.5195, -70.8967, "", "not-the-key");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Could not load haunted places: unauthorized"), std::string::npos) << r.output;
    auto dump = e2e::readJson(home.path() / "refused.json");
    EXPECT_EQ(labelText(*e2e::get(dump, "window"), "placesCount"), "Haunted places: 0");
    std::ifstream in(home.path() / "refused.json");
    std::stringstream ss;
    ss << in.rdbuf();
    // The error appears in both the console output and the dumped UI.
    EXPECT_NE(ss.str().find("Could not load haunted places: unauthorized"), std::string::npos);
}
