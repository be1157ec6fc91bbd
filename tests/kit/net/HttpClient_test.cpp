/*
 * Tests the shared HTTP client against a loopback server whose routes echo a request, return a
 * chosen status, redirect, hold a reply behind a gate, or stream a chunked body. Each test sends a
 * request and drives the main run loop until the completion has run, then checks the response or
 * the error's UrlError code and domain. The Gate is shared between the /held handler on the
 * server's thread and the test. TearDown opens it before stopping the server, so no handler is
 * left blocked in wait. The last tests put the loop on a SystemClock and set it back to clock
 * before finishing.
 */
#include "kit/net/HttpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"

using namespace kit;

namespace {

// Lets a handler hold its reply until the test releases it (no sleeping on either side).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Once set, open is never cleared, so a later wait returns at once and a second release, as
    // TearDown makes after a test already released, is harmless.
    bool open = false;
    void wait() {
        std::unique_lock l(m);
        // The predicate covers spurious wakeups and a release that happened before this wait
        // began.
        cv.wait(l, [&] { return open; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

class HttpClientTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        srv.server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
            // seen is written on the server's thread and read by the test, so both sides take
            // seenMutex; it keeps the last request /echo received.
            std::lock_guard l(seenMutex);
            seen = req;
            res.set_header("X-Reply", "yes");
            res.set_content("got:" + req.body, "text/plain");
        });
        srv.server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            // matches[1] is the captured digits, so /status/401 answers with status 401.
            res.status = std::stoi(req.matches[1]);
            res.set_content("s", "text/plain");
        });
        srv.server.Get("/redirect",
                       [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/status/200"); });
        srv.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("late", "text/plain");
        });
        srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // Chunked, so no length is announced beforehand.
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // Blocks of 64 KiB go out until the offset reaches 3 MiB, 48 blocks in all, which
                // is far past the 1 MiB cap of the transport case; with no length announced, the
                // cap can only trip while the body is being read.
                if (offset >= 3u * 1024u * 1024u) {
                    sink.done();
                    return true;
                }
                std::string block(64 * 1024, 'x');
                return sink.write(block.data(), block.size());
            });
        });
        srv.start();
    }
    void TearDown() override {
        gate.release();
        srv.stop();
        KitTest::TearDown();
    }

    // Runs the loop for up to 20 seconds; if no reply comes, a placeholder error is returned so
    // the test fails on its checks instead of reading an empty optional.
    Result<HttpResponse> exchange(HttpRequest req) {
        std::optional<Result<HttpResponse>> out;
        bool onMain = false;
        HttpClient::shared().send(std::move(req), [&](Result<HttpResponse> r) {
            // Records the thread the completion ran on, which the next lines require to be the
            // main one.
            onMain = RunLoop::main().isMainThread();
            out = std::move(r);
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
        EXPECT_TRUE(onMain);
        return out ? std::move(*out) : Result<HttpResponse>(Error{"no reply"});
    }

    test::LoopbackServer srv;
    Gate gate;
    std::mutex seenMutex;
    httplib::Request seen;
};

TEST_F(HttpClientTest, PostCarriesHeadersAndBodyAndReturnsStatusHeadersBody) {
    HttpRequest req;
    req.method = "POST";
    req.url = srv.url("/echo");
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    req.body = R"({"a":"\"q\""})";
    auto r = exchange(req);
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::string("got:") + req.body);
    EXPECT_EQ(r->header("x-reply").value_or(""), "yes");
    std::lock_guard l(seenMutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.get_header_value("Authorization"), "Bearer k");
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, LargeBodyIsSentWithoutExpectContinue) {
    HttpRequest req;
    req.method = "POST";
    req.url = srv.url("/echo");
    req.headers = {{"Content-Type", "application/octet-stream"}};
    req.body.assign(2 * 1024 * 1024, 'b');
    auto r = exchange(req);
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_EQ(r->status, 200);
    // The echo adds the four characters of "got:", so 2 MiB in gives 2 MiB + 4 back.
    EXPECT_EQ(r->body.size(), req.body.size() + 4);
    std::lock_guard l(seenMutex);
    EXPECT_FALSE(seen.has_header("Expect"));
}

