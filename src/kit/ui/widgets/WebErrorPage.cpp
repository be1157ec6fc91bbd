/*
 * Sorts a failed address by its scheme into one of three failures and builds a short title and a
 * self-contained HTML page from it. Each piece of text placed in the page, the address included,
 * goes through escapeHTML.
 */
#include "kit/ui/widgets/WebErrorPage.h"

#include <cctype>

namespace kit {

namespace {

// Replaces the five characters that are special in HTML text and attributes; every other byte,
// UTF-8 included, is copied as is.
std::string escapeHTML(const std::string& text) {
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

// The text before the first colon, in lower case; without a colon the scheme is empty.
std::string lowerScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

WebLoadFailure webLoadFailureFor(const std::string& url) {
    auto scheme = lowerScheme(url);
    if (scheme == "file") return WebLoadFailure::NotAvailableOffline;
    if (scheme == "http" || scheme == "https") return WebLoadFailure::Unreachable;
    return WebLoadFailure::Other;
}

std::string webErrorTitle(WebLoadFailure failure) {
    switch (failure) {
        case WebLoadFailure::NotAvailableOffline:
            return "Page Not Available Offline";
        case WebLoadFailure::Unreachable:
            return "Page Cannot Be Reached";
        case WebLoadFailure::Other:
            return "Page Cannot Be Shown";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// The title appears twice, in <title> and <h1>. The address class lets a long address break at any
// character, so it wraps within the page.
std::string webErrorPage(const std::string& url, WebLoadFailure failure) {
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
           escapeHTML(webErrorTitle(failure)) +
           "</title><style>"
           "body{font-family:sans-serif;margin:0;padding:48px 24px;color:#3a3a3c;background:#fff;text-align:center}"
           "h1{font-size:20px;margin:0 0 12px}p{font-size:15px;line-height:1.4;margin:0 0 16px}"
           ".address{font-size:12px;color:#8e8e93;overflow-wrap:anywhere;word-break:break-all}"
           "</style></head><body><h1>" +
           escapeHTML(webErrorTitle(failure)) + "</h1><p>" + escapeHTML(advice) + "</p><p class=\"address\">" +
           escapeHTML(url) + "</p></body></html>";
}

}  // namespace kit
