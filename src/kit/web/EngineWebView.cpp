// kit::WebView over WebKitGTK: the page lives in a GtkOffscreenWindow whose pixels are an image
// surface of ours (not a pixmap of the X server, which would have to be read back through shared
// memory); each time the window reports damage, what changed is copied into the image the page
// view draws. Touches, wheel clicks and typed text are turned into GDK events for the page.
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/widgets/WebErrorPage.h"
#include "kit/ui/widgets/WebView.h"
#include "kit/web/GlibPump.h"
#include "kit/web/WebEngine.h"
#include "kit/web/XErrorTrap.h"

namespace kit::web {

namespace {

// GTK opens the display once per process.
bool gtkReady() {
    static const bool ready = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        // Plain scrollbars: overlay ones fade in and out, and every step of the fade would be a
        // new frame of a page that does not change.
        setenv("GTK_OVERLAY_SCROLLING", "0", 0);
        if (!gtk_init_check(nullptr, nullptr)) return false;
        GlibPump::shared().start();
        return true;
    }();
    return ready;
}

WebKitWebContext* sharedContext() {
    static WebKitWebContext* context = [] {
        auto base = (Paths::dataDir() / "web").string();
        auto cache = (Paths::dataDir() / "web-cache").string();
        auto* manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                        cache.c_str(), nullptr);
        auto* c = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        return c;
    }();
    return context;
}

// Reports the page's vertical scroll position, so that a pull at its top can refresh it.
constexpr const char* kScrollScript =
    "(function(){var post=function(){try{window.webkit.messageHandlers.kitScroll.postMessage(window.scrollY);}"
    "catch(e){}};window.addEventListener('scroll',post,{passive:true});window.addEventListener('load',post);})();";

class EngineWebView;

// A 64-bit hash of a row of pixels, four lanes at a time (each step is one-to-one, so a row that
// differs in one word always hashes differently).
std::uint64_t webRowHash(const unsigned char* row, size_t bytes) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t lane[4] = {bytes, k, ~k, bytes * k};
    auto step = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        return (h << 31) | (h >> 33);
    };
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        for (int l = 0; l < 4; ++l) {
            std::uint64_t word;
            std::memcpy(&word, row + i + 8 * l, 8);
            lane[l] = step(lane[l], word);
        }
    for (; i < bytes; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + i, std::min<size_t>(8, bytes - i));
        lane[0] = step(lane[0], word);
    }
    std::uint64_t h = lane[0];
    for (int l = 1; l < 4; ++l) h = step(h, lane[l]);
    return h;
}

// Draws the page's latest frame and hands input to the engine.
class EnginePageView : public View {
public:
    explicit EnginePageView(EngineWebView& owner) : m_owner(owner) {}
    std::string className() const override { return "WebPageView"; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect&) override;
    // The frame already holds the page at the window's scale: it is drawn straight into the
    // picture, with no second screen-sized copy kept of it (unless it has more pixels than show).
    bool needsBackingStore(double scale) const override {
        const Size shown = bounds().size;
        return frame && double(frame->pixelWidth()) * frame->pixelHeight() >
                            std::ceil(shown.width * scale) * std::ceil(shown.height * scale);
    }
    void touchesBegan(const std::vector<Touch>& touches, const Event&) override;
    void touchesMoved(const std::vector<Touch>& touches, const Event&) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event&) override;
    void touchesCancelled(const std::vector<Touch>& touches, const Event&) override;
    bool scrollWheel(Point p, double clicks) override;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void keyReturn() override;

    Image::Ptr frame;

private:
    EngineWebView& m_owner;
};

class EngineWebView : public WebView {
public:
    EngineWebView(const Rect& frame, const WebViewConfiguration& configuration);
    ~EngineWebView() override;

    void load(const URLRequest& request) override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    void stopLoading() override;
    std::optional<std::string> url() const override;
    std::string title() const override;
    bool isLoading() const override { return webkit_web_view_is_loading(m_web); }
    bool canGoBack() const override { return webkit_web_view_can_go_back(m_web); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(m_web); }
    void scrollPageBy(double dy) override;
    bool pageAtTop() const override { return m_pageScrollY <= 0.5; }
    void layoutSubviews() override;

