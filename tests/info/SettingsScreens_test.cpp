// The settings list, the information pages and the feedback mail from the real interface file,
// inside the program's tab interface, on the manual clock. Links and mails are recorded, or
// handed to fake desktop programs on PATH.
#include <algorithm>
#include <memory>
#include <optional>

#include "InfoTestSupport.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "emf/MainViewController.h"
#include "info/ContentPages.h"
#include "info/MyMailComposer.h"
#include "info/Settings.h"
#include "info/SettingsViewController.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Application.h"
#include "kit/ui/GradientLayer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/MailComposeViewController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "ui/SettingsKeys.h"

namespace {

// Index in the tab interface where the settings screen sits, passed to setSelectedIndex.
constexpr int kSettingsTab = 5;

// Each test gets a fresh AppDelegate and builds its own window and tab interface through
// showSettingsTab.
class SettingsScreensTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        app = std::make_shared<AppDelegate>();
    }
    // Detaching the root controller first lets presented screens go before the window and tabs are
    // released. settle then drains background work and due tasks before the app delegate is
    // dropped.
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        window.reset();
        tabs.reset();
        settle();
        app.reset();
        KitTest::TearDown();
    }
    // The phone and tablet interface files are chosen by the current device profile, so tests that
    // switch devices must reset storyboard first.
    void loadStoryboard() {
        auto sb = kit::Storyboard::load(kit::Device::current().isPad() ? "Main_iPad" : "Main");
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        storyboard = *sb;
    }
    // The tab interface in a key window, on the settings tab.
    SettingsViewController& showSettingsTab() {
        // The interface file is loaded once per test and reused; a new tab interface and window
        // are built on every call.
        if (!storyboard) loadStoryboard();
        tabs =
            std::dynamic_pointer_cast<kit::TabBarController>(storyboard->instantiateViewController("TabBarController"));
        EXPECT_TRUE(tabs);
        window = kit::Window::make();
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        tabs->setSelectedIndex(kSettingsTab);
        // Due work from the tab switch runs before layout and before the selected controller is
        // read.
        runDue();
        window->layoutIfNeeded();
        auto* s = dynamic_cast<SettingsViewController*>(tabs->selectedViewController());
        EXPECT_TRUE(s);
        return *s;
    }
    // What a tap on a row does: the table selects it and tells its delegate.
    void tapRow(SettingsViewController& s, int row) {
        // Both steps are done by hand: selection keeps the row highlighted, and the delegate call
        // performs the row's action.
        auto ip = kit::IndexPath::forRow(row);
        s.tableView->selectRow(ip);
        s.didSelectRowAtIndexPath(*s.tableView, ip);
        runDue();
    }
    void settle() {
        // Waits up to 10 for background work to finish. The two runDue calls then also run tasks
        // that the first round posted.
        kit::RunLoop::main().runUntil([] { return kit::DispatchQueue::backgroundWorkInFlight() == 0; }, 10);
        runDue();
        runDue();
    }
    kit::ViewController* top() {
        // Follows the presented chain from the tab interface to the screen the user sees.
        kit::ViewController* vc = tabs.get();
        while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
        return vc;
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<kit::Storyboard> storyboard;
    std::shared_ptr<kit::TabBarController> tabs;
    std::shared_ptr<kit::Window> window;
};

// ---- The list ----