TEST_F(HttpClientTest, StatusesComeBackAsTheyAreAndRedirectsAreNotFollowed) {
    for (int status : {200, 299, 300, 401, 502}) {
        HttpRequest req;
        req.url = srv.url("/status/" + std::to_string(status));
        auto r = exchange(req);
        ASSERT_TRUE(r.ok()) << status;
        EXPECT_EQ(r->status, status);
    }
    HttpRequest req;
    req.url = srv.url("/redirect");
    auto r = exchange(req);
    ASSERT_TRUE(r.ok());
    // Following the redirect would have reached /status/200 and given 200, so 302 shows it was not
    // followed.
    EXPECT_EQ(r->status, 302);
}

TEST_F(HttpClientTest, TransportFailuresCarryTheirCodes) {
    // A port nobody listens on.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // With sin_port left at zero, bind takes a free port from the system; closing the socket
    // leaves that port with nobody listening.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int freePort = ntohs(a.sin_port);
    ::close(s);

    // Each case gives a URL, a timeout in seconds, a reply cap in bytes and the expected code.
    // /held cannot answer within 0.2 seconds while the gate is shut, /big passes the 1 MiB cap,
    // the file scheme is refused, and the empty URL is a bad one.
    struct Case {
        std::string url;
        double timeout;
        size_t cap;
        int code;
    } cases[] = {
        {srv.url("/held"), 0.2, 8u << 20, UrlError::timedOut},
        {srv.url("/big"), 60, 1u << 20, UrlError::dataLengthExceedsMaximum},
        {"http://127.0.0.1:" + std::to_string(freePort) + "/", 60, 8u << 20, UrlError::cannotConnectToHost},
        {"file:///etc/hostname", 60, 8u << 20, UrlError::unsupportedURL},
        {"", 60, 8u << 20, UrlError::badURL},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeout = c.timeout;
        req.maxReplyBytes = c.cap;
        auto r = exchange(req);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.error().code, c.code) << c.url;
        EXPECT_EQ(r.error().domain, UrlError::domain);
        EXPECT_FALSE(r.error().description.empty());
    }
}

TEST_F(HttpClientTest, DroppedConnectionIsConnectionLost) {
    // A bare listening socket stands in for a server. The thread accepts one connection, reads the
    // request and closes without a byte of reply.
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(ls, 1);
    socklen_t len = sizeof a;
    ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread dropper([ls] {
        int c = ::accept(ls, nullptr, nullptr);
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        ::close(c);  // no reply at all
    });
    HttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    auto r = exchange(req);
    // Joined only after exchange returns, since the thread's accept needs the client's connection
    // first.
    dropper.join();
    ::close(ls);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, UrlError::networkConnectionLost);
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
    HttpRequest req;
    req.method = "POST";
    req.url = srv.url("/echo");
    // The CRLF would start a second header line. The request must fail as badURL, and an empty
    // seen.method shows nothing reached /echo.
    req.headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}};
    auto r = exchange(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, UrlError::badURL);
    std::lock_guard l(seenMutex);
    EXPECT_TRUE(seen.method.empty());
}

TEST_F(HttpClientTest, CancelEndsOnceWithCancelledAndDropsTheLateReply) {
    int calls = 0;
    std::optional<Result<HttpResponse>> out;
    HttpRequest req;
    req.url = srv.url("/held");
    auto task = HttpClient::shared().send(req, [&](Result<HttpResponse> r) {
        ++calls;
        out = std::move(r);
    });
    // Cancelling twice must still end in one completion, as calls == 1 checks below.
    task->cancel();
    task->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 10));
    // An exchange the main loop drives ends with the cancel, not when the server answers.
    EXPECT_EQ(DispatchQueue::backgroundWorkInFlight(), 0);
    // Letting the server answer and then running due tasks gives a late reply every chance to
    // reach the completion again, so that calls == 1 proves it was dropped.
    gate.release();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return DispatchQueue::backgroundWorkInFlight() == 0; }, 10));
    RunLoop::main().runDue();
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(out->error().code, UrlError::cancelled);
    EXPECT_TRUE(task->isFinished());
}

