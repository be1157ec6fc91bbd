// The web page screen from the real interface file, over a recording stand-in for the engine:
// the first load, history buttons, pull to refresh, the search field's rule, failures and the
// title images. The real engine is exercised by the info tour under Xvfb.
#include "info/ViewWebView.h"

#include <memory>
#include <string>

#include "FakeWebView.h"
#include "TestSupport.h"
#include "info/SettingsViewController.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/TableView.h"
#include "ui/SettingsKeys.h"

namespace {

using info_test::FakeWebView;

// Every test reaches the screen through the settings controller; the fixture keeps the storyboard,
// window and latest fake web view as members so they outlive the helper call, and t is the running
// touch clock that each gesture advances.
class ViewWebViewTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The fake is installed before any storyboard builds the screen, so FakeWebView::latest()
        // can later return the view that screen made.
        FakeWebView::install();
        // Each request the tests expect is built from this configured page address, beginning with
        // the first load of kBase itself.
        kit::Config::shared().set("videos_page_url", kBase);
    }
    void TearDown() override {
        // The root controller and window are dropped first, so the screen is torn down while the
        // fake is still installed; only then is the fake removed.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        FakeWebView::uninstall();
        KitTest::TearDown();
    }
    // The screen as the settings row "Example Of Use" opens it.
    ViewWebView& openFromSettings() {
        // The storyboard follows the device: Main_iPad on a pad, Main otherwise.
        auto sb = kit::Storyboard::load(kit::Device::current().isPad() ? "Main_iPad" : "Main");
        EXPECT_TRUE(sb.ok());
        storyboard = *sb;
        auto settings = std::dynamic_pointer_cast<SettingsViewController>(
            storyboard->instantiateViewController("SettingsViewController"));
        window = kit::Window::make();
        window->setRootViewController(settings);
        window->makeKeyAndVisible();
        // Pending work runs once the window is visible, before the row is selected.
        runDue();
        // Row 1 is the row that presents the web page screen.
        settings->didSelectRowAtIndexPath(*settings->tableView, kit::IndexPath::forRow(1));
        // Time moves on by 1 and the window is laid out, so the presented screen and its web view
        // exist before they are looked up.
        advance(1);
        window->layoutIfNeeded();
        auto* screen = dynamic_cast<ViewWebView*>(settings->presentedViewController());
        EXPECT_TRUE(screen);
        web = FakeWebView::latest();
        EXPECT_TRUE(web);
        return *screen;
    }
    // Four Moved events at quarters of the way, 16 ms apart: from page.y-150 to page.y+150 they
    // land at page.y-75, page.y, page.y+75 and page.y+150. The final jump of 1 keeps the next
    // gesture apart from this one.
    void drag(kit::Point from, kit::Point to) {
        window->sendTouch(kit::TouchPhase::Began, from, t);
        for (int i = 1; i <= 4; ++i)
            window->sendTouch(kit::TouchPhase::Moved,
                              {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}, t += 0.016);
        window->sendTouch(kit::TouchPhase::Ended, to, t += 0.016);
        t += 1;
    }

    static constexpr const char* kBase = "https://videos.example.org/VeilvoxVideos.html";
    std::shared_ptr<kit::Storyboard> storyboard;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<FakeWebView> web;
    double t = 1;
};

