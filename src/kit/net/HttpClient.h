#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

// Transport failure codes, the same numbers the phone platform's URL loading uses, so console
// lines that print them read the same.
namespace UrlError {
inline constexpr const char* domain = "kit.net.url";
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int badServerResponse = -1011;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int serverCertificateUntrusted = -1202;
}  // namespace UrlError

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    double timeout = 60.0;                           // seconds for the whole exchange
    std::size_t maxReplyBytes = 8u * 1024u * 1024u;  // a longer body fails with dataLengthExceedsMaximum
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // as received, names as the server spelled them
    std::string body;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

class MainTransfers;

// One exchange in flight. Cancelling ends it with UrlError::cancelled; the completion runs once.
class HttpTask : public std::enable_shared_from_this<HttpTask> {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const { return m_delivered.load(); }

private:
    friend class HttpClient;
    friend class MainTransfers;
    // Main thread: runs the completion unless it already ran.
    void finish(Result<HttpResponse> result);
    // Any thread: runs finish() on the main queue.
    void finishOnMain(Result<HttpResponse> result);
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_delivered{false};
    std::function<void(Result<HttpResponse>)> m_completion;  // main thread only
};

// HTTP over libcurl. TLS peers are always verified, redirects are returned rather than followed,
// "Expect: 100-continue" is never sent, and headers and bodies are never logged. Connections
// are kept alive and shared between exchanges.
class HttpClient {
public:
    using Completion = std::function<void(Result<HttpResponse>)>;

    static HttpClient& shared();

    // Starts the exchange and calls `completion` on the main queue, exactly once, also after
    // cancel(). From the main thread the main run loop drives it (its waits watch the sockets);
    // from another thread it runs on a background queue. Either way it counts as background work
    // in flight until it ends.
    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion);

    // Runs the exchange on the calling thread. `cancelled`, when given, is polled during it.
    Result<HttpResponse> perform(const HttpRequest& request, const std::atomic<bool>* cancelled = nullptr);

    static Error urlError(int code);

private:
    HttpClient();
};

}  // namespace kit