TEST_F(SettingsScreensTest, NineRowsWithTheirTextsImagesAndHeightOnBothDevices) {
    struct Row {
        const char* text;
        const char* image;
    };
    const Row rows[] = {
        {"Quick Start", "privacy-image"}, {"Example Of Use", "Play02-2"},  {"Ghost Hunting", "menu-ghost"},
        {"Early Hunters", "menu2-icon"},  {"Set Green Color", "gauges01"}, {"Set Pink Color", "gauges02"},
        {"Set Red Color", "gauges03"},    {"Rate the app", "rate-image"},  {"Contact us", "email-image"}};
    // Runs once per device profile. storyboard.reset() makes showSettingsTab load that device's
    // interface file.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        kit::Device::set(tablet ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone());
        storyboard.reset();
        auto& s = showSettingsTab();
        ASSERT_TRUE(s.tableView);
        auto& table = *s.tableView;
        ASSERT_EQ(s.numberOfRowsInSection(table, 0), 9);
        for (int i = 0; i < 9; ++i) {
            auto ip = kit::IndexPath::forRow(i);
            // Every row is 80 high on both devices.
            EXPECT_EQ(s.heightForRowAtIndexPath(table, ip), 80);
            auto cell = std::dynamic_pointer_cast<SettingsTableCell>(s.cellForRowAtIndexPath(table, ip));
            ASSERT_TRUE(cell) << i;
            ASSERT_TRUE(cell->tableContent());
            EXPECT_EQ(cell->tableContent()->settingsOption, rows[i].text);
            EXPECT_EQ(cell->tableContent()->imageName, rows[i].image);
            EXPECT_EQ(cell->optionLabel->text(), rows[i].text);
            EXPECT_TRUE(cell->settingsImage->image()) << rows[i].image << " is a bundled image";
        }
        // Detaching here releases this round's interface before the next device's.
        window->setRootViewController(nullptr);
    }
}

TEST_F(SettingsScreensTest, ColourRowsStoreTheirThemeAndShowTheMeter) {
    // Rows 4, 5 and 6 store themes 1, 2 and 3 (row - 3), and each one returns to tab 0 with the
    // meter screen.
    for (int row : {4, 5, 6}) {
        auto& s = showSettingsTab();
        tapRow(s, row);
        // One second lets the theme change and the tab switch finish.
        advance(1);
        EXPECT_EQ(kit::UserDefaults::standard().integer(SettingsKey::themeSwitch), row - 3);
        EXPECT_EQ(tabs->selectedIndex(), 0);
        EXPECT_TRUE(dynamic_cast<MainViewController*>(tabs->selectedViewController()));
        window->setRootViewController(nullptr);
    }
}

// Closing works on three rounds in a row, and also from a settings screen presented over the tabs.
// Each time it leaves the tab interface as the root on tab 0 with nothing presented.
TEST_F(SettingsScreensTest, CloseReturnsToTheOneTabInterfaceEveryTime) {
    auto& s = showSettingsTab();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        tabs->setSelectedIndex(kSettingsTab);
        tapRow(s, 0);  // a page over the tab interface
        advance(1);
        ASSERT_TRUE(tabs->presentedViewController());
        s.closeButtonAction();
        advance(1);
        EXPECT_EQ(window->rootViewController().get(), tabs.get());
        EXPECT_FALSE(tabs->presentedViewController());
        EXPECT_EQ(tabs->selectedIndex(), 0);
    }
    // A settings screen presented over the tab interface closes back to it as well.
    auto other = std::dynamic_pointer_cast<SettingsViewController>(
        storyboard->instantiateViewController("SettingsViewController"));
    ASSERT_TRUE(other);
    tabs->present(other, false);
    runDue();
    other->closeButtonAction();
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(window->rootViewController().get(), tabs.get());
}

// In recording mode an itms-apps link cannot open (see SchemeRuleWhenRecording), so the first tap
// logs Failed and leaves the row selected. After store_page_url is set to an https address, the
// same row opens it and logs Success.
TEST_F(SettingsScreensTest, StoreLinkReportsTheRealOutcome) {
    auto& s = showSettingsTab();
    tapRow(s, 7);
    settle();
    EXPECT_TRUE(consoleHas("Opening link: itms-apps://itunes.apple.com/app/id1000000000"));
    EXPECT_TRUE(consoleHas("Failed"));
    EXPECT_FALSE(consoleHas("Success"));
    EXPECT_EQ(top(), tabs.get()) << "the user stays on the settings screen";
    EXPECT_TRUE(s.tableView->indexPathForSelectedRow()) << "the tapped row stays selected";

    kit::Config::shared().set("store_page_url", "https://example.org/umbrascope");
    tapRow(s, 7);
    settle();
    EXPECT_TRUE(consoleHas("Opening link: https://example.org/umbrascope"));
    EXPECT_TRUE(consoleHas("Success"));
}

