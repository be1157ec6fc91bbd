// The window renderer on the program's own tab bar screen (phone profile: 390 x 844 points at
// scale 3), launched in-process on the manual clock, with the meter tab (four glowing gauges) and
// with a plain titled tab selected:
//   FullRedraw   every view's content drawn again and the window composited (the first frame);
//   Recomposite  content cached, the window composited again (a view moved or an animation ran);
//   Unchanged    nothing changed since the last frame (the idle window);
//   OneLabel     one label's text changed: only its rectangle is composited again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Host.h"
#include "Program.h"
#include "RunDir.h"
#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/Label.h"

namespace {

kit::Window* tabBarWindow() {
    static kit::Window* window = [] {
        bench::startProgram(bench::makeRunDir("umbrascope-render-bench"));
        return bench::pastSplash();
    }();
    return window;
}

void BM_FullRedraw(benchmark::State& state) {
    auto* w = tabBarWindow();
    kit::Renderer renderer;
    for (auto _ : state) {
        renderer.purge();
        benchmark::DoNotOptimize(renderer.update(*w).data());
    }
    state.counters["content_draws_per_frame"] =
        benchmark::Counter(double(renderer.contentDrawCount()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Recomposite(benchmark::State& state) {
    auto* w = tabBarWindow();
    kit::Renderer renderer;
    renderer.update(*w);
    for (auto _ : state) {
        renderer.invalidate();
        benchmark::DoNotOptimize(renderer.update(*w).data());
    }
}
BENCHMARK(BM_Recomposite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Unchanged(benchmark::State& state) {
    auto* w = tabBarWindow();
    kit::Renderer renderer;
    renderer.update(*w);
    bool changed = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.update(*w, &changed).data());
        if (changed) state.SkipWithError("an unchanged window was drawn again");
    }
}
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OneLabel(benchmark::State& state) {
    auto* w = tabBarWindow();
    auto* label = dynamic_cast<kit::Label*>(w->viewNamed("lblValueMain"));
    if (!label) {
        state.SkipWithError("no value label on the meter");
        return;
    }
    kit::Renderer renderer;
    renderer.update(*w);
    long long pixels = 0;
    int i = 0;
    for (auto _ : state) {
        label->setText(++i % 2 ? "0.123" : "0.456");
        benchmark::DoNotOptimize(renderer.update(*w).data());
        for (const auto& r : renderer.damage()) pixels += r.area();
    }
    state.counters["damaged_px_per_frame"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneLabel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The tab bar screen with a plain titled tab: the bar, its items and a page, without the meter.
void BM_FullRedrawPlainTab(benchmark::State& state) {
    auto* w = tabBarWindow();
    auto* tabs = dynamic_cast<kit::TabBarController*>(w->rootViewController()->presentedViewController());
    if (!tabs) {
        state.SkipWithError("no tab bar");
        return;
    }
    tabs->setSelectedIndex(static_cast<int>(tabs->viewControllers().size()) - 1);
    pumpHost();
    kit::Renderer renderer;
    for (auto _ : state) {
        renderer.purge();
        benchmark::DoNotOptimize(renderer.update(*w).data());
    }
    tabs->setSelectedIndex(0);
    pumpHost();
}
BENCHMARK(BM_FullRedrawPlainTab)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
