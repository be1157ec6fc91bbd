/*
 * Tests the small interface helpers: hex colour parsing, a shuffled run of distinct numbers,
 * closing a screen by pop or by dismissal, the content-page gradient style, and the stored-region
 * checks. Queued work and the clock are driven by runDue and advance from KitTest, so each step
 * can be checked before and after it runs.
 */
#include "ui/Helpers.h"

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "kit/core/Device.h"
#include "kit/core/Fatal.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/GradientLayer.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/NavigationController.h"
#include "ui/SettingsKeys.h"

namespace {

class HelpersTest : public kit::test::KitTest {};

TEST_F(HelpersTest, HexColoursReadLikeTheScanner) {
    struct Case {
        std::string text;
        int r, g, b;
    };
    // Each row pairs an input with the exact colour the parser must give. Empty, malformed and
    // over-long strings still give a colour and do not fail, so these rows fix which colour comes
    // out.
    for (const auto& c : {Case{"#d8f474", 216, 244, 116}, Case{"d8f474", 216, 244, 116}, Case{"#D8F474", 216, 244, 116},
                          Case{"  #d8f474\n", 216, 244, 116}, Case{"0xFF0000", 255, 0, 0}, Case{"#0xFF0000", 255, 0, 0},
                          Case{"", 0, 0, 0}, Case{"#", 0, 0, 0}, Case{"#zz", 0, 0, 0}, Case{"#fff", 0, 15, 255},
                          Case{"#FF000080", 0, 0, 128}, Case{"#123456789", 255, 255, 255}}) {
        auto col = UIColorFromHexString(c.text);
        // The expected alpha is 1 for every row, the eight-digit input included.
        EXPECT_EQ(col, kit::Color::rgb255(c.r, c.g, c.b, 1)) << "'" << c.text << "'";
    }
}

TEST_F(HelpersTest, UniqueRandomNumbersAreDistinctAndBounded) {
    // 78 values are accepted and 79 is not. The set must hold 78 distinct values, all within 0 to
    // 78, and a count of 79 or 0 raises a fatal error.
    auto all = Utils::uniqueRandomNumbers(78);
    std::set<int> seen(all.begin(), all.end());
    EXPECT_EQ(seen.size(), 78u);
    EXPECT_GE(*seen.begin(), 0);
    EXPECT_LE(*seen.rbegin(), 78);
    EXPECT_EQ(Utils::uniqueRandomNumbers(3).size(), 3u);
    EXPECT_THROW(Utils::uniqueRandomNumbers(79), kit::FatalError);
    EXPECT_THROW(Utils::uniqueRandomNumbers(0), kit::FatalError);
}

TEST_F(HelpersTest, DismissOrPopPopsInAStackAndDismissesAtTheRoot) {
    auto window = kit::Window::make();
    auto rootVC = std::make_shared<kit::ViewController>();
    window->setRootViewController(rootVC);
    window->makeKeyAndVisible();
    auto first = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(first);
    rootVC->present(nav, false);
    runDue();
    auto second = std::make_shared<kit::ViewController>();
    nav->pushViewController(second, false);
    bool done = false;
    // second sits above first in a navigation stack, so the helper pops it and does not dismiss.
    // The pop is queued, so the stack still holds two controllers until runDue.
    dismissOrPop(*second, true, [&] { done = true; });
    EXPECT_EQ(nav->viewControllers().size(), 2u);  // later, on the main queue
    runDue();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(done);  // before the pop animation ends
    // first is the stack's root, so the helper dismisses the presented navigation controller.
    // advance(1) lets that finish before rootVC is checked.
    dismissOrPop(*first, false);
    advance(1);
    EXPECT_EQ(rootVC->presentedViewController(), nullptr);
}

TEST_F(HelpersTest, ContentPageStyleOutsideANavigationControllerPaintsTheGradientOnly) {
    kit::ViewController vc;
    // With no navigation controller around it, only the gradient goes in as the first sublayer,
    // and the light interface style is forced.
    applyContentPageStyle(vc);
    auto& subs = vc.view()->layer()->sublayers();
    ASSERT_FALSE(subs.empty());
    auto g = std::dynamic_pointer_cast<kit::GradientLayer>(subs.front());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->colors().front(), kit::Color::rgb255(0x1A, 0x1B, 0x46));
    EXPECT_EQ(g->colors().back(), kit::Color::rgb255(0x11, 0x11, 0x11));
    EXPECT_EQ(vc.overrideUserInterfaceStyle, kit::UserInterfaceStyle::Light);
}

TEST_F(HelpersTest, RegionIsStoredOnceAndTheListIsExact) {
    // Region codes match exactly and case-sensitively: GE is on the list, while DE, lowercase gb
    // and the empty string are not.
    EXPECT_TRUE(isAlternativeTitleRegion("GE"));
    EXPECT_FALSE(isAlternativeTitleRegion("DE"));
    EXPECT_FALSE(isAlternativeTitleRegion("gb"));
    EXPECT_FALSE(isAlternativeTitleRegion(""));
    // The first call takes the region from the device locale and stores it. The second call, made
    // under another locale, must leave FR in place, and the console lines show which branch ran
    // each time.
    kit::Device::current().locale = "fr_FR";
    saveCountryOnce();
    EXPECT_EQ(savedCountry(), "FR");
    EXPECT_TRUE(consoleHas("saveCountry: myCountrySaved is blank. It is saved at first time with country 'FR'"));
    kit::Device::current().locale = "en_US";
    saveCountryOnce();
    EXPECT_EQ(savedCountry(), "FR");
    EXPECT_TRUE(consoleHas("saveCountry: ELSE. Country is at UserDefaults with code FR"));
    // An empty stored value counts as not yet saved, so the next call runs its first-time branch
    // again.
    kit::UserDefaults::standard().setString("savedCountry", "");
    kit::Device::current().locale = "en";  // no region: stays empty, tried again next time
    saveCountryOnce();
    EXPECT_EQ(savedCountry(), "");
}

}  // namespace
