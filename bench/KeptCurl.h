#pragma once
// One libcurl handle kept alive between exchanges, as a bare client of a service holds it: the
// address and headers set once, each reply gathered whole.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace bench {

class KeptCurl {
public:
    KeptCurl(std::string url, const std::vector<std::string>& headers) : m_url(std::move(url)) {
        for (const auto& h : headers) m_headers = curl_slist_append(m_headers, h.c_str());
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &KeptCurl::sink);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_reply);
    }
    ~KeptCurl() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    KeptCurl(const KeptCurl&) = delete;
    KeptCurl& operator=(const KeptCurl&) = delete;

    // A GET, or a POST of `body` (which must live until the call returns); the reply in reply().
    bool perform(const std::string* body = nullptr) {
        m_reply.clear();
        if (body) curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body->c_str());
        return curl_easy_perform(m_curl) == CURLE_OK;
    }
    const std::string& reply() const { return m_reply; }

private:
    static size_t sink(char* data, size_t size, size_t n, void* reply) {
        static_cast<std::string*>(reply)->append(data, size * n);
        return size * n;
    }
    std::string m_url;
    CURL* m_curl = curl_easy_init();
    curl_slist* m_headers = nullptr;
    std::string m_reply;
};

}  // namespace bench
