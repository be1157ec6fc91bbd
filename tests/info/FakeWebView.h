#pragma once
// A web view that records what it is asked and lets a test play the engine's part: navigations
// start, commit, finish or fail when the test says so, over a back/forward list of addresses.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/widgets/WebView.h"

namespace info_test {

class FakeWebView : public kit::WebView {
public:
    FakeWebView(const kit::Rect& frame, const kit::WebViewConfiguration& configuration)
        : WebView(frame, configuration) {}

    // Installs fakes as the engine; the last one made is `latest()`.
    static void install() {
        latestRef().reset();
        kit::WebView::setFactory([](const kit::Rect& frame, const kit::WebViewConfiguration& configuration) {
            auto view = std::shared_ptr<FakeWebView>(new FakeWebView(frame, configuration));
            latestRef() = view;
            return std::static_pointer_cast<kit::WebView>(view);
        });
    }
    static void uninstall() { kit::WebView::setFactory(nullptr); }
    static std::shared_ptr<FakeWebView> latest() { return latestRef().lock(); }

    // What the screen asked.
    std::vector<std::string> requests;  // addresses given to load()
    std::vector<double> timeouts;
    int reloads = 0;

    void load(const kit::URLRequest& request) override {
        requests.push_back(request.url);
        timeouts.push_back(request.timeoutInterval);
        begin(request.url, Kind::New);
    }
    void reload() override {
        ++reloads;
        if (m_index >= 0) begin(m_list[static_cast<size_t>(m_index)], Kind::Same);
    }
    void goBack() override {
        if (canGoBack()) begin(m_list[static_cast<size_t>(m_index - 1)], Kind::Back);
    }
    void goForward() override {
        if (canGoForward()) begin(m_list[static_cast<size_t>(m_index + 1)], Kind::Forward);
    }
    void stopLoading() override { m_loading = false; }
    std::optional<std::string> url() const override { return m_url; }
    std::string title() const override { return m_title; }
    bool isLoading() const override { return m_loading; }
    bool canGoBack() const override { return m_index > 0; }
    bool canGoForward() const override { return m_index >= 0 && m_index + 1 < static_cast<int>(m_list.size()); }

    // The engine's side: the pending navigation commits and finishes, or fails.
    void finish(const std::string& title = "Page") {
        commit();
        m_title = title;
        m_loading = false;
        if (navigationDelegate) navigationDelegate->didFinishNavigation(*this);
    }
    void failBeforeCommit(const std::string& why = "Could not connect") {
        m_loading = false;
        if (navigationDelegate) navigationDelegate->didFailProvisionalNavigation(*this, kit::Error{why});
    }
    void failAfterCommit(const std::string& why = "Connection lost") {
        commit();
        m_loading = false;
        if (navigationDelegate) navigationDelegate->didFailNavigation(*this, kit::Error{why});
    }
    // A link on the page followed (the page's own navigation).
    void followLink(const std::string& address) {
        begin(address, Kind::New);
        finish();
    }

private:
    enum class Kind { New, Same, Back, Forward };
    static std::weak_ptr<FakeWebView>& latestRef() {
        static std::weak_ptr<FakeWebView> latest;
        return latest;
    }
    void begin(const std::string& address, Kind kind) {
        m_pending = address;
        m_url = address;  // the address being loaded, as the engine reports it
        m_kind = kind;
        m_loading = true;
        if (navigationDelegate) navigationDelegate->didStartProvisionalNavigation(*this);
    }
    void commit() {
        if (!m_pending) return;
        m_url = *m_pending;
        switch (m_kind) {
            case Kind::New:
                m_list.resize(static_cast<size_t>(m_index + 1));
                m_list.push_back(*m_pending);
                ++m_index;
                break;
            case Kind::Back:
                --m_index;
                break;
            case Kind::Forward:
                ++m_index;
                break;
            case Kind::Same:
                break;
        }
        m_pending.reset();
        if (navigationDelegate) navigationDelegate->didCommitNavigation(*this);
    }

    std::vector<std::string> m_list;
    int m_index = -1;
    std::optional<std::string> m_pending;
    Kind m_kind = Kind::New;
    std::optional<std::string> m_url;
    std::string m_title;
    bool m_loading = false;
};

}  // namespace info_test
