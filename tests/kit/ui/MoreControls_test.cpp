/*
 * Tests the extra controls by placing each one in a fresh visible key window and driving it with
 * synthetic touches, text and clock advances. The fixture's place adds and lays out a view, tap
 * and drag send a Began, Moved and Ended sequence at rising timestamps, and countEvents hands back
 * an index into counters that each registered action increments. Other tests draw controls onto a
 * canvas and read pixels back, or set properties by key and check which values are accepted.
 */
#include "kit/ui/MoreControls.h"

#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

class MoreControlsTest : public test::KitTest {
protected:
    // The base SetUp runs first, then each test gets its own key, visible window.
    void SetUp() override {
        KitTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
    }
    template <typename T>
    std::shared_ptr<T> place(Rect frame) {
        // Layout runs right away, so frames and hit-testing are current before any touch is sent.
        auto v = View::create<T>(frame);
        window->addSubview(v);
        window->layoutIfNeeded();
        return v;
    }
    int countEvents(Control& c, ControlEvent e) {
        // The action captures this shared counter, so the count lives on in counters; the test
        // reads it as *counters[index].
        auto counter = std::make_shared<int>(0);
        counters.push_back(counter);
        c.addAction(e, [counter](View*) { ++*counter; });
        return static_cast<int>(counters.size()) - 1;
    }
    // A Began at `from`, four Moved events at the quarter points 16 ms apart, then an Ended at
    // `to`; the one-second gap afterwards keeps successive gestures apart in time.
    void drag(Point from, Point to) {
        window->sendTouch(TouchPhase::Began, from, t);
        for (int i = 1; i <= 4; ++i)
            window->sendTouch(TouchPhase::Moved, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4},
                              t += 0.016);
        window->sendTouch(TouchPhase::Ended, to, t += 0.016);
        t += 1;
    }
    // A tap is a drag that never moves, so all four Moved events land on the same point.
    void tap(Point p) { drag(p, p); }
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<int>> counters;
    // Touch timestamps start at 1 and only ever grow.
    double t = 1;
};

TEST_F(MoreControlsTest, SliderFollowsADragFromItsThumbAndReportsEachChange) {
    // The frame is 228 wide and the track span is 200, leaving 14 points at each end; at value 0
    // the thumb sits at x = 20 + 14.
    auto slider = place<Slider>({20, 100, 228, 31});  // track span 200 points
    slider->setValue(0);
    int changes = countEvents(*slider, ControlEvent::ValueChanged);
    drag({20 + 14, 115}, {20 + 14 + 150, 115});
    // Moving 150 of the 200-point span gives 150 / 200 = 0.75, and each of the four moves reports
    // a change.
    EXPECT_NEAR(slider->value(), 0.75, 1e-9);
    EXPECT_EQ(*counters[changes], 4) << "a continuous slider reports every move";

    drag({20 + 14 + 150, 115}, {600, 115});  // beyond the end
    // A drag past the end of the track clamps the value at 1.
    EXPECT_EQ(slider->value(), 1);

    slider->setValue(0);
    *counters[changes] = 0;
    drag({200, 115}, {100, 115});  // starts on the bare track
    // At value 0 the thumb is at x = 34, so a touch starting at x = 200 misses it and nothing
    // moves or reports.
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(*counters[changes], 0);
}

TEST_F(MoreControlsTest, NonContinuousSliderReportsOnceAtTheEnd) {
    auto slider = place<Slider>({0, 0, 128, 31});
    // setValueForKey returns whether the key and the value's kind were accepted.
    ASSERT_TRUE(slider->setValueForKey("continuous", false));
    ASSERT_TRUE(slider->setValueForKey("maximumValue", 10));
    ASSERT_TRUE(slider->setValueForKey("value", 0));
    int changes = countEvents(*slider, ControlEvent::ValueChanged);
    drag({14, 15}, {64, 15});
    // The width of 128 leaves a span of 100; dragging 50 points gives 50 / 100 × 10 = 5.
    EXPECT_NEAR(slider->value(), 5, 1e-9);
    EXPECT_EQ(*counters[changes], 1);
}

