/*
 * Launches the real application delegate with its interface files and checks start-up order, scene
 * configuration by device, the splash-to-tabs step, orientation rules, layout settling, link
 * handling, feedback alerts, tab routing, and how saving and store failures are handled. launch()
 * starts the app and runs work already due. advance moves the manual clock, so timed steps can be
 * checked just before and just after they fire. The store cases build odd files in the data folder
 * with SQLite directly, open them through a fresh AppDelegate, and read the console and the alert
 * on top.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "app/SplashViewController.h"
#include "info/ApplicationRater.h"
#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/services/ServiceLog.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/TabBar.h"
#include "ui/SettingsKeys.h"

namespace {

// Launches the real application (interface files included) on the manual clock.
class StartupTest : public kit::test::KitTest {
protected:
    // Returns the delegate so tests can call its methods. runDue runs the work queued during
    // launch before any check.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = std::make_shared<AppDelegate>();
        EXPECT_TRUE(kit::Application::shared().launch(delegate));
        runDue();
        return delegate;
    }
    // The key window's root. After launch this is the splash screen, and later screens are
    // presented over it.
    kit::ViewController* root() { return kit::Application::shared().keyWindow()->rootViewController().get(); }
};

TEST_F(StartupTest, LaunchRunsTheSequenceInOrderAndResetsTheBadge) {
    // A badge set before launch must be reset to 0 by it.
    kit::Application::shared().applicationIconBadgeNumber = 7;
    launch();
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber, 0);
    auto calls = kit::ServiceLog::shared().calls();
    // The first three service calls must come in this order. The third is matched by prefix
    // because it carries more text.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "ads.start");
    EXPECT_EQ(calls[1], "appServices.configure");
    EXPECT_EQ(calls[2].rfind("backend.initialize", 0), 0u);
    auto& c = kit::Console::shared();
    // TRAZA 1 must be logged, and TRAZA 2 after it. A negative index means the line is missing.
    int t1 = c.indexOf("TRAZA 1"), t2 = c.indexOf("TRAZA 2");
    ASSERT_GE(t1, 0);
    EXPECT_GT(t2, t1);
    // Launch also sets the shared tab-bar appearance: clipping on and white unselected items.
    EXPECT_TRUE(kit::TabBarAppearance::shared().clipsToBounds);
    EXPECT_EQ(kit::TabBarAppearance::shared().unselectedItemTintColor, kit::Color::whiteColor());
}

TEST_F(StartupTest, SceneConfigurationFollowsTheIdiom) {
    struct Case {
        kit::DeviceProfile profile;
        std::string name;
        bool ipadLine;
    };
    // The phone idiom gets the default configuration. The tablet gets its own and also logs the
    // extra tablet line.
    for (const auto& c : {Case{kit::DeviceProfile::phone(), "Default Configuration", false},
                          Case{kit::DeviceProfile::tablet(), "iPad Configuration", true}}) {
        kit::Device::set(c.profile);
        // Cleared for each case, so the line checks see only this call.
        kit::Console::shared().clear();
        AppDelegate d;
        auto config = d.configurationForConnecting(kit::Application::shared(), {});
        EXPECT_EQ(config.name, c.name);
        EXPECT_EQ(consoleHas("IPAD - LOADING IPAD CONFIG - Default Configuration"), c.ipadLine);
        EXPECT_TRUE(consoleHas("LOADING CONFIG ... - " + c.name));
    }
}

TEST_F(StartupTest, PhoneMovesFromSplashToTabsAfterFourTenthsAndDimsTheCentre) {
    launch();
    auto* splash = dynamic_cast<SplashViewController*>(root());
    ASSERT_NE(splash, nullptr);
    // On the phone the centre image starts at 0.2 alpha. The tabs are presented after 0.39 seconds
    // and by 0.44 seconds.
    EXPECT_DOUBLE_EQ(splash->centerImg->alpha(), 0.2);
    advance(0.39);
    EXPECT_EQ(splash->presentedViewController(), nullptr);
    advance(0.05);
    auto* tabs = dynamic_cast<kit::TabBarController*>(splash->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->viewControllers().size(), 2u);
    // The second tab is wrapped in a navigation controller.
    EXPECT_NE(dynamic_cast<kit::NavigationController*>(tabs->viewControllers()[1].get()), nullptr);
    // More time lets the presentation finish before visibility is checked.
    advance(1);
    EXPECT_TRUE(tabs->isVisible());
}

TEST_F(StartupTest, TabletLoadsItsOwnFileAndMovesOnOnceShown) {
    kit::Device::set(kit::DeviceProfile::tablet());
    launch();
    auto* splash = dynamic_cast<SplashViewController*>(root());
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->storyboard()->name(), "Main_iPad");
    // The tablet keeps the centre image fully opaque and presents the tabs within 0.01 seconds,
    // well before the phone's 0.4.
    EXPECT_DOUBLE_EQ(splash->centerImg->alpha(), 1.0);
    advance(0.01);
    EXPECT_NE(dynamic_cast<kit::TabBarController*>(splash->presentedViewController()), nullptr);
}

TEST_F(StartupTest, SplashTitleFollowsTheStoredRegion) {
    struct Case {
        std::optional<std::string> stored;
        bool alternative;
    };
    // A missing value, lowercase gb and the empty string show title01. GB, FR and GE show title02,
    // while DE and US do not.
    for (const auto& c : {Case{std::nullopt, false}, Case{"GB", true}, Case{"FR", true}, Case{"GE", true},
                          Case{"DE", false}, Case{"US", false}, Case{"gb", false}, Case{"", false}}) {
        if (c.stored)
            kit::UserDefaults::standard().setString("savedCountry", *c.stored);
        else
            kit::UserDefaults::standard().remove("savedCountry");
        auto sb = kit::Storyboard::load("Main");
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        auto vc = std::dynamic_pointer_cast<SplashViewController>((*sb)->instantiateInitialViewController());
        // Asking for view() loads it, so the title outlets exist and can be read.
        vc->view();
        EXPECT_EQ(vc->title01->isHidden(), c.alternative) << c.stored.value_or("(missing)");
        EXPECT_EQ(vc->title02->isHidden(), !c.alternative) << c.stored.value_or("(missing)");
        // Resets the main run loop between cases.
        kit::RunLoop::main().reset();
    }
}

TEST_F(StartupTest, OrientationRuleAllowsLandscapeOnlyUnderARotatableScreen) {
    // Spin is a controller marked Rotatable. The rule asks about the screen in front.
    struct Spin : kit::ViewController, Rotatable {};
    auto make = [](bool rotatable) -> std::shared_ptr<kit::ViewController> {
        return rotatable ? std::make_shared<Spin>() : std::make_shared<kit::ViewController>();
    };
    AppDelegate d;
    auto check = [&](const std::shared_ptr<kit::ViewController>& root) {
        auto w = kit::Window::make();
        w->setRootViewController(root);
        return d.supportedInterfaceOrientations(kit::Application::shared(), w.get());
    };
    // The results are compared as raw values: a rotatable screen in front gives landscape, and
    // anything else gives portrait.
    const unsigned landscape = 26, portrait = 2;
    // Inside a navigation controller inside the selected tab.
    auto tabs = std::make_shared<kit::TabBarController>();
    tabs->setViewControllers(
        {std::make_shared<kit::ViewController>(), std::make_shared<kit::NavigationController>(make(true))});
    tabs->setSelectedIndex(1);
    // Landscape holds only while the selected tab's navigation stack has Spin on top. Selecting
    // the plain tab gives portrait.
    EXPECT_EQ(check(tabs), landscape);
    tabs->setSelectedIndex(0);
    EXPECT_EQ(check(tabs), portrait);
    // A rotatable root counts on its own, without a tab bar or navigation controller.
    EXPECT_EQ(check(make(true)), landscape);
    EXPECT_EQ(check(make(false)), portrait);
    // A null window falls back to portrait in the same way.
    EXPECT_EQ(check(std::make_shared<kit::TabBarController>()), portrait);  // no selected tab
    EXPECT_EQ(d.supportedInterfaceOrientations(kit::Application::shared(), nullptr), portrait);
}

// The device turns freely; the interface follows it only while a rotatable screen is on top,
// checked again after each push, pop, presentation and dismissal.
TEST_F(StartupTest, InterfaceFollowsTheDeviceOnlyUnderARotatableScreen) {
    struct Spin : kit::ViewController, Rotatable {
        // Asks for landscape while it is being pushed, as the spirit box does.
        void viewDidLoad() override {
            kit::Application::shared().setDeviceOrientation(kit::Orientation::LandscapeRight);
        }
    };
    // launch and one second of advance bring the tabs up before the chain is searched.
    launch();
    advance(1);
    auto& app = kit::Application::shared();
    kit::TabBarController* tabs = nullptr;
    // Follows the chain of presented controllers from the splash and keeps the last tab bar found
    // on it.
    for (auto* vc = root(); vc; vc = vc->presentedViewController())
        if (auto* t = dynamic_cast<kit::TabBarController*>(vc)) tabs = t;
    ASSERT_NE(tabs, nullptr);
    tabs->setSelectedIndex(1);
    auto* nav = dynamic_cast<kit::NavigationController*>(tabs->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* window = app.keyWindow();
    using O = kit::Orientation;

    // A plain screen on top: the device turns, the interface stays upright.
    EXPECT_FALSE(app.setDeviceOrientation(O::LandscapeLeft));
    EXPECT_EQ(app.deviceOrientation(), O::LandscapeLeft);
    EXPECT_EQ(app.interfaceOrientation(), O::Portrait);
    // The window keeps its portrait size, 390 by 844.
    EXPECT_EQ(window->bounds().size, (kit::Size{390, 844}));

    auto spin = std::make_shared<Spin>();
    nav->pushViewController(spin, true);
    advance(0.5);
    EXPECT_EQ(app.deviceOrientation(), O::LandscapeRight);
    // viewDidLoad turned the device to landscape right, and the interface reports landscape left.
    // The window swaps to 844 by 390, and the pushed view spans the full width.
    EXPECT_EQ(app.interfaceOrientation(), O::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (kit::Size{844, 390}));
    EXPECT_EQ(spin->view()->frame().width(), 844);

    // A plain screen presented over it turns the interface upright until it goes.
    auto sheet = std::make_shared<kit::ViewController>();
    sheet->modalPresentationStyle = kit::ModalPresentationStyle::OverFullScreen;
    spin->present(sheet, false);
    // A plain over-full-screen sheet in front makes the rule answer portrait. Once it is
    // dismissed, the interface goes back to landscape.
    advance(0.1);
    EXPECT_EQ(app.interfaceOrientation(), O::Portrait);
    sheet->dismiss(false);
    advance(0.1);
    EXPECT_EQ(app.interfaceOrientation(), O::LandscapeLeft);

    // Turning the device while the rotatable screen is on top.
    EXPECT_TRUE(app.setDeviceOrientation(O::LandscapeLeft));
    EXPECT_EQ(app.interfaceOrientation(), O::LandscapeRight);

    // Popping it with the device still in landscape brings portrait back.
    nav->popViewController(true);
    // After the animated pop Spin is gone, so the interface turns upright while the device stays
    // in landscape.
    advance(0.5);
    EXPECT_EQ(app.deviceOrientation(), O::LandscapeLeft);
    EXPECT_EQ(app.interfaceOrientation(), O::Portrait);
    EXPECT_EQ(window->bounds().size, (kit::Size{390, 844}));
}

// A screen at rest is laid out once: a view that asks for layout again while laying itself out
// would be laid out (and its text measured) on every turn of the window's loop.
TEST_F(StartupTest, EveryScreenSettlesAfterOneLayout) {
    launch();
    advance(1);
    auto* tabs = dynamic_cast<kit::TabBarController*>(root()->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    auto* window = kit::Application::shared().keyWindow();
    // A depth-first search for the first view still flagged as needing layout after a layout pass.
    std::function<const kit::View*(const kit::View&)> unsettled = [&](const kit::View& v) -> const kit::View* {
        if (v.needsLayout()) return &v;
        for (const auto& s : v.subviews())
            if (auto* found = unsettled(*s)) return found;
        return nullptr;
    };
    // Each tab is selected, given half a second to settle, laid out once, then searched.
    for (int i = 0; i < int(tabs->viewControllers().size()); ++i) {
        tabs->setSelectedIndex(i);
        advance(0.5);
        window->layoutIfNeeded();
        const kit::View* left = unsettled(*window);
        EXPECT_EQ(left, nullptr) << "tab " << i << ": " << (left ? left->className() : "");
    }
    // Every screen the interface file names, shown over the tabs.
    auto sb = tabs->storyboardRef();
    ASSERT_NE(sb, nullptr);
    EXPECT_FALSE(sb->identifiers().empty());
    // Each identifier in the tab bar's interface file is instantiated, presented full screen over
    // the tabs, checked the same way, and dismissed before the next.
    for (const auto& id : sb->identifiers()) {
        auto vc = sb->instantiateViewController(id);
        vc->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
        tabs->present(vc, false);
        advance(0.5);
        window->layoutIfNeeded();
        const kit::View* left = unsettled(*window);
        EXPECT_EQ(left, nullptr) << id << ": " << (left ? left->className() : "");
        vc->dismiss(false);
        advance(0.5);
    }
}

TEST_F(StartupTest, OnlyTheExactTestPathShowsTheLinkAlert) {
    launch();
    advance(1);
    struct Case {
        std::string type;
        std::optional<std::string> url;
        bool answered;
    };
    const std::string web = kit::ActivityTypeBrowsingWeb;
    // Only the web-browsing activity with the exact test path is answered, and a query string is
    // allowed. A different letter case, a trailing slash, another path, no URL, text that is not a
    // URL, and another activity type are all refused.
    for (const auto& c :
         {Case{web, "https://umbrascope.example/test", true}, Case{web, "https://umbrascope.example/test?x=1", true},
          Case{web, "https://umbrascope.example/Test", false}, Case{web, "https://umbrascope.example/test/", false},
          Case{web, "https://umbrascope.example/other", false}, Case{web, std::nullopt, false},
          Case{web, "not a url", false}, Case{"com.example.other", "https://umbrascope.example/test", false}}) {
        EXPECT_EQ(kit::Application::shared().continueUserActivityOnApplication({c.type, c.url}), c.answered)
            << c.url.value_or("(none)");
        advance(1);
        // Walks to the controller in front to look for the alert.
        kit::ViewController* top = root();
        while (top->presentedViewController()) top = top->presentedViewController();
        auto* alert = dynamic_cast<kit::AlertController*>(top);
        EXPECT_EQ(alert != nullptr, c.answered) << c.url.value_or("(none)");
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), "Universal Link Opened");
            // The message is the full URL, query included.
            EXPECT_EQ(alert->message(), *c.url);
            // The alert is closed before the next case, so it is not found in front again.
            alert->tapAction("OK");
            advance(1);
        }
    }
}

TEST_F(StartupTest, FeedbackAlertsLeadFromNoToTheSecondAndEndOnYes) {
    auto delegate = launch();
    advance(1);
    auto topAlert = [&]() -> kit::AlertController* {
        // The alert is looked for at the top of what the root presents.
        kit::ViewController* top = AppDelegate::topMostViewController(root());
        return dynamic_cast<kit::AlertController*>(top);
    };
    delegate->showRatingPrompt();
    // The rater's first line is logged at once, but the alert appears only after the clock moves.
    EXPECT_TRUE(consoleHas("Begin. Line 1 ApplicationRater awake..."));
    EXPECT_EQ(topAlert(), nullptr);  // shown on a later turn
    advance(1);
    auto* first = topAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->message(), "Are you happy with this app?");
    ASSERT_EQ(first->actions().size(), 2u);
    EXPECT_EQ(first->actions()[0].title, "No");
    EXPECT_EQ(first->actions()[0].style, kit::AlertActionStyle::Cancel);
    // No on the first alert leads to the second. No there closes it, so No Pressed is logged twice
    // and no alert is left.
    first->tapAction("No");
    advance(1);
    auto* second = topAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->message(), "Do you want to send the feedback to the customer service?");
    second->tapAction("No");
    advance(1);
    EXPECT_EQ(topAlert(), nullptr);
    auto lines = kit::Console::shared().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No Pressed"), 2);

    // The feedback alert can also be opened on its own. Yes closes it and logs Yes Pressed.
    delegate->showFeedbackAlert();
    advance(1);
    topAlert()->tapAction("Yes");
    advance(1);
    EXPECT_TRUE(consoleHas("Yes Pressed"));
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(StartupTest, LinksReachingTheSceneSelectTheTalkerTab) {
    launch();
    advance(1);
    kit::Console::shared().clear();
    // The activity goes to the scene delegate, which logs three lines. The switch to tab 1 is
    // delayed and must land between 0.49 and 0.51 seconds later.
    kit::Application::shared().openUserActivity({kit::ActivityTypeBrowsingWeb, "https://umbrascope.example/x?q=1"});
    EXPECT_TRUE(consoleHas("Function 'continue' called in SceneDelegate"));
    EXPECT_TRUE(consoleHas("Deep link URL received: https://umbrascope.example/x?q=1"));
    EXPECT_TRUE(consoleHas("Handling deep link: https://umbrascope.example/x?q=1"));
    auto* tabs = dynamic_cast<kit::TabBarController*>(root()->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    advance(0.49);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    advance(0.02);
    EXPECT_EQ(tabs->selectedIndex(), 1);
}

TEST_F(StartupTest, RoutingWithoutATabBarOrChooserOnlyWritesItsLine) {
    struct Case {
        std::function<std::shared_ptr<kit::ViewController>()> root;
        std::string line;
    };
    // Builds a two-tab bar with the given second tab.
    auto tabsWith = [](std::shared_ptr<kit::ViewController> second) {
        auto t = std::make_shared<kit::TabBarController>();
        t->setViewControllers({std::make_shared<kit::ViewController>(), std::move(second)});
        return t;
    };
    // Three roots that routing cannot use: no tab bar at all, a second tab whose navigation top is
    // a plain controller, and a plain second tab. Each must write its own line.
    for (const auto& c : {Case{[] { return std::make_shared<kit::ViewController>(); },
                               "No key window or root UITabBarController found."},
                          Case{[&] {
                                   return tabsWith(std::make_shared<kit::NavigationController>(
                                       std::make_shared<kit::ViewController>()));
                               },
                               "Could not cast the top view controller of UINavigationController as ViewDecide."},
                          Case{[&] { return tabsWith(std::make_shared<kit::ViewController>()); },
                               "Could not cast the second view controller as ViewDecide."}}) {
        auto scene = std::make_shared<SceneDelegate>();
        auto w = kit::Window::make();
        auto root = c.root();
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        kit::Console::shared().clear();
        // runDue lets any queued routing step run before the lines are read.
        scene->selectTalkerTab();
        runDue();
        EXPECT_TRUE(consoleHas(c.line)) << c.line;
        // When a tab bar is present, the second tab is still selected even though the cast fails.
        if (auto* t = dynamic_cast<kit::TabBarController*>(root.get())) {
            EXPECT_EQ(t->selectedIndex(), 1);
        }
        // Clears the key window before the next case makes its own.
        kit::Application::shared().setKeyWindow(nullptr);
    }
}

// A save that fails stops the program with the message; but for a full disk, which is said with
// the same line: the changes are dropped and the program goes on.
TEST_F(StartupTest, SavingWithoutChangesDoesNothingAndStoreFailuresStopWithTheMessageButAFullDisk) {
    auto delegate = launch();
    // With no changes pending, saveContext must return without stopping.
    delegate->saveContext();  // empty store, nothing pending
    auto ctx = delegate->persistentContainer().viewContext();
    struct Case {
        kit::Error error;
        bool stops;
        const char* says;
    };
    for (const auto& c :
         {Case{kit::Error{"disk full"}, true,
               "appDelegate class - Function SaveContext: Unresolved error disk full, {}"},
          Case{kit::Error{"database or disk is full", 13 /* SQLITE_FULL */, "SQLite"}, false,
               "appDelegate class - Function SaveContext: Unresolved error database or disk is full, {domain: "
               "SQLite}"}}) {
        SCOPED_TRACE(c.says);
        kit::Console::shared().clear();
        // Inserts an object so there is something to save, then makes that save fail.
        ctx->insertNewObject("Words");
        ctx->setFailureInjection(c.error);
        if (c.stops) {
            try {
                delegate->saveContext();
                FAIL() << "expected a fatal stop";
            } catch (const kit::FatalError& e) {
                EXPECT_EQ(std::string(e.what()), c.says);
            }
            // Drops the unsaved insert after the stop, so the next case starts with no changes.
            ctx->rollback();
        } else {
            EXPECT_NO_THROW(delegate->saveContext());
            EXPECT_TRUE(consoleHas(c.says));
            EXPECT_FALSE(ctx->hasChanges());
        }
    }
}

