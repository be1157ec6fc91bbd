/*
 * Tests the background query against a loopback HTTP server whose handler records each request's
 * path, where, limit and key headers, then answers with a status and body the test sets. SetUp
 * registers Haunt, starts the server and points the client at it, so every query in a test reaches
 * that handler. run() drives the main run loop until a completion arrives, then briefly longer so
 * a second completion would also be caught. The stall flag parks the handler on a condition
 * variable, which lets a test force a timeout; TearDown clears it before stopping the server so no
 * handler thread is left waiting.
 */
#include "kit/services/BackendQuery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"
#include "kit/net/HttpClient.h"
#include "kit/services/BackendClient.h"

using namespace kit;

namespace {
// Registered subclass used to check that results come back as their own type; its class name is
// the one asserted in the request path.
struct Haunt : BackendObject {
    Haunt() : BackendObject("Haunt") {}
    static std::string parseClassName() { return "Haunt"; }
};

class BackendQueryTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        BackendObject::registerSubclass<Haunt>();
        // The handler runs on the server's thread, so the recorded fields are written under the
        // mutex and read by the test thread only after run() returns.
        server.server.Get(R"(/parse/classes/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                lastPath = req.path;
                lastWhere = req.get_param_value("where");
                lastLimit = req.get_param_value("limit");
                lastAppId = req.get_header_value("X-Parse-Application-Id");
                lastClientKey = req.get_header_value("X-Parse-Client-Key");
            }
            if (stall) {
                std::unique_lock lock(mutex);
                // Blocks until a test clears stall and notifies released; the predicate is checked
                // under the lock, so a notify sent before the wait begins is not lost.
                released.wait(lock, [this] { return !stall; });
            }
            int st;
            std::string reply;
            {
                std::lock_guard lock(mutex);  // the test sets them while earlier handlers may still run
                st = status;
                reply = body;
            }
            res.status = st;
            res.set_content(reply, "application/json");
        });
        server.start();
        // The client is configured only after the server starts, using the server's URL under
        // /parse/, so queries reach the route above.
        configure(server.url("/parse/"));
    }
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            // Clears stall and wakes waiters before stop(), so a handler still parked in the wait
            // can return and the server can shut down.
            stall = false;
        }
        released.notify_all();
        server.stop();
        test::KitTest::TearDown();
    }
    static void configure(const std::string& url) {
        // Reinitializes the shared client; the empty URL passed by the timeout test leaves no
        // backend configured.
        BackendClient::initialize([&](BackendConfiguration& c) {
            c.server = url;
            c.applicationId = "app-id-7Hq2Lm9Wx4";
            c.clientKey = "client-key-Zr8Tk3Vn5P";
        });
    }
    // Runs a query in the background and waits for its completion(s).
    std::vector<Result<BackendQuery::Objects>> run(BackendQuery q) {
        // Every completion is collected, so a query that completes twice shows up as two entries
        // in the callers' size checks.
        std::vector<Result<BackendQuery::Objects>> got;
        q.findInBackground([&](Result<BackendQuery::Objects> r) { got.push_back(std::move(r)); });
        // The bound only keeps a broken query from hanging the suite: a sanitizer build on a loaded
        // machine may take many seconds over a large reply.
        RunLoop::main().runUntil([&] { return !got.empty(); }, 300);
        // Nothing else arrives later.
        RunLoop::main().runUntil([] { return false; }, 0.05);
        return got;
    }
    BackendQuery nearQuery() {
        auto q = BackendQuery::forSubclass<Haunt>();
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(q.ok());
        q->whereNear("posic", {42.5, -70.9}, 1.8);
        q->setLimit(80);
        return q.value();
    }

    test::LoopbackServer server;
    std::mutex mutex;
    std::condition_variable released;
    // Reply state shared with the handler thread. Tests change status and body only through
    // setReply, under the mutex.
    bool stall = false;
    int status = 200;
    std::string body = R"({"results":[]})";
    void setReply(int st, std::string b) {
        std::lock_guard lock(mutex);
        status = st;
        body = std::move(b);
    }
    // Each request overwrites these, so checks always see the most recent query.
    std::string lastPath, lastWhere, lastLimit, lastAppId, lastClientKey;
};
}  // namespace

