#pragma once
// The videos site on loopback for the web page tours: an index whose first link fills the page's
// top 200 points and whose script changes the page, a second page linking a video, search
// results, a typed page, and 404 for anything else. It counts what was asked.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace e2e {

class VideosServer {
public:
    VideosServer() {
        auto page = [](const std::string& title, const std::string& body) {
            return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + title +
                   "</title><style>body{margin:0;font-family:sans-serif}a.big{display:block;height:200px;"
                   "background:#446;color:#fff;font-size:28px}</style></head><body>" +
                   body + "</body></html>";
        };
        http.server.Get("/VeilvoxVideos.html", [this, page](const httplib::Request&, httplib::Response& res) {
            int n = ++indexRequests;
            // The title tells which request made the page; the script marks that it ran.
            res.set_content(page("Videos index " + std::to_string(n),
                                 "<a class='big' href='/second.html'>Second page</a><p id='s'>"
                                 "static</p><script>document.getElementById('s').textContent="
                                 "'changed by script';document.title+=', scripted';"
                                 "</script>"),
                            "text/html");
        });
        http.server.Get(R"(/VeilvoxVideos\.html/privacy-policy\.html(.*))",
                        [this, page](const httplib::Request& req, httplib::Response& res) {
                            record(req.target);
                            res.set_content(page("Search results", "<p>Results</p>"), "text/html");
                        });
        http.server.Get("/second.html", [this, page](const httplib::Request& req, httplib::Response& res) {
            record(req.target);
            res.set_content(page("Second page", "<a class='big' href='/clip.mp4'>A clip</a>"), "text/html");
        });
        http.server.Get("/typed.html", [this, page](const httplib::Request& req, httplib::Response& res) {
            record(req.target);
            res.set_content(page("Typed page", "<p>Typed</p>"), "text/html");
        });
        http.server.Get("/clip.mp4", [this](const httplib::Request& req, httplib::Response& res) {
            record(req.target);
            res.set_content(std::string(2048, '\0'), "video/mp4");
        });
        http.server.set_error_handler([page](const httplib::Request&, httplib::Response& res) {
            if (res.status == 404) res.set_content(page("Not here", "<h1>404</h1>"), "text/html");
        });
        http.start();
    }
    std::string url(const std::string& path) const { return http.url(path); }
    std::vector<std::string> targets() {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    bool asked(const std::string& target) {
        for (auto& t : targets())
            if (t == target) return true;
        return false;
    }

    kit::test::LoopbackServer http;
    std::atomic<int> indexRequests{0};

private:
    void record(const std::string& target) {
        std::lock_guard lock(m_mutex);
        m_targets.push_back(target);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
};

}  // namespace e2e
