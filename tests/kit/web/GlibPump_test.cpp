// GLib's context on the main run loop: work added to it at any point of a turn (here by a posted
// task, outside any GLib dispatch and with no wake) bounds the loop's next sleep, whether the loop
// sleeps on GLib's descriptors itself or lends them to the network's sleep.
#include "kit/web/GlibPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "kit/core/RunLoop.h"
#include "kit/net/HttpClient.h"

namespace {

using Steady = std::chrono::steady_clock;

class GlibPumpTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // GLib's timeouts run on the system's time, so the loop does too.
        kit::RunLoop::main().setClock(std::make_shared<kit::SystemClock>());
        kit::web::GlibPump::shared().start();
        srv.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return released; });
            res.set_content("late", "text/plain");
        });
        srv.start();
    }
    void TearDown() override {
        release();
        srv.stop();
        kit::RunLoop::main().setClock(clock);
        KitTest::TearDown();
    }
    void release() {
        std::lock_guard l(m);
        released = true;
        cv.notify_all();
    }

    kit::test::LoopbackServer srv;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
};

gboolean noteFired(gpointer data) {
    *static_cast<std::optional<Steady::time_point>*>(data) = Steady::now();
    return G_SOURCE_REMOVE;
}

// The loop turns with up to a second's sleep, as the program's does; the timeout must not wait
// for that second (it did, 1.0 s, when the context was prepared before the turn's tasks ran).
TEST_F(GlibPumpTest, ATimeoutAddedByATaskFiresOnTimeWithoutAWake) {
    auto& loop = kit::RunLoop::main();
    struct Row {
        const char* sleep;
        bool exchangeInFlight;
    };
    for (const Row& row : {Row{"GLib's own", false}, Row{"the network's", true}}) {
        SCOPED_TRACE(row.sleep);
        std::optional<kit::Result<kit::HttpResponse>> reply;
        if (row.exchangeInFlight) {
            kit::HttpRequest request;
            request.url = srv.url("/held");
            kit::HttpClient::shared().send(request, [&](kit::Result<kit::HttpResponse> r) { reply = std::move(r); });
        }
        // The task is a timer's, a quarter of a second on: by then the exchange's connection is
        // made and curl keeps no timer of its own that would end its sleep early.
        Steady::time_point added;
        std::optional<Steady::time_point> fired;
        auto timer = kit::Timer::scheduled(0.25, false, [&](kit::Timer&) {
            added = Steady::now();
            g_timeout_add(20, &noteFired, &fired);
        });
        const auto giveUp = Steady::now() + std::chrono::seconds(4);
        while (!fired && Steady::now() < giveUp) loop.runOnce(1.0);
        ASSERT_TRUE(fired);
        if (row.exchangeInFlight) {
            EXPECT_FALSE(reply) << "the timeout fired in the network's sleep";
        }
        const double after = std::chrono::duration<double>(*fired - added).count();
        EXPECT_GE(after, 0.010);
        EXPECT_LT(after, 0.3);
        std::printf("%s %.4f\n", row.sleep, after);

        if (row.exchangeInFlight) {
            release();
            ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10));
            EXPECT_TRUE(reply->ok());
        }
    }
}

}  // namespace