// ---- Feedback mail ----

TEST_F(SettingsScreensTest, WithoutMailContactUsDoesNothing) {
    // Two ways to get nothing: mail reported unavailable, then an empty support address, which is
    // also logged.
    kit::Config::shared().set("support_email", "help@example.org");
    kit::Config::shared().set("mail_available", "false");
    auto& s = showSettingsTab();
    tapRow(s, 8);
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    kit::Config::shared().set("mail_available", "true");
    kit::Config::shared().set("support_email", "");
    tapRow(s, 8);
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_TRUE(consoleHas("No support address: support_email is empty"));
}

// Both screens use the same body but different subjects. Cancelling dismisses only the composer:
// from the tab interface nothing is left presented, while the MyMailComposer page stays up.
TEST_F(SettingsScreensTest, BothScreensPrepareTheFeedbackMail) {
    kit::Config::shared().set("support_email", "help@example.org");
    auto& s = showSettingsTab();
    tapRow(s, 8);
    advance(1);
    auto* mail = dynamic_cast<kit::MailComposeViewController*>(tabs->presentedViewController());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"help@example.org"});
    EXPECT_EQ(mail->subject(), "Veilvox - Question");
    EXPECT_EQ(mail->messageBody(), "Hello Veilvox Team,!\n\n\nName:\n\nYour Message:\n\n");
    EXPECT_FALSE(mail->isBodyHTML());
    mail->cancelButton->sendActions(kit::ControlEvent::TouchUpInside);
    advance(1);
    EXPECT_TRUE(consoleHas("Cancelled"));
    EXPECT_FALSE(tabs->presentedViewController());

    auto page = std::dynamic_pointer_cast<MyMailComposer>(storyboard->instantiateViewController("MyMailComposer"));
    ASSERT_TRUE(page);
    tabs->present(page, false);
    advance(1);
    auto* second = dynamic_cast<kit::MailComposeViewController*>(page->presentedViewController());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->subject(), "Veilvox Deluxe - Question");
    EXPECT_EQ(second->messageBody(), "Hello Veilvox Team,!\n\n\nName:\n\nYour Message:\n\n");
    second->cancel();
    advance(1);
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_EQ(tabs->presentedViewController(), page.get()) << "the page stays";
}

// Sending builds a mailto link whose subject and body are percent-encoded UTF-8, with newlines
// written as %0D%0A. For example, "ë" becomes %C3%AB, "—" becomes %E2%80%94, "&" becomes %26 and
// "?" becomes %3F.
TEST_F(SettingsScreensTest, SendRecordsAMailtoLinkThatKeepsTheText) {
    kit::Config::shared().set("support_email", "help@example.org");
    auto& s = showSettingsTab();
    tapRow(s, 8);
    advance(1);
    auto* mail = dynamic_cast<kit::MailComposeViewController*>(tabs->presentedViewController());
    ASSERT_TRUE(mail);
    mail->bodyView->setText("Zoë saw a shadow — twice.\nRoom 3 & hall?");
    mail->sendButton->sendActions(kit::ControlEvent::TouchUpInside);
    advance(1);
    EXPECT_TRUE(consoleHas("Email Sent"));
    EXPECT_TRUE(
        consoleHas("Opening link: mailto:help@example.org?subject=Veilvox%20-%20Question&body=Zo%C3%AB%20saw%20a%20"
                   "shadow%20%E2%80%94%20twice.%0D%0ARoom%203%20%26%20hall%3F"));
    EXPECT_FALSE(tabs->presentedViewController());
}

