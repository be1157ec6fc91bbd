// Drawing costs: a 300 x 300 point arc gauge (dashed thick track, dotted ring, glowing fill, value
// text) at the device scales the app runs at, and a full-screen fill.
//
//   gfx_bench [--png DIR]   with --png, also writes the pictures it draws (for a look).
#include <benchmark/benchmark.h>

#include <cstring>
#include <numbers>
#include <string>

#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

using namespace kit;

namespace {

constexpr double pi = std::numbers::pi;

struct Glow {
    double radius;
    Color color;
    bool center;
};

// The gauge as the meter draws it: W = 300, track width 32, dash 10 of 12.5, fill to `progress`.
void drawGauge(GraphicsContext& g, double progress, const std::vector<Glow>& glows) {
    // S is 268, so the fill track's centre line sits at S / 2 - tw = 102 and the dotted ring at S
    // / 2 - 2 * tw + 2 = 72.
    const double W = 300, S = W - 32, tw = 32;
    const Point C{W / 2, W / 2};
    // Angles are in units of pi, and the track runs from -1.2 to 0.2, a span of 1.4. At progress
    // 60, f = -1.2 + 0.84 = -0.36; 0 gives -1.2 and 100 gives 0.2.
    const double f = -1.2 + 1.4 * progress / 100;
    Color fill = Color::rgb255(57, 255, 20), blank = Color::lightGray();

    // The dash pattern always totals 12.5: with dash 10 that is 10 on and 2.5 off. The save and
    // restore keep the dash to this stroke, while the colour and width set before save stay set
    // afterwards.
    auto dashedArc = [&](Color color, double radius, double lw, double a, double b, double dash) {
        g.beginPath();
        g.addArc(C, radius, a * pi, b * pi, ArcDirection::Clockwise);
        g.setStrokeColor(color);
        g.setLineWidth(lw);
        g.save();
        g.setLineDash(0, {dash, 12.5 - dash});
        g.stroke();
        g.restore();
    };
    // Track, dotted ring, ticks.
    dashedArc(blank, S / 2 - tw, tw, -1.2, 0.2, 10);
    // The save and restore keep the ring's width 4 and its 1-on-8-off dots from reaching the fill
    // strokes.
    g.save();
    g.setLineWidth(4);
    g.setLineDash(0, {1, 8});
    g.beginPath();
    g.addArc(C, S / 2 - 2 * tw + 2, -1.2 * pi, 0.2 * pi, ArcDirection::Clockwise);
    g.setStrokeColor(Color::whiteColor());
    g.stroke();
    g.restore();
    // Fill: plain, or one pass per glow entry.
    if (glows.empty()) dashedArc(fill, S / 2 - tw, tw, -1.2, f, 10);
    // setShadow is called outside any save, so each glow's shadow stays in place until the next
    // setShadow or clearShadow.
    for (const auto& glow : glows) {
        if (!glow.center) {
            g.setShadow({0, 0}, glow.radius, glow.color);
            dashedArc(fill, S / 2 - tw, tw, -1.2, f, 10);
        } else {
            g.beginPath();
            // The radius is 134 - 48 + 16 = 102, the same as the track's centre line. This pass
            // strokes a nearly transparent fill colour at width 0 under a shadow.
            g.addArc(C, S / 2 - 1.5 * tw + 16, -1.2 * pi, f * pi, ArcDirection::Clockwise);
            g.setStrokeColor(fill.withAlpha(0.08));
            g.setLineWidth(0);
            g.setShadow({0, 0}, glow.radius, glow.color);
            g.save();
            g.stroke();
            g.restore();
        }
    }
    // Indicator with the default shadow.
    g.setShadow({0, 6}, 10, Color::rgb(0, 0, 0, 1.0 / 3));
    // The indicator is a 0.01-wide slice ending at f, at radius 111.6 with width 51.2, dashed 8 on
    // and 4.5 off.
    dashedArc(Color::red(), S / 2 - 0.7 * tw, 1.6 * tw, f - 0.01, f, 8);
    // Clearing here keeps the indicator's drop shadow off the text drawn next.
    g.clearShadow();
    // Value and caption.
    g.drawText("15°", {0, 105, W, 80}, Font::system(67), Color::darkGray(), TextAlignment::Center);
    g.drawText("Warming", {0, 185, W, 24}, Font::system(17, FontWeight::Medium), Color::lightGray(),
               TextAlignment::Center);
}

const std::vector<Glow> kOneGlow = {{15, Color::rgb255(57, 255, 20), false}};
// These are eight passes: four ring glows (three grey, one green) and four centre glows.
const std::vector<Glow> kMeterGlow = {
    {40, Color::lightGray(), false},        {40, Color::lightGray(), false},
    {30, Color::lightGray(), false},        {20, Color::rgb255(57, 255, 20), false},
    {10, Color::rgb255(57, 255, 20), true}, {30, Color::rgb255(57, 255, 20), true},
    {30, Color::rgb255(57, 255, 20), true}, {30, Color::rgb255(57, 255, 20), true},
};

void gauge(benchmark::State& state, const std::vector<Glow>& glows) {
    // The scale comes from Arg, 2 or 3, so each gauge is timed at both device scales.
    double scale = static_cast<double>(state.range(0));
    auto canvas = Canvas::withPointSize({300, 300}, scale);
    for (auto _ : state) {
        // Every iteration clears the canvas and builds a new context, so each draw starts from the
        // same picture and fresh context state. DoNotOptimize on the pixels keeps the drawing from
        // being dropped.
        canvas->clear(Color::black());
        GraphicsContext g(*canvas);
        drawGauge(g, 60, glows);
        benchmark::DoNotOptimize(canvas->data());
    }
}

void BM_GaugeGlow15(benchmark::State& state) {
    gauge(state, kOneGlow);
}
void BM_GaugeMeterGlow(benchmark::State& state) {
    gauge(state, kMeterGlow);
}
void BM_GaugePlain(benchmark::State& state) {
    gauge(state, {});
}
BENCHMARK(BM_GaugeGlow15)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaugeMeterGlow)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaugePlain)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FullCanvasFill(benchmark::State& state) {
    auto canvas = Canvas::withPointSize({390, 844}, 3);
    // The context is built once, outside the loop, so only the fill itself is timed.
    GraphicsContext g(*canvas);
    for (auto _ : state) {
        g.fillRect({0, 0, 390, 844}, Color::rgb255(26, 27, 70));
        benchmark::DoNotOptimize(canvas->data());
    }
}
BENCHMARK(BM_FullCanvasFill)->Unit(benchmark::kMillisecond);