TEST_F(HttpClientTest, ExchangeInFlightCountsAsBackgroundWork) {
    std::optional<Result<HttpResponse>> out;
    HttpRequest req;
    req.url = srv.url("/held");
    HttpClient::shared().send(req, [&](Result<HttpResponse> r) { out = std::move(r); });
    // A held exchange keeps the background count up, which the run helper in other tests waits on.
    EXPECT_GE(DispatchQueue::backgroundWorkInFlight(), 1);
    gate.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 10));
    EXPECT_TRUE(out->ok());
    EXPECT_EQ((*out)->body, "late");
}

// On the system clock the main loop sleeps on the exchange's socket: the reply ends a wait that
// would otherwise last an hour.
TEST_F(HttpClientTest, TheMainLoopWakesForTheReply) {
    auto& loop = RunLoop::main();
    // On the system clock runOnce really sleeps, so only the socket becoming readable can end the
    // hour-long wait below.
    loop.setClock(std::make_shared<SystemClock>());
    std::optional<Result<HttpResponse>> out;
    HttpRequest req;
    req.url = srv.url("/held");
    HttpClient::shared().send(req, [&](Result<HttpResponse> r) { out = std::move(r); });
    EXPECT_TRUE(loop.sourcesActive());

    // The gate is opened from another thread because the main thread is asleep in the loop.
    std::thread releaser([&] { gate.release(); });
    while (!out) loop.runOnce(3600);
    releaser.join();
    loop.setClock(clock);
    ASSERT_TRUE(out->ok());
    EXPECT_EQ((*out)->body, "late");
}

// A source that lends a pipe's read end to the loop's sleep, as the web engine's loop lends its
// descriptors; it must never be slept in while an exchange is in flight.
struct PipeLender final : RunLoopSource {
    int fds[2] = {-1, -1};
    // Counts drive calls whose read returned bytes, showing that the loop woke for the pipe.
    int drives = 0;
    PipeLender() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~PipeLender() override {
        close(fds[0]);
        close(fds[1]);
    }
    bool active() const override { return true; }
    // Fails the test if the loop chose this source's own wait over the exchange's.
    void wait(double, std::vector<pollfd>&) override { ADD_FAILURE() << "slept in the lender, not the exchange"; }
    void wake() override {}
    int drive() override {
        char b[16];
        if (read(fds[0], b, sizeof b) > 0) ++drives;
        return 0;
    }
    bool lendsDescriptors() const override { return true; }
    // The read end is watched for POLLIN in the same poll as the exchange's sockets.
    void lend(std::vector<pollfd>& out, double&) override { out.push_back({fds[0], POLLIN, 0}); }
};

// While an exchange is in flight the loop sleeps on its sockets and on what other sources lend.
TEST_F(HttpClientTest, TheExchangesSleepAlsoWatchesLentDescriptors) {
    auto& loop = RunLoop::main();
    loop.setClock(std::make_shared<SystemClock>());
    PipeLender lender;
    loop.addSource(&lender);
    std::optional<Result<HttpResponse>> out;
    HttpRequest req;
    req.url = srv.url("/held");
    HttpClient::shared().send(req, [&](Result<HttpResponse> r) { out = std::move(r); });

    // One byte in the pipe must wake the loop and make it drive the lender while the reply is
    // still held.
    std::thread writer([&] { EXPECT_EQ(write(lender.fds[1], "x", 1), 1); });
    while (lender.drives == 0) loop.runOnce(3600);  // never in the lender's own wait
    writer.join();
    // The reply is still held back by the gate, so the wake came from the lent pipe.
    EXPECT_FALSE(out.has_value());

    gate.release();
    while (!out) loop.runOnce(3600);
    // The loop holds a plain pointer to the lender, so it is removed before the lender and its
    // pipe go away at the end of scope.
    loop.removeSource(&lender);
    loop.setClock(clock);
    ASSERT_TRUE(out->ok());
    EXPECT_EQ((*out)->body, "late");
}

}  // namespace
