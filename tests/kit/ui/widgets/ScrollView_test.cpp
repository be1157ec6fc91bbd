#include "kit/ui/widgets/ScrollView.h"

#include "WidgetTest.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

class ScrollViewTest : public test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        scroll = View::create<ScrollView>(Rect{0, 0, 300, 400});
        scroll->setContentSize({900, 1000});
        scroll->delegate = &listener;
        window->addSubview(scroll);
    }
    struct Listener : ScrollViewDelegate {
        int scrolls = 0, ends = 0;
        void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
        void scrollViewDidEndDragging(ScrollView&) override { ++ends; }
    } listener;
    std::shared_ptr<ScrollView> scroll;
};

TEST_F(ScrollViewTest, PanMovesTheContentAndStaysWithinIt) {
    struct Case {
        Point from, to;
        Point expected;
    };
    const Case cases[] = {
        {{200, 300}, {150, 200}, {50, 100}},     // plain drag up and left
        {{200, 300}, {280, 390}, {0, 0}},        // beyond the start: clamped at 0
        {{250, 390}, {-900, -900}, {600, 600}},  // beyond the end: content minus view size
    };
    for (auto& c : cases) {
        scroll->setContentOffset({0, 0});
        drag(c.from, c.to);
        EXPECT_EQ(scroll->contentOffset(), c.expected) << c.to.x << "," << c.to.y;
    }
    EXPECT_GT(listener.scrolls, 0);
    EXPECT_EQ(listener.ends, 3);
}

// Content taller than the view: a flash shows the vertical indicator on top of the content, at
// the right edge, for a moment; a drag shows it while it lasts, placed by the offset. Content that
// fits shows none.
TEST_F(ScrollViewTest, TheScrollIndicatorShowsThatTheContentScrolls) {
    auto card = View::create<View>(Rect{0, 0, 300, 1000});
    scroll->addSubview(card);
    scroll->flashScrollIndicators();
    ASSERT_TRUE(scroll->isShowingScrollIndicator());
    View* indicator = scroll->viewNamed("verticalScrollIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(scroll->subviews().back().get(), indicator) << "drawn over the content";
    EXPECT_GE(indicator->frame().minX(), 290);
    EXPECT_LE(indicator->frame().maxX(), 300);
    EXPECT_NEAR(indicator->frame().minY(), 3, 0.5);
    advance(ScrollView::kIndicatorShowTime + 0.1);
    EXPECT_FALSE(scroll->isShowingScrollIndicator());

    window->sendTouch(TouchPhase::Began, {150, 390}, t);
    window->sendTouch(TouchPhase::Moved, {150, 300}, t += 0.016);
    window->sendTouch(TouchPhase::Moved, {150, -300}, t += 0.016);
    EXPECT_TRUE(scroll->isShowingScrollIndicator());
    advance(ScrollView::kIndicatorShowTime + 0.1);
    EXPECT_TRUE(scroll->isShowingScrollIndicator()) << "still dragging";
    EXPECT_NEAR(indicator->frame().maxY(), scroll->bounds().maxY() - 3, 0.5) << "at the end of the content";
    window->sendTouch(TouchPhase::Ended, {150, -300}, t += 0.016);
    advance(ScrollView::kIndicatorShowTime + 0.1);
    EXPECT_FALSE(scroll->isShowingScrollIndicator());

    scroll->setContentSize({300, 400});
    scroll->flashScrollIndicators();
    EXPECT_FALSE(scroll->isShowingScrollIndicator());
}

TEST_F(ScrollViewTest, InsetWidensTheRangeAndSubviewsMoveWithTheOffset) {
    scroll->setContentInset({0, 0, 0, 300});
    EXPECT_EQ(scroll->maximumContentOffset().x, 900);
    auto child = View::create<View>(Rect{400, 10, 50, 50});
    scroll->addSubview(child);
    scroll->setContentOffset({350, 0});
    EXPECT_EQ(child->convertToWindow({0, 0}), (Point{50, 10}));
    EXPECT_EQ(window->hitTest({60, 20}), child.get());
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage) {
    scroll->pagingEnabled = true;
    scroll->setContentSize({900, 400});
    drag({250, 200}, {100, 200});  // half a page: on to page 1
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
    drag({200, 200}, {150, 200});  // a sixth of a page: back to page 1
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
}

TEST_F(ScrollViewTest, DisabledScrollingIgnoresPans) {
    scroll->scrollEnabled = false;
    drag({200, 300}, {100, 100});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

}  // namespace
}  // namespace kit