    // Input, in page points.
    void sendButton(GdkEventType type, Point p);
    void sendMotion(Point p, bool pressed);
    void sendScroll(Point p, double dx, double dy);
    void sendKey(guint keyval, const std::string& text);
    void focusPage();
    // A click may start a navigation: hold until the engine has handled it (and, when it starts
    // one, until that starts).
    void clicked();

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer self);
    static cairo_surface_t* onCreateSurface(GdkWindow*, gint width, gint height, gpointer self);
    static void onScrollMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    void copyFrame();
    void expectNavigation();
    // The engine decided to show `uri` in this view.
    void navigationDecided(const std::string& uri);
    // Scripted runs on the manual clock wait (in real time) while the engine works: from a
    // request or a click to the navigation's start, through the load, to the first frame after it.
    // Waiting for the engine's word is bounded by the engine's own network timeout (no load it
    // runs can take longer); the short holds cover what follows a word (a frame, a title).
    static constexpr double kEngineTimeout = 60;
    void holdFor(double seconds);
    // A click's events reach the page one after another, each once the page has handled the one
    // before: a script sent after them, answered again and again, comes back only once the page
    // has handled them all (and asked about any navigation they start).
    static constexpr int kClickRounds = 4;
    void probeClick(unsigned generation, int roundsLeft);
    static void onClickProbed(GObject* web, GAsyncResult* result, gpointer data);
    unsigned m_clickGeneration = 0;
    // After a load finishes: its first frame, and its title (the page tells whether it has one).
    static void onTitleProbed(GObject* web, GAsyncResult* result, gpointer data);
    unsigned m_finishGeneration = 0;
    bool m_clickPending = false;
    void release();
    // A while after the page last changed, the heap's free pages are given back.
    static constexpr guint kTrimDelayMs = 1000;
    void trimSoon();
    static gboolean onTrim(gpointer self);
    guint m_trimSource = 0;
    static gboolean onGraceOver(gpointer self);
    guint m_graceSource = 0;
    bool m_requested = false;
    int m_windowWidth = 0, m_windowHeight = 0;
    cairo_region_t* m_damage = nullptr;  // what changed since the last frame was copied
    // The window surface the frame is over (held by the frame), and a hash of each of its rows as
    // last shown: a repaint of the same pixels is told from a change without a second copy.
    cairo_surface_t* m_frameSurface = nullptr;
    std::vector<std::uint64_t> m_rowHashes;
    bool m_awaitingTitle = false;
    static void onTitle(GObject*, GParamSpec*, gpointer self);
    void finishedWork();
    GdkEvent* newEvent(GdkEventType type);
    // Hands the event to the page and frees it.
    void deliver(GdkEvent* e);

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_web = nullptr;
    std::shared_ptr<EnginePageView> m_page;
    double m_scale = 1;
    double m_pageScrollY = 0;
    bool m_committed = false;
    bool m_failed = false;
    bool m_frameQueued = false;
    std::uint64_t m_framesAtCommit = 0;  // frames copied before the current page's commit
    // Scripted runs wait while a load runs, up to its first frame after it finished.
    std::unique_ptr<DispatchQueue::BackgroundWork> m_work;
    bool m_awaitingFrame = false;
};

