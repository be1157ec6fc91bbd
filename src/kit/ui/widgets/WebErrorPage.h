#pragma once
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

// The kind of failure for an address that failed to load: local files are offline pages, web
// addresses need a server.
WebLoadFailure webLoadFailureFor(const std::string& url);

// The page a web view shows in place of the engine's own error text: a short title, one sentence
// of what to do, and the address wrapped to the page's width (HTML-escaped).
std::string webErrorPage(const std::string& url, WebLoadFailure failure);

// The short title of that page (the web view's title while it shows).
std::string webErrorTitle(WebLoadFailure failure);

}  // namespace kit
