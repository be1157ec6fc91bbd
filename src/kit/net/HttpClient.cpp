#include "kit/net/HttpClient.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"
#include "kit/core/MainThread.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// One connection cache and DNS cache for every exchange, guarded per data kind.
struct Share {
    CURLSH* handle = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    Share() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Share*>(user)->locks[data].unlock(); }
};

Share& share() {
    static Share* s = new Share;  // never destroyed: exchanges may still run while statics go
    return *s;
}

struct Exchange {
    HttpResponse response;
    std::size_t cap = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    size_t len = size * n;
    if (ex->response.body.size() + len > ex->cap) {
        ex->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    ex->response.body.append(data, len);
    return len;
}

std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        ex->response.headers.clear();  // a new response (after an interim one) starts over
        return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos)
        ex->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ex = static_cast<Exchange*>(user);
    return ex->cancelled && ex->cancelled->load() ? 1 : 0;
}

bool hasLineBreak(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

int codeFor(CURLcode rc) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return UrlError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return UrlError::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return UrlError::cannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return UrlError::networkConnectionLost;
        case CURLE_URL_MALFORMAT:
            return UrlError::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return UrlError::unsupportedURL;
        case CURLE_PEER_FAILED_VERIFICATION:
            return UrlError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return UrlError::secureConnectionFailed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
            return UrlError::badServerResponse;
        default:
            return UrlError::unknown;
    }
}

// Fails a request that could change what is sent beyond its own fields (a line break in the
// method, address or a header) before anything is sent.
bool isWellFormed(const HttpRequest& request) {
    if (request.url.empty() || hasLineBreak(request.url) || hasLineBreak(request.method) || request.method.empty())
        return false;
    for (const auto& [k, v] : request.headers)
        if (k.empty() || hasLineBreak(k) || hasLineBreak(v) || k.find(':') != std::string::npos) return false;
    return true;
}

// Sets up a reset handle for one exchange; the returned list is freed by outcome().
curl_slist* configure(CURL* curl, const HttpRequest& request, Exchange& ex) {
    curl_easy_reset(curl);
    ex.cap = request.maxReplyBytes;
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    headers = curl_slist_append(headers, "Expect:");  // never wait for 100-continue

    curl_easy_setopt(curl, CURLOPT_SHARE, share().handle);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // No timeout (0) only when none is asked for; an infinite or huge one is a day, never an
    // integer out of range.
    long ms = request.timeout > 0 ? static_cast<long>(std::ceil(std::min(request.timeout, 86400.0) * 1000.0)) : 0L;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);

    const std::string& m = request.method;
    if (m == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (m == "POST" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (m != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    return headers;
}

// The handle lets go of the header list configure() made, and the list goes.
void dropHeaders(CURL* curl, curl_slist* headers) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
}

// The result of a finished exchange on `curl`, set up by configure().
Result<HttpResponse> outcome(CURL* curl, curl_slist* headers, CURLcode rc, Exchange& ex) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    dropHeaders(curl, headers);
    if (rc == CURLE_ABORTED_BY_CALLBACK || (ex.cancelled && ex.cancelled->load()))
        return HttpClient::urlError(UrlError::cancelled);
    if (ex.tooLarge) return HttpClient::urlError(UrlError::dataLengthExceedsMaximum);
    if (rc != CURLE_OK) return HttpClient::urlError(codeFor(rc));
    ex.response.status = status;
    return std::move(ex.response);
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    auto same = [&](const std::string& other) {
        return other.size() == name.size() && std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const auto& [k, v] : headers)
        if (same(k)) return v;
    return std::nullopt;
}