TEST_F(MoreControlsTest, ToggleSwitchFlipsOnTapAndFollowsADrag) {
    // The switch covers x from 100 to 151, so x = 120 falls inside it.
    auto sw = place<ToggleSwitch>({100, 100, 51, 31});
    int changes = countEvents(*sw, ControlEvent::ValueChanged);
    tap({120, 115});
    EXPECT_TRUE(sw->isOn());
    tap({120, 115});
    EXPECT_FALSE(sw->isOn());
    // A drag ending on the right side turns the switch on, and one ending on the left turns it
    // off; the two taps and two drags make four changes.
    drag({110, 115}, {145, 115});
    EXPECT_TRUE(sw->isOn());
    drag({140, 115}, {100, 115});
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(*counters[changes], 4);
    drag({140, 115}, {100, 115});  // already off: no change, no event
    EXPECT_EQ(*counters[changes], 4);
}

TEST_F(MoreControlsTest, SegmentedControlSelectsTheTappedSegment) {
    // 300 points split across three segments gives 100 each, so x = 250 is index 2 and x = 150 or
    // 160 is index 1.
    auto seg = place<SegmentedControl>({0, 200, 300, 32});
    ASSERT_TRUE(seg->setValueForKey("segments", Value::Array{"One", "Two", "Three"}));
    int changes = countEvents(*seg, ControlEvent::ValueChanged);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::noSegment);
    tap({250, 215});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    tap({150, 215});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    tap({160, 215});  // the selected one again
    // Tapping the already-selected segment changes nothing, leaving two events.
    EXPECT_EQ(*counters[changes], 2);
    EXPECT_EQ(seg->titleForSegment(1), "Two");
}

// Records each delegate call in order and can refuse replacement text that begins with a digit.
struct RecordingTextDelegate : TextViewDelegate {
    std::vector<std::string> calls;
    bool refuseDigits = false;
    bool shouldChangeTextInRange(TextView&, size_t, size_t, const std::string& r) override {
        calls.push_back("should:" + r);
        // Empty replacement text (a deletion) is always allowed; the cast keeps isdigit's argument
        // in the range it accepts.
        return !(refuseDigits && !r.empty() && std::isdigit(static_cast<unsigned char>(r[0])));
    }
    void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
    void textViewDidEndEditing(TextView&) override { calls.push_back("end"); }
    void textViewDidChange(TextView&) override { calls.push_back("change"); }
};

TEST_F(MoreControlsTest, TextViewTakesTypedTextAfterATap) {
    auto tv = place<TextView>({0, 300, 300, 120});
    RecordingTextDelegate d;
    d.refuseDigits = true;
    tv->delegate = &d;
    // Text sent to the window before any tap does not reach the text view.
    window->sendText("ignored before editing");
    EXPECT_EQ(tv->text(), "");

    tap({50, 350});
    EXPECT_TRUE(tv->isEditing());
    window->sendText("Is anyone ");
    window->sendText("here");
    window->sendText("7");  // refused by the delegate
    window->sendReturn();
    window->sendText("é");
    window->sendBackspace();  // removes the whole two-byte character
    // The refused "7" never lands, and the two-byte "é" is typed and then removed, leaving the two
    // fragments plus the newline.
    EXPECT_EQ(tv->text(), "Is anyone here\n");
    // Editing begins before any shouldChange query is made.
    EXPECT_EQ(d.calls.front(), "begin");

    tv->resign();
    EXPECT_FALSE(tv->isEditing());
    EXPECT_EQ(d.calls.back(), "end");
}

