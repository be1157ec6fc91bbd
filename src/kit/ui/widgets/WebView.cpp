/*
 * Creates web views through an installable factory. If none is installed or it returns null, it
 * falls back to a view that only shows a message. Each web view owns a WebScrollView that holds a
 * reference back to it, with the page view inside. That scroll view hands drags to the owner's
 * scrollPageBy and moves itself only for a downward pull while the page is at its top.
 */
#include "kit/ui/widgets/WebView.h"

#include <cmath>
#include <utility>

#include "kit/core/Console.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

namespace {

// A function-local static, so it exists on first use, whichever static initializer asks first.
WebView::Factory& factory() {
    static WebView::Factory f;
    return f;
}

// The web view where no engine runs: it says why.
class UnavailableWebView : public WebView {
public:
    UnavailableWebView(const Rect& frame, const WebViewConfiguration& configuration) : WebView(frame, configuration) {
        // Fills the page view with a centered, wrapping gray label that resizes with it; the
        // message is logged once per view.
        auto label = View::create<Label>(Rect{0, 0, frame.size.width, frame.size.height});
        label->setText(message());
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(Color::gray());
        label->setNumberOfLines(0);
        label->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
        label->name = "webViewUnavailable";
        pageView()->addSubview(label);
        log(message());
    }
    static const char* message() { return "The web page needs a display"; }
    // Only records the address so url() reports it; the other actions do nothing.
    void load(const URLRequest& request) override { m_url = request.url; }
    void reload() override {}
    void goBack() override {}
    void goForward() override {}
    void stopLoading() override {}
    std::optional<std::string> url() const override { return m_url; }
    std::string title() const override { return {}; }
    bool isLoading() const override { return false; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }

private:
    std::optional<std::string> m_url;
};

}  // namespace

std::shared_ptr<WebView> WebView::make(const Rect& frame, const WebViewConfiguration& configuration) {
    if (auto& f = factory())
        if (auto view = f(frame, configuration)) return view;
    return std::shared_ptr<WebView>(new UnavailableWebView(frame, configuration));
}

// An empty function makes make() fall back to the message view.
void WebView::setFactory(Factory f) {
    factory() = std::move(f);
}

WebView::WebView(const Rect& frame, WebViewConfiguration configuration)
    : View(frame), m_configuration(std::move(configuration)) {
    Rect inside{0, 0, frame.size.width, frame.size.height};
    m_scrollView = std::shared_ptr<WebScrollView>(new WebScrollView(*this));
    m_scrollView->setFrame(inside);
    m_scrollView->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    m_scrollView->setContentSize(inside.size);
    m_scrollView->name = "webScrollView";
    addSubview(m_scrollView);
    setPageView(View::create(inside));
}

void WebView::setPageView(std::shared_ptr<View> view) {
    // Any previous page view is removed; the new one goes in at index 0 of the scroll view, behind
    // its other subviews.
    if (m_pageView) m_pageView->removeFromSuperview();
    m_pageView = std::move(view);
    m_pageView->setFrame({0, 0, bounds().size.width, bounds().size.height});
    m_pageView->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    m_scrollView->insertSubview(m_pageView, 0);
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    // The scroll view only ever moves to show a pull: its content is the page's size.
    m_scrollView->setContentSize(bounds().size);
}

const PropertyTable& WebView::propertyTable() {
    static const PropertyTable table =
        PropertyTable::extending<WebView>(View::propertyTable())
            .dumpOnly("url", [](const WebView& w) { return w.url() ? Value(*w.url()) : Value(); })
            .dumpOnly("title", [](const WebView& w) { return Value(w.title()); })
            .dumpOnly("loading", [](const WebView& w) { return Value(w.isLoading()); })
            .dumpOnly("canGoBack", [](const WebView& w) { return Value(w.canGoBack()); })
            .dumpOnly("canGoForward", [](const WebView& w) { return Value(w.canGoForward()); });
    return table;
}

WebScrollView::WebScrollView(WebView& owner) : m_owner(owner) {}

bool WebScrollView::shouldHandlePanItself(Point, Point translation) {
    // Starting from zero makes the first panMoved step the whole translation so far.
    m_lastTranslation = {};
    if (m_owner.dismissesKeyboardOnDrag) m_owner.endEditing();
    // Up, sideways, or down on a page that is not at its top: the page scrolls.
    bool pull = translation.y > 0 && std::abs(translation.y) >= std::abs(translation.x) && m_owner.pageAtTop() &&
                contentOffset().y <= minimumContentOffset().y;
    // Returns true, so the pan goes to the page, for anything but a pull.
    return !pull;
}

void WebScrollView::panMoved(Point translation) {
    // Sends the change since the last call, inverted: a finger moving up from 0 to -30 scrolls the
    // page down by 30.
    m_owner.scrollPageBy(m_lastTranslation.y - translation.y);
    m_lastTranslation = translation;
}

void WebScrollView::panEnded(Point translation) {
    // Applies the last step of the pan.
    panMoved(translation);
}

}  // namespace kit