// A store the full disk keeps from loading: the line, no stop, a view context without a store;
// once there is room, the next screen that asks gets the store, in the context it took before.
TEST_F(StartupTest, AStoreAFullDiskKeepsFromLoadingLoadsOnceThereIsRoom) {
    // Mounting needs root. The test is skipped without it, and also when the mount is refused with
    // EPERM.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const auto data = kit::Paths::dataDir();
    std::filesystem::create_directories(data);
    // A 64 KiB tmpfs over the data folder gives a file system that can really fill up.
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k") != 0) {
        if (errno == EPERM) GTEST_SKIP() << "this root may not mount (a container)";
        FAIL() << std::strerror(errno);
    }
    // Unmounts when the test leaves, even after a failed assertion returns early.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{data};
    {
        std::ofstream ballast(data / "ballast.bin", std::ios::binary);
        const std::string block(4096, 'b');
        while (ballast.write(block.data(), 4096)) ballast.flush();
    }
    AppDelegate d;
    // On a full disk the container logs its error line without throwing and stays unloaded.
    EXPECT_NO_THROW(d.persistentContainer());
    const auto& lines = kit::Console::shared().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("class appDelegate. Function lazy var persistentContainer. Unresolved error ", 0) == 0 &&
               line.find("disk is full") != std::string::npos;
    }));
    EXPECT_FALSE(d.persistentContainer().isLoaded());
    auto ctx = d.persistentContainer().viewContext();
    ctx->insertNewObject("Words");
    // The view context exists without a store, so a save returns false. rollback drops the insert,
    // so saveContext has nothing to save.
    EXPECT_FALSE(ctx->save());
    ctx->rollback();
    EXPECT_NO_THROW(d.saveContext());

    std::filesystem::remove(data / "ballast.bin");
    // With the ballast gone, asking again loads the store. The view context is the same object the
    // test already holds, so the next insert and save reach the store.
    EXPECT_TRUE(d.persistentContainer().isLoaded());
    EXPECT_EQ(d.persistentContainer().viewContext(), ctx);
    ctx->insertNewObject("Words");
    EXPECT_TRUE(ctx->save());
    auto counted = ctx->count("Words");
    ASSERT_TRUE(counted);
    // Only the insert made after loading is counted. The earlier one was rolled back.
    EXPECT_EQ(*counted, 1u);
}