// xdg-email gets the raw text as arguments. A non-zero exit keeps the composer with its body and
// shows an alert over it. Exit 0 logs Email Sent and dismisses the composer.
TEST_F(SettingsScreensTest, DesktopMailHandOffSendsOrKeepsTheComposer) {
    info_test::FakeDesktop desktop;
    kit::Config::shared().set("handoff", "desktop");
    kit::Config::shared().set("support_email", "help@example.org");
    for (int status : {1, 0}) {
        SCOPED_TRACE(status);
        desktop.program("xdg-email", status);
        auto& s = showSettingsTab();
        tapRow(s, 8);
        advance(1);
        auto mail = std::dynamic_pointer_cast<kit::MailComposeViewController>(tabs->presentedRef());
        ASSERT_TRUE(mail);
        mail->bodyView->setText("Line one\nÅsa");
        mail->send();
        // settle waits for the program to finish in the background; advance(1) then lets the
        // dismissal or alert run.
        settle();
        advance(1);
        EXPECT_EQ(desktop.args("xdg-email"), (std::vector<std::string>{"--utf8", "--subject", "Veilvox - Question",
                                                                       "--body", "Line one\nÅsa", "help@example.org"}));
        if (status != 0) {
            EXPECT_EQ(tabs->presentedViewController(), mail.get()) << "the composer stays";
            EXPECT_TRUE(dynamic_cast<kit::AlertController*>(mail->presentedViewController()));
            EXPECT_EQ(mail->messageBody(), "Line one\nÅsa");
            EXPECT_FALSE(consoleHas("Email Sent"));
        } else {
            EXPECT_TRUE(consoleHas("Email Sent"));
            EXPECT_FALSE(tabs->presentedViewController());
        }
        window->setRootViewController(nullptr);
    }
}

// ---- Information pages ----

bool hasPageGradient(kit::View& v) {
    for (auto& l : v.layer()->sublayers())
        if (l->name == "pageGradient") return true;
    return false;
}

// Each page, alone or inside a navigation controller, has the named gradient on its view and on
// its inner view, white text over 400 characters, and a transparent navigation bar when it is in
// one.
TEST_F(SettingsScreensTest, PagesHaveTheirGradientsAndWhiteTextInAndOutOfANavigationController) {
    loadStoryboard();
    struct Case {
        const char* identifier;
        bool inNavigation;
    };
    for (auto c : {Case{"ContentInfoEVP", false}, Case{"ContentEbookVC", false}, Case{"ContentElectroVC", false},
                   Case{"ContentInfoEVP", true}, Case{"ContentElectroVC", true}}) {
        SCOPED_TRACE(std::string(c.identifier) + (c.inNavigation ? " in navigation" : ""));
        auto page = storyboard->instantiateViewController(c.identifier);
        std::shared_ptr<kit::ViewController> root = page;
        if (c.inNavigation) root = std::make_shared<kit::NavigationController>(page);
        window = kit::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runDue();
        kit::View* inside = nullptr;
        kit::TextView* text = nullptr;
        if (auto* book = dynamic_cast<ContentBookPage*>(page.get())) {
            inside = book->viewInside.get().get();
            text = book->myTextView.get().get();
            // The close button must be the last subview so that it is drawn above the rest.
            EXPECT_EQ(book->view()->subviews().back().get(), book->buttonClose.get().get()) << "close on top";
        } else if (auto* electro = dynamic_cast<ContentElectroVC*>(page.get())) {
            inside = electro->viewInside.get().get();
            text = electro->myTextView.get().get();
        }
        ASSERT_TRUE(inside && text);
        EXPECT_TRUE(hasPageGradient(*page->view()));
        EXPECT_TRUE(hasPageGradient(*inside));
        EXPECT_EQ(text->textColor(), kit::Color::whiteColor());
        EXPECT_GT(text->text().size(), 400u) << "the page has its text";
        if (c.inNavigation) {
            EXPECT_TRUE(page->navigationController()->navigationBar()->shownLook().transparent);
        }
        window->setRootViewController(nullptr);
    }
}

