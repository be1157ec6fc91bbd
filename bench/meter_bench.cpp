// The home meter's hot paths: the 0.5 s level step at growing history lengths, the 0.1 s reading
// step (four gauges and the number, without painting), and a full redraw of the meter screen
// (four glowing gauges and the labels) at phone size and scale 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "RunDir.h"
#include "app/AppDelegate.h"
#include "emf/CLMManager.h"
#include "emf/MainViewController.h"
#include "kit/core/Clock.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/sensors/ManualMagnetometer.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

std::shared_ptr<kit::ManualClock> g_clock;
std::shared_ptr<kit::ManualMagnetometer> g_field;

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    kit::RunLoop::main().adoptCurrentThread();
    g_clock = std::make_shared<kit::ManualClock>();
    kit::RunLoop::main().setClock(g_clock);
    kit::Console::shared().startCapture();  // keeps the engine's lines off the figures
    auto home = bench::makeRunDir("umbrascope-meter-bench");
    std::filesystem::create_directories(home);
    kit::Paths::setHome(home);
    kit::UserDefaults::standard().resetInMemory();
    kit::Device::set(kit::DeviceProfile::phone());
    g_field = std::make_shared<kit::ManualMagnetometer>();
    g_field->setField({30, -20, -35});
    CLMManager::sharedManager().motionManager()->setSource(g_field);
}

std::shared_ptr<MainViewController> makeMeter() {
    setUpProcess();
    auto sb = kit::Storyboard::load("Main");
    if (!sb) return nullptr;
    return std::dynamic_pointer_cast<MainViewController>((*sb)->instantiateViewController("MainViewController"));
}

// One level tick after `range(0)` earlier entries in the history.
void BM_LevelTick(benchmark::State& state) {
    auto meter = makeMeter();
    meter->view();
    auto history = static_cast<int>(state.range(0));
    for (int i = 0; i < history; ++i) {
        meter->dbTrackerView->setValue(300 + i % 600);
        meter->levelTimerCallback();
    }
    int i = 0;
    for (auto _ : state) {
        meter->dbTrackerView->setValue(300 + (i++ % 600));
        meter->levelTimerCallback();
    }
    benchmark::DoNotOptimize(meter->averageSoundLevel);
    kit::Console::shared().clear();
}
BENCHMARK(BM_LevelTick)->Arg(0)->Arg(10000)->Arg(1000000)->ArgName("history");

// One reading step on a field that changes every time (the texts change, as on a device).
void BM_ReadAction(benchmark::State& state) {
    auto meter = makeMeter();
    meter->view();
    meter->magnetoObject->functionEntryPointMagnetoVC();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_field->setField({30 + (i % 50) * 0.1, -20, -35});
        meter->magnetoObject->updateMotionViews2();
        ++i;
        state.ResumeTiming();
        meter->readAction();
    }
    meter->magnetoObject->stopMotion();
    kit::Console::shared().clear();
}
BENCHMARK(BM_ReadAction);

// Everything on the meter screen drawn again (no cached content), as after a theme change.
void BM_MeterFullRedraw(benchmark::State& state) {
    kit::Device::set(kit::DeviceProfile::phone());
    auto meter = makeMeter();
    auto window = kit::Window::make();
    window->setRootViewController(meter);
    window->makeKeyAndVisible();
    kit::RunLoop::main().advance(0.6);  // the engine's first samples, the theme, the first level
    window->layoutIfNeeded();
    auto canvas = kit::Canvas::withPointSize(window->bounds().size, 2);
    kit::Renderer renderer;
    std::function<void(kit::View&)> dirty = [&](kit::View& v) {
        v.setNeedsDisplay();
        for (auto& s : v.subviews()) dirty(*s);
    };
    for (auto _ : state) {
        dirty(*window);
        renderer.invalidate();
        renderer.render(*window, *canvas);
        benchmark::DoNotOptimize(canvas->data());
    }
    meter->magnetoObject->stopMotion();
    window.reset();
    kit::Console::shared().clear();
}
BENCHMARK(BM_MeterFullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// One gauge drawn alone at scale 2: the main gauge (300 points) and an axis gauge (120 points),
// with and without the glow.
void BM_GaugeDraw(benchmark::State& state) {
    setUpProcess();
    double side = static_cast<double>(state.range(0));
    auto g = kit::View::create<GaugeSliderView>(kit::Rect{0, 0, side, side});
    g->setMinValue(0);
    g->setMaxValue(1024);
    g->setTrackWidth(side > 200 ? 32 : 12);
    g->setThickness(side > 200 ? 10 : 4);
    g->setFillPathColor(kit::Color::rgb255(0xd8, 0xf4, 0x74));
    g->setValue(877);
    if (state.range(1)) setGaugeGlow(*g, g->fillPathColor(), kit::Color::rgb255(0x0c, 0x7d, 0x0d));
    auto canvas = kit::Canvas::withPointSize({side, side}, 2);
    for (auto _ : state) {
        canvas->clear();
        kit::GraphicsContext ctx(*canvas);
        g->drawRect(ctx, g->bounds());
    }
}
BENCHMARK(BM_GaugeDraw)
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({120, 1})
    ->ArgNames({"side", "glow"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
