/*
 * Tests a progress overlay shown over a host view. It fills the host's bounds and blocks touches
 * unless its interaction is turned off. After an animated hide it stays attached until the fade
 * time has passed, and a show during that fade cancels the removal.
 */
#include "kit/ui/widgets/ProgressHUD.h"

#include "WidgetTest.h"
#include "kit/gfx/Canvas.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ProgressHUDCoversTheViewAndFadesAway) {
    auto host = place<View>({0, 0, 390, 844});
    auto hud = ProgressHUD::show(host.get(), true);
    ASSERT_NE(hud, nullptr);
    hud->setLabelText("Tuning in...");
    hud->setDetailsLabelText("Please wait");
    EXPECT_EQ(hud->superview(), host.get());
    EXPECT_EQ(hud->frame(), host->bounds());
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(window->hitTest({200, 400}), hud.get()) << "a HUD blocks touches by default";
    hud->userInteractionEnabled = false;
    EXPECT_EQ(window->hitTest({200, 400}), host.get()) << "unless its interaction is turned off";

    hud->hide(true);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(hud->superview(), host.get()) << "still fading";
    advance(ProgressHUD::kFadeDuration);
    EXPECT_EQ(hud->superview(), nullptr);

    // Drawing the overlay with its texts works on a canvas.
    auto canvas = Canvas::withPointSize({390, 844}, 1);
    ASSERT_TRUE(canvas);
    GraphicsContext ctx(*canvas);
    // The HUD was detached above, so this also shows that the overlay and its two labels draw
    // without a superview.
    hud->drawRect(ctx, hud->bounds());
    EXPECT_GT(canvas->pixel(195, 422).a, 0.5);
}

TEST_F(WidgetTest, ShowingAgainBeforeTheFadeEndsKeepsTheHUD) {
    auto host = place<View>({0, 0, 390, 844});
    auto hud = ProgressHUD::show(host.get(), false);
    hud->hide(true);
    hud->show(false);
    // Moves the clock one second on; if the removal queued by the hide still ran, the HUD would be
    // detached here.
    advance(1);
    EXPECT_EQ(hud->superview(), host.get());
    EXPECT_TRUE(hud->isShowing());
}

}  // namespace
}  // namespace kit
