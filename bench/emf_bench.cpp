// The magnetic-field engine's hot paths: one 60 Hz sample, and one pull of the latest value from
// each magnetometer source (the main thread's side; sensor I/O runs on the source's worker).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "RunDir.h"
#include "emf/CLMManager.h"
#include "emf/MagnetoViewController.h"
#include "kit/core/Clock.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/RunLoop.h"
#include "kit/sensors/IioMagnetometer.h"
#include "kit/sensors/ManualMagnetometer.h"
#include "kit/sensors/MotionManager.h"
#include "kit/sensors/ReplayMagnetometer.h"
#include "kit/sensors/SimulatedMagnetometer.h"

namespace fs = std::filesystem;

namespace {

// Manual clock that main() installs as the main run loop's clock before any row runs; tick()
// dereferences it, so every row depends on that order.
std::shared_ptr<kit::ManualClock> g_clock;

void tick() {
    // One 60 Hz frame per call: after 60 ticks the clock has moved exactly one second.
    g_clock->set(g_clock->now() + 1.0 / 60);
}

// Arg 0 runs with the phone profile and 1 with the tablet profile; the simulated source is set on
// the shared manager before the controller is created, and each timed sample is preceded by one
// clock frame.
void BM_EngineSample(benchmark::State& state) {
    kit::Device::set(state.range(0) ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone());
    auto sim = std::make_shared<kit::SimulatedMagnetometer>(1);
    CLMManager::sharedManager().motionManager()->setSource(sim);
    auto engine = MagnetoViewController::create();
    engine->functionEntryPointMagnetoVC();
    for (auto _ : state) {
        tick();
        benchmark::DoNotOptimize(engine->updateMotionViews2());
    }
    // Stops the engine and resets the main run loop, so the next argument's run builds its engine
    // from a reset loop.
    engine->stopMotion();
    kit::RunLoop::main().reset();
}
BENCHMARK(BM_EngineSample)->Arg(0)->Arg(1)->ArgName("tablet");

// Times one deviceMotion() pull per iteration; advanceClock is false only for the iio row, which
// instead waits for a first sample before timing starts.
void pullLatest(benchmark::State& state, std::shared_ptr<kit::MagnetometerSource> source, bool advanceClock) {
    kit::MotionManager motion(source);
    motion.startDeviceMotionUpdates(kit::AttitudeReferenceFrame::XMagneticNorthZVertical);
    if (auto* iio = dynamic_cast<kit::IioMagnetometer*>(source.get())) iio->waitForSample(5);
    for (auto _ : state) {
        if (advanceClock) tick();
        benchmark::DoNotOptimize(motion.deviceMotion());
    }
}

void BM_LatestValue_Simulated(benchmark::State& state) {
    pullLatest(state, std::make_shared<kit::SimulatedMagnetometer>(1), true);
}
BENCHMARK(BM_LatestValue_Simulated);

void BM_LatestValue_Replay(benchmark::State& state) {
    std::vector<kit::ReplayMagnetometer::Row> rows;
    // 36000 rows at 60 per second make 600 s of data; x cycles through 30 to 36 while y and z stay
    // fixed.
    for (int i = 0; i < 36000; ++i) rows.push_back({i / 60.0, {30.0 + i % 7, -20, -35}});
    pullLatest(state, std::make_shared<kit::ReplayMagnetometer>(std::move(rows), "bench"), true);
}
BENCHMARK(BM_LatestValue_Replay);

void BM_LatestValue_Iio(benchmark::State& state) {
    // A fake sysfs tree with one iio device holding raw x, y, z and a scale; find() is pointed at
    // this root.
    fs::path root = bench::makeRunDir("umbra-emf-bench-sysfs");
    fs::path dev = root / "bus/iio/devices/iio:device0";
    fs::create_directories(dev);
    for (auto [name, text] : {std::pair{"in_magn_x_raw", "300"},
                              {"in_magn_y_raw", "-200"},
                              {"in_magn_z_raw", "-350"},
                              {"in_magn_scale", "0.001"}})
        std::ofstream(dev / name) << text << "\n";
    auto found = kit::IioMagnetometer::find(root);
    // Skips the row when find() fails or finds no device in the tree.
    if (!found.ok() || !found->has_value()) {
        state.SkipWithError("fake sysfs tree not found");
        return;
    }
    pullLatest(state, std::make_shared<kit::IioMagnetometer>(**found), false);
    fs::remove_all(root);
}
BENCHMARK(BM_LatestValue_Iio);

}  // namespace

int main(int argc, char** argv) {
    kit::RunLoop::main().adoptCurrentThread();
    g_clock = std::make_shared<kit::ManualClock>();
    kit::RunLoop::main().setClock(g_clock);
    kit::Console::shared().startCapture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
