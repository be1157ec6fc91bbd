/*
 * Exercises the app's small shared controls inside the window that WidgetTest provides:
 * CloseView's enlarged touch area and layered drawing, the styled alert, the shadow defaults, the
 * bottom-sheet presentation, the two-label Switch, the count badge, the custom toggle and checkbox
 * style, the loading indicator, and finding the row of a button inside a table cell. Touches go
 * through window->sendTouch with explicit timestamps taken from t, and tap moves t on by a second
 * each time so successive taps are well apart.
 */
#include <memory>
#include <string>
#include <vector>

#include "../kit/ui/widgets/WidgetTest.h"
#include "kit/core/Fatal.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"
#include "ui/CheckboxStyle.h"
#include "ui/CircularLoadingIndicator.h"
#include "ui/CloseView.h"
#include "ui/CountView.h"
#include "ui/CustomToggleView.h"
#include "ui/IndexPathForView.h"
#include "ui/MyAlertViewController.h"
#include "ui/PopOverPresentationController.h"
#include "ui/PopOverPresentationManager.h"
#include "ui/Switch.h"
#include "ui/YTShadow.h"

namespace {

using kit::Point;
using kit::Rect;
using kit::TouchPhase;

class SharedControlsTest : public kit::test::WidgetTest {
protected:
    // A quick tap: down and up, no movement in between.
    void tap(Point p) {
        // The touch ends 0.05 s after it begins, at the same point; t then moves on 1 s so the
        // next tap starts well after this one ends.
        window->sendTouch(TouchPhase::Began, p, t);
        window->sendTouch(TouchPhase::Ended, p, t + 0.05);
        t += 1;
    }
};

// ---- CloseView ----

TEST_F(SharedControlsTest, CloseViewTouchAreaReachesThirtyPointsOut) {
    // The view is 40×40 at (100,100) and its touch area reaches 30 points past each edge: x 75 (25
    // out) hits, x 69 (31 out) misses, and (165,165) lies 25 beyond the right and bottom edges at
    // 140.
    auto close = kit::View::create<CloseView>(Rect{100, 100, 40, 40});
    window->addSubview(close);
    struct Case {
        Point p;
        bool hits;
    };
    const Case cases[] = {{{75, 120}, true},   // 25 points to the left
                          {{69, 120}, false},  // 31 points to the left
                          {{165, 165}, true},  // 25 right and below
                          {{120, 69}, false},  // 31 above
                          {{120, 120}, true}};
    for (auto& c : cases) EXPECT_EQ(window->hitTest(c.p) == close.get(), c.hits) << c.p.x << "," << c.p.y;
}

TEST_F(SharedControlsTest, CloseViewDrawsCircleAndCrossAsThreeLayers) {
    auto close = kit::View::create<CloseView>(Rect{0, 0, 40, 40});
    close->layoutIfNeeded();
    // setNeedsLayout and a second layoutIfNeeded lay the view out again; still having three
    // sublayers afterwards shows that the earlier layers were replaced rather than added to.
    close->setNeedsLayout();
    close->layoutIfNeeded();  // a second pass replaces the mark
    const auto& layers = close->layer()->sublayers();
    ASSERT_EQ(layers.size(), 3u);
    auto* circle = dynamic_cast<kit::ShapeLayer*>(layers[0].get());
    auto* cross1 = dynamic_cast<kit::ShapeLayer*>(layers[1].get());
    auto* cross2 = dynamic_cast<kit::ShapeLayer*>(layers[2].get());
    ASSERT_TRUE(circle && cross1 && cross2);
    Rect cb = circle->path().bounds();
    EXPECT_NEAR(cb.midX(), 20, 1e-6);
    EXPECT_NEAR(cb.midY(), 20, 1e-6);
    EXPECT_NEAR(cb.width() / 2, 19, 1e-6);
    EXPECT_EQ(circle->lineWidth(), 2);
    EXPECT_EQ(circle->strokeColor(), kit::Color::whiteColor());
    EXPECT_TRUE(circle->fillColor().isClear());
    auto& e1 = cross1->path().elements();
    ASSERT_EQ(e1.size(), 2u);
    // The cross runs between thirds of the width, 40/3 ≈ 13.333 and 80/3 ≈ 26.667, and the second
    // stroke runs the other way in x.
    EXPECT_NEAR(e1[0].points[0].x, 13.333, 1e-3);
    EXPECT_NEAR(e1[0].points[0].y, 13.333, 1e-3);
    EXPECT_NEAR(e1[1].points[0].x, 26.667, 1e-3);
    EXPECT_NEAR(e1[1].points[0].y, 26.667, 1e-3);
    auto& e2 = cross2->path().elements();
    ASSERT_EQ(e2.size(), 2u);
    EXPECT_NEAR(e2[0].points[0].x, 26.667, 1e-3);
    EXPECT_NEAR(e2[1].points[0].x, 13.333, 1e-3);

    // Painted, the ring is white on the circle and clear in between.
    auto canvas = kit::Canvas::withPointSize({40, 40}, 1);
    ASSERT_TRUE(canvas);
    kit::GraphicsContext ctx(*canvas);
    for (auto& l : layers) l->drawInContext(ctx);
    // The ring's top lies near y 1 (radius 19 from the centre at 20); y 8 lies inside the ring,
    // above where the cross begins at 13.3; and (20,20) is where the two strokes cross.
    EXPECT_GT(canvas->pixel(20, 1).a, 0.5);   // top of the ring
    EXPECT_LT(canvas->pixel(20, 8).a, 0.05);  // between ring and cross
    EXPECT_GT(canvas->pixel(20, 20).a, 0.5);  // the cross's centre
}

// In an 80×40 view the circle stays centred at x 20 while the cross's first point moves to 80/3 ≈
// 26.667, so the cross's position follows the width.
TEST_F(SharedControlsTest, CloseViewInAWideViewKeepsTheCircleAtTheTopLeft) {
    auto close = kit::View::create<CloseView>(Rect{0, 0, 80, 40});
    close->layoutIfNeeded();
    auto* circle = dynamic_cast<kit::ShapeLayer*>(close->layer()->sublayers()[0].get());
    EXPECT_NEAR(circle->path().bounds().midX(), 20, 1e-6);
    auto* cross = dynamic_cast<kit::ShapeLayer*>(close->layer()->sublayers()[1].get());
    EXPECT_NEAR(cross->path().elements()[0].points[0].x, 80.0 / 3, 1e-6);
}

// ---- alert, shadow, sheet ----

TEST_F(SharedControlsTest, StyledAlertCarriesItsSettings) {
    // Made with no image in Alert style; this instance's corner radius is 18 while the default
    // style settings hold 13.
    auto alert = MyAlertViewController::make("Saved", "Your reading was saved", std::nullopt, kit::AlertStyle::Alert);
    EXPECT_EQ(alert->cornerRadius, 18.0);
    EXPECT_EQ(alert->alertTitle(), "Saved");
    EXPECT_EQ(alert->image, nullptr);
    bool handled = false;
    alert->addAction({"OK", kit::AlertActionStyle::Default, [&](const kit::AlertAction&) { handled = true; }});
    EXPECT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(MyAlertViewController::defaultStyleSettings().cornerRadius, 13);

    // Because SetUp made fatal stops throw, initWithCoder raises kit::FatalError; returning
    // normally would reach FAIL.
    try {
        MyAlertViewController::initWithCoder();
        FAIL() << "creation from an archive must stop";
    } catch (const kit::FatalError& e) {
        EXPECT_STREQ(e.what(), "Class MyAlertViewController. Function init(coder:) has not been implemented");
    }
}

TEST_F(SharedControlsTest, ShadowDefaults) {
    YTShadow s;
    EXPECT_EQ(s.shadowType, YTShadowType::normal);
    EXPECT_EQ(s.shadowRadius, 15.0);
    EXPECT_EQ(s.shadowColor, kit::Color::whiteColor());
}

TEST_F(SharedControlsTest, BottomSheetCoversTheLowerSixtyPercent) {
    auto presenting = std::make_shared<kit::ViewController>();
    auto presented = std::make_shared<kit::ViewController>();
    auto manager = std::make_shared<PopOverPresentationManager>(presented, presenting);
    // attach gives the presented controller the custom modal style and makes the manager its
    // transitioning delegate, held as a weak pointer and read here through lock().
    PopOverPresentationManager::attach(manager);
    EXPECT_EQ(presented->modalPresentationStyle, kit::ModalPresentationStyle::Custom);
    EXPECT_EQ(presented->transitioningDelegate.lock(), manager);

    auto pc = manager->presentationController(presented, presenting, nullptr);
    auto* sheet = dynamic_cast<PopOverPresentationController*>(pc.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->popOverHeightRatio, 0.6);
    auto container = kit::View::create<kit::View>(Rect{0, 0, 390, 800});
    sheet->setContainerView(container.get());
    // The height is 0.6 of the container: 800 × 0.6 = 480, placed at the bottom at y = 800 − 480 =
    // 320, across the full 390-point width.
    EXPECT_EQ(sheet->frameOfPresentedViewInContainerView(), (Rect{0, 320, 390, 480}));
}

// ---- two-label switch ----

class SwitchTest : public SharedControlsTest {
protected:
    // The base SetUp runs first so that window exists. The switch sits at y 100 and is 200 wide
    // and 40 high, and each ValueChanged records the value of rightSelected at that moment in
    // events.
    void SetUp() override {
        SharedControlsTest::SetUp();
        sw = kit::View::create<Switch>(Rect{0, 100, 200, 40});
        ASSERT_TRUE(sw->setProperty("leftText", "Male"));
        ASSERT_TRUE(sw->setProperty("rightText", "Female"));
        sw->addAction(kit::ControlEvent::ValueChanged, [this](kit::View*) { events.push_back(sw->rightSelected()); });
        window->addSubview(sw);
        window->layoutIfNeeded();
    }
    std::shared_ptr<Switch> sw;
    std::vector<bool> events;
};

TEST_F(SwitchTest, NewSwitchShowsTheLeftChoice) {
    // The thumb is centred in the left half, at x 50 of 0–100 and y 20, which is half the height;
    // each label takes one half.
    EXPECT_EQ(sw->thumbPosition(), (Point{50, 20}));
    EXPECT_EQ(sw->leftLabel->textColor(), sw->tintColor());
    EXPECT_EQ(sw->rightLabel->textColor(), kit::Color::lightGray());
    EXPECT_EQ(sw->backgroundLayer->backgroundColor(), kit::Color::whiteColor());
    EXPECT_EQ(sw->backgroundLayer->borderColor(), kit::Color::lightGray());
    EXPECT_EQ(sw->backgroundLayer->cornerRadius(), 20) << "a round layer's radius is half its height";
    EXPECT_EQ(sw->leftLabel->frame(), (Rect{0, 0, 100, 40}));
    EXPECT_EQ(sw->rightLabel->frame(), (Rect{100, 0, 100, 40}));
}

TEST_F(SwitchTest, EveryAssignmentSendsValueChanged) {
    sw->setRightSelected(true);
    EXPECT_EQ(sw->thumbPosition(), (Point{150, 20}));
    EXPECT_EQ(sw->rightLabel->textColor(), sw->tintColor());
    EXPECT_EQ(sw->leftLabel->textColor(), kit::Color::lightGray());
    // Assigning the value the switch already has sends ValueChanged again, hence the two trues.
    sw->setRightSelected(true);
    EXPECT_EQ(events, (std::vector<bool>{true, true}));
}

TEST_F(SwitchTest, TapsOnTheOtherHalfToggleAndOnTheThumbDoNothing) {
    // In window coordinates y 120 is the switch's vertical middle (100 + 20), and x 150 lies in
    // its right half.
    tap({150, 120});
    EXPECT_TRUE(sw->rightSelected());
    tap({150, 120});  // now the thumb
    EXPECT_TRUE(sw->rightSelected());
    tap({50, 120});
    EXPECT_FALSE(sw->rightSelected());
    // A touch that starts on the other half but ends below the switch changes nothing and sends no
    // event.
    drag({150, 120}, {150, 300});  // starts on the other half, ends outside
    EXPECT_FALSE(sw->rightSelected());
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(SwitchTest, DraggingTheThumbSettlesOnTheNearerSide) {
    struct Case {
        double releaseX;
        bool right;
    };
    // The thumb starts centred at 50; the middle of the travel is x 100.
    const Case cases[] = {{99, false}, {101, true}, {100, false}, {1000, true}, {-500, false}};
    for (auto& c : cases) {
        // setRightSelected(false) sends an event of its own, so events is cleared after it.
        sw->setRightSelected(false);
        events.clear();
        drag({50, 120}, {c.releaseX, 120});
        EXPECT_EQ(sw->rightSelected(), c.right) << c.releaseX;
        EXPECT_EQ(events, std::vector<bool>{c.right}) << "sent also when the side is unchanged";
        EXPECT_EQ(sw->thumbPosition().x, c.right ? 150 : 50);
    }
}

TEST_F(SwitchTest, DragStaysInsideTheControl) {
    // Moves far outside the control clamp the thumb to its ends, x 150 and x 50, and neither the
    // moves nor the cancel send ValueChanged.
    window->sendTouch(TouchPhase::Began, {50, 120}, 1);
    window->sendTouch(TouchPhase::Moved, {900, 120}, 1.1);
    EXPECT_EQ(sw->thumbPosition(), (Point{150, 20}));
    window->sendTouch(TouchPhase::Moved, {-900, 120}, 1.2);
    EXPECT_EQ(sw->thumbPosition(), (Point{50, 20}));
    window->sendTouch(TouchPhase::Cancelled, {-900, 120}, 1.3);
    EXPECT_EQ(sw->thumbPosition(), (Point{50, 20}));
    EXPECT_TRUE(events.empty());
}

TEST_F(SwitchTest, IntrinsicSizeGrowsWithTheLongerText) {
    sw->setLeftText(std::string("A much longer left text"));
    auto l = sw->leftLabel->intrinsicContentSize();
    auto s = sw->intrinsicContentSize();
    // The width is twice the longer label's width plus 1.5 times its height; here the left label
    // is the longer one.
    EXPECT_NEAR(s.width, 2 * l.width + 1.5 * l.height, 1e-9);
    EXPECT_EQ(sw->leftText(), "A much longer left text");
}

TEST_F(SwitchTest, TintAndDisabledColourRecolour) {
    // Colours are given as "#RRGGBB" or by name ("black"). The tint recolours the switch layer's
    // border and the selected label, which is the left one here; the disabled colour recolours the
    // other label and the background's border.
    ASSERT_TRUE(sw->setProperty("tintColor", "#FF0000"));
    EXPECT_EQ(sw->switchLayer->borderColor(), kit::Color::red());
    EXPECT_EQ(sw->leftLabel->textColor(), kit::Color::red());
    ASSERT_TRUE(sw->setProperty("disabledColor", "#0000FF"));
    EXPECT_EQ(sw->rightLabel->textColor(), kit::Color::blue());
    EXPECT_EQ(sw->backgroundLayer->borderColor(), kit::Color::blue());
    ASSERT_TRUE(sw->setProperty("backColor", "black"));
    EXPECT_EQ(sw->backgroundLayer->backgroundColor(), kit::Color::black());
}

// ---- declarative pieces ----

TEST_F(SharedControlsTest, CountViewIsABadgeOffsetUpAndRight) {
    auto badge = kit::View::create<CountView>(Rect{100, 100, 25, 25}, kit::Color::purple(), 7);
    window->addSubview(badge);
    window->layoutIfNeeded();
    EXPECT_EQ(badge->label()->text(), "7");
    EXPECT_EQ(badge->label()->textColor(), kit::Color::whiteColor());
    EXPECT_EQ(badge->label()->font().pointSize(), 12);
    EXPECT_EQ(badge->bounds().size, (kit::Size{25, 25}));
    // A corner radius of 12.5, half of the 25-point side, makes the badge round.
    EXPECT_EQ(badge->layer()->cornerRadius(), 12.5);
    EXPECT_EQ(badge->backgroundColor(), kit::Color::purple());
    // Its origin appears at (115,85) in the window, 15 points right of and 15 points above its
    // frame origin of (100,100).
    EXPECT_EQ(badge->convertToWindow({0, 0}), (Point{115, 85}));
    // A count beyond the 32-bit range is shown in full.
    badge->setCount(-12345678901LL);
    EXPECT_EQ(badge->label()->text(), "-12345678901");
}

TEST_F(SharedControlsTest, CustomToggleFlipsOnTapReportsAndLogs) {
    std::vector<bool> reported;
    // The toggle is 116×24 at (10,10); the taps at (20,20) and (120,30) both fall inside it, and
    // each one flips the state.
    auto toggle = kit::View::create<CustomToggleView>(Rect{10, 10, 116, 24}, false, "Verizon",
                                                      [&](bool on) { reported.push_back(on); });
    window->addSubview(toggle);
    window->layoutIfNeeded();
    EXPECT_EQ(toggle->symbol()->name, "circle");
    tap({20, 20});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(toggle->symbol()->name, "checkmark.circle.fill");
    EXPECT_TRUE(consoleHas("Toggle(\"Verizon\") is ON"));
    tap({120, 30});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(consoleHas("Toggle(\"Verizon\") is OFF"));
    // A change made by the container is reported through the callback too, but only when the value
    // actually differs.
    toggle->setIsOn(true);  // the container changes the bound value
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));
    toggle->setIsOn(true);  // no change, no report
    EXPECT_EQ(reported.size(), 3u);
}

