#pragma once
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/RefreshControl.h"
#include "kit/ui/widgets/SearchBar.h"
#include "kit/ui/widgets/WebView.h"

// The maker's videos page in a web view, with back and forward buttons, pull-to-refresh and a
// search field that opens a typed web address or looks the text up under the maker's site.
class ViewWebView : public kit::ViewController, public kit::WebNavigationDelegate, public kit::SearchBarDelegate {
public:
    ViewWebView();
    std::string className() const override { return "ViewWebView"; }

    kit::Outlet<kit::Button> backButton;
    kit::Outlet<kit::Button> forwardButton;
    kit::Outlet<kit::ImageView> imgTitleRuzuri;
    kit::Outlet<kit::ImageView> imgTitleVeilvox;
    // The visible search field of the interface file (its delegate is this screen).
    kit::Outlet<kit::SearchBar> visibleSearchBar;
    // Where the page goes (the whole view when the interface file has no such area).
    kit::Outlet<kit::View> pageArea;
    // Receives the address of each navigation; not placed in the view.
    std::shared_ptr<kit::SearchBar> searchBar;
    std::shared_ptr<kit::WebView> webView;
    std::shared_ptr<kit::RefreshControl> refreshControl;
    std::string baseUrl;
    std::string searchPath = "/privacy-policy.html";

    void viewDidLoad() override;
    void loadPage(const std::string& text);
    void reload();
    void backButtonAction();
    void forwardButtonAction();
    void actionCloseWebView();

    // The address loadPage loads for a text: a typed http(s) address as it is, the configured page
    // itself, else baseUrl + searchPath + the text (blanks and other characters no address may
    // hold percent-encoded).
    std::string addressForText(const std::string& text) const;
    // The videos page: "videos_page_url", else the bundled page.
    static std::string videosPageAddress();

    // kit::SearchBarDelegate
    void searchBarSearchButtonClicked(kit::SearchBar& bar) override;
    // kit::WebNavigationDelegate
    void didStartProvisionalNavigation(kit::WebView&) override;
    void didFinishNavigation(kit::WebView&) override;
    void didFailProvisionalNavigation(kit::WebView&, const kit::Error&) override;
    void didFailNavigation(kit::WebView&, const kit::Error&) override;

private:
    // A navigation finished or failed: the spinner stops, the history buttons follow the page.
    void navigationEnded();
};
