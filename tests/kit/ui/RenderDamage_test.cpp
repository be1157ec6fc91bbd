// What the renderer draws again when the window changed: the damaged rectangles, and nothing for
// changes nobody can see.
#include <vector>

#include "TestSupport.h"
#include "kit/core/Device.h"
#include "kit/gfx/Canvas.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/Label.h"

namespace kit {
namespace {

// Scale 2 on a 100 × 80 point window gives a 200 × 160 pixel picture. That is the single rectangle
// expected whenever the picture is drawn whole.
class RenderDamageTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Device::current().scale = 2;
        window = Window::make();
        window->setFrame({0, 0, 100, 80});
        window->setBackgroundColor(Color::whiteColor());
        window->setHidden(false);
    }

    // The label goes into parent if one is given, otherwise straight into the window.
    std::shared_ptr<Label> addLabel(const Rect& frame, const std::string& text, View* parent = nullptr) {
        auto l = View::create<Label>(frame);
        l->setText(text);
        (parent ? parent : window.get())->addSubview(l);
        return l;
    }

    // Updates the picture and returns what was drawn again.
    std::vector<PixelRect> damage() {
        renderer.update(*window);
        return renderer.damage();
    }

    // The kept picture must be exactly what a fresh drawing of the window gives.
    void expectSameAsFreshPicture() {
        // A separate Renderer keeps no state from earlier updates, so its picture is the
        // reference. Any pixel left stale by a partial redraw shows up as a difference.
        const Canvas& kept = renderer.update(*window);
        Renderer fresh;
        auto full = fresh.renderToImage(*window);
        ASSERT_TRUE(full);
        ASSERT_EQ(kept.widthPx(), full->widthPx());
        ASSERT_EQ(kept.heightPx(), full->heightPx());
        int differing = 0;
        for (int y = 0; y < kept.heightPx(); ++y)
            for (int x = 0; x < kept.widthPx(); ++x) {
                Color a = kept.pixel(x, y), b = full->pixel(x, y);
                // A tolerance of 1e-9 per channel makes this an exact comparison apart from
                // floating-point noise.
                if (std::abs(a.r - b.r) > 1e-9 || std::abs(a.g - b.g) > 1e-9 || std::abs(a.b - b.b) > 1e-9 ||
                    std::abs(a.a - b.a) > 1e-9)
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "pixels differ from a fresh drawing";
    }

    std::shared_ptr<Window> window;
    Renderer renderer;
};

// Each rectangle is half-open: x must lie in [r.x, r.x + width), and y likewise.
bool covers(const std::vector<PixelRect>& rects, int x, int y) {
    for (const auto& r : rects)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    return false;
}

TEST_F(RenderDamageTest, UnchangedWindowIsNeitherCompositedNorDamaged) {
    addLabel({10, 10, 40, 12}, "Still");
    EXPECT_EQ(damage(), (std::vector<PixelRect>{{0, 0, 200, 160}})) << "the first picture is drawn whole";
    auto draws = renderer.contentDrawCount();
    bool changed = true;
    // changed starts true, so the test shows that update itself reports that nothing changed.
    renderer.update(*window, &changed);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(renderer.damage().empty());
    advance(5);  // time alone changes nothing
    EXPECT_TRUE(damage().empty());
    EXPECT_EQ(renderer.contentDrawCount(), draws);
}

TEST_F(RenderDamageTest, OneLabelChangeDamagesItsRectangleOnly) {
    auto title = addLabel({10, 10, 40, 12}, "One");
    addLabel({10, 40, 40, 12}, "Other");
    damage();
    title->setText("Two");
    // Its frame at scale 2, with a device pixel to spare on each side.
    EXPECT_EQ(damage(), (std::vector<PixelRect>{{19, 19, 82, 26}}));
    expectSameAsFreshPicture();

    // Moving a view damages where it was and where it is now (here apart: two rectangles).
    title->setFrame({50, 60, 40, 12});
    auto moved = damage();
    ASSERT_EQ(moved.size(), 2u);
    // Pixel (20, 20) lies in the old place and (100, 120) in the new one, which is point (50, 60).
    // Pixel (20, 100) lies between them and must stay undamaged, so the two places are not merged
    // into one box.
    EXPECT_TRUE(covers(moved, 20, 20) && covers(moved, 100, 120) && !covers(moved, 20, 100));
    expectSameAsFreshPicture();

    // Hiding it damages where it was.
    title->setHidden(true);
    // The new frame {50, 60, 40, 12} becomes pixels {100, 120, 80, 24}, widened to {99, 119, 82,
    // 26}.
    EXPECT_EQ(damage(), (std::vector<PixelRect>{{99, 119, 82, 26}}));
    expectSameAsFreshPicture();
}

TEST_F(RenderDamageTest, ChangesNobodyCanSeeDamageNothing) {
    // A tab that is not selected, a view under a hidden view, a view off the window, a view in no window.
    auto tabs = std::make_shared<TabBarController>();
    auto shown = std::make_shared<ViewController>();
    auto other = std::make_shared<ViewController>();
    tabs->setViewControllers({shown, other});
    window->setRootViewController(tabs);
    auto otherLabel = addLabel({10, 10, 40, 12}, "0", other->view().get());
    // Selecting index 0 keeps the other tab's label out of sight.
    tabs->setSelectedIndex(0);
    auto box = View::create(Rect{0, 0, 60, 30});
    window->addSubview(box);
    box->setHidden(true);
    auto underHidden = addLabel({5, 5, 40, 12}, "0", box.get());
    // Its x of 120 points lies beyond the window's 100-point width.
    auto offWindow = addLabel({120, 10, 40, 12}, "0");
    auto detached = View::create<Label>(Rect{10, 10, 40, 12});
    // This first update sets the baseline that the loop compares against.
    damage();
    auto draws = renderer.contentDrawCount();
    auto generation = window->layer()->generation();

    for (int i = 1; i <= 3; ++i) {
        auto n = std::to_string(i);
        otherLabel->setText(n);
        underHidden->setText(n);
        underHidden->setBackgroundColor(Color::red());
        detached->setText(n);
        // The window's generation is checked before offWindow changes, because offWindow is in the
        // window's tree and may raise it. The loop only requires that this raises no damage.
        EXPECT_EQ(window->layer()->generation(), generation) << "round " << i << ": the window heard of it";
        offWindow->setText(n);
        bool changed = true;
        renderer.update(*window, &changed);
        EXPECT_FALSE(changed) << "round " << i;
        EXPECT_TRUE(renderer.damage().empty()) << "round " << i;
        // The generation is re-read so that each round is measured from its own start.
        generation = window->layer()->generation();
    }
    EXPECT_EQ(renderer.contentDrawCount(), draws) << "nothing invisible was drawn";

    // Shown again: what changed while hidden shows.
    box->setHidden(false);
    auto shownAgain = damage();
    // underHidden spans points 10 to 50 across and 10 to 22 down, its frame shifted by the box's
    // origin. Pixel (30, 30) is point (15, 15), which lies inside it.
    EXPECT_TRUE(covers(shownAgain, 30, 30));
    expectSameAsFreshPicture();
    // Selecting the second tab shows otherLabel with text changed while it was out of sight.
    tabs->setSelectedIndex(1);
    EXPECT_FALSE(damage().empty());
    expectSameAsFreshPicture();
}

TEST_F(RenderDamageTest, PartialRedrawsGiveTheSamePictureAsAFreshOne) {
    // A non-white background makes any stale or missing pixel stand out against the fresh picture.
    window->setBackgroundColor(Color::rgb(0.2, 0.3, 0.4));
    auto card = View::create(Rect{8, 8, 60, 40});
    card->setBackgroundColor(Color::whiteColor());
    card->layer()->setCornerRadius(6);
    card->layer()->setShadowOpacity(0.8);
    card->layer()->setShadowRadius(4);
    card->layer()->setShadowOffset({0, 3});
    window->addSubview(card);
    auto inCard = addLabel({4, 4, 50, 14}, "Card", card.get());
    auto beside = addLabel({70, 20, 28, 12}, "a");
    auto clipped = View::create(Rect{10, 55, 40, 20});
    clipped->setClipsToBounds(true);
    window->addSubview(clipped);
    auto sliding = View::create(Rect{30, 5, 30, 10});
    sliding->setBackgroundColor(Color::red());
    clipped->addSubview(sliding);
    damage();

    beside->setText("b");  // next to the card's shadow
    expectSameAsFreshPicture();
    inCard->setText("Card 2");
    // The new x of -10 puts part of sliding outside its clipping parent.
    sliding->setFrame({-10, 8, 30, 10});
    expectSameAsFreshPicture();
    // Each group of changes is checked against a fresh picture: group opacity, a hide next to the
    // shadow, a rotation, and a removal.
    card->setAlpha(0.5);
    beside->setHidden(true);
    expectSameAsFreshPicture();
    card->setTransform(AffineTransform::rotation(0.2));
    expectSameAsFreshPicture();
    inCard->removeFromSuperview();
    expectSameAsFreshPicture();
}

TEST_F(RenderDamageTest, AnimationsDamageEachFrameUntilTheyEnd) {
    auto v = View::create(Rect{0, 0, 20, 20});
    v->setBackgroundColor(Color::blue());
    window->addSubview(v);
    damage();
    // The view is animated over one second from x = 0 to x = 60.
    View::animate(1, [&] { v->setFrame({60, 0, 20, 20}); });
    EXPECT_FALSE(damage().empty());
    advance(0.5);
    auto middle = damage();
    // Pixel (60, 20) is point (30, 10), between the start and end positions.
    EXPECT_TRUE(covers(middle, 60, 20)) << "the view half way";
    // Pixel (10, 140) is point (5, 70), far below the 20-point-tall view's path.
    EXPECT_FALSE(covers(middle, 10, 140)) << "nothing far below";
    expectSameAsFreshPicture();
    // A further 0.6 s takes the animation past its one-second end.
    advance(0.6);
    EXPECT_FALSE(damage().empty()) << "the last step to the end";
    expectSameAsFreshPicture();
    EXPECT_TRUE(damage().empty()) << "over: nothing more";
}

TEST_F(RenderDamageTest, ManyChangesAreMergedIntoFewRectangles) {
    std::vector<std::shared_ptr<Label>> labels;
    // Twelve 8 × 8 labels sit on a 25-point grid of four columns and three rows. For example,
    // label 5 is at (25, 25).
    for (int i = 0; i < 12; ++i) labels.push_back(addLabel({double(i % 4) * 25, double(i / 4) * 25, 8, 8}, "x"));
    damage();
    for (auto& l : labels) l->setText("y");
    auto merged = damage();
    // Twelve changes must be merged into no more than eight rectangles.
    EXPECT_LE(merged.size(), 8u);
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j) {
            const auto &a = merged[i], &b = merged[j];
            // Rectangles that only touch count as apart; any shared pixel counts as overlap.
            bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << "rectangles " << i << " and " << j << " overlap";
        }
    for (auto& l : labels) {
        Rect f = l->frame();
        // These are the first and last pixel of each frame at scale 2. For label 5 at {25, 25, 8,
        // 8}, they are (50, 50) and (65, 65).
        EXPECT_TRUE(covers(merged, int(f.x() * 2), int(f.y() * 2)));
        EXPECT_TRUE(covers(merged, int(f.maxX() * 2) - 1, int(f.maxY() * 2) - 1));
    }
    expectSameAsFreshPicture();

    // Most of the picture changed: it is drawn whole.
    window->setBackgroundColor(Color::black());
    EXPECT_EQ(damage(), (std::vector<PixelRect>{{0, 0, 200, 160}}));
}

}  // namespace
}  // namespace kit
