#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "CraftedPng.h"
#include "TestSupport.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Animation.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/ImageView.h"

namespace kit {
namespace {

class RenderTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Device::current().scale = 2;
        window = Window::make();
        window->setFrame({0, 0, 60, 40});
        window->setBackgroundColor(Color::whiteColor());
        window->setHidden(false);
    }

    std::shared_ptr<View> addView(const Rect& frame, const Color& bg, View* parent = nullptr) {
        auto v = View::create(frame);
        v->setBackgroundColor(bg);
        (parent ? parent : window.get())->addSubview(v);
        return v;
    }

    // An image view filling the window, playing a red frame then a blue one over a second.
    std::shared_ptr<ImageView> addPlayingRedThenBlue() {
        auto solid = [](const Color& color) {
            auto c = Canvas::create(4, 4, 1);
            c->clear(color);
            return Image::fromCanvas(*c);
        };
        auto iv = View::create<ImageView>(Rect{0, 0, 60, 40});
        iv->animationImages = {solid(Color::red()), solid(Color::blue())};
        iv->animationDuration = 1;
        window->addSubview(iv);
        iv->startAnimating();
        return iv;
    }

    // The picture at scale 2; pixel coordinates are points x 2.
    Canvas shot() {
        auto c = renderer.renderToImage(*window);
        EXPECT_TRUE(c);
        return std::move(*c);
    }

    std::shared_ptr<Window> window;
    Renderer renderer;
};

void expectColor(const Canvas& c, double xPt, double yPt, const Color& want, double tol = 0.03) {
    Color got = c.pixel(int(xPt * c.scale()), int(yPt * c.scale()));
    EXPECT_NEAR(got.r, want.r, tol) << "at " << xPt << "," << yPt;
    EXPECT_NEAR(got.g, want.g, tol) << "at " << xPt << "," << yPt;
    EXPECT_NEAR(got.b, want.b, tol) << "at " << xPt << "," << yPt;
    EXPECT_NEAR(got.a, want.a, tol) << "at " << xPt << "," << yPt;
}

TEST_F(RenderTest, BackgroundFillsTheFrameAtTheDeviceScale) {
    addView({10, 10, 20, 10}, Color::red());
    Canvas c = shot();
    EXPECT_EQ(c.widthPx(), 120);
    EXPECT_EQ(c.heightPx(), 80);
    EXPECT_DOUBLE_EQ(c.scale(), 2);
    expectColor(c, 10.25, 10.25, Color::red());  // first pixel inside
    expectColor(c, 29.75, 19.75, Color::red());  // last pixel inside
    expectColor(c, 9.75, 10.25, Color::whiteColor());
    expectColor(c, 30.25, 15, Color::whiteColor());
}

