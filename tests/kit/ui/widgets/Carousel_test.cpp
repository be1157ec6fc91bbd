/*
 * Tests the carousel, plus a few widgets that share its fixture: a flip transition, a progress
 * overlay, a text view and grapheme counting. Source acts as both data source and delegate; it
 * counts views made and reused, scales the spacing option and records selections. CarouselTest
 * puts an inverted rotary carousel of 79 items into a key window. It drives the carousel with
 * synthetic touches stamped by a clock t that each gesture moves on by one second.
 */
#include "kit/ui/widgets/Carousel.h"

#include "TestSupport.h"
#include "kit/core/Unicode.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "kit/ui/widgets/TextView.h"

namespace kit {
namespace {

struct Source : CarouselDataSource, CarouselDelegate {
    int count = 79;
    int made = 0, reused = 0;
    double spacingFactor = 1.0;
    std::vector<int> selected;
    int numberOfItems(Carousel&) override { return count; }
    // A view offered for reuse is returned unchanged and counted as reused; otherwise a new
    // 100x150 image view is counted as made. The tests tell reuse from creation by these two
    // counters.
    std::shared_ptr<View> viewForItem(Carousel&, int, std::shared_ptr<View> reusing) override {
        if (reusing) {
            ++reused;
            return reusing;
        }
        ++made;
        return View::create<ImageView>(Rect{0, 0, 100, 150});
    }
    // Only the Spacing option is scaled by spacingFactor; every other option keeps the carousel's
    // default d.
    double valueForOption(Carousel&, CarouselOption o, double d) override {
        return o == CarouselOption::Spacing ? d * spacingFactor : d;
    }
    void didSelectItem(Carousel&, int index) override { selected.push_back(index); }
};

class CarouselTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        // The carousel's vertical middle in window coordinates is 60 + 250 / 2 = 185, which is the
        // y used by drag and by the wheel tests.
        carousel = View::create<Carousel>(Rect{10, 60, 370, 250});
        carousel->dataSource = &source;
        carousel->delegate = &source;
        carousel->setType(CarouselType::InvertedRotary);
        window->addSubview(carousel);
    }
    // Sends Began at fromX, then four Moved events at quarter steps 16 ms apart, then Ended at
    // toX. For example, drag(300, 100) passes through x = 250, 200, 150 and 100.
    void drag(double fromX, double toX) {
        const double y = 60 + 125;
        window->sendTouch(TouchPhase::Began, {fromX, y}, t);
        for (int i = 1; i <= 4; ++i)
            window->sendTouch(TouchPhase::Moved, {fromX + (toX - fromX) * i / 4, y}, t += 0.016);
        window->sendTouch(TouchPhase::Ended, {toX, y}, t += 0.016);
        // The extra second keeps the next gesture from following straight on from this one.
        t += 1;
    }
    void tap(Point p) {
        window->sendTouch(TouchPhase::Began, p, t);
        window->sendTouch(TouchPhase::Ended, p, t += 0.05);
        t += 1;
    }
    Source source;
    std::shared_ptr<Window> window;
    std::shared_ptr<Carousel> carousel;
    // Touch timestamp shared by drag, tap and the tests; it starts at 1 and only grows.
    double t = 1;
};

TEST_F(CarouselTest, InvertedRotaryPutsTheCentreItemSmallestAndBehind) {
    carousel->reloadData();
    EXPECT_EQ(carousel->numberOfItems(), 79);
    View* centre = carousel->itemView(0);
    View* right = carousel->itemView(1);
    View* left = carousel->itemView(78);  // the wheel wraps
    ASSERT_TRUE(centre && right && left);
    // In the inverted rotary type the centre item is narrower than its neighbours, and the two
    // neighbours match in width.
    EXPECT_LT(centre->frame().width(), right->frame().width());
    EXPECT_NEAR(right->frame().width(), left->frame().width(), 1e-9);
    EXPECT_NEAR(centre->frame().midX(), carousel->bounds().midX(), 1e-9);
    EXPECT_LT(left->frame().midX(), centre->frame().midX());
    const auto& subs = carousel->subviews();
    auto pos = [&](View* v) {
        return std::find_if(subs.begin(), subs.end(), [&](auto& s) { return s.get() == v; }) - subs.begin();
    };
    EXPECT_LT(pos(centre), pos(right));  // the centre item is drawn first, behind its neighbours

    // The spacing option narrows the wheel.
    const double wide = right->frame().midX() - centre->frame().midX();
    source.spacingFactor = 0.7;
    carousel->reloadData();
    const double narrow = carousel->itemView(1)->frame().midX() - carousel->itemView(0)->frame().midX();
    // Scaling the spacing by 0.7 scales the gap between item centres by the same factor.
    EXPECT_NEAR(narrow, wide * 0.7, 1e-6);
}

TEST_F(CarouselTest, DragTurnsReusesViewsAndSettlesOnAnItem) {
    carousel->reloadData();
    const int madeAtLoad = source.made;
    drag(300, 100);
    // A whole-number offset after the drag shows the carousel settled on an item rather than
    // between two.
    EXPECT_EQ(carousel->scrollOffset(), std::round(carousel->scrollOffset()));
    EXPECT_GT(carousel->currentItemIndex(), 0);
    EXPECT_GT(source.reused, 0);
    EXPECT_EQ(source.made, madeAtLoad);  // items leaving one side come back on the other
    // A drag is not a tap, so nothing is selected.
    EXPECT_TRUE(source.selected.empty());

    // Reloading starts afresh with new views.
    carousel->reloadData();
    EXPECT_GT(source.made, madeAtLoad);
}