// Rows 0, 2 and 3 open their pages, and each page's own button closes it. A book page's link logs
// the empty case, then opens the configured address.
TEST_F(SettingsScreensTest, RowsOpenThePagesWhichCloseAndLinkToTheEbook) {
    auto& s = showSettingsTab();
    struct Case {
        int row;
        const char* className;
    };
    for (auto c : {Case{0, "ContentEbookVC"}, Case{2, "ContentInfoEVP"}, Case{3, "ContentElectroVC"}}) {
        SCOPED_TRACE(c.className);
        tapRow(s, c.row);
        advance(1);
        auto* shown = top();
        ASSERT_TRUE(shown);
        if (auto* nav = dynamic_cast<kit::NavigationController*>(shown)) shown = nav->topViewController();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->className(), c.className);
        if (auto* book = dynamic_cast<ContentBookPage*>(shown)) {
            book->actionOpenUrl();  // no address configured: nothing opens
            EXPECT_TRUE(consoleHas("No e-book page: ebook_url is empty"));
            kit::Config::shared().set("ebook_url", "https://example.org/ebook");
            book->actionOpenUrl();
            EXPECT_TRUE(consoleHas("Open url"));
            EXPECT_TRUE(consoleHas("Opening link: https://example.org/ebook"));
            // ebook_url is cleared again so the next book page starts from the empty case.
            kit::Config::shared().set("ebook_url", "");
            book->buttonClose->sendActions(kit::ControlEvent::TouchUpInside);
            EXPECT_TRUE(consoleHas("Pressed close button"));
        } else if (auto* electro = dynamic_cast<ContentElectroVC*>(shown)) {
            electro->btGoBack->sendActions(kit::ControlEvent::TouchUpInside);
        }
        advance(1);
        EXPECT_FALSE(tabs->presentedViewController());
    }
}

}  // namespace

// ---- Hand-off to the desktop ----

namespace {

class HandoffTest : public kit::test::KitTest {
protected:
    // Waits up to 10 for the completion; nullopt means it was never called.
    std::optional<bool> open(const std::string& url) {
        std::optional<bool> outcome;
        kit::Application::shared().openURL(url, [&](bool ok) { outcome = ok; });
        kit::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10);
        return outcome;
    }
};

// By default links are only recorded, not handed off. Whether a link counts as opened depends on
// its scheme alone, and canOpenURL agrees with openURL in every case.
TEST_F(HandoffTest, SchemeRuleWhenRecording) {
    auto& app = kit::Application::shared();
    EXPECT_FALSE(app.handsOffToDesktop());
    struct Case {
        const char* url;
        bool opens;
    };
    for (auto c : {Case{"https://example.org/a", true}, Case{"http://example.org", true}, Case{"file:///tmp/x", true},
                   Case{"mailto:a@example.org", true}, Case{"app-settings:", true}, Case{"itms-apps://x/id1", false},
                   Case{"no scheme", false}, Case{"", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app.canOpenURL(c.url), c.opens);
        EXPECT_EQ(open(c.url), std::optional<bool>(c.opens));
    }
    EXPECT_TRUE(consoleHas("Opening link: https://example.org/a"));
}

// In desktop mode the outcome is xdg-open's exit status: 0 is true, 4 is false.
TEST_F(HandoffTest, DesktopHandOffReportsTheProgramsExitStatus) {
    info_test::FakeDesktop desktop;
    kit::Config::shared().set("handoff", "desktop");
    auto& app = kit::Application::shared();
    desktop.program("xdg-open", 0);
    EXPECT_EQ(open("https://example.org/page?a=1&b=2"), std::optional<bool>(true));
    EXPECT_EQ(desktop.args("xdg-open"), std::vector<std::string>{"https://example.org/page?a=1&b=2"});
    desktop.program("xdg-open", 4);
    EXPECT_EQ(open("https://example.org/missing"), std::optional<bool>(false));
    // A scheme the desktop has no handler for starts nothing; one it knows opens.
    desktop.program("xdg-mime", 0);  // prints nothing: no handler
    // The argument file is removed first, so its absence afterwards shows xdg-open was never
    // started.
    std::filesystem::remove(desktop.argsFile("xdg-open"));
    EXPECT_EQ(open("itms-apps://x/id1"), std::optional<bool>(false));
    EXPECT_FALSE(std::filesystem::exists(desktop.argsFile("xdg-open")));
    // mailto is still reported as openable after the empty xdg-mime answer.
    EXPECT_TRUE(app.canOpenURL("mailto:a@example.org"));
}

}  // namespace