EngineWebView::EngineWebView(const Rect& frame, const WebViewConfiguration& configuration)
    : WebView(frame, configuration) {
    m_scale = Renderer::shared().scale();
    auto* content = webkit_user_content_manager_new();
    m_web = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "user-content-manager", content, nullptr));
    g_object_ref_sink(m_web);
    g_signal_connect(content, "script-message-received::kitScroll", G_CALLBACK(onScrollMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, "kitScroll");
    auto* script = webkit_user_script_new(kScrollScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_object_unref(content);

    auto* settings = webkit_web_view_get_settings(m_web);
    webkit_settings_set_enable_javascript(settings, configuration.preferences.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(
        settings, configuration.preferences.javaScriptCanOpenWindowsAutomatically);
    // Drawn in software: the offscreen window hands its pixels to our canvas.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Pages lay out in points; the window holds device pixels.
    webkit_web_view_set_zoom_level(m_web, m_scale);

    m_window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web));
    gtk_window_set_default_size(GTK_WINDOW(m_window), std::max(1, int(frame.size.width * m_scale)),
                                std::max(1, int(frame.size.height * m_scale)));
    g_signal_connect(m_web, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_web, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(m_web, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(m_web, "notify::title", G_CALLBACK(onTitle), this);
    g_signal_connect(m_window, "damage-event", G_CALLBACK(onDamage), this);
    gtk_widget_realize(m_window);
    if (GdkWindow* window = gtk_widget_get_window(m_window))
        g_signal_connect(window, "create-surface", G_CALLBACK(onCreateSurface), this);
    gtk_widget_show_all(m_window);

    m_page = View::create<EnginePageView>(*this);
    setPageView(m_page);
}

EngineWebView::~EngineWebView() {
    if (m_graceSource) g_source_remove(m_graceSource);
    if (m_trimSource) g_source_remove(m_trimSource);
    g_signal_handlers_disconnect_by_data(m_web, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_web), this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (GdkWindow* window = gtk_widget_get_window(m_window)) g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(m_window);
    g_object_unref(m_web);
    if (m_damage) cairo_region_destroy(m_damage);
}

void EngineWebView::load(const URLRequest& request) {
    // The engine keeps its own 60-second network timeout and the protocol's cache policy.
    expectNavigation();
    webkit_web_view_load_uri(m_web, request.url.c_str());
}

void EngineWebView::reload() {
    expectNavigation();
    webkit_web_view_reload(m_web);
}

void EngineWebView::goBack() {
    expectNavigation();
    webkit_web_view_go_back(m_web);
}

void EngineWebView::goForward() {
    expectNavigation();
    webkit_web_view_go_forward(m_web);
}

void EngineWebView::stopLoading() {
    webkit_web_view_stop_loading(m_web);
}

std::optional<std::string> EngineWebView::url() const {
    const char* uri = webkit_web_view_get_uri(m_web);
    if (!uri || !*uri) return std::nullopt;
    return std::string(uri);
}

std::string EngineWebView::title() const {
    const char* t = webkit_web_view_get_title(m_web);
    return t ? t : "";
}

void EngineWebView::layoutSubviews() {
    WebView::layoutSubviews();
    int w = std::max(1, int(bounds().size.width * m_scale)), h = std::max(1, int(bounds().size.height * m_scale));
    if (w == m_windowWidth && h == m_windowHeight) return;
    m_windowWidth = w;
    m_windowHeight = h;
    gtk_window_resize(GTK_WINDOW(m_window), w, h);
}

void EngineWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    auto keep = self->shared_from_this();
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->m_committed = false;
            self->m_failed = false;
            self->m_awaitingFrame = false;
            self->m_awaitingTitle = false;
            ++self->m_finishGeneration;  // an earlier finish's title no longer matters
            self->m_requested = false;
            self->holdFor(kEngineTimeout);  // a failure or the finish ends it
            if (self->navigationDelegate) self->navigationDelegate->didStartProvisionalNavigation(*self);
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->m_committed = true;
            self->m_framesAtCommit = self->pageFrames();
            self->m_pageScrollY = 0;
            if (self->navigationDelegate) self->navigationDelegate->didCommitNavigation(*self);
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!self->m_failed && self->navigationDelegate) self->navigationDelegate->didFinishNavigation(*self);
            self->finishedWork();
            break;
        default:
            break;
    }
}