TEST_F(SharedControlsTest, CheckboxStyleShowsTheState) {
    CheckboxStyle style;
    EXPECT_EQ(style.symbolName(true), "checkmark.circle.fill");
    EXPECT_EQ(style.symbolName(false), "circle");
    EXPECT_NE(style.symbolColor(true), style.symbolColor(false));
    auto label = kit::View::create<kit::Label>(Rect{0, 0, 68, 24});
    // The body holds the label followed by the 24-point symbol at x 76, which is 8 points after
    // the 68-point label.
    auto row = style.makeBody({label, true});
    ASSERT_EQ(row->subviews().size(), 2u);
    EXPECT_EQ(row->subviews()[0], label);
    EXPECT_EQ(row->subviews()[1]->frame(), (Rect{76, 0, 24, 24}));

    auto canvas = kit::Canvas::withPointSize({24, 24}, 1);
    ASSERT_TRUE(canvas);
    kit::GraphicsContext ctx(*canvas);
    CheckboxSymbolView on({0, 0, 24, 24});
    on.setOn(true);
    on.drawRect(ctx, on.bounds());
    // A pixel inside the filled symbol, whose red and blue channels are checked to within 0.02.
    auto c = canvas->pixel(4, 12);
    EXPECT_NEAR(c.r, 175 / 255.0, 0.02);
    EXPECT_NEAR(c.b, 222 / 255.0, 0.02);
}

