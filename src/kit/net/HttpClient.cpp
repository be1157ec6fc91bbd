#include "kit/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"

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
    if (request.url.empty() || hasLineBreak(request.url) || hasLineBreak(request.method) || request.method.empty())
        return urlError(UrlError::badURL);
    for (const auto& [k, v] : request.headers)
        if (k.empty() || hasLineBreak(k) || hasLineBreak(v) || k.find(':') != std::string::npos)
            return urlError(UrlError::badURL);

    // One handle per thread, reset between exchanges: it keeps its connections and caches.
    struct Handle {
        CURL* curl = curl_easy_init();
        ~Handle() { curl_easy_cleanup(curl); }
    };
    thread_local Handle handle;
    CURL* curl = handle.curl;
    if (!curl) return urlError(UrlError::unknown);
    curl_easy_reset(curl);
    Exchange ex;
    ex.cap = request.maxReplyBytes;
    ex.cancelled = cancelled;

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

    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (rc == CURLE_ABORTED_BY_CALLBACK || (cancelled && cancelled->load())) return urlError(UrlError::cancelled);
    if (ex.tooLarge) return urlError(UrlError::dataLengthExceedsMaximum);
    if (rc != CURLE_OK) return urlError(codeFor(rc));
    ex.response.status = status;
    return std::move(ex.response);
}

void HttpTask::finish(Result<HttpResponse> result) {
    if (m_delivered.exchange(true)) return;
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion) completion(std::move(result));
}

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion) {
    auto task = std::make_shared<HttpTask>();
    task->m_completion = std::move(completion);
    DispatchQueue::global(QoS::UserInitiated).async([this, task, request = std::move(request)]() mutable {
        auto result = perform(request, &task->m_cancelled);
        DispatchQueue::main().async([task, result = std::move(result)]() mutable { task->finish(std::move(result)); });
    });
    return task;
}

void HttpTask::cancel() {
    if (m_cancelled.exchange(true)) return;
    // The completion comes on the main queue at once; the exchange stops at its next progress check.
    DispatchQueue::main().async(
        [self = shared_from_this()] { self->finish(HttpClient::urlError(UrlError::cancelled)); });
}

}  // namespace kit