Error HttpClient::urlError(int code) {
    std::string text;
    switch (code) {
        case UrlError::cancelled:
            text = "cancelled";
            break;
        case UrlError::badURL:
            text = "bad URL";
            break;
        case UrlError::timedOut:
            text = "The request timed out.";
            break;
        case UrlError::unsupportedURL:
            text = "unsupported URL";
            break;
        case UrlError::cannotFindHost:
            text = "A server with the specified hostname could not be found.";
            break;
        case UrlError::cannotConnectToHost:
            text = "Could not connect to the server.";
            break;
        case UrlError::networkConnectionLost:
            text = "The network connection was lost.";
            break;
        case UrlError::badServerResponse:
            text = "bad server response";
            break;
        case UrlError::dataLengthExceedsMaximum:
            text = "resource exceeds maximum size";
            break;
        case UrlError::secureConnectionFailed:
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case UrlError::serverCertificateUntrusted:
            text = "The certificate for this server is invalid.";
            break;
        default:
            text = "An unknown error occurred.";
            break;
    }
    return Error{text, code, UrlError::domain};
}

HttpClient::HttpClient() {
    if (requireEngine(Engine::Network)) share();
}

HttpClient& HttpClient::shared() {
    static HttpClient c;
    return c;
}

Result<HttpResponse> HttpClient::perform(const HttpRequest& request, const std::atomic<bool>* cancelled) {
    if (auto ready = requireEngine(Engine::Network); !ready) return ready.error();
    share();
    if (cancelled && cancelled->load()) return urlError(UrlError::cancelled);
    if (!isWellFormed(request)) return urlError(UrlError::badURL);

    // One handle per thread, reset between exchanges: it keeps its connections and caches.
    struct Handle {
        CURL* curl = curl_easy_init();
        ~Handle() { curl_easy_cleanup(curl); }
    };
    thread_local Handle handle;
    CURL* curl = handle.curl;
    if (!curl) return urlError(UrlError::unknown);
    Exchange ex;
    ex.cancelled = cancelled;
    curl_slist* headers = configure(curl, request, ex);
    CURLcode rc = curl_easy_perform(curl);
    return outcome(curl, headers, rc, ex);
}

void HttpTask::finishOnMain(Result<HttpResponse> result) {
    DispatchQueue::main().async(
        [self = shared_from_this(), result = std::move(result)]() mutable { self->finish(std::move(result)); });
}

void HttpTask::finish(Result<HttpResponse> result) {
    if (m_delivered.exchange(true)) return;
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion) completion(std::move(result));
}

// The exchanges the main thread starts: one multi handle that the main run loop waits on and
// drives, so a request goes out at once and its reply is read and handed over on the main thread,
// with no other thread woken on the way. Main thread only, but for wake().
class MainTransfers final : public RunLoopSource {
public:
    // Null when curl cannot give a multi handle; exchanges then run on a background queue.
    static MainTransfers* get() {
        static MainTransfers* transfers = [] {
            auto* t = new MainTransfers;  // never destroyed, like the connection cache
            if (!t->m_multi) {
                delete t;
                return static_cast<MainTransfers*>(nullptr);
            }
            RunLoop::main().addSource(t);
            return t;
        }();
        return transfers;
    }

    void start(const std::shared_ptr<HttpTask>& task, HttpRequest request) {
        auto t = std::make_unique<Transfer>();
        t->task = task;
        t->request = std::move(request);
        if (!m_spare.empty()) {
            t->curl = m_spare.back();
            m_spare.pop_back();
        } else {
            t->curl = curl_easy_init();
        }
        if (!t->curl) {
            task->finishOnMain(HttpClient::urlError(UrlError::unknown));
            return;
        }
        t->ex.cancelled = &task->m_cancelled;
        t->headers = configure(t->curl, t->request, t->ex);
        curl_easy_setopt(t->curl, CURLOPT_PRIVATE, t.get());
        if (curl_multi_add_handle(m_multi, t->curl) != CURLM_OK) {
            task->finishOnMain(outcome(t->curl, t->headers, CURLE_FAILED_INIT, t->ex));
            m_spare.push_back(t->curl);
            return;
        }
        m_live.push_back(std::move(t));
        // The request goes out now (on a kept connection); what it brings back is read at the
        // loop's next turn. A reply that is back already (a quick server on a kept connection)
        // was read whole just now: its transfer is done, with no socket left to end the loop's
        // next sleep in wait(), so the loop is woken to hand it over at once.
        int running = 0;
        curl_multi_perform(m_multi, &running);
        if (static_cast<std::size_t>(running) < m_live.size()) curl_multi_wakeup(m_multi);
    }