TEST_F(MoreControlsTest, ReadOnlyTextViewDoesNotTakeTheKeyboard) {
    auto tv = place<TextView>({0, 300, 300, 120});
    // With editable off, the tap does not start editing, so the text sent afterwards is dropped.
    ASSERT_TRUE(tv->setValueForKey("editable", false));
    ASSERT_TRUE(tv->setValueForKey("text", "Listening voices..."));
    tap({50, 350});
    window->sendText("x");
    EXPECT_FALSE(tv->isEditing());
    EXPECT_EQ(tv->text(), "Listening voices...");
}

TEST_F(MoreControlsTest, LongTextMakesTheTextViewScroll) {
    auto tv = place<TextView>({0, 300, 200, 60});
    std::string longText;
    // Thirty lines are far taller than the 60-point frame, so the content height and the maximum
    // offset both exceed the visible area.
    for (int i = 0; i < 30; ++i) longText += "line " + std::to_string(i) + "\n";
    tv->setText(longText);
    EXPECT_GT(tv->contentSize().height, 60);
    EXPECT_GT(tv->maximumContentOffset().y, 0);
}

TEST_F(MoreControlsTest, ProgressHUDCoversTheViewAndFadesAway) {
    auto host = place<View>({0, 0, 390, 844});
    auto hud = ProgressHUD::show(host.get(), true);
    ASSERT_NE(hud, nullptr);
    hud->setLabelText("Tuning in...");
    hud->setDetailsLabelText("Please wait");
    EXPECT_EQ(hud->superview(), host.get());
    EXPECT_EQ(hud->frame(), host->bounds());
    EXPECT_TRUE(hud->isShowing());
    // The HUD is the topmost view at that point, so hit-testing stops at it until its interaction
    // is turned off.
    EXPECT_EQ(window->hitTest({200, 400}), hud.get()) << "a HUD blocks touches by default";
    hud->userInteractionEnabled = false;
    EXPECT_EQ(window->hitTest({200, 400}), host.get()) << "unless its interaction is turned off";

    // An animated hide clears isShowing at once, but the HUD stays attached until the fade
    // duration has passed on the test clock.
    hud->hide(true);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(hud->superview(), host.get()) << "still fading";
    advance(ProgressHUD::kFadeDuration);
    EXPECT_EQ(hud->superview(), nullptr);

    // Drawing the overlay with its texts works on a canvas.
    auto canvas = Canvas::withPointSize({390, 844}, 1);
    ASSERT_TRUE(canvas);
    GraphicsContext ctx(*canvas);
    hud->drawRect(ctx, hud->bounds());
    EXPECT_GT(canvas->pixel(195, 422).a, 0.5);
}

TEST_F(MoreControlsTest, ShowingAgainBeforeTheFadeEndsKeepsTheHUD) {
    auto host = place<View>({0, 0, 390, 844});
    auto hud = ProgressHUD::show(host.get(), false);
    hud->hide(true);
    // Showing again during the fade cancels the pending removal, so the HUD is still attached a
    // second later.
    hud->show(false);
    advance(1);
    EXPECT_EQ(hud->superview(), host.get());
    EXPECT_TRUE(hud->isShowing());
}

TEST_F(MoreControlsTest, ActivityIndicatorTurnsOnTheClock) {
    auto spinner = place<ActivityIndicatorView>({0, 0, 20, 20});
    EXPECT_TRUE(spinner->isHidden()) << "hidden while stopped";
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    int before = spinner->step();
    advance(0.25);
    // The test expects three steps in a quarter second, with the step count wrapping at 12.
    EXPECT_EQ(spinner->step(), (before + 3) % 12);
    spinner->stopAnimating();
    advance(1);
    // Once stopped, the step count stays frozen and the view goes back to hidden.
    EXPECT_EQ(spinner->step(), (before + 3) % 12);
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(MoreControlsTest, ProgressViewClampsItsValue) {
    auto p = place<ProgressView>({0, 0, 100, 4});
    // The progress is held to the range 0 to 1.
    for (auto [in, out] : {std::pair{0.4, 0.4}, {-1.0, 0.0}, {7.0, 1.0}}) {
        p->setProgress(in);
        EXPECT_EQ(p->progress(), out);
    }
}

TEST_F(MoreControlsTest, ShareSheetKeepsItsItemsAndReportsTheChoice) {
    // history is shared across sheets, so it is cleared before constructing one records its items.
    ActivityViewController::history().clear();
    auto sheet = std::make_shared<ActivityViewController>(std::vector<std::string>{"/tmp/rec.m4a"});
    std::vector<std::pair<std::optional<std::string>, bool>> results;
    sheet->completionWithItemsHandler = [&](const std::optional<std::string>& type, bool done) {
        results.emplace_back(type, done);
    };
    ASSERT_EQ(ActivityViewController::history().size(), 1u);
    EXPECT_EQ(ActivityViewController::history()[0], std::vector<std::string>{"/tmp/rec.m4a"});
    sheet->complete("com.example.mail");
    // Once complete has reported, a later cancel produces no second result.
    sheet->cancel();  // only the first choice counts
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, "com.example.mail");
    EXPECT_TRUE(results[0].second);
}