gboolean EngineWebView::onLoadFailed(WebKitWebView* web, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    auto keep = self->shared_from_this();
    self->m_failed = true;
    if (!self->m_requested) self->holdFor(0.5);  // the engine's error page paints
    Error e{error && error->message ? error->message : "The page could not be loaded"};
    if (self->navigationDelegate) {
        if (self->m_committed)
            self->navigationDelegate->didFailNavigation(*self, e);
        else
            self->navigationDelegate->didFailProvisionalNavigation(*self, e);
    }
    // A load stopped on purpose (replaced, handed to the desktop) shows nothing; any other failure
    // shows a short page of ours in place of the engine's raw error text.
    if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return FALSE;
    const std::string failed = uri ? uri : "";
    webkit_web_view_load_alternate_html(web, webErrorPage(failed, webLoadFailureFor(failed)).c_str(), failed.c_str(),
                                        nullptr);
    // The short page is a navigation of its own: hold on through the failed load's end until it
    // has started (and then finished), as for any navigation asked for.
    self->expectNavigation();
    return TRUE;
}

// What the engine cannot show (a video file, a mailto: link) goes to the desktop.
gboolean EngineWebView::onDecidePolicy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A page navigated to a video or a sound file goes to the desktop's player, as does
        // anything the engine cannot show.
        const char* mime = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
        std::string type = mime ? mime : "";
        bool media = type.rfind("video/", 0) == 0 || type.rfind("audio/", 0) == 0;
        if (!media && webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        auto* request = webkit_response_policy_decision_get_request(response);
        std::string uri = webkit_uri_request_get_uri(request);
        webkit_policy_decision_ignore(decision);
        Application::shared().openURL(uri);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    auto* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    auto parts = URLComponents::parse(uri);
    std::string scheme = parts ? parts->scheme : "";
    static const char* const shown[] = {"http", "https", "file", "data", "about", "blob"};
    bool engineShows = false;
    for (auto* s : shown) engineShows = engineShows || scheme == s;
    if (!engineShows) {
        webkit_policy_decision_ignore(decision);
        Application::shared().openURL(uri);
        // The navigation asked for went to the desktop: it will never start here.
        if (self->m_requested && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            self->m_requested = false;
            self->holdFor(0.5);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // One page at a time: a new window opens in this view.
        webkit_policy_decision_ignore(decision);
        self->expectNavigation();
        webkit_web_view_load_request(web, request);
        return TRUE;
    }
    self->navigationDecided(uri);
    return FALSE;
}

gboolean EngineWebView::onDamage(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    auto weak = weakSelf(self);
    // Only what changed is read back from the window.
    if (!self->m_damage) self->m_damage = cairo_region_create();
    if (event && event->type == GDK_DAMAGE && event->expose.region)
        cairo_region_union(self->m_damage, event->expose.region);
    else
        cairo_region_union_rectangle(self->m_damage, &event->expose.area);
    if (!self->m_frameQueued && !weak.expired()) {
        self->m_frameQueued = true;
        RunLoop::main().post([weak] {
            if (auto s = weak.lock()) s->copyFrame();
        });
    }
    return FALSE;
}

cairo_surface_t* EngineWebView::onCreateSurface(GdkWindow*, gint width, gint height, gpointer) {
    // The page is drawn straight into memory the frames are copied from.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;  // GTK makes its own
}

void EngineWebView::onScrollMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    auto* value = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_number(value)) self->m_pageScrollY = jsc_value_to_double(value);
}