// A picture drawn again over an old one: the old pixels never show, whether the window's
// background paints every pixel (the picture is not cleared first) or not (translucent, rounded,
// shifted or smaller than the picture: it is cleared to black first).
TEST_F(RenderTest, APictureDrawnAgainShowsNothingOfTheOldOne) {
    struct Case {
        const char* name;
        Color background;
        double cornerRadius;
        Rect frame;
        Color corner, farCorner;  // at the picture's top left and bottom right pixels
    } cases[] = {
        {"opaque", Color::whiteColor(), 0, {0, 0, 60, 40}, Color::whiteColor(), Color::whiteColor()},
        {"translucent",
         Color::whiteColor().withAlpha(0.5),
         0,
         {0, 0, 60, 40},
         Color::rgb(0.5, 0.5, 0.5),
         Color::rgb(0.5, 0.5, 0.5)},
        {"rounded", Color::whiteColor(), 8, {0, 0, 60, 40}, Color::black(), Color::black()},
        {"shifted", Color::whiteColor(), 0, {1, 1, 60, 40}, Color::black(), Color::whiteColor()},
        {"part of a pixel short",
         Color::whiteColor(),
         0,
         {0, 0, 59.7, 40},
         Color::whiteColor(),
         Color::rgb(0.4, 0.4, 0.4)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        window->setBackgroundColor(k.background);
        window->layer()->setCornerRadius(k.cornerRadius);
        window->setFrame(k.frame);
        auto canvas = Canvas::withPointSize({60, 40}, 2);
        ASSERT_TRUE(canvas);
        canvas->clear(Color::red());
        renderer.render(*window, *canvas);
        expectColor(*canvas, 0.25, 0.25, k.corner);
        expectColor(*canvas, 59.75, 39.75, k.farCorner);
        // The picture the window keeps between updates too.
        renderer.invalidate();
        const Canvas& kept = renderer.update(*window);
        expectColor(kept, 0.25, 0.25, k.corner);
    }
}

TEST_F(RenderTest, CornerRadiusClipsTheSubviewsWhenMasking) {
    auto v = addView({10, 10, 40, 20}, Color::red());
    v->layer()->setCornerRadius(10);
    v->setClipsToBounds(true);
    addView({0, 0, 40, 20}, Color::blue(), v.get());
    Canvas c = shot();
    expectColor(c, 10.5, 10.5, Color::whiteColor());  // outside the rounded corner
    expectColor(c, 30, 20, Color::blue());
    expectColor(c, 20, 11, Color::blue());  // along the straight edge

    v->setClipsToBounds(false);
    expectColor(shot(), 10.5, 10.5, Color::blue());
}

TEST_F(RenderTest, BorderIsDrawnOnTopOfTheSubviews) {
    auto v = addView({10, 10, 40, 20}, Color::red());
    v->layer()->setBorderWidth(2);
    v->layer()->setBorderColor(Color::green());
    addView({0, 0, 40, 20}, Color::blue(), v.get());
    v->layer()->markDirty();
    Canvas c = shot();
    expectColor(c, 11, 20, Color::green());
    expectColor(c, 30, 29, Color::green());
    expectColor(c, 30, 20, Color::blue());
    expectColor(c, 12.5, 20, Color::blue());
}

TEST_F(RenderTest, ParentOpacityAppliesToItsChildrenAsAGroup) {
    auto parent = addView({0, 0, 60, 40}, Color::clear());
    addView({10, 10, 20, 20}, Color::red(), parent.get());
    addView({20, 10, 20, 20}, Color::blue(), parent.get());
    parent->setAlpha(0.5);
    Canvas c = shot();
    // Where they overlap only the blue shows, at half strength over white; drawn one by one the
    // red would shine through (green 0.25).
    expectColor(c, 25, 20, Color::rgb(0.5, 0.5, 1), 0.02);
    expectColor(c, 15, 20, Color::rgb(1, 0.5, 0.5), 0.02);
}

TEST_F(RenderTest, ShadowFallsOutsideTheView) {
    window->setBackgroundColor(Color::black());
    struct Case {
        const char* name;
        bool withPath;
        bool withSubview;
        bool masked;  // masking to the bounds clips the shadow away
    };
    for (auto cs : {Case{"plain", false, false, false}, Case{"grouped", false, true, false},
                    Case{"path", true, false, false}, Case{"masked", false, true, true}}) {
        SCOPED_TRACE(cs.name);
        auto v = addView({10, 5, 20, 10}, Color::whiteColor());
        v->layer()->setShadowColor(Color::red());
        v->layer()->setShadowOpacity(1);
        v->layer()->setShadowOffset({0, 8});
        v->layer()->setShadowRadius(1);
        if (cs.withPath) v->layer()->setShadowPath(Path::rect(v->bounds()));
        if (cs.withSubview) addView({5, 2, 4, 4}, Color::blue(), v.get());
        v->setClipsToBounds(cs.masked);
        Canvas c = shot();
        expectColor(c, 20, 10, Color::whiteColor());  // the view itself
        Color below = c.pixel(20 * 2, 20 * 2);        // 5 points under it
        if (cs.masked) {
            EXPECT_LT(below.r, 0.05);
        } else {
            EXPECT_GT(below.r, 0.8);
            EXPECT_LT(below.g, 0.1);
        }
        expectColor(c, 50, 35, Color::black());  // far away: nothing
        expectColor(c, 20, 2, Color::black());   // above (the offset is downwards)
        v->removeFromSuperview();
    }
}

TEST_F(RenderTest, HiddenAndTransparentViewsDoNotDraw) {
    auto hidden = addView({0, 0, 30, 40}, Color::red());
    auto clear = addView({30, 0, 30, 40}, Color::red());
    addView({5, 5, 5, 5}, Color::blue(), hidden.get());
    hidden->setHidden(true);
    clear->setAlpha(0);
    Canvas c = shot();
    expectColor(c, 7, 7, Color::whiteColor());
    expectColor(c, 45, 20, Color::whiteColor());
}

TEST_F(RenderTest, TransformRotatesAboutTheCentre) {
    auto bar = addView({10, 18, 40, 4}, Color::red());  // centre (30, 20)
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    Canvas c = shot();
    expectColor(c, 30, 5, Color::red());
    expectColor(c, 30, 35, Color::red());
    expectColor(c, 15, 20, Color::whiteColor());
    expectColor(c, 45, 20, Color::whiteColor());
}

TEST_F(RenderTest, RunningOpacityAnimationShowsItsValueAndCompletesOnce) {
    window->setBackgroundColor(Color::black());
    auto v = addView({0, 0, 60, 40}, Color::whiteColor());
    auto a = Animation::basic("opacity");
    a->fromValue = 0;
    a->toValue = 1;
    a->duration = 1;
    a->timing = TimingFunction::Linear;
    int completions = 0;
    bool finishedFlag = false;
    a->completion = [&](bool finished) {
        ++completions;
        finishedFlag = finished;
    };
    v->layer()->addAnimation(a, "fade");
    advance(0.25);
    expectColor(shot(), 30, 20, Color::white(0.25), 0.02);
    bool changed = false;
    renderer.update(*window, &changed);
    advance(0.5);
    renderer.update(*window, &changed);
    EXPECT_TRUE(changed) << "an animating window is drawn every frame";
    expectColor(shot(), 30, 20, Color::white(0.75), 0.02);
    EXPECT_EQ(completions, 0);
    advance(0.5);
    expectColor(shot(), 30, 20, Color::whiteColor());
    shot();
    renderer.update(*window);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finishedFlag);
    EXPECT_EQ(v->layer()->animation("fade"), nullptr);
    EXPECT_FALSE(renderer.isAnimating());
}