TEST_F(MoreControlsTest, PageControlStepsTowardsTheTappedSide) {
    auto pc = place<PageControl>({0, 500, 200, 30});
    pc->setNumberOfPages(3);
    int changes = countEvents(*pc, ControlEvent::ValueChanged);
    // On a 200-wide control, x = 150 is on the right half and steps forward; the third tap is
    // already on the last page and reports nothing.
    tap({150, 515});
    tap({150, 515});
    tap({150, 515});  // already on the last page
    EXPECT_EQ(pc->currentPage(), 2);
    tap({20, 515});
    EXPECT_EQ(pc->currentPage(), 1);
    // Two forward steps and one step back make three changes.
    EXPECT_EQ(*counters[changes], 3);
}

TEST_F(MoreControlsTest, SwitchAndSliderDrawTheirState) {
    auto canvas = Canvas::withPointSize({200, 40}, 1);
    ASSERT_TRUE(canvas);
    {
        GraphicsContext ctx(*canvas);
        ToggleSwitch sw({0, 0, 51, 31});
        sw.setOn(true);
        sw.drawRect(ctx, sw.bounds());
    }
    Color track = canvas->pixel(8, 15);  // left of the thumb: the on colour
    // The green channel is expected within 0.03 of 199/255.
    EXPECT_NEAR(track.g, 199 / 255.0, 0.03);
    EXPECT_GT(canvas->pixel(37, 15).r, 0.95) << "the white thumb sits on the right";

    canvas->clear();
    {
        GraphicsContext ctx(*canvas);
        // At value 0.5 on a 200-wide slider, x = 40 lies in the filled part and x = 170 in the
        // unfilled rest of the track.
        Slider slider({0, 0, 200, 31});
        slider.minimumTrackTintColor = Color::red();
        slider.setValue(0.5);
        slider.drawRect(ctx, slider.bounds());
    }
    EXPECT_GT(canvas->pixel(40, 15).r, 0.9);  // filled part
    EXPECT_LT(canvas->pixel(40, 15).g, 0.1);
    EXPECT_GT(canvas->pixel(170, 15).g, 0.7);  // the grey rest of the track
}

TEST_F(MoreControlsTest, InterfaceFilePropertiesAreCheckedByKind) {
    ToggleSwitch sw;
    EXPECT_TRUE(sw.setValueForKey("on", true));
    EXPECT_TRUE(sw.isOn());
    // A value of the wrong kind is refused, as is a key the control does not have.
    EXPECT_FALSE(sw.setValueForKey("onTintColor", "not a colour"));
    EXPECT_FALSE(sw.setValueForKey("noSuchKey", 1));
    SegmentedControl seg;
    // Segments must be strings, and a style must be a name the spinner knows.
    EXPECT_FALSE(seg.setValueForKey("segments", Value::Array{1, 2}));
    ActivityIndicatorView spinner;
    EXPECT_FALSE(spinner.setValueForKey("style", "huge"));
}

}  // namespace
}  // namespace kit
