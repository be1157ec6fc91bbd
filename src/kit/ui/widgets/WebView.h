#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"
#include "kit/ui/widgets/ScrollView.h"

namespace kit {

class WebView;

// A request for a page: its address, the protocol's default cache policy and a timeout.
struct URLRequest {
    std::string url;
    double timeoutInterval = 60;
};

struct WebPreferences {
    bool javaScriptEnabled = true;
    bool javaScriptCanOpenWindowsAutomatically = false;
};

struct WebViewConfiguration {
    WebPreferences preferences;
};

// What a web view tells its navigation delegate, on the main thread. A navigation starts, is
// committed (the first bytes of the new page arrived) and finishes, or fails before its commit
// (host not found, refused, TLS) or after it.
class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailProvisionalNavigation(WebView&, const Error&) {}
    virtual void didFailNavigation(WebView&, const Error&) {}
};

// The web view's scroll view. The page scrolls inside the engine: a drag that moves the page is
// handed to the web view; only a pull down while the page is at its top moves this scroll view
// (where a refresh control sits).
class WebScrollView : public ScrollView {
public:
    explicit WebScrollView(WebView& owner);
    std::string className() const override { return "WebScrollView"; }

protected:
    bool shouldHandlePanItself(Point start, Point translation) override;
    void panMoved(Point translation) override;
    void panEnded(Point translation) override;

private:
    WebView& m_owner;
    Point m_lastTranslation;
};

// A view showing web pages. The program installs the engine (WebKitGTK where an X display
// exists); tests install a recording stand-in. Without an engine the view shows and logs "The web
// page needs a display".
//
// Dumps show "url", "title", "loading", "canGoBack" and "canGoForward".
class WebView : public View {
public:
    using Factory = std::function<std::shared_ptr<WebView>(const Rect&, const WebViewConfiguration&)>;
    // A web view from the installed engine.
    static std::shared_ptr<WebView> make(const Rect& frame, const WebViewConfiguration& configuration = {});
    // Installs the engine (null: none, the view that asks for a display).
    static void setFactory(Factory factory);

    std::string className() const override { return "WebView"; }
    KIT_DECLARE_PROPERTIES()

    virtual void load(const URLRequest& request) = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stopLoading() = 0;
    // The current address (none before the first load), the page's title, whether a load runs.
    virtual std::optional<std::string> url() const = 0;
    virtual std::string title() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    const WebViewConfiguration& configuration() const { return m_configuration; }
    WebNavigationDelegate* navigationDelegate = nullptr;  // not owned
    const std::shared_ptr<WebScrollView>& scrollView() const { return m_scrollView; }
    // Whether the keyboard goes away when a drag starts on the page.
    bool dismissesKeyboardOnDrag = false;

    // The page's own scrolling (points, downwards positive); whether it shows its top.
    virtual void scrollPageBy(double /*dy*/) {}
    virtual bool pageAtTop() const { return true; }

    void layoutSubviews() override;

    // How many frames of the page the view has received from its engine.
    std::uint64_t pageFrames() const { return m_pageFrames; }

protected:
    void pageFrameArrived() { ++m_pageFrames; }
    WebView(const Rect& frame, WebViewConfiguration configuration);
    // The view the page is drawn in, inside the scroll view, filling it (an engine puts its own).
    const std::shared_ptr<View>& pageView() const { return m_pageView; }
    void setPageView(std::shared_ptr<View> view);

private:
    WebViewConfiguration m_configuration;
    std::shared_ptr<WebScrollView> m_scrollView;
    std::shared_ptr<View> m_pageView;
    std::uint64_t m_pageFrames = 0;
};

}  // namespace kit