TEST_F(RenderTest, AnimationsEndWithoutDrawing) {
    auto v = addView({0, 0, 60, 40}, Color::whiteColor());
    auto a = Animation::basic("position.y");
    a->fromValue = 0;
    a->toValue = 20;
    a->duration = 0.3;
    int completions = 0;
    a->completion = [&](bool finished) { completions += finished ? 1 : 100; };
    v->layer()->addAnimation(a, "move");
    advance(0.2);
    EXPECT_TRUE(renderer.tickAnimations(*window));
    EXPECT_EQ(completions, 0);
    advance(0.2);
    EXPECT_FALSE(renderer.tickAnimations(*window));
    renderer.tickAnimations(*window);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(v->layer()->animation("move"), nullptr);
}

// Only what lies in the window's tree runs or ends; ending animations complete in the tree's order
// (whatever the order they were added in), and a layer let go while animating is forgotten.
TEST_F(RenderTest, AnimationsRunAndEndOnlyInTheWindowAndCompleteInTreeOrder) {
    auto slide = [](std::vector<std::string>& log, std::string name) {
        auto a = Animation::basic("position.x");
        a->fromValue = 0;
        a->toValue = 10;
        a->duration = 0.2;
        a->completion = [&log, name](bool finished) { log.push_back(name + (finished ? "" : " cut")); };
        return a;
    };
    std::vector<std::string> log;
    auto first = addView({0, 0, 10, 10}, Color::red());
    auto second = addView({10, 0, 10, 10}, Color::blue());
    auto outside = View::create(Rect{0, 0, 10, 10});
    {
        auto gone = Layer::make();
        gone->addAnimation(slide(log, "gone"), "x");
    }  // a layer that no longer exists never ends or runs
    outside->layer()->addAnimation(slide(log, "outside"), "x");
    EXPECT_FALSE(renderer.tickAnimations(*window));
    second->layer()->addAnimation(slide(log, "second"), "x");
    first->layer()->addAnimation(slide(log, "first"), "x");
    EXPECT_TRUE(renderer.tickAnimations(*window));
    advance(0.3);
    EXPECT_FALSE(renderer.tickAnimations(*window));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

    // The layer outside ends once it is shown; an image view playing frames runs only while shown.
    window->addSubview(outside);
    renderer.tickAnimations(*window);
    EXPECT_EQ(log.back(), "outside");
    auto c = Canvas::create(4, 4, 1);
    auto iv = View::create<ImageView>(Rect{0, 0, 10, 10});
    iv->animationImages = {Image::fromCanvas(*c), Image::fromCanvas(*c)};
    iv->animationDuration = 1;
    iv->startAnimating();
    EXPECT_FALSE(renderer.tickAnimations(*window));
    window->addSubview(iv);
    EXPECT_TRUE(renderer.tickAnimations(*window));
    iv->stopAnimating();
    EXPECT_FALSE(renderer.tickAnimations(*window));
}