void EngineWebView::copyFrame() {
    m_frameQueued = false;
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(m_window));
    cairo_region_t* damage = m_damage;
    m_damage = nullptr;
    int w = gtk_widget_get_allocated_width(m_window), h = gtk_widget_get_allocated_height(m_window);
    if (!surface || w <= 0 || h <= 0) {
        if (damage) cairo_region_destroy(damage);
        return;
    }
    cairo_rectangle_int_t box{0, 0, w, h};
    if (damage) {
        cairo_region_get_extents(damage, &box);
        cairo_region_destroy(damage);
    }
    bool changed = true;
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 && cairo_image_surface_get_width(surface) == w &&
        cairo_image_surface_get_height(surface) == h) {
        // The frame is the window's own pixels: only whether the damaged rows changed is found out.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const bool same = m_page->frame && m_frameSurface == surface && m_rowHashes.size() == static_cast<size_t>(h);
        if (!same) {
            m_rowHashes.assign(static_cast<size_t>(h), 0);
            box = {0, 0, w, h};
        }
        changed = !same;
        for (int y = std::max(0, box.y), end = std::min(h, box.y + box.height); y < end; ++y) {
            const std::uint64_t hash = webRowHash(data + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
            changed = changed || hash != m_rowHashes[static_cast<size_t>(y)];
            m_rowHashes[static_cast<size_t>(y)] = hash;
        }
        if (changed) {
            std::shared_ptr<const void> keep(cairo_surface_reference(surface), [](const void* p) {
                cairo_surface_destroy(static_cast<cairo_surface_t*>(const_cast<void*>(p)));
            });
            auto frame = Image::overPixels(data, w, h, stride, m_scale, std::move(keep));
            if (!frame) return;
            m_page->frame = std::move(frame);
            m_frameSurface = surface;
        }
    } else {
        // Another kind of surface (GTK made its own): its pixels are read into the frame.
        cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(pixels);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(pixels);
        if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(pixels);
            return;
        }
        m_frameSurface = nullptr;
        m_rowHashes.clear();
        // The last frame's pixels are brought up to date in place when nothing else holds them.
        auto frame = Image::updatedFrame(std::move(m_page->frame), w, h,
                                         reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(pixels)),
                                         cairo_image_surface_get_stride(pixels) / 4, m_scale, {0, 0, w, h}, &changed);
        cairo_surface_destroy(pixels);
        if (!frame) return;
        m_page->frame = *frame;
    }
    // A repaint of what is already shown is no new frame; but the first one after a commit, or
    // the one asked for after a finish, tells that the page is on our canvas, however it looks.
    const bool news = changed || pageFrames() == m_framesAtCommit || m_awaitingFrame;
    if (!news) return;
    if (changed) {
        m_page->setNeedsDisplay();
        trimSoon();
    }
    pageFrameArrived();
    if (m_awaitingFrame && !m_requested) {
        m_awaitingFrame = false;
        if (!m_awaitingTitle) release();
    }
}

void EngineWebView::onTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    if (!self->m_awaitingTitle || self->title().empty()) return;
    self->m_awaitingTitle = false;
    if (!self->m_awaitingFrame && !self->m_requested && !self->isLoading()) self->release();
}

void EngineWebView::holdFor(double seconds) {
    if (!m_work) m_work = std::make_unique<DispatchQueue::BackgroundWork>();
    if (m_graceSource) g_source_remove(m_graceSource);
    m_graceSource = g_timeout_add(static_cast<guint>(seconds * 1000), &EngineWebView::onGraceOver, this);
}

void EngineWebView::release() {
    if (m_graceSource) g_source_remove(m_graceSource);
    m_graceSource = 0;
    m_awaitingFrame = false;
    m_awaitingTitle = false;
    m_work.reset();
}

void EngineWebView::trimSoon() {
    // A second after the last change: a page still painting is not trimmed between its frames.
    if (m_trimSource) g_source_remove(m_trimSource);
    m_trimSource = g_timeout_add(kTrimDelayMs, &EngineWebView::onTrim, this);
}

