// A screen's title names it on its tab, as the phone does.
#include "kit/ui/controllers/TabBarController.h"

#include <set>

#include "TestSupport.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/widgets/Button.h"

namespace kit {
namespace {

class TabTitleTest : public test::KitTest {};

TEST_F(TabTitleTest, SettingATitleRenamesTheScreensOwnTabOnly) {
    auto meter = std::make_shared<ViewController>();
    meter->tabBarItem().title = "EMF Meter";
    auto chooser = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(chooser);
    nav->tabBarItem().title = "Talk";
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({meter, nav});
    auto window = Window::make();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    runDue();
    auto tabTitle = [&](const char* name) {
        auto* b = dynamic_cast<Button*>(window->viewNamed(name));
        return b ? b->currentTitle() : std::string("(no tab)");
    };
    EXPECT_EQ(tabTitle("tab0"), "EMF Meter");

    meter->setTitle("Umbrascope");
    EXPECT_EQ(meter->tabBarItem().title, "Umbrascope");
    EXPECT_EQ(tabTitle("tab0"), "Umbrascope");
    EXPECT_EQ(meter->navigationItem().title, "Umbrascope");

    // A screen inside a navigation controller renames its own item, not the tab its stack sits in.
    chooser->setTitle("Choose a talker");
    EXPECT_EQ(tabTitle("tab1"), "Talk");
    EXPECT_EQ(chooser->navigationItem().title, "Choose a talker");
}

// Six tabs on a phone leave 65 points a tab: a long title sets the whole bar smaller until it fits
// whole; short ones keep the usual size.
TEST_F(TabTitleTest, ALongTabTitleShrinksAllTitlesOfTheBarAlike) {
    std::vector<std::shared_ptr<ViewController>> screens;
    for (const char* title : {"EMF Meter", "Talk", "EVP Recorder", "AI Readings", "Haunted Places", "Settings"}) {
        auto vc = std::make_shared<ViewController>();
        vc->tabBarItem().title = title;
        screens.push_back(vc);
    }
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers(screens);
    auto window = Window::make();
    window->setFrame({0, 0, 390, 844});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    runDue();
    // The titles of one bar share one size: smaller than usual where one of them needs it.
    std::set<double> sizes;
    for (int i = 0; i < 6; ++i) {
        auto* b = dynamic_cast<Button*>(window->viewNamed("tab" + std::to_string(i)));
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(b->currentTitle());
        EXPECT_LE(measureText(b->currentTitle(), b->titleFont()).width, b->bounds().width() - 4);
        sizes.insert(b->titleFont().pointSize());
    }
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_LT(*sizes.begin(), 10);

    // Short titles keep the usual size.
    for (size_t i = 0; i < screens.size(); ++i) screens[i]->tabBarItem().title = "Tab" + std::to_string(i);
    tabs->setViewControllers(screens);
    runDue();
    window->layoutIfNeeded();
    auto* first = dynamic_cast<Button*>(window->viewNamed("tab0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->titleFont().pointSize(), 10);
}

}  // namespace
}  // namespace kit