TEST_F(ViewWebViewTest, FirstLoadAndTheHistoryButtons) {
    auto& s = openFromSettings();
    ASSERT_TRUE(s.backButton && s.forwardButton);
    EXPECT_EQ(web->requests, (std::vector<std::string>{kBase}));
    EXPECT_EQ(web->timeouts.front(), 60);
    EXPECT_TRUE(web->configuration().preferences.javaScriptEnabled);
    EXPECT_TRUE(web->configuration().preferences.javaScriptCanOpenWindowsAutomatically);
    EXPECT_EQ(s.view()->subviews().front().get(), web.get()) << "the page lies behind the screen's own views";
    EXPECT_FALSE(s.backButton->isEnabled());
    EXPECT_FALSE(s.forwardButton->isEnabled());
    // The spinner turns while the first load is pending and stops when finish() completes it.
    EXPECT_TRUE(s.refreshControl->isRefreshing());
    EXPECT_EQ(s.searchBar->text(), kBase) << "the hidden search bar receives each address";

    web->finish();
    EXPECT_FALSE(s.refreshControl->isRefreshing());
    // After the first page the history is empty both ways, so both buttons stay off.
    EXPECT_FALSE(s.backButton->isEnabled());
    EXPECT_FALSE(s.forwardButton->isEnabled());

    // A followed link adds a history entry, which turns back on without any finish().
    web->followLink("https://videos.example.org/meter.html");
    EXPECT_TRUE(s.backButton->isEnabled());
    EXPECT_FALSE(s.forwardButton->isEnabled());
    EXPECT_EQ(s.searchBar->text(), "https://videos.example.org/meter.html");

    // Button states are checked only after finish(), once the back navigation has completed.
    s.backButtonAction();
    web->finish();
    EXPECT_FALSE(s.backButton->isEnabled());
    EXPECT_TRUE(s.forwardButton->isEnabled());
    s.forwardButtonAction();
    web->finish();
    EXPECT_EQ(web->url(), "https://videos.example.org/meter.html");
    EXPECT_TRUE(s.backButton->isEnabled());
    EXPECT_FALSE(s.forwardButton->isEnabled());
}

TEST_F(ViewWebViewTest, PullingThePageDownReloadsIt) {
    auto& s = openFromSettings();
    web->finish();
    // The centre of the web view in window coordinates, so the drag lands on the page.
    auto page = web->convertToWindow(web->bounds().center());
    // A 300-point pull downward from above the centre, which starts the refresh.
    drag({page.x, page.y - 150}, {page.x, page.y + 150});
    EXPECT_EQ(web->reloads, 1);
    EXPECT_TRUE(s.refreshControl->isRefreshing());
    web->finish();
    EXPECT_FALSE(s.refreshControl->isRefreshing());
    EXPECT_EQ(web->scrollView()->contentOffset().y, 0) << "the page moves back up";
    // A drag up scrolls the page itself and reloads nothing.
    drag({page.x, page.y + 150}, {page.x, page.y - 150});
    EXPECT_EQ(web->reloads, 1);
}

TEST_F(ViewWebViewTest, TheSearchFieldOpensWebAddressesAndLooksUpEverythingElse) {
    auto& s = openFromSettings();
    web->finish();
    const std::string composed = std::string(kBase) + "/privacy-policy.html";
    struct Case {
        const char* typed;
        std::string loaded;
    };
    // Only http and https text loads as typed. Everything else, other schemes included, is
    // appended to composed with spaces percent-encoded, so "ghost orbs" becomes composed +
    // "ghost%20orbs", an address that holds a space is looked up too, and empty text loads
    // composed alone.
    const Case cases[] = {
        {"https://example.org/haunted?x=1", "https://example.org/haunted?x=1"},
        {"http://127.0.0.1:8080/page.html", "http://127.0.0.1:8080/page.html"},
        {"orbs", composed + "orbs"},
        {"ghost orbs", composed + "ghost%20orbs"},
        {"", composed},
        {"file:///etc/passwd", composed + "file:///etc/passwd"},
        {"javascript:alert(1)", composed + "javascript:alert(1)"},
        {"mailto:help@example.org", composed + "mailto:help@example.org"},
        {"https://example.org/a b", composed + "https://example.org/a%20b"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.typed);
        s.visibleSearchBar->setText(std::string(c.typed));
        s.searchBarSearchButtonClicked(*s.visibleSearchBar);
        EXPECT_EQ(web->requests.back(), c.loaded);
    }
    // Typed into the visible field and sent with the search key, the text reaches the page too.
    auto field = s.visibleSearchBar->textField();
    // A tap at the field's centre makes it first responder; the text is then cleared, typed and
    // sent with return.
    window->sendTouch(kit::TouchPhase::Began, field->convertToWindow(field->bounds().center()), t += 1);
    window->sendTouch(kit::TouchPhase::Ended, field->convertToWindow(field->bounds().center()), t += 0.05);
    field->setText("");
    window->sendText("poltergeist");
    window->sendReturn();
    EXPECT_EQ(web->requests.back(), composed + "poltergeist");
    EXPECT_FALSE(field->isFirstResponder()) << "the search ends editing";
}