TEST_F(BackendQueryTest, SendsTheParseRequestsExactly) {
    setReply(
        200,
        R"({"results":[{"objectId":"a1","city":"Salem","posic":{"__type":"GeoPoint","latitude":42.5,"longitude":-70.9}},
                          {"objectId":"a2","posic":"north"}]})");
    // a2's posic is a plain string, so geoPointForKey yields nothing for it, and its absent city
    // yields nothing from valueForKey.
    auto got = run(nearQuery());
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].ok()) << got[0].error().description;
    EXPECT_EQ(lastPath, "/parse/classes/Haunt");
    // The distance 1.8 is sent divided by 3958.8. The expected text uses the same json::dump, so
    // the floating-point formatting matches exactly.
    EXPECT_EQ(lastWhere,
              R"({"posic":{"$nearSphere":{"__type":"GeoPoint","latitude":42.5,"longitude":-70.9},"$maxDistance":)" +
                  json::dump(json::Json(1.8 / 3958.8)).value() + "}}");
    EXPECT_EQ(lastLimit, "80");
    EXPECT_EQ(lastAppId, "app-id-7Hq2Lm9Wx4");
    EXPECT_EQ(lastClientKey, "client-key-Zr8Tk3Vn5P");
    const auto& objects = got[0].value();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(dynamic_cast<Haunt*>(objects[0].get()));
    EXPECT_EQ(objects[0]->objectId(), "a1");
    EXPECT_EQ(objects[0]->stringForKey("city"), "Salem");
    EXPECT_EQ(objects[0]->geoPointForKey("posic")->longitude, -70.9);
    EXPECT_FALSE(objects[1]->geoPointForKey("posic"));
    EXPECT_FALSE(objects[1]->valueForKey("city"));

    auto box = BackendQuery::forSubclass<Haunt>().value();
    box.whereWithinBox("posic", {9, 18}, {11, 22});
    box.setLimit(150);
    ASSERT_EQ(run(box).size(), 1u);
    // Integer corners are written as 9.0, 18.0 and so on, in the order they were passed.
    EXPECT_EQ(lastWhere, R"({"posic":{"$within":{"$box":[{"__type":"GeoPoint","latitude":9.0,"longitude":18.0},)"
                         R"({"__type":"GeoPoint","latitude":11.0,"longitude":22.0}]}}})");
    EXPECT_EQ(lastLimit, "150");
}

// A server that sends more than the query's limit asked for gets the limit kept, and a line.
TEST_F(BackendQueryTest, RepliesBeyondTheLimitAreCutToIt) {
    // Builds a list of n objects with ids o0 to o(n-1), so the last kept id shows both how many
    // were kept and that they were the first ones.
    auto reply = [](int n) {
        std::string b = R"({"results":[)";
        for (int i = 0; i < n; ++i) b += (i ? "," : "") + std::string(R"({"objectId":"o)") + std::to_string(i) + "\"}";
        return b + "]}";
    };
    auto box = BackendQuery::forSubclass<Haunt>().value();
    box.whereWithinBox("posic", {9, 18}, {11, 22});
    box.setLimit(150);
    // Sent and kept counts against a limit of 150. 30000 and 151 are cut to 150 and logged; 150
    // and 3 are kept whole with no line.
    for (auto [sent, kept] : std::vector<std::pair<int, std::size_t>>{{30000, 150}, {151, 150}, {150, 150}, {3, 3}}) {
        SCOPED_TRACE(sent);
        setReply(200, reply(sent));
        // Cleared each round, so consoleHas only sees this round's line.
        Console::shared().clear();
        auto got = run(box);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].ok());
        ASSERT_EQ(got[0].value().size(), kept);
        EXPECT_EQ(got[0].value().back()->objectId(), "o" + std::to_string(kept - 1));  // the first ones, in order
        EXPECT_EQ(consoleHas("The places server sent " + std::to_string(sent) +
                             " results for a limit of 150; the first 150 are kept"),
                  kept < static_cast<std::size_t>(sent));
    }
}