TEST_F(RenderTest, KeptAnimationHoldsItsEndValue) {
    window->setBackgroundColor(Color::black());
    auto v = addView({0, 0, 60, 40}, Color::whiteColor());
    auto a = Animation::basic("opacity");
    a->fromValue = 1;
    a->toValue = 0.5;
    a->duration = 0.5;
    a->removedOnCompletion = false;
    int completions = 0;
    a->completion = [&](bool) { ++completions; };
    v->layer()->addAnimation(a, "dim");
    advance(2);
    expectColor(shot(), 30, 20, Color::white(0.5), 0.02);
    shot();
    EXPECT_EQ(completions, 1);
    EXPECT_NE(v->layer()->animation("dim"), nullptr);
}

TEST_F(RenderTest, ShapeStrokeEndAnimationDrawsPartOfThePath) {
    auto shape = ShapeLayer::make();
    shape->setFrame({0, 0, 60, 40});
    Path line;
    line.moveTo({0, 20});
    line.lineTo({60, 20});
    shape->setPath(line);
    shape->setFillColor(Color::clear());
    shape->setStrokeColor(Color::blue());
    shape->setLineWidth(4);
    window->layer()->addSublayer(shape);
    auto a = Animation::basic("strokeEnd");
    a->fromValue = 0;
    a->toValue = 1;
    a->duration = 1;
    a->timing = TimingFunction::Linear;
    shape->addAnimation(a, "draw");
    advance(0.5);
    Canvas c = shot();
    expectColor(c, 10, 20, Color::blue());
    expectColor(c, 50, 20, Color::whiteColor());
    advance(1);
    expectColor(shot(), 50, 20, Color::blue());
}

class CountingView : public View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override {
        ++draws;
        ctx.fillRect(rect, Color::green());
    }
    int draws = 0;
};