// A store that is none, or one that cannot be had, is said and the program goes on: a console line
// naming the file and an alert over the screen that asked for the store, the user's file kept.
TEST_F(StartupTest, AStoreThatIsNoneOrCannotBeHadIsSaidAndTheProgramGoesOn) {
    namespace fs = std::filesystem;
    // file is where the program keeps its store. unplugged is a path inside a folder that is never
    // created.
    const fs::path file = kit::Paths::dataDir() / "DbData.sqlite", unplugged = home() / "unplugged" / "DbData.sqlite";
    // Runs `sql` on the file through SQLite alone.
    auto sql = [&](const std::string& text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    auto bytes = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::string before;  // the store's bytes as made
    struct Case {
        const char* what;
        std::function<void()> make;
        bool loaded;
        std::string title;
        std::string line;
        std::function<void()> kept;
        std::string says = "";  // in the alert too
    };
    const std::vector<Case> cases{
        {"a damaged store",
         [&] {
             // Builds the program's two tables and 3000 readings, then overwrites the tenth
             // 4096-byte page of the file with 0xff bytes, so part of the readings cannot be read.
             sql("CREATE TABLE SoundData (_pk INTEGER PRIMARY KEY AUTOINCREMENT, maximum INTEGER, minimum INTEGER, "
                 "average INTEGER, place TEXT, currentDate TEXT); CREATE TABLE Words (_pk INTEGER PRIMARY KEY "
                 "AUTOINCREMENT, word TEXT, currentDate TEXT); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + "
                 "1 FROM k WHERE i < 3000) INSERT INTO SoundData (maximum, minimum, average, place) SELECT i % 90, 0, "
                 "i % 40, 'cellar' FROM k");
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(9 * 4096);  // a page of readings
             out << std::string(4096, '\xff');
             out.close();
             // The damaged bytes are kept, so the set-aside copy can be compared with them byte
             // for byte.
             before = bytes(file);
         },
         true, AppDelegate::kStoreSetAsideTitle, "The store " + file.string() + " is damaged (",
         [&] { EXPECT_TRUE(bytes(file.string() + ".corrupt") == before); },
         "records that could still be read were carried into the new store; it was kept as " + file.string() +
             ".corrupt"},
        {"another program's database",
         [&] { sql("PRAGMA journal_mode=WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"); }, true,
         AppDelegate::kStoreSetAsideTitle,
         "The store " + file.string() +
             " is another program's database (it holds notes), not this program's store; it was kept as " +
             file.string() + ".corrupt and a new store was made",
         [&] {
             const auto kept = bytes(file.string() + ".corrupt");
             ASSERT_GT(kept.size(), 19u);
             // Bytes 18 and 19 of an SQLite header hold the write and read format versions. A
             // value of 2 in both means write-ahead-log mode, which the set-aside copy must keep.
             EXPECT_EQ(kept[18], 2);  // still in write-ahead-log mode
             EXPECT_EQ(kept[19], 2);
         }},
        {"other bytes", [&] { std::ofstream(file) << "this is not a database"; }, true,
         AppDelegate::kStoreSetAsideTitle,
         "The store " + file.string() + " is not an SQLite database; it was kept as " + file.string() +
             ".corrupt and a new store was made",
         [&] {
             std::ifstream in(file.string() + ".corrupt");
             EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "this is not a database");
         }},
        {"a link into a folder that is not there", [&] { fs::create_symlink(unplugged, file); }, false,
         AppDelegate::kStoreUnusableTitle,
         "class appDelegate. Function lazy var persistentContainer. Unresolved error The store " + file.string() +
             " is a link to " + unplugged.string() + ", whose folder does not exist",
         [&] {
             EXPECT_EQ(fs::read_symlink(file), unplugged);
             EXPECT_FALSE(fs::exists(unplugged.parent_path()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder.
        fs::remove_all(kit::Paths::dataDir());
        fs::create_directories(kit::Paths::dataDir());
        c.make();
        // A key window with a plain root gives the alert a screen to appear over.
        auto w = kit::Window::make();
        w->setRootViewController(std::make_shared<kit::ViewController>());
        w->makeKeyAndVisible();
        kit::Console::shared().clear();
        AppDelegate d;
        // Every kind of bad store must be handled without throwing.
        EXPECT_NO_THROW(d.persistentContainer());
        EXPECT_EQ(d.persistentContainer().isLoaded(), c.loaded);
        const auto& lines = kit::Console::shared().lines();
        // The console must hold a line that starts with the case's expected text.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(c.line, 0) == 0;
        })) << c.line;
        // The alert is presented on a later turn, so queued work runs first.
        runDue();
        auto* alert =
            dynamic_cast<kit::AlertController*>(AppDelegate::topMostViewController(w->rootViewController().get()));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), c.title);
        EXPECT_NE(alert->message().find(file.string()), std::string::npos) << alert->message();
        c.kept();
        EXPECT_NE(alert->message().find(c.says), std::string::npos) << alert->message();
        if (c.what == std::string("a damaged store")) {
            const auto carried = d.persistentContainer().carriedRecords();
            // With one page lost, more than 2500 of the 3000 readings must be carried. The alert
            // gives the exact count, and the new store holds that many.
            EXPECT_GT(carried, 2500u);  // all but a page of them
            EXPECT_NE(alert->message().find("A new store was made with the " + std::to_string(carried) +
                                            " records that could be read."),
                      std::string::npos)
                << alert->message();
            auto counted = d.persistentContainer().viewContext()->count("SoundData");
            ASSERT_TRUE(counted);
            EXPECT_EQ(*counted, carried);
        }
        // Saving must also go on without stopping after each kind of bad store.
        EXPECT_NO_THROW(d.saveContext());
        kit::Application::shared().setKeyWindow(nullptr);
    }
}

}  // namespace