gboolean EngineWebView::onTrim(gpointer data) {
    static_cast<EngineWebView*>(data)->m_trimSource = 0;
    // The pages the heap freed while the engine painted (megabytes after a load) go back to the
    // system once the page has settled.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

gboolean EngineWebView::onGraceOver(gpointer data) {
    auto* self = static_cast<EngineWebView*>(data);
    self->m_graceSource = 0;
    self->release();
    return G_SOURCE_REMOVE;
}

void EngineWebView::expectNavigation() {
    // Until the engine says the navigation started or failed, however long a loaded machine
    // makes it take (what an earlier load still does lets go of nothing meanwhile).
    m_awaitingFrame = false;
    m_requested = true;
    holdFor(kEngineTimeout);
}

void EngineWebView::navigationDecided(const std::string& uri) {
    // Only a click's navigation is news here (a requested one is already held for). A move within
    // the page (another #fragment) starts no load: nothing to wait for.
    if (!m_clickPending || m_requested) return;
    auto withoutFragment = [](std::string u) { return u.substr(0, u.find('#')); };
    if (auto current = url(); current && withoutFragment(*current) == withoutFragment(uri)) return;
    expectNavigation();
}

void EngineWebView::clicked() {
    holdFor(kEngineTimeout);
    m_clickPending = true;
    probeClick(++m_clickGeneration, kClickRounds);
}

struct TitleProbe {
    std::weak_ptr<EngineWebView> view;
    unsigned generation;
};

struct ClickProbe {
    std::weak_ptr<EngineWebView> view;
    unsigned generation;
    int roundsLeft;
};

void EngineWebView::probeClick(unsigned generation, int roundsLeft) {
    auto* probe = new ClickProbe{weakSelf(this), generation, roundsLeft};
    webkit_web_view_evaluate_javascript(m_web, "0", -1, nullptr, nullptr, nullptr, &EngineWebView::onClickProbed,
                                        probe);
}

void EngineWebView::onClickProbed(GObject* web, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ClickProbe> probe(static_cast<ClickProbe*>(data));
    GError* error = nullptr;  // a page that runs no script still answered
    if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
    auto self = probe->view.lock();
    if (!self || probe->generation != self->m_clickGeneration || !self->m_clickPending) return;
    if (probe->roundsLeft > 1) return self->probeClick(probe->generation, probe->roundsLeft - 1);
    self->m_clickPending = false;
    // No navigation came of it: nothing more to wait for. One that did holds on its own.
    if (!self->m_requested && !self->isLoading() && !self->m_awaitingFrame && !self->m_awaitingTitle) self->release();
}

void EngineWebView::finishedWork() {
    // The finished page's first frame follows (a page that paints nothing more lets go after a
    // while).
    if (m_requested) return;  // another navigation was asked for meanwhile
    // A page that painted since its commit is on our canvas already (or its copy is on the way,
    // and any paint the engine made before answering the title probe below reaches us before the
    // answer): redrawing it would copy the same pixels again. Otherwise its first paint is asked for.
    const bool painted = pageFrames() > m_framesAtCommit || m_frameQueued;
    m_awaitingFrame = !painted;
    // The page's title may reach us after the finish: the page is asked whether it has one.
    m_awaitingTitle = true;
    auto* probe = new TitleProbe{weakSelf(this), ++m_finishGeneration};
    webkit_web_view_evaluate_javascript(m_web, "document.title", -1, nullptr, nullptr, nullptr,
                                        &EngineWebView::onTitleProbed, probe);
    if (!painted) gtk_widget_queue_draw(GTK_WIDGET(m_web));
    holdFor(kEngineTimeout);
}

void EngineWebView::onTitleProbed(GObject* web, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TitleProbe> probe(static_cast<TitleProbe*>(data));
    GError* error = nullptr;
    std::string pageTitle;
    if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, &error)) {
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            pageTitle = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    auto self = probe->view.lock();
    if (!self || probe->generation != self->m_finishGeneration || !self->m_awaitingTitle) return;
    // The page has a title that has not reached us yet: its notice follows.
    if (!pageTitle.empty() && self->title().empty()) return;
    self->m_awaitingTitle = false;
    if (!self->m_awaitingFrame && !self->m_requested && !self->isLoading()) self->release();
}

void EngineWebView::deliver(GdkEvent* e) {
    {
        XErrorTrap trap;
        gtk_widget_event(GTK_WIDGET(m_web), e);
    }
    gdk_event_free(e);
}

GdkEvent* EngineWebView::newEvent(GdkEventType type) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_web));
    e->any.window = GDK_WINDOW(g_object_ref(window));
    e->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(
        e, type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat));
    return e;
}

void EngineWebView::sendButton(GdkEventType type, Point p) {
    GdkEvent* e = newEvent(type);
    e->button.x = p.x * m_scale;
    e->button.y = p.y * m_scale;
    e->button.button = 1;
    e->button.time = GDK_CURRENT_TIME;
    e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    deliver(e);
}

void EngineWebView::sendMotion(Point p, bool pressed) {
    GdkEvent* e = newEvent(GDK_MOTION_NOTIFY);
    e->motion.x = p.x * m_scale;
    e->motion.y = p.y * m_scale;
    e->motion.time = GDK_CURRENT_TIME;
    e->motion.state = pressed ? GDK_BUTTON1_MASK : 0;
    deliver(e);
}