void BM_FullCanvasGradient(benchmark::State& state) {
    auto canvas = Canvas::withPointSize({390, 844}, 3);
    GraphicsContext g(*canvas);
    for (auto _ : state) {
        // The gradient runs vertically from the top edge (0, 0) to the bottom (0, 844).
        g.drawLinearGradient({{Color::rgb255(26, 27, 70), Color::rgb255(17, 17, 17)}, {0, 1}}, {0, 0}, {0, 844});
        benchmark::DoNotOptimize(canvas->data());
    }
}
BENCHMARK(BM_FullCanvasGradient)->Unit(benchmark::kMillisecond);

void writePictures(const std::string& dir) {
    // Only the two glowing gauges are written, both at scale 2; the plain gauge is not.
    for (auto [name, glows] : {std::pair{"gauge-glow15", &kOneGlow}, std::pair{"gauge-meter", &kMeterGlow}}) {
        auto canvas = Canvas::withPointSize({300, 300}, 2);
        canvas->clear(Color::black());
        {
            GraphicsContext g(*canvas);
            drawGauge(g, 60, *glows);
        }
        (void)canvas->writePng(dir + "/" + name + ".png");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A --png given as the last argument has no directory and is skipped. The pictures are written
    // before any benchmark runs.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0) writePictures(argv[i + 1]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
