// The settings list's full redraw at 390 x 844, scale 2, and what handing a link or a mail to
// the desktop costs the main thread (the child runs and is reaped on a worker).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RunDir.h"
#include "app/AppDelegate.h"
#include "kit/core/Clock.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/gfx/Canvas.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

std::filesystem::path g_home;

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    kit::RunLoop::main().adoptCurrentThread();
    kit::RunLoop::main().setClock(std::make_shared<kit::ManualClock>());
    kit::Console::shared().startCapture();
    g_home = bench::makeRunDir("umbrascope-info-bench");
    std::filesystem::create_directories(g_home / "bin");
    kit::Paths::setHome(g_home);
    kit::UserDefaults::standard().resetInMemory();
    kit::Device::set(kit::DeviceProfile::phone());
    // A stand-in desktop opener that exits at once, first on PATH.
    auto opener = g_home / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", ((g_home / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
}

void BM_SettingsFullRedraw(benchmark::State& state) {
    setUpProcess();
    auto app = std::make_shared<AppDelegate>();
    auto sb = kit::Storyboard::load("Main");
    if (!sb) {
        std::fprintf(stderr, "%s\n", sb.error().description.c_str());
        std::exit(1);
    }
    auto vc = (*sb)->instantiateViewController("SettingsViewController");
    auto window = kit::Window::make();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    kit::RunLoop::main().advance(0.5);
    window->layoutIfNeeded();
    auto canvas = kit::Canvas::withPointSize(window->bounds().size, 2);
    kit::Renderer renderer;
    std::function<void(kit::View&)> dirty = [&](kit::View& v) {
        v.setNeedsDisplay();
        for (auto& c : v.subviews()) dirty(*c);
    };
    for (auto _ : state) {
        dirty(*window);
        renderer.invalidate();
        renderer.render(*window, *canvas);
        benchmark::DoNotOptimize(canvas->data());
    }
    kit::Console::shared().clear();
}
BENCHMARK(BM_SettingsFullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The main thread's share of opening a link on the desktop: the call returns before the child
// has run; the children are waited for outside the timing.
void BM_OpenURLMainThread(benchmark::State& state) {
    setUpProcess();
    kit::Config::shared().set("handoff", "desktop");
    auto& app = kit::Application::shared();
    for (auto _ : state) {
        app.openURL("https://example.org/page", [](bool) {});
        state.PauseTiming();
        kit::DispatchQueue::global(kit::QoS::Utility).waitUntilIdle();
        kit::RunLoop::main().runDue();
        state.ResumeTiming();
    }
    kit::Config::shared().set("handoff", "record");
    kit::Console::shared().clear();
}
BENCHMARK(BM_OpenURLMainThread)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