TEST_F(ViewWebViewTest, EveryFailureStopsTheSpinnerAndUpdatesTheButtons) {
    auto& s = openFromSettings();
    web->finish();
    web->followLink("https://videos.example.org/evp.html");
    // Both failure paths run on the same screen, one after the other.
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "after commit" : "before commit");
        s.loadPage("https://unreachable.example.invalid/");
        ASSERT_TRUE(s.refreshControl->isRefreshing());
        // Back is switched off by hand, so it is on afterwards only if the failure handler
        // re-reads the history that followLink created.
        s.backButton->setEnabled(false);
        if (committed)
            web->failAfterCommit();
        else
            web->failBeforeCommit();
        EXPECT_FALSE(s.refreshControl->isRefreshing());
        EXPECT_TRUE(s.backButton->isEnabled());
    }
}

TEST_F(ViewWebViewTest, TitleImageFollowsTheSavedCountry) {
    struct Case {
        std::optional<std::string> country;
        bool alternative;
    };
    // IT and GB show the alternative image; JP, and no saved country at all, show the other one.
    const Case cases[] = {{"IT", true}, {"GB", true}, {"JP", false}, {std::nullopt, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.country.value_or("none"));
        if (c.country)
            kit::UserDefaults::standard().setString(SettingsKey::savedCountry, *c.country);
        else
            kit::UserDefaults::standard().remove(SettingsKey::savedCountry);
        auto& s = openFromSettings();
        ASSERT_TRUE(s.imgTitleRuzuri && s.imgTitleVeilvox);
        EXPECT_EQ(s.imgTitleRuzuri->isHidden(), !c.alternative);
        EXPECT_EQ(s.imgTitleVeilvox->isHidden(), c.alternative);
        // Both images are loaded whichever one is hidden.
        EXPECT_TRUE(s.imgTitleRuzuri->image() && s.imgTitleVeilvox->image());
        // The next case opens a fresh screen in a fresh window.
        window->setRootViewController(nullptr);
    }
}

TEST_F(ViewWebViewTest, TheBundledPageIsTheDefaultAndNoEngineAsksForADisplay) {
    // An empty configured address, with no fake installed, so the screen falls back to its bundled
    // file and builds the real engine.
    kit::Config::shared().set("videos_page_url", "");
    FakeWebView::uninstall();
    auto sb = kit::Storyboard::load("Main");
    ASSERT_TRUE(sb.ok());
    auto screen = std::dynamic_pointer_cast<ViewWebView>((*sb)->instantiateViewController("ViewWebView"));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->baseUrl.starts_with("file:///")) << screen->baseUrl;
    EXPECT_TRUE(screen->baseUrl.ends_with("/VeilvoxVideos.html")) << screen->baseUrl;
    // Loading the view builds the web view; with no display it logs the message and shows a
    // placeholder view named webViewUnavailable.
    screen->view();
    ASSERT_TRUE(screen->webView);
    EXPECT_TRUE(consoleHas("The web page needs a display"));
    EXPECT_TRUE(screen->webView->viewNamed("webViewUnavailable"));
    EXPECT_EQ(screen->webView->url(), screen->baseUrl) << "the configured page is loaded as it is";
}

}  // namespace
