// The voice overlay's screens in the program's own window (phone profile: 390 x 844 points at
// scale 3), launched in-process on the manual clock:
//   PulseLayersAlive     the listening screen's button pulsing for a minute with its constants
//                        (a pulse every 0.5 s lasting 4 s): the most pulse layers alive at once;
//   ListeningFrame       one 60 Hz frame of the listening screen while its button pulses (pulses
//                        grow to 101 times the 75-point button): clock step, animation and redraw;
//   PermissionRedraw     the permission screen composited again once its content is cached;
//   TabBarRedraw         the same for the tab bar screen under it, side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Host.h"
#include "Program.h"
#include "RunDir.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"
#include "listen/InputViewController.h"
#include "listen/PermissionViewController.h"
#include "listen/RecordingButton.h"
#include "listen/VoiceOverlayController.h"

namespace {

kit::Window* window() {
    static kit::Window* w = [] {
        bench::startProgram(bench::makeRunDir("umbrascope-voice-bench"));
        return bench::pastSplash();
    }();
    return w;
}

kit::ViewController& topScreen() {
    kit::ViewController* vc = window()->rootViewController().get();
    while (vc->presentedViewController()) vc = vc->presentedViewController();
    return *vc;
}

void step(double seconds) {
    kit::RunLoop::main().advance(seconds);
    pumpHost();
}

size_t pulsesOf(const RecordingButton& b) {
    size_t n = 0;
    for (auto& l : b.layer()->sublayers()) n += l->name == RecordingButton::kPulseLayerName;
    return n;
}

void BM_PulseLayersAlive(benchmark::State& state) {
    window();
    size_t most = 0;
    for (auto _ : state) {
        auto b = kit::View::create<RecordingButton>(kit::Rect{0, 0, 75, 75});
        ViewHelpers::layoutRecordingButton(*b, InputButtonConstants{});
        b->setAnimating(true);
        for (int i = 0; i < 60 * 60; ++i) {
            kit::RunLoop::main().advance(1.0 / 60);
            most = std::max(most, pulsesOf(*b));
        }
        b->setAnimating(false);
        kit::RunLoop::main().advance(5);
    }
    state.counters["most_pulse_layers_alive"] = double(most);
    if (most > 9) state.SkipWithError("more than 9 pulse layers alive");
}
BENCHMARK(BM_PulseLayersAlive)->Unit(benchmark::kMillisecond)->Iterations(1);

// The overlay over the top screen, its listening screen up and pulsing for 4.5 s (all pulses live).
struct Listening {
    std::shared_ptr<VoiceOverlayController> overlay =
        std::make_shared<VoiceOverlayController>([] { return std::shared_ptr<Recordable>(); }, PermissionList{});
    Listening() {
        overlay->presentInputScreen(topScreen());
        step(4.5);
    }
    ~Listening() {
        overlay->inputViewController->closeButtonTapped();
        step(5);
    }
};

void BM_ListeningFrame(benchmark::State& state) {
    auto* w = window();
    Listening listening;
    auto& button = *listening.overlay->inputViewController->recordingButton;
    kit::Renderer renderer;
    renderer.update(*w);
    size_t pulses = 0;
    for (auto _ : state) {
        kit::RunLoop::main().advance(1.0 / 60);
        benchmark::DoNotOptimize(renderer.update(*w).data());
        pulses += pulsesOf(button);
    }
    state.counters["pulse_layers"] = benchmark::Counter(double(pulses), benchmark::Counter::kAvgIterations);
    if (!button.isAnimating) state.SkipWithError("the button does not pulse");
}
BENCHMARK(BM_ListeningFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void recompositeBench(benchmark::State& state) {
    auto* w = window();
    kit::Renderer renderer;
    renderer.update(*w);
    for (auto _ : state) {
        renderer.invalidate();
        benchmark::DoNotOptimize(renderer.update(*w).data());
    }
}

void BM_PermissionRedraw(benchmark::State& state) {
    auto overlay = std::make_shared<VoiceOverlayController>();
    auto& screen = topScreen();
    overlay->permissionViewController->constants = overlay->settings.layout.permissionScreen;
    overlay->permissionViewController->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    screen.present(overlay->permissionViewController, false);
    step(1);
    recompositeBench(state);
    overlay->permissionViewController->dismiss(false);
    step(1);
}
BENCHMARK(BM_PermissionRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TabBarRedraw(benchmark::State& state) {
    recompositeBench(state);
}
BENCHMARK(BM_TabBarRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
