// The navigation controller's ways back: bar items, the bar a pushed screen hides, the swipe from
// the left edge, and the bar of a stack shown as a sheet.
#include "kit/ui/controllers/NavigationController.h"

#include <vector>

#include "../widgets/WidgetTest.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Button.h"

namespace kit {
namespace {

// A screen that hides the bar as it appears (as a full-screen map does).
class BarHidingScreen : public ViewController {
public:
    void viewWillAppear(bool) override {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    }
};

class NavigationTest : public test::WidgetTest {
protected:
    void show(const std::shared_ptr<ViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runDue();
    }
    using WidgetTest::tap;
    void tap(View& v) { tap(v.convertToWindow(v.bounds().center())); }
    // A visible view of the window with this name (null when none).
    View* visibleNamed(const std::string& name) {
        auto* v = window->viewNamed(name);
        for (auto* a = v; a; a = a->superview())
            if (a->isHidden()) return nullptr;
        return v;
    }
};

TEST_F(NavigationTest, BarItemsAreDrawnBesideTheTitleAndTappableByName) {
    auto root = std::make_shared<ViewController>();
    auto screen = std::make_shared<ViewController>();
    int backs = 0, closes = 0, disabled = 0;
    BarButtonItem back;
    back.image = Image::empty();
    back.name = "backItem";
    back.tintColor = Color::white(0.0, 0.5);
    back.action = [&] { ++backs; };
    BarButtonItem off{"Off", nullptr, [&] { ++disabled; }};
    off.enabled = false;
    screen->navigationItem().title = "Get Locations";
    screen->navigationItem().leftItems = {back};
    screen->navigationItem().rightItems = {{"Close", nullptr, [&] { ++closes; }}, off};
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    nav->pushViewController(screen, false);
    runDue();
    window->layoutIfNeeded();

    auto& bar = nav->navigationBar();
    ASSERT_EQ(bar->leftButtons().size(), 1u);
    ASSERT_EQ(bar->rightButtons().size(), 2u);
    auto left = bar->leftButtons()[0], close = bar->rightButtons()[0], offButton = bar->rightButtons()[1];
    EXPECT_EQ(left->name, "backItem");
    EXPECT_TRUE(left->currentImage());
    EXPECT_EQ(left->tintColor(), Color::white(0.0, 0.5));
    EXPECT_EQ(close->name, "Close");
    EXPECT_EQ(close->currentTitle(), "Close");
    EXPECT_FALSE(offButton->isEnabled());
    // The left item takes the back button's place; the title keeps clear of the items.
    EXPECT_TRUE(bar->backButton()->isHidden());
    auto title = bar->titleLabel()->frame();
    EXPECT_LE(left->frame().maxX(), title.x());
    EXPECT_LE(title.maxX(), std::min(close->frame().x(), offButton->frame().x()));
    EXPECT_LE(close->frame().maxX(), bar->bounds().width());
    EXPECT_EQ(title.midX(), bar->bounds().midX());

    EXPECT_EQ(visibleNamed("backItem"), left.get());
    tap(*left);
    tap(*close);
    tap(*offButton);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(disabled, 0);

    // Back on the root: no items of the screen that left, the back button hidden too.
    nav->popViewController(false);
    runDue();
    EXPECT_TRUE(bar->leftButtons().empty());
    EXPECT_TRUE(bar->rightButtons().empty());
    EXPECT_EQ(visibleNamed("backItem"), nullptr);
}

// A title too long to be centred between the back button and the bar's other end moves into the
// room beside the back button and shows whole; a short one stays on the centre.
TEST_F(NavigationTest, ALongTitleShowsWholeBesideTheBackButton) {
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    auto& bar = nav->navigationBar();
    for (const char* title : {"Questions/Answers List", "Recordings"}) {
        SCOPED_TRACE(title);
        auto screen = std::make_shared<ViewController>();
        screen->navigationItem().title = title;
        nav->pushViewController(screen, false);
        runDue();
        window->layoutIfNeeded();
        const Label& label = *bar->titleLabel();
        const Rect f = label.frame();
        EXPECT_GE(f.width(), measureText(label.text(), label.font()).width);
        EXPECT_GE(f.minX(), bar->backButton()->frame().maxX());
        EXPECT_LE(f.maxX(), bar->bounds().width());
        if (std::string(title) == "Recordings") {
            EXPECT_NEAR(f.midX(), bar->bounds().midX(), 1e-9);
        }
        nav->popViewController(false);
        runDue();
    }
}

TEST_F(NavigationTest, APushedScreenHidesTheBarOnlyWhileOnTopAndKeepsAWayBack) {
    auto root = std::make_shared<ViewController>();
    root->setTitle("Get Locations");
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    auto& bar = nav->navigationBar();
    auto& floating = nav->floatingBackButton();

    // Leaving by the control on screen, and by the same way twice over.
    for (int round = 0; round < 2; ++round) {
        nav->pushViewController(std::make_shared<BarHidingScreen>(), true);
        advance(1);
        EXPECT_TRUE(bar->isHidden());
        ASSERT_EQ(visibleNamed("navigationFloatingBack"), floating.get()) << round;
        tap(*floating);
        advance(1);
        EXPECT_EQ(nav->viewControllers().size(), 1u) << round;
        EXPECT_FALSE(bar->isHidden()) << round;
        EXPECT_EQ(bar->titleLabel()->text(), "Get Locations");
        EXPECT_EQ(visibleNamed("navigationFloatingBack"), nullptr);
    }

    // The root screen that hides the bar keeps it hidden, and needs no way back.
    auto hidingRoot = std::make_shared<BarHidingScreen>();
    auto hidingNav = std::make_shared<NavigationController>(hidingRoot);
    show(hidingNav);
    EXPECT_TRUE(hidingNav->navigationBar()->isHidden());
    EXPECT_EQ(visibleNamed("navigationFloatingBack"), nullptr);
    hidingNav->pushViewController(std::make_shared<ViewController>(), false);
    runDue();
    hidingNav->setNavigationBarHidden(false);
    hidingNav->popViewController(false);
    runDue();
    EXPECT_TRUE(hidingNav->navigationBar()->isHidden());
}

TEST_F(NavigationTest, ASwipeFromTheLeftEdgePopsAPushedScreen) {
    struct Swipe {
        const char* what;
        Point from, to;
        bool pops;
    };
    const Swipe swipes[] = {
        {"from the edge to the middle", {2, 400}, {250, 400}, true},
        {"from the edge, short", {2, 400}, {30, 400}, false},
        {"from inside the screen", {60, 400}, {330, 400}, false},
        {"from the edge, downwards", {2, 300}, {40, 600}, false},
    };
    for (const auto& s : swipes) {
        auto root = std::make_shared<ViewController>();
        auto nav = std::make_shared<NavigationController>(root);
        show(nav);
        nav->pushViewController(std::make_shared<BarHidingScreen>(), false);
        runDue();
        drag(s.from, s.to);
        advance(1);
        EXPECT_EQ(nav->viewControllers().size(), s.pops ? 1u : 2u) << s.what;
        EXPECT_EQ(nav->navigationBar()->isHidden(), !s.pops) << s.what;
    }
    // On the root there is nothing to pop.
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    show(nav);
    drag({2, 400}, {250, 400});
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Quick trips: a screen pushed or popped while the last push or pop is still moving. Whatever the
// order, the screen on top at the end is the one in the window, showing and taking the touches,
// and no screen under it keeps its view there.
TEST_F(NavigationTest, ChangesDuringATransitionEndWithTheTopScreenInTheWindow) {
    struct Trip {
        const char* what;
        // Pushed (true) or popped (false), animated, 0.1 s apart.
        std::vector<bool> steps;
        size_t depth;
    };
    const Trip trips[] = {
        {"back while the push moves", {true, false}, 1},
        {"pushed again while the pop moves", {true, false, true}, 2},
        {"a quick trip and back again", {true, false, true, false}, 1},
        {"two pushes in a row", {true, true}, 3},
    };
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip.what);
        auto root = std::make_shared<ViewController>();
        auto nav = std::make_shared<NavigationController>(root);
        show(nav);
        std::vector<std::shared_ptr<ViewController>> everyScreen{root};
        for (bool push : trip.steps) {
            if (push) {
                everyScreen.push_back(std::make_shared<ViewController>());
                nav->pushViewController(everyScreen.back(), true);
            } else {
                nav->popViewController(true);
            }
            advance(0.1);
        }
        advance(2);
        ASSERT_EQ(nav->viewControllers().size(), trip.depth);
        auto* top = nav->topViewController();
        EXPECT_EQ(top->view()->window(), window.get());
        EXPECT_FALSE(top->view()->isHidden());
        EXPECT_TRUE(top->isVisible());
        View* hit = window->hitTest(window->bounds().center());
        EXPECT_TRUE(hit && hit->isDescendantOf(top->view().get()));
        for (auto& screen : everyScreen) {
            if (screen.get() == top) continue;
            EXPECT_EQ(screen->view()->window(), nullptr);
            EXPECT_FALSE(screen->isVisible());
        }
    }
}

TEST_F(NavigationTest, AStackShownAsASheetBelowTheStatusBarHasABarWithoutItsInset) {
    auto root = std::make_shared<ViewController>();
    show(root);
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    nav->modalPresentationStyle = ModalPresentationStyle::Custom;
    root->present(nav, false);
    runDue();
    // The default custom frame fills the window: the bar takes the status bar's inset.
    double statusBar = window->safeAreaInsets().top;
    ASSERT_GT(statusBar, 0);
    EXPECT_EQ(nav->navigationBar()->frame().height(), statusBar + 44);
    nav->dismiss(false);
    runDue();

    // A page sheet starts below the status bar: its bar is the bar alone.
    auto sheet = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    sheet->modalPresentationStyle = ModalPresentationStyle::PageSheet;
    root->present(sheet, false);
    runDue();
    EXPECT_GT(sheet->view()->frame().y(), statusBar);
    EXPECT_EQ(sheet->navigationBar()->frame().height(), 44);
}

TEST_F(NavigationTest, DismissingAPresenterWhoseScreenIsLeavingTakesThePresenterAway) {
    // The talker presents the pop-up, the pop-up the entry screen; the entry screen's close
    // dismisses itself and, on the next turn, asks the pop-up to go as well.
    auto talker = std::make_shared<ViewController>();
    show(talker);
    auto popUp = std::make_shared<ViewController>();
    popUp->modalPresentationStyle = ModalPresentationStyle::OverCurrentContext;
    talker->present(popUp, true);
    advance(1);
    auto entry = std::make_shared<ViewController>();
    entry->modalPresentationStyle = ModalPresentationStyle::FullScreen;
    popUp->present(entry, true);
    advance(1);

    entry->dismiss(true);
    runDue();
    popUp->dismiss(true);
    advance(1);
    EXPECT_EQ(talker->presentedRef(), nullptr);
    EXPECT_EQ(popUp->presentedRef(), nullptr);
    EXPECT_EQ(popUp->view()->window(), nullptr);
    EXPECT_EQ(entry->view()->window(), nullptr);
    EXPECT_FALSE(talker->view()->isHidden());
    EXPECT_TRUE(talker->isVisible());
}

// A screen that sets the bar's look as it loads (as the pages with a gradient do).
class LookSettingScreen : public ViewController {
public:
    void viewDidLoad() override {
        navigationItem().barLook = NavigationBarLook{Image::empty(), Image::empty(), true, Color::whiteColor()};
        if (auto* nav = navigationController()) nav->updateBar();
    }
};

// A screen's bar look holds while it or a screen pushed above it shows, and ends when it leaves the
// stack: the screen below gets the bar's own look back.
TEST_F(NavigationTest, AScreensBarLookEndsWhenTheScreenGoes) {
    auto root = std::make_shared<ViewController>();
    root->setTitle("Chooser");
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    auto& bar = nav->navigationBar();
    const Color own = bar->backgroundColor();
    ASSERT_FALSE(bar->shownLook().transparent);
    nav->pushViewController(std::make_shared<LookSettingScreen>(), false);
    runDue();
    EXPECT_TRUE(bar->shownLook().transparent);
    EXPECT_EQ(bar->titleLabel()->textColor(), Color::whiteColor());
    nav->pushViewController(std::make_shared<ViewController>(), false);
    runDue();
    EXPECT_TRUE(bar->shownLook().transparent) << "a screen above without a look of its own keeps it";
    nav->popViewController(false);
    runDue();
    EXPECT_TRUE(bar->shownLook().transparent);
    nav->popViewController(false);
    runDue();
    EXPECT_FALSE(bar->shownLook().transparent);
    EXPECT_EQ(bar->backgroundColor(), own);
    EXPECT_EQ(bar->titleLabel()->textColor(), Color::black());
}

}  // namespace
}  // namespace kit