    // A cancelled task's exchange ends here and now; its completion was already posted.
    void abandon(const HttpTask* task) {
        for (auto& t : m_live)
            if (t->task.get() == task) {
                curl_multi_remove_handle(m_multi, t->curl);
                dropHeaders(t->curl, t->headers);
                release(t.get());
                return;
            }
    }

    bool active() const override { return !m_live.empty(); }

    void wait(double seconds, std::vector<pollfd>& extra) override {
        // curl's wait flags are poll()'s.
        static_assert(CURL_WAIT_POLLIN == POLLIN && CURL_WAIT_POLLPRI == POLLPRI && CURL_WAIT_POLLOUT == POLLOUT);
        std::vector<curl_waitfd> fds(extra.size());
        for (std::size_t i = 0; i < extra.size(); ++i) {
            fds[i].fd = extra[i].fd;
            fds[i].events = static_cast<short>(extra[i].events & (POLLIN | POLLPRI | POLLOUT));
        }
        int ms = static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 3600.0) * 1000.0));
        curl_multi_poll(m_multi, fds.empty() ? nullptr : fds.data(), static_cast<unsigned>(fds.size()), ms, nullptr);
        for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i].revents;
    }

    void wake() override { curl_multi_wakeup(m_multi); }

    int drive() override {
        int running = 0;
        curl_multi_perform(m_multi, &running);
        std::vector<std::pair<std::shared_ptr<HttpTask>, Result<HttpResponse>>> done;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURLcode rc = msg->data.result;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (!t) continue;
            curl_multi_remove_handle(m_multi, t->curl);
            done.emplace_back(t->task, outcome(t->curl, t->headers, rc, t->ex));
            release(t);
        }
        // Completions run once the multi handle is settled: one may start another exchange.
        for (auto& [task, result] : done) task->finish(std::move(result));
        return static_cast<int>(done.size());
    }

private:
    struct Transfer {
        std::shared_ptr<HttpTask> task;
        HttpRequest request;  // the body is sent from here
        Exchange ex;
        curl_slist* headers = nullptr;
        CURL* curl = nullptr;
        DispatchQueue::BackgroundWork work;  // scripted runs wait for it as for queued work
    };

    MainTransfers() : m_multi(curl_multi_init()) {}

    // The handle is kept, reset, with its connection for the next exchange.
    void release(Transfer* t) {
        t->headers = nullptr;
        m_spare.push_back(t->curl);
        auto it = std::find_if(m_live.begin(), m_live.end(), [t](const auto& p) { return p.get() == t; });
        if (it != m_live.end()) m_live.erase(it);
    }

    CURLM* m_multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> m_live;
    std::vector<CURL*> m_spare;
};

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion) {
    auto task = std::make_shared<HttpTask>();
    task->m_completion = std::move(completion);
    // From the main thread a well-formed exchange runs on the main run loop; anything else (and
    // its error) comes from a background queue, as before.
    if (kit::isMainThread() && requireEngine(Engine::Network) && isWellFormed(request)) {
        share();
        if (auto* transfers = MainTransfers::get()) {
            transfers->start(task, std::move(request));
            return task;
        }
    }
    DispatchQueue::global(QoS::UserInitiated).async([this, task, request = std::move(request)]() mutable {
        task->finishOnMain(perform(request, &task->m_cancelled));
    });
    return task;
}

void HttpTask::cancel() {
    if (m_cancelled.exchange(true)) return;
    // The completion comes on the main queue at once. An exchange the main loop drives ends with
    // it; one on a background queue stops at its next progress check.
    DispatchQueue::main().async([self = shared_from_this()] {
        self->finish(HttpClient::urlError(UrlError::cancelled));
        if (auto* transfers = MainTransfers::get()) transfers->abandon(self.get());
    });
}

}  // namespace kit