// A wheel click turns the wheel through the positions between two items, as a drag does, and
// ends on an item; clicks during the turn go on from where it is going; a touch stops it and it
// rests on the nearest item.
TEST_F(CarouselTest, TheWheelGlidesFromItemToItem) {
    carousel->reloadData();
    const Point over{195, 185};
    // A scroll of -1 over the carousel turns it one item forward. The offset is then sampled at 60
    // Hz for the turn's duration plus 0.05 s; the loop's own t counts elapsed time and hides the
    // fixture's touch clock.
    window->sendScroll(over, -1);
    std::vector<double> seen;
    for (double t = 0; t < Carousel::kWheelTurnDuration + 0.05; t += 1.0 / 60) {
        advance(1.0 / 60);
        seen.push_back(carousel->scrollOffset());
    }
    ASSERT_GE(seen.size(), 10u);
    EXPECT_GT(seen[2], 0);
    // A third sample strictly between 0 and 1 shows the turn glides through the positions between
    // items instead of jumping.
    EXPECT_LT(seen[2], 1);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1);
    EXPECT_FALSE(carousel->glideTarget());
    const View* shown = carousel->itemView(1);
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->frame().midX(), carousel->bounds().midX(), 1e-9);

    // Two more clicks while the first is under way end two items further on.
    window->sendScroll(over, -1);
    advance(0.05);
    window->sendScroll(over, -1);
    // The second click adds to the target of the turn under way, so from 1 two clicks aim at 3.
    EXPECT_EQ(carousel->glideTarget(), 3);
    advance(1);
    EXPECT_EQ(carousel->scrollOffset(), 3);

    // Back towards the first item, caught by a finger half way: it rests on an item.
    window->sendScroll(over, 2);
    advance(0.05);
    const double caught = carousel->scrollOffset();
    EXPECT_GT(caught, 1);
    EXPECT_LT(caught, 3);
    window->sendTouch(TouchPhase::Began, over, t);
    window->sendTouch(TouchPhase::Ended, over, t += 0.05);
    advance(1);
    EXPECT_EQ(carousel->scrollOffset(), std::round(caught));
    EXPECT_FALSE(carousel->glideTarget());
}

TEST_F(CarouselTest, TapSelectsTheItemDrawnOnTop) {
    carousel->reloadData();
    View* right = carousel->itemView(1);
    // Converts the item's origin from carousel coordinates into window points, which is what tap
    // takes.
    Point p = carousel->convert(right->frame().origin, nullptr);
    tap({p.x + right->frame().width() / 2, p.y + right->frame().height() / 2});
    ASSERT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(source.selected[0], 1);
    // The point (12, 62) lies just inside the carousel's corner at (10, 60) but outside every
    // item.
    tap({12, 62});  // outside any item
    EXPECT_EQ(source.selected.size(), 1u);
}

TEST_F(CarouselTest, FlipTransitionTurnsTheViewAndCompletesAfterItsDuration) {
    auto v = View::create<View>(Rect{0, 0, 50, 50});
    window->addSubview(v);
    bool done = false;
    View::transition(v.get(), 0.5, ViewTransition::FlipFromRight, nullptr, [&](bool) { done = true; });
    // The flip is on the layer, under the key "transition.flip", as soon as transition returns.
    // Its completion runs only after the 0.5 s duration: not by 0.4 s, but by 0.6 s.
    EXPECT_TRUE(v->layer()->animation("transition.flip") != nullptr);
    advance(0.4);
    EXPECT_FALSE(done);
    advance(0.2);
    EXPECT_TRUE(done);
}

TEST_F(CarouselTest, ProgressOverlayPassesTouchesWhenItsInteractionIsOff) {
    auto button = View::create<Button>(Rect{0, 0, 390, 844});
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](View*) { ++taps; });
    window->addSubview(button);
    auto hud = ProgressHUD::show(window.get(), false);
    // The window-sized button lies under the overlay, so the first tap lands on the overlay. The
    // same tap reaches the button once the overlay's interaction is off.
    tap({200, 400});
    EXPECT_EQ(taps, 0);
    hud->userInteractionEnabled = false;
    tap({200, 400});
    EXPECT_EQ(taps, 1);
}

TEST_F(CarouselTest, TextViewClampsAChangeAfterItsDelegateClearedTheText) {
    struct Clearing : TextViewDelegate {
        bool shouldChangeTextInRange(TextView& tv, size_t, size_t, const std::string&) override {
            tv.setText("");
            return true;
        }
    } clearing;
    auto tv = View::create<TextView>(Rect{0, 0, 300, 100});
    window->addSubview(tv);
    tv->setText("Write your question here");
    tv->delegate = &clearing;
    tap({150, 50});
    // The caret goes at 24, the end of the 24-character text. The delegate then empties the text
    // before the insertion, and the test expects the result to be just "A".
    tv->setSelectedRange({24, 0});
    window->sendText("A");
    EXPECT_EQ(tv->text(), "A");
}

// A base letter with a combining mark, a symbol with a variation selector, and a pair of regional
// indicators each count as one. Letters spread over several UTF-8 bytes count as one each.
TEST(Unicode, GraphemesCountAsOnePerceivedCharacter) {
    struct {
        const char* text;
        size_t count;
    } cases[] = {{"", 0}, {"abc", 3}, {"\u26a0\ufe0f", 1}, {"e\u0301", 1}, {"\U0001F1EB\U0001F1F7", 1}, {"añ👻", 3}};
    for (auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace kit
