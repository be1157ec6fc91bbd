/*
 * The handler runs on the HTTP server's threads while tests call the setters from the test thread,
 * so every field is guarded by the one mutex. A request is recorded and counted first, then the
 * handler waits on the condition variable while holding is set, and only then copies the current
 * status, body and content type into the response. hold() must come before the request is sent for
 * the reply to be delayed; release(), also run by the destructor, wakes any waiting handler.
 */
#pragma once
// An OpenAI-compatible chat-completion server on loopback for the tests: it answers
// POST /v1/chat/completions with what the test sets, optionally holding the reply until released.
#include <condition_variable>
#include <mutex>
#include <string>

#include "LoopbackServer.h"
#include "kit/core/Config.h"
#include "kit/net/Json.h"

namespace readings_test {

class FakeChatServer {
public:
    FakeChatServer() {
        srv.server.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock l(m);
            lastRequest = req;
            ++requests;
            // cv.wait unlocks the mutex while waiting, so setters, last() and requestCount() still
            // work during a hold; because the reply is read after the wait, a test may change it
            // while the request is held.
            cv.wait(l, [&] { return !holding; });
            res.status = status;
            res.set_content(body, contentType);
        });
        srv.start();
    }
    ~FakeChatServer() {
        // Release before stopping so no handler is left waiting on the condition variable.
        release();
        srv.stop();
    }
    // Replies with one choice holding `text`.
    void answer(const std::string& text) {
        std::lock_guard l(m);
        status = 200;
        contentType = "application/json";
        // The text goes through the JSON encoder so quotes and newlines in it are escaped; the
        // rest is a complete completion response with one choice and a usage block.
        body =
            R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
            kit::json::Json(text).dump() + R"(},"finish_reason":"stop"}],"usage":{"total_tokens":9}})";
    }
    void reply(int st, std::string b, std::string type = "application/json") {
        std::lock_guard l(m);
        status = st;
        body = std::move(b);
        contentType = std::move(type);
    }
    void hold() {
        std::lock_guard l(m);
        holding = true;
    }
    void release() {
        std::lock_guard l(m);
        holding = false;
        cv.notify_all();
    }
    int requestCount() {
        std::lock_guard l(m);
        return requests;
    }
    httplib::Request last() {
        std::lock_guard l(m);
        return lastRequest;
    }
    // Points the chat configuration at this server.
    void configure(const std::string& key = "sk-test", double timeout = 60) {
        auto& c = kit::Config::shared();
        c.set("chat_base_url", srv.url());
        c.set("chat_api_key", key);
        c.set("chat_timeout", std::to_string(timeout));
    }

    kit::test::LoopbackServer srv;

private:
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    httplib::Request lastRequest;
    int requests = 0;
};

}  // namespace readings_test
