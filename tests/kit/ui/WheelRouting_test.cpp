// Which view a mouse wheel (or a tour's `scroll`) moves: the scroll view under the pointer, the
// card picker, or the pinch of a map; and how far one click goes.
#include <cmath>

#include "TestSupport.h"
#include "kit/ui/PinchGestureRecognizer.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Carousel.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ScrollView.h"
#include "kit/ui/widgets/TextView.h"

namespace kit {
namespace {

constexpr double kStep = ScrollView::kWheelStep;

class WheelRoutingTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        // A long list on the left (with a row label on it), a short one on the right.
        list = View::create<ScrollView>(Rect{0, 0, 200, 400});
        list->setContentSize({200, 1000});
        row = View::create<Label>(Rect{0, 0, 200, 44});
        row->setText("row");
        list->addSubview(row);
        window->addSubview(list);
        shortList = View::create<ScrollView>(Rect{200, 0, 190, 400});
        shortList->setContentSize({190, 300});
        window->addSubview(shortList);
        window->layoutIfNeeded();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> list, shortList;
    std::shared_ptr<Label> row;
};

TEST_F(WheelRoutingTest, TheScrollViewUnderThePointerScrollsWithinItsContent) {
    struct Case {
        const char* what;
        Point at;
        double startY;
        double clicks;
        double listY;
    };
    const Case cases[] = {
        {"down over a row: the list under it", {100, 20}, 0, -3, 3 * kStep},
        {"up towards the top", {100, 300}, 200, 2, 200 - 2 * kStep},
        {"a touchpad's part of a click", {100, 300}, 0, -0.25, 0.25 * kStep},
        {"not past the top", {100, 300}, 10, 5, 0},
        {"not past the end", {100, 300}, 590, -5, 600},
        {"over the other list: this one stays", {300, 100}, 100, -3, 100},
    };
    for (const auto& c : cases) {
        list->setContentOffset({0, c.startY});
        window->sendScroll(c.at, c.clicks);
        EXPECT_DOUBLE_EQ(list->contentOffset().y, c.listY) << c.what;
        EXPECT_EQ(list->contentOffset().x, 0) << c.what;
    }
    // Content that fits its view does not scroll.
    window->sendScroll({300, 100}, -3);
    EXPECT_EQ(shortList->contentOffset(), (Point{0, 0}));
}

TEST_F(WheelRoutingTest, AnInnerViewThatCannotMoveLeavesTheWheelToTheOneAroundIt) {
    auto inner = View::create<TextView>(Rect{0, 100, 200, 100});
    inner->setText(std::string(2000, 'x'));
    list->addSubview(inner);
    window->layoutIfNeeded();
    inner->setContentSize({200, 300});
    // The text view under the pointer scrolls first...
    window->sendScroll({100, 150}, -1);
    EXPECT_EQ(inner->contentOffset().y, kStep);
    EXPECT_EQ(list->contentOffset().y, 0);
    // ...and at its end the list around it takes the wheel.
    inner->setContentOffset({0, 200});
    window->sendScroll({100, 150}, -1);
    EXPECT_EQ(inner->contentOffset().y, 200);
    EXPECT_EQ(list->contentOffset().y, kStep);
    // Switched off, it leaves the wheel to the list at once.
    inner->setContentOffset({0, 0});
    inner->scrollEnabled = false;
    window->sendScroll({100, 150}, -1);
    EXPECT_EQ(inner->contentOffset().y, 0);
    EXPECT_EQ(list->contentOffset().y, 2 * kStep);
}

TEST_F(WheelRoutingTest, PagesAndSidewaysContentMoveTheirOwnWay) {
    // Paging: a page a click, landing on a page.
    list->pagingEnabled = true;
    list->setContentOffset({0, 30});
    window->sendScroll({100, 100}, -1);
    EXPECT_EQ(list->contentOffset().y, 400);
    window->sendScroll({100, 100}, -1);
    EXPECT_EQ(list->contentOffset().y, 600);  // the last page ends with the content
    window->sendScroll({100, 100}, 1);
    EXPECT_EQ(list->contentOffset().y, 400);  // back to the page before
    // Content wider than its view only: the wheel moves it sideways.
    shortList->setContentSize({600, 400});
    window->sendScroll({300, 100}, -2);
    EXPECT_EQ(shortList->contentOffset(), (Point{2 * kStep, 0}));
}

TEST_F(WheelRoutingTest, AMapUnderThePointerZoomsAndNoScrollViewMoves) {
    auto map = View::create<View>(Rect{0, 400, 390, 300});
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    std::vector<double> scales;
    pinch->addTarget([&scales](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended) scales.push_back(static_cast<PinchGestureRecognizer&>(g).scale());
    });
    map->addGestureRecognizer(pinch);
    window->addSubview(map);
    window->layoutIfNeeded();
    window->sendScroll({100, 500}, 2);
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_DOUBLE_EQ(scales[0], 2.0);  // two clicks away from the user: one zoom level in
    EXPECT_EQ(list->contentOffset(), (Point{0, 0}));
}

struct Cards : CarouselDataSource {
    int numberOfItems(Carousel&) override { return 79; }
    std::shared_ptr<View> viewForItem(Carousel&, int, std::shared_ptr<View> reusing) override {
        return reusing ? reusing : View::create<View>(Rect{0, 0, 100, 150});
    }
};

TEST_F(WheelRoutingTest, TheCardPickerTurnsAnItemAClick) {
    Cards cards;
    auto picker = View::create<Carousel>(Rect{0, 450, 390, 250});
    picker->dataSource = &cards;
    window->addSubview(picker);
    picker->reloadData();
    window->layoutIfNeeded();
    const Point over{195, 575};
    const double settled = Carousel::kWheelTurnDuration + 0.05;
    window->sendScroll(over, -3);
    advance(settled);
    EXPECT_EQ(picker->scrollOffset(), 3);
    window->sendScroll(over, 1);
    advance(settled);
    EXPECT_EQ(picker->scrollOffset(), 2);
    // Parts of a click add up to whole items: the picker never rests between two cards.
    for (int i = 0; i < 3; ++i) {
        window->sendScroll(over, -0.4);
        advance(settled);
        EXPECT_EQ(picker->scrollOffset(), std::floor(picker->scrollOffset()));
    }
    EXPECT_EQ(picker->scrollOffset(), 3);
    EXPECT_EQ(list->contentOffset(), (Point{0, 0}));
}

}  // namespace
}  // namespace kit