TEST_F(RenderTest, ContentIsDrawnAgainOnlyWhenItChanged) {
    auto v = View::create<CountingView>(Rect{10, 10, 20, 20});
    window->addSubview(v);
    bool changed = false;
    renderer.update(*window, &changed);
    EXPECT_TRUE(changed);
    renderer.update(*window, &changed);
    EXPECT_FALSE(changed) << "an unchanged window is not composited again";
    shot();
    EXPECT_EQ(v->draws, 1);

    v->setCenter({40, 25});  // moved: composited again, content reused
    const Canvas& moved = renderer.update(*window, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(v->draws, 1);
    expectColor(moved, 40, 25, Color::green());
    expectColor(moved, 15, 15, Color::whiteColor());

    v->setNeedsDisplay();
    renderer.update(*window);
    EXPECT_EQ(v->draws, 2);
    v->setFrame({0, 0, 30, 30});  // resized: drawn at the new size
    renderer.update(*window);
    EXPECT_EQ(v->draws, 3);
}

TEST_F(RenderTest, AnimatingImageViewIsRedrawnEachFrame) {
    addPlayingRedThenBlue();
    expectColor(renderer.update(*window), 30, 20, Color::red());
    EXPECT_TRUE(renderer.isAnimating());
    advance(0.6);
    expectColor(renderer.update(*window), 30, 20, Color::blue());
}

// A frame changes every 0.5 s: the picture is drawn again in exactly the steps where it changed,
// not in the step after as well.
TEST_F(RenderTest, AnAnimatingImageViewRedrawsOnlyWhenItsFrameChanges) {
    auto iv = addPlayingRedThenBlue();
    renderer.update(*window);
    renderer.watchContentDraws(*iv->layer());
    const auto drawsBefore = renderer.contentDrawCount();
    auto shown = iv->currentFrameIndex();
    int frameChanges = 0;
    for (int step = 1; step <= 30; ++step) {
        advance(0.125);
        bool changed = false;
        renderer.update(*window, &changed);
        const bool newFrame = iv->currentFrameIndex() != shown;
        shown = iv->currentFrameIndex();
        frameChanges += newFrame ? 1 : 0;
        EXPECT_EQ(changed, newFrame) << "step " << step;
    }
    EXPECT_EQ(frameChanges, 7);
    EXPECT_EQ(renderer.contentDrawCount() - drawsBefore, 7u);
    EXPECT_EQ(renderer.contentDrawCount(*iv->layer()), 7u);
    EXPECT_EQ(renderer.contentDrawCount(*window->layer()), 0u) << "not watched";
}

// A frame list with a missing picture (null) and one that cannot be decoded keeps the last
// frame drawn on screen through them; the dump tells the frame count and the frame shown.
TEST_F(RenderTest, AnimationKeepsTheLastFrameThroughMissingAndCorruptFrames) {
    test::TempDir dir;
    Paths::addResourceDir(dir.path());
    {
        // The signature and a whole header chunk (4 x 4 px), then nothing.
        auto header = test::pngSignature();
        test::pngChunk(header, "IHDR", test::pngHeaderFields(4, 4, 8, 6));
        std::ofstream bad(dir.path() / "bad.png", std::ios::binary);
        bad.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    }
    auto bad = Image::named("bad");
    ASSERT_TRUE(bad);  // measured from its header; the pixels fail when drawn
    auto c = Canvas::create(4, 4, 1);
    c->clear(Color::red());
    auto iv = View::create<ImageView>(Rect{0, 0, 60, 40});
    iv->animationImages = {Image::fromCanvas(*c), nullptr, bad};
    iv->animationDuration = 3;
    window->addSubview(iv);
    iv->startAnimating();
    for (double t : {0.0, 1.0, 1.0}) {
        advance(t);
        expectColor(renderer.update(*window), 30, 20, Color::red());
    }
    Value::Dictionary d;
    iv->describeProperties(d);
    EXPECT_EQ(d["animationFrames"].asInteger(), 3);
    EXPECT_EQ(d["animationFrame"].asInteger(), 2);
    EXPECT_EQ(d["animating"].toBool(), true);
    EXPECT_TRUE(consoleHas("Image \"bad\": corrupt PNG: the file ends early"));
    Image::clearCache();
}

// Stopped frames with no image of their own leave the view empty, whether stopped after playing
// or never started: no frame of the list stays frozen on screen. An image of its own shows.
TEST_F(RenderTest, StoppedFramesWithoutAnImageShowNothing) {
    auto iv = addPlayingRedThenBlue();
    expectColor(renderer.update(*window), 30, 20, Color::red());
    iv->stopAnimating();
    expectColor(renderer.update(*window), 30, 20, Color::whiteColor());
    EXPECT_EQ(iv->displayedImage(), nullptr);
    advance(0.6);
    expectColor(renderer.update(*window), 30, 20, Color::whiteColor());
    auto c = Canvas::create(4, 4, 1);
    c->clear(Color::green());
    iv->setImage(Image::fromCanvas(*c));
    expectColor(renderer.update(*window), 30, 20, Color::green());
}

// A looping frame list too large for the decoded-image budget holds one frame at a time (each
// would be dropped before its turn came again anyway); one that fits keeps its frames decoded.
TEST_F(RenderTest, LoopingFramesStayDecodedOnlyWhenTheyFitTheBudget) {
    test::TempDir dir;
    Paths::addResourceDir(dir.path());
    constexpr int kFrames = 6, kBytes = 16 * 16 * 4;
    std::vector<Image::Ptr> frames;
    for (int i = 0; i < kFrames; ++i) {
        auto c = Canvas::create(16, 16, 1);
        c->clear(Color::white(i / 10.0));
        ASSERT_TRUE(c->writePng(dir.path() / fmt::format("loop{}.png", i)).ok());
        frames.push_back(Image::named(fmt::format("loop{}", i)));
        ASSERT_TRUE(frames.back());
    }
    const int64_t budget = Image::decodedBudget();
    struct Case {
        int64_t budget;
        int mostResident;  // frames decoded at once while playing
        int secondLoopDecodes;
    };
    for (Case k : {Case{kFrames * kBytes, kFrames, 0}, Case{3 * kBytes, 1, kFrames}}) {
        SCOPED_TRACE(k.budget);
        for (const auto& f : frames) f->discardPixels();
        ASSERT_EQ(Image::decodedCount(), 0);
        Image::setDecodedBudget(k.budget);
        auto iv = View::create<ImageView>(Rect{0, 0, 60, 40});
        iv->animationImages = frames;
        iv->animationDuration = kFrames;
        window->addSubview(iv);
        iv->startAnimating();
        int mostResident = 0;
        int64_t decodes = 0;
        for (int loop = 0; loop < 2; ++loop) {
            if (loop == 1) decodes = Image::decodes();
            for (int i = 0; i < kFrames; ++i) {
                expectColor(renderer.update(*window), 30, 20, Color::white(i / 10.0), 0.01);
                mostResident = std::max(mostResident, Image::decodedCount());
                advance(1);
            }
        }
        EXPECT_EQ(mostResident, k.mostResident);
        EXPECT_EQ(Image::decodes() - decodes, k.secondLoopDecodes);
        iv->removeFromSuperview();
    }
    Image::setDecodedBudget(budget);
    Image::clearCache();
}

// Drawn content is kept while it shows and let go when it stops showing (hidden, or out of the
// window though still owned), then drawn afresh.
TEST_F(RenderTest, BackingStoresLastOnlyWhileTheirLayersShow) {
    auto v = View::create<CountingView>(Rect{0, 0, 60, 40});
    window->addSubview(v);
    renderer.update(*window);
    EXPECT_EQ(renderer.backingStoreBytes(), 120 * 80 * 4);

    v->setHidden(true);
    expectColor(renderer.update(*window), 30, 20, Color::whiteColor());
    EXPECT_EQ(renderer.backingStoreBytes(), 0);
    v->setHidden(false);
    expectColor(renderer.update(*window), 30, 20, Color::green());
    EXPECT_EQ(v->draws, 2);

    v->removeFromSuperview();
    renderer.update(*window);
    EXPECT_EQ(renderer.backingStoreBytes(), 0);

    // An image view keeps a copy only of an image reduced to fit (filtering it down each time
    // would cost more than compositing the copy); an enlarged one is drawn straight in.
    for (auto [side, storeBytes] : {std::pair{4, 0}, std::pair{200, 80 * 40 * 4}}) {
        SCOPED_TRACE(side);
        auto c = Canvas::create(side, side, 1);
        c->clear(Color::blue());
        auto iv = View::create<ImageView>(Image::fromCanvas(*c));
        iv->setFrame({10, 10, 40, 20});
        iv->setContentMode(ContentMode::ScaleToFill);
        window->addSubview(iv);
        const Canvas& shown = renderer.update(*window);
        expectColor(shown, 30, 20, Color::blue());
        expectColor(shown, 5, 5, Color::whiteColor());
        EXPECT_EQ(renderer.backingStoreBytes(), storeBytes);
        iv->removeFromSuperview();
    }
}

TEST_F(RenderTest, RotatedScreenIsDrawnInTheNewShape) {
    auto w = Window::make();
    w->setHidden(false);
    Device::current().interfaceOrientation = Orientation::LandscapeRight;
    w->updateToScreen();
    auto c = renderer.renderToImage(*w);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->widthPx(), 844 * 2);
    EXPECT_EQ(c->heightPx(), 390 * 2);
}

