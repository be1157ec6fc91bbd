/*
 * Shows a web page with history buttons, pull-to-refresh and a search field. The constructor binds
 * outlets and actions, makes the off-screen search bar and the refresh control, and fixes baseUrl.
 * viewDidLoad builds the web view, becomes its navigation delegate and loads baseUrl through
 * loadPage, which turns any text into an address with addressForText. Each navigation start spins
 * the refresh control, and each finish or failure stops it and updates the buttons through
 * navigationEnded.
 */
#include "info/ViewWebView.h"

#include <cstdio>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(ViewWebView);

namespace {

// Characters that cannot stand in an address as typed: blanks, controls and the few that RFC 3986
// excludes everywhere. Everything else (also ?, # and non-ASCII text) is joined as typed.
std::string encodeWhereInvalid(const std::string& text) {
    // For example "ghost box" becomes "ghost%20box" and '"' becomes "%22"; letters, digits, '/'
    // and '%' itself pass unchanged.
    std::string out;
    for (unsigned char c : text) {
        bool invalid = c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                       c == '`' || c == '{' || c == '|' || c == '}';
        if (invalid) {
            char buf[4];
            // The three characters and the terminator exactly fill buf, and the byte is taken
            // unsigned, so high bytes print as two hex digits.
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

ViewWebView::ViewWebView() {
    outlet("backButton", backButton);
    outlet("forwardButton", forwardButton);
    outlet("imgTitleRuzuri", imgTitleRuzuri);
    outlet("imgTitleVeilvox", imgTitleVeilvox);
    outlet("visibleSearchBar", visibleSearchBar);
    outlet("pageArea", pageArea);
    action("backButtonAction", [this](kit::View*) { backButtonAction(); });
    action("forwardButtonAction", [this](kit::View*) { forwardButtonAction(); });
    action("actionCloseWebView", [this](kit::View*) { actionCloseWebView(); });
    searchBar = kit::View::create<kit::SearchBar>(kit::Rect{});
    refreshControl = kit::View::create<kit::RefreshControl>();
    baseUrl = videosPageAddress();
}

std::string ViewWebView::videosPageAddress() {
    auto configured = kit::Config::shared().get("videos_page_url");
    // A configured address wins, and the bundled page is used only when the setting is empty; with
    // neither, the result is empty after the logged line.
    if (!configured.empty()) return configured;
    if (auto page = kit::Paths::resource("VeilvoxVideos.html")) return "file://" + page->string();
    kit::log("No videos page: videos_page_url is empty and VeilvoxVideos.html is missing");
    return {};
}

void ViewWebView::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Both history buttons start disabled, and navigationEnded enables them as the history allows.
    if (backButton) backButton->setEnabled(false);
    if (forwardButton) forwardButton->setEnabled(false);

    kit::WebViewConfiguration configuration;
    configuration.preferences.javaScriptEnabled = true;
    configuration.preferences.javaScriptCanOpenWindowsAutomatically = true;
    kit::Rect frame = view()->bounds();
    if (pageArea) {
        frame = pageArea->frame();
        pageArea->setHidden(true);  // only marks the place
    }
    webView = kit::WebView::make(frame, configuration);
    webView->name = "webView";
    webView->autoresizingMask = kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight;
    webView->dismissesKeyboardOnDrag = true;
    view()->addSubview(webView);
    webView->navigationDelegate = this;
    // Sent to the back so the interface file's buttons, title images and search field stay above
    // the page.
    view()->sendSubviewToBack(webView.get());

    refreshControl->name = "refreshControl";
    // Pulling the page down reloads it, and the spinner stops again in navigationEnded.
    refreshControl->addAction(kit::ControlEvent::ValueChanged, [this](kit::View*) { reload(); });
    webView->scrollView()->addSubview(refreshControl);

    if (visibleSearchBar) visibleSearchBar->delegate = this;

    // Runs only after webView exists, because loadPage does nothing without it.
    loadPage(baseUrl);

    // When both outlets are bound, exactly one of the two title images shows, chosen by the saved
    // country.
    bool alternative = isAlternativeTitleRegion(savedCountry());
    if (imgTitleRuzuri) imgTitleRuzuri->setHidden(!alternative);
    if (imgTitleVeilvox) imgTitleVeilvox->setHidden(alternative);
}

std::string ViewWebView::addressForText(const std::string& text) const {
    // The configured page itself, and typed web addresses, load as they are. Other schemes
    // (file:, javascript:, mailto:) count as text, so the field never opens local files.
    if (!text.empty() && text == baseUrl) return text;
    // Only http and https addresses with a host that the application can open load as typed; for
    // example "ghosts" fails this check and becomes baseUrl + "/privacy-policy.html" + "ghosts".
    if (auto parts = kit::URLComponents::parse(text); parts && (parts->scheme == "http" || parts->scheme == "https") &&
                                                      !parts->host.empty() &&
                                                      kit::Application::shared().canOpenURL(text))
        return text;
    // Any other text, empty text included, is appended to baseUrl and searchPath; the first check
    // needs non-empty text, so an empty baseUrl never matches itself.
    return baseUrl + searchPath + encodeWhereInvalid(text);
}

void ViewWebView::loadPage(const std::string& text) {
    if (!webView) return;
    webView->load({addressForText(text), 60});
}

void ViewWebView::reload() {
    if (webView) webView->reload();
}

void ViewWebView::backButtonAction() {
    if (webView) webView->goBack();
}

void ViewWebView::forwardButtonAction() {
    if (webView) webView->goForward();
}

void ViewWebView::actionCloseWebView() {
    dismiss(true);
}

void ViewWebView::searchBarSearchButtonClicked(kit::SearchBar& bar) {
    bar.endEditing();
    bar.textField()->resignFirstResponder();
    // A field without text searches for the empty string.
    loadPage(bar.text().value_or(""));
}

void ViewWebView::didStartProvisionalNavigation(kit::WebView& web) {
    refreshControl->beginRefreshing();
    // Only the off-screen searchBar receives each new address; the visible field is not changed
    // here.
    searchBar->setText(web.url());
}

void ViewWebView::didFinishNavigation(kit::WebView&) {
    navigationEnded();
}

// A failure before or after the first response ends the navigation just as a finish does, so the
// spinner stops on every outcome reported here.
void ViewWebView::didFailProvisionalNavigation(kit::WebView&, const kit::Error&) {
    navigationEnded();
}

void ViewWebView::didFailNavigation(kit::WebView&, const kit::Error&) {
    navigationEnded();
}

void ViewWebView::navigationEnded() {
    refreshControl->endRefreshing();
    // webView is set in viewDidLoad before any navigation starts, so these callbacks find it.
    if (backButton) backButton->setEnabled(webView->canGoBack());
    if (forwardButton) forwardButton->setEnabled(webView->canGoForward());
}
