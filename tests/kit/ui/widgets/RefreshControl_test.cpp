/*
 * Tests a pull-to-refresh control added to a scroll view. Adding it registers it with the scroll
 * view and places it just above the content. A pull past the trigger fires one value-changed event
 * and holds the offset so the control stays visible, and ending the refresh returns the offset to
 * the top. Short pulls, drags that start mid-content, upward drags and a removed control fire
 * nothing.
 */
#include "kit/ui/widgets/RefreshControl.h"

#include "WidgetTest.h"
#include "kit/ui/widgets/ScrollView.h"

namespace kit {
namespace {

class RefreshControlTest : public test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        scroll = place<ScrollView>(Rect{0, 0, 300, 400});
        scroll->setContentSize({300, 1000});
        refresh = std::make_shared<RefreshControl>();
        scroll->addSubview(refresh);
        // countEvents returns an index into counters, and the counter there counts ValueChanged
        // events, so every test reads pulls through counters[pulls].
        pulls = countEvents(*refresh, ControlEvent::ValueChanged);
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<RefreshControl> refresh;
    int pulls = 0;
};

TEST_F(RefreshControlTest, ALongPullRefreshesOnceAndHoldsTheSpinnerInView) {
    EXPECT_EQ(scroll->refreshControl(), refresh.get());
    EXPECT_EQ(refresh->frame(), (Rect{0, -RefreshControl::kHeight, 300, RefreshControl::kHeight}));
    drag({150, 50}, {150, 350});  // 300 points of finger: 150 of pull
    EXPECT_EQ(*counters[pulls], 1);
    EXPECT_TRUE(refresh->isRefreshing());
    // The offset is held at minus the control's height, so the control's frame, from y -kHeight to
    // 0, stays on screen.
    EXPECT_EQ(scroll->contentOffset().y, -RefreshControl::kHeight);
    // A second pull while refreshing starts nothing new.
    drag({150, 50}, {150, 350});
    EXPECT_EQ(*counters[pulls], 1);
    refresh->endRefreshing();
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(RefreshControlTest, ShortPullsAndPullsElsewhereDoNothing) {
    struct Case {
        const char* what;
        double startOffset;
        Point from, to;
        double offsetAfter;
    };
    // Each case sets its own start offset first; the third drags 300 points up from the top and so
    // ends at offset 300.
    const Case cases[] = {
        {"a pull shorter than the trigger springs back", 0, {150, 50}, {150, 150}, 0},
        {"a drag down in the middle of the content only scrolls", 300, {150, 50}, {150, 350}, 0},
        {"a drag up scrolls the content", 0, {150, 380}, {150, 80}, 300},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        scroll->setContentOffset({0, c.startOffset});
        drag(c.from, c.to);
        EXPECT_EQ(*counters[pulls], 0);
        EXPECT_FALSE(refresh->isRefreshing());
        EXPECT_EQ(scroll->contentOffset().y, c.offsetAfter);
    }
}

TEST_F(RefreshControlTest, WithoutARefreshControlTheTopStaysPut) {
    refresh->removeFromSuperview();
    EXPECT_EQ(scroll->refreshControl(), nullptr);
    drag({150, 50}, {150, 350});
    // With no refresh control, even a long pull springs back to 0.
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(*counters[pulls], 0);
}

TEST_F(RefreshControlTest, RefreshingShowsInDumps) {
    Value::Dictionary d;
    refresh->describeProperties(d);
    EXPECT_EQ(d["refreshing"], Value(false));
    refresh->beginRefreshing();
    d.clear();
    refresh->describeProperties(d);
    EXPECT_EQ(d["refreshing"], Value(true));
}

}  // namespace
}  // namespace kit