TEST_F(SharedControlsTest, LoadingIndicatorSpinsWithOptionalCaption) {
    // Without a caption only the indicator exists: it is already animating, centred in the 200×200
    // view and scaled by 1.5 (transform a).
    auto plain = kit::View::create<CircularLoadingIndicator>(Rect{0, 0, 200, 200});
    plain->layoutIfNeeded();
    EXPECT_EQ(plain->caption(), nullptr);
    EXPECT_TRUE(plain->indicator()->isAnimating());
    EXPECT_EQ(plain->indicator()->center(), (Point{100, 100}));
    EXPECT_EQ(plain->indicator()->transform().a, 1.5);

    auto captioned = kit::View::create<CircularLoadingIndicator>(Rect{0, 0, 200, 200}, std::string("Loading"));
    captioned->layoutIfNeeded();
    ASSERT_NE(captioned->caption(), nullptr);
    EXPECT_EQ(captioned->caption()->text(), "Loading");
    // The caption sits 20 points below the bottom of the indicator's frame.
    EXPECT_EQ(captioned->caption()->frame().y(), captioned->indicator()->frame().maxY() + 20);
}

// ---- indexPath(forView:) ----

struct ButtonRows : kit::TableViewDataSource {
    // Every section has five rows.
    int numberOfRowsInSection(kit::TableView&, int) override { return 5; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& t, const kit::IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("Cell", ip);
        // Only a cell without a view tagged 7 gets a button, so a reused cell keeps exactly one.
        if (!cell->contentView()->viewWithTag(7)) {
            auto b = kit::View::create<kit::Button>(Rect{300, 5, 30, 30});
            b->tag = 7;
            cell->contentView()->addSubview(b);
        }
        return cell;
    }
};

TEST_F(SharedControlsTest, IndexPathForViewFindsTheRowOfAButton) {
    ButtonRows rows;
    auto table = kit::View::create<kit::TableView>(Rect{0, 0, 390, 600});
    table->registerClass<kit::TableViewCell>("Cell");
    table->setDataSource(&rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    // The table's cell for row 2 holds the tagged button whose row is looked up.
    auto cell = table->cellForRowAtIndexPath({0, 2});
    ASSERT_NE(cell, nullptr);
    auto* button = cell->contentView()->viewWithTag(7);
    EXPECT_EQ(indexPath(*table, button), (kit::IndexPath{0, 2}));
    // Scrolling by 44 points moves the button on screen but does not change its row.
    table->setContentOffset({0, 44});  // scrolled: still the same row
    EXPECT_EQ(indexPath(*table, button), (kit::IndexPath{0, 2}));
    // The shared pointer keeps the button alive once it is removed; detached from the cell, it
    // belongs to no row and the lookup gives nullopt.
    auto keep = button->shared_from_this();
    button->removeFromSuperview();
    EXPECT_EQ(indexPath(*table, keep.get()), std::nullopt);
}

}  // namespace
