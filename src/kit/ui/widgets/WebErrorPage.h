#pragma once
#include <cctype>
#include <string>

namespace kit {

// Why a page could not be loaded, as the person can act on it.
enum class WebLoadFailure {
    // A local page that does not exist (an address under the bundled offline page).
    NotAvailableOffline,
    // A server that could not be reached (unknown host, refused, no network, TLS).
    Unreachable,
    // Anything else.
    Other,
};

// Header-only: the web engine module, which takes the kit's symbols from the program, builds these
// pages too.
namespace weberror {

inline std::string escapeHTML(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

inline std::string lowerScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace weberror

// The kind of failure for an address that failed to load: local files are offline pages, web
// addresses need a server.
inline WebLoadFailure webLoadFailureFor(const std::string& url) {
    auto scheme = weberror::lowerScheme(url);
    if (scheme == "file") return WebLoadFailure::NotAvailableOffline;
    if (scheme == "http" || scheme == "https") return WebLoadFailure::Unreachable;
    return WebLoadFailure::Other;
}

// The short title of the page below (the web view's title while it shows).
inline std::string webErrorTitle(WebLoadFailure failure) {
    switch (failure) {
        case WebLoadFailure::NotAvailableOffline:
            return "Page Not Available Offline";
        case WebLoadFailure::Unreachable:
            return "Page Cannot Be Reached";
        case WebLoadFailure::Other:
            return "Page Cannot Be Shown";
    }
    return {};
}

// The page a web view shows in place of the engine's own error text: a short title, one sentence
// of what to do, and the address wrapped to the page's width (HTML-escaped).
inline std::string webErrorPage(const std::string& url, WebLoadFailure failure) {
    std::string advice;
    switch (failure) {
        case WebLoadFailure::NotAvailableOffline:
            advice =
                "This page is not part of the pages that come with the program. Search again, or set a videos "
                "page on the web (videos_page_url) to search the site.";
            break;
        case WebLoadFailure::Unreachable:
            advice =
                "The server could not be reached. Check the address and the connection, then pull down to "
                "try again.";
            break;
        case WebLoadFailure::Other:
            advice = "The page could not be loaded.";
            break;
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           weberror::escapeHTML(webErrorTitle(failure)) +
           "</title><style>"
           "body{font-family:sans-serif;margin:0;padding:48px 24px;color:#3a3a3c;background:#fff;text-align:center}"
           "h1{font-size:20px;margin:0 0 12px}p{font-size:15px;line-height:1.4;margin:0 0 16px}"
           ".address{font-size:12px;color:#8e8e93;overflow-wrap:anywhere;word-break:break-all}"
           "</style></head><body><h1>" +
           weberror::escapeHTML(webErrorTitle(failure)) + "</h1><p>" + weberror::escapeHTML(advice) +
           "</p><p class=\"address\">" + weberror::escapeHTML(url) + "</p></body></html>";
}

}  // namespace kit