TEST_F(BackendQueryTest, EveryFailureCompletesOnceWithADescription) {
    struct Case {
        int status;
        std::string body;
        std::string description;
    };
    // The last five cases show the masking rule. A key piece found regardless of case becomes
    // [key]. A text holding much of a key, even split by spaces, is replaced whole. A short
    // fragment like cli is left as it is.
    const std::vector<Case> cases = {
        {200, R"({"results":[]})", ""},
        {403, R"({"error":"unauthorized"})", "unauthorized"},
        {400, R"({"code":102,"error":"bad $nearSphere value"})", "bad $nearSphere value"},
        {500, "<html>oops</html>", "The places server answered HTTP 500"},
        {200, "not json at all", "The places server's reply is not JSON"},
        {200, R"({"results":{"a":1}})", "The places server's reply has no list of results"},
        {200, R"([1,2])", "The places server's reply has no list of results"},
        {200, R"({"results":[3]})", "The places server's reply holds a result that is not an object"},
        // Nested far deeper than any reply: refused before it is copied into objects.
        {200, std::string(3'000'000, '['), "The places server's reply is nested too deeply to read"},
        {200, R"({"results":[{"a":)" + std::string(300, '[') + std::string(300, ']') + "}]}",
         "The places server's reply is nested too deeply to read"},
        // The configured keys, whole or in part, in any case, never leave in a text made from the
        // reply: a piece is masked, a text that spells out much of a key is not shown.
        {403, R"({"error":"unauthorized: key client-key-Zr8Tk3Vn5P for app-id rejected"})",
         "The backend's reply quoted its keys; it is not shown."},
        {401, R"({"message":"key client-key-Z... (-Zr8Tk3Vn5P) unknown"})",
         "The backend's reply quoted its keys; it is not shown."},
        {401, R"({"message":"key CLIENT-KEY... unknown"})", "key [key]... unknown"},
        {401, R"({"message":"key cli ent -ke y-Z r8T k3V unknown"})",
         "The backend's reply quoted its keys; it is not shown."},
        {401, R"({"message":"key cli... unknown"})", "key cli... unknown"},
    };
    for (const auto& c : cases) {
        setReply(c.status, c.body);
        auto got = run(nearQuery());
        ASSERT_EQ(got.size(), 1u) << c.body;
        if (c.description.empty()) {
            ASSERT_TRUE(got[0].ok());
            EXPECT_TRUE(got[0].value().empty());
        } else {
            ASSERT_FALSE(got[0].ok()) << c.body;
            EXPECT_EQ(got[0].error().description, c.description);
        }
    }
}

// Four failures in turn: a handler stalled past a 0.2 s timeout, a reply ten bytes over
// kMaxReplyBytes, a stopped server, and an empty server setting.
TEST_F(BackendQueryTest, TimeoutOversizeNoServerAndNoConfiguration) {
    stall = true;
    auto q = nearQuery();
    q.setTimeout(0.2);
    auto got = run(q);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_FALSE(got[0].ok());
    EXPECT_EQ(got[0].error().code, UrlError::timedOut);
    {
        // Releases the stalled handler so the server thread is free for the next request.
        std::lock_guard lock(mutex);
        stall = false;
    }
    released.notify_all();

    setReply(200, std::string(BackendQuery::kMaxReplyBytes + 10, ' '));
    got = run(nearQuery());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error().code, UrlError::dataLengthExceedsMaximum);

    // After stop() the request cannot connect; only the failure is checked, not its code.
    server.stop();
    got = run(nearQuery());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok());

    configure("");
    got = run(nearQuery());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error().description, "No places backend is configured (backend_server)");

    // Fails for a name never passed to registerSubclass.
    EXPECT_FALSE(BackendQuery::forClassName("Unregistered").ok());
}

TEST(BackendObjectTest, GeoPointsMustBeGeoPointsInRange) {
    BackendObject o("X");
    // Only a has __type GeoPoint with numeric coordinates in range. b lacks __type, c has a string
    // latitude, d has latitude 91, and e is a plain string.
    o.setValues(json::parse(R"({"a":{"__type":"GeoPoint","latitude":1,"longitude":2},
        "b":{"latitude":1,"longitude":2},"c":{"__type":"GeoPoint","latitude":"1","longitude":2},
        "d":{"__type":"GeoPoint","latitude":91,"longitude":2},"e":"text"})")
                    .value());
    EXPECT_TRUE(o.geoPointForKey("a"));
    for (const char* k : {"b", "c", "d", "e", "missing"}) EXPECT_FALSE(o.geoPointForKey(k)) << k;
    EXPECT_EQ((GeoPoint{42.5, -70.9}).description(), "<GeoPoint latitude: 42.500000, longitude: -70.900000>");
}