TEST_F(RenderTest, WritesPng) {
    addView({10, 10, 20, 10}, Color::red());
    auto path = home() / "shots" / "a.png";
    ASSERT_TRUE(renderer.writePng(*window, path));
    auto img = Image::load(path);
    ASSERT_TRUE(img);
    EXPECT_EQ((*img)->pixelWidth(), 120);
    EXPECT_FALSE(renderer.writePng(*window, "/proc/no/such/dir/a.png"));
}

// ---- display link ----

TEST_F(RenderTest, DisplayLinkFiresAtItsRateOnTheManualClock) {
    std::vector<double> stamps;
    auto link = DisplayLink::make([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->setPreferredFramesPerSecond(30);
    link->add();
    Date start = RunLoop::main().now();
    advance(1.0 + 1e-6);
    ASSERT_EQ(stamps.size(), 30u);
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_NEAR(stamps[i] - start, (i + 1) / 30.0, 1e-6);

    link->setPaused(true);
    advance(1);
    EXPECT_EQ(stamps.size(), 30u);
    link->setPaused(false);
    advance(0.5 + 1e-6);
    EXPECT_EQ(stamps.size(), 45u);

    link->invalidate();
    advance(1);
    EXPECT_EQ(stamps.size(), 45u);
    EXPECT_FALSE(link->isValid());
}

TEST_F(RenderTest, DisplayLinkSkipsMissedFramesAndStaysAliveUntilInvalidated) {
    std::vector<double> stamps;
    std::weak_ptr<DisplayLink> weak;
    Date start = RunLoop::main().now();
    {
        auto link = DisplayLink::make([&](DisplayLink& l) {
            stamps.push_back(l.timestamp() - start);
            if (stamps.size() == 3) l.invalidate();
        });
        link->setPreferredFramesPerSecond(10);
        link->add();
        weak = link;
    }
    EXPECT_FALSE(weak.expired()) << "the run loop keeps an added link";
    // The loop was busy for half a second: one late frame, then back on the cadence.
    clock->set(start + 0.55);
    runDue();
    advance(0.2);
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_NEAR(stamps[0], 0.1, 1e-6);
    EXPECT_NEAR(stamps[1], 0.6, 1e-6);
    EXPECT_NEAR(stamps[2], 0.7, 1e-6);
    EXPECT_TRUE(weak.expired());
}

// A view that paints its own content: its left half blue.
class HalfBlueView : public View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        ctx.fillRect({0, 0, bounds().width() / 2, bounds().height()}, Color::blue());
    }
};

TEST_F(RenderTest, SublayersDrawInZOrderANegativeOneBeneathTheViewsContent) {
    auto v = View::create<HalfBlueView>(Rect{0, 0, 40, 20});
    window->addSubview(v);
    auto green = Layer::make(), red = Layer::make();
    green->setFrame({0, 0, 40, 20});
    green->setBackgroundColor(Color::green());
    red->setFrame({20, 0, 20, 20});
    red->setBackgroundColor(Color::red());
    v->layer()->addSublayer(red);
    v->layer()->addSublayer(green);
    // In tree order the green layer covers everything.
    Canvas c = shot();
    expectColor(c, 5, 10, Color::green());
    expectColor(c, 30, 10, Color::green());
    // Green below zero goes under the view's own picture; red above it stays on top.
    green->setZPosition(-1);
    red->setZPosition(1);
    c = shot();
    expectColor(c, 5, 10, Color::blue());
    expectColor(c, 30, 10, Color::red());
    // Among negative ones, the lower draws first.
    red->setZPosition(-2);
    c = shot();
    expectColor(c, 30, 10, Color::green());
}

}  // namespace
}  // namespace kit