void EngineWebView::sendScroll(Point p, double dx, double dy) {
    GdkEvent* e = newEvent(GDK_SCROLL);
    e->scroll.x = p.x * m_scale;
    e->scroll.y = p.y * m_scale;
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    e->scroll.delta_x = dx;
    e->scroll.delta_y = dy;
    e->scroll.time = GDK_CURRENT_TIME;
    deliver(e);
}

void EngineWebView::scrollPageBy(double dy) {
    // A smooth-scroll unit moves the page by a line step of the engine (40 px at zoom 1).
    Size s = bounds().size;
    sendScroll({s.width / 2, s.height / 2}, 0, dy / 40.0);
}

void EngineWebView::focusPage() {
    gtk_widget_grab_focus(GTK_WIDGET(m_web));
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_window)));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = TRUE;
    XErrorTrap trap;
    gtk_widget_send_focus_change(m_window, e);
    gdk_event_free(e);
}

void EngineWebView::sendKey(guint keyval, const std::string& text) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) code = keys[0].keycode;
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = newEvent(type);
        e->key.keyval = keyval;
        e->key.hardware_keycode = code;
        e->key.string = g_strdup(text.c_str());
        e->key.length = static_cast<gint>(text.size());
        e->key.time = GDK_CURRENT_TIME;
        deliver(e);
    }
}

void EnginePageView::drawRect(GraphicsContext& ctx, const Rect&) {
    if (frame) ctx.drawImage(*frame, {0, 0, frame->size().width, frame->size().height});
}

void EnginePageView::touchesBegan(const std::vector<Touch>& touches, const Event&) {
    if (touches.empty()) return;
    becomeFirstResponder();
    m_owner.focusPage();
    Point p = touches.front().locationIn(this);
    m_owner.sendMotion(p, false);
    m_owner.sendButton(GDK_BUTTON_PRESS, p);
}

void EnginePageView::touchesMoved(const std::vector<Touch>& touches, const Event&) {
    if (!touches.empty()) m_owner.sendMotion(touches.front().locationIn(this), true);
}

void EnginePageView::touchesEnded(const std::vector<Touch>& touches, const Event&) {
    if (touches.empty()) return;
    m_owner.sendButton(GDK_BUTTON_RELEASE, touches.front().locationIn(this));
    m_owner.clicked();
}

void EnginePageView::touchesCancelled(const std::vector<Touch>& touches, const Event&) {
    // A drag became a scroll or a pull: let go of the button away from any link.
    if (!touches.empty()) m_owner.sendButton(GDK_BUTTON_RELEASE, {-1, -1});
}

bool EnginePageView::scrollWheel(Point p, double clicks) {
    // Positive clicks point towards the user: the page moves up (shows what is above).
    m_owner.sendScroll(convertFromWindow(p), 0, -clicks);
    return true;
}

void EnginePageView::insertText(const std::string& text) {
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        std::string one(p, static_cast<size_t>(g_utf8_next_char(p) - p));
        m_owner.sendKey(gdk_unicode_to_keyval(g_utf8_get_char(p)), one);
    }
}

void EnginePageView::deleteBackward() {
    m_owner.sendKey(GDK_KEY_BackSpace, "\b");
}

void EnginePageView::keyReturn() {
    m_owner.sendKey(GDK_KEY_Return, "\r");
}

}  // namespace

WebView::Factory engineFactory() {
    return [](const Rect& frame, const WebViewConfiguration& configuration) -> std::shared_ptr<WebView> {
        if (!gtkReady()) return nullptr;
        return std::make_shared<EngineWebView>(frame, configuration);
    };
}

bool installEngine() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    WebView::setFactory(engineFactory());
    return true;
}

}  // namespace kit::web

// The entry of the engine's loadable module (see WebEngine.h).
extern "C" __attribute__((visibility("default"))) void umbrascopeWebEngineFactory(kit::WebView::Factory* out) {
    *out = kit::web::engineFactory();
}
