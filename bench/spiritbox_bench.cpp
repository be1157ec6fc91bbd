// The spirit box, side by side with FFmpeg doing the same job on the same files:
//   BM_StaticFrames           the 949 static frames read and decoded through the kit on one
//                             thread, one after another, each given back when the next is
//                             decoded (as the running box does),
//   BM_StaticFramesFfmpeg     FFmpeg's own decoding of the same files on one thread to the same
//                             32-bit colour pixels, as its `-benchmark` times it (`ffmpeg
//                             -threads 1 -i %05d.png -pix_fmt bgra -f null -`, without its start);
//   static/start_lazy         what starting the static costs the main thread (the frames taken by
//                             name: found and measured, nothing decoded),
//   static/start_eager        the same with every frame decoded up front (what a plain image
//                             loader does);
//   static/first_frames_ahead/N    the main thread's time getting the pixels of the static's first
//   static/first_frames_on_draw/N  N frames drawn by the running box from the end of the tuning
//                             (the renderer at the device scale, 1/29.66 s of the manual clock
//                             apart): with the frames decoded ahead on worker threads during the
//                             tuning and as the static plays, and with every frame decoded when
//                             drawn (as before); both rows run both sides in turn and report the
//                             medians, the time with the drawing, the ratios and how many frames
//                             the main thread decoded itself;
//   frame/box_scaleN          one frame of the running box in landscape (844 x 390 points): the
//                             static scaled with nearest filtering, a ghost at half opacity, the
//                             red light and the button, after 1/29.66 s of the manual clock;
//   memory/static_two_cycles  resident memory growth from the box on screen, switched off, through
//                             switching on and the static's 64 s, frame by frame at the device
//                             scale (and over the second cycle alone, and once switched off);
//   clip/open_*               a clip read and decoded whole, against `ffmpeg -i FILE -f f32le -`
//                             as its `-benchmark` times it (without its start and probing);
//   clip/gap                  output blocks between a clip's last frame and the next clip's first.
// The pairs run both sides in turns (bench/Pair.h): each row reports its side's median wall and
// CPU time and the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "Host.h"
#include "Pair.h"
#include "ProcStatus.h"
#include "Program.h"
#include "RunDir.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Image.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "talk/AudioPlayer.h"
#include "talk/ZorireBox.h"

namespace {

constexpr double kFramePeriod = 32.0 / 949;

using bench::residentKb;
using bench::statusKb;

// The program's home for this run.
std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbrascope-box-bench");
    return dir;
}

// The running program, launched in-process on the manual clock (phone profile).
kit::Window* appWindow() {
    static kit::Window* window = [] {
        bench::startProgram(workDir());
        bench::pastSplash();
        // Work the program starts in the background (the speech model, some tens of MB) settles
        // before anything is measured: it has nothing to do with the box.
        for (int i = 0; i < 3000 && kit::DispatchQueue::backgroundWorkInFlight() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pumpHost();
        }
        return keyWindow();
    }();
    return window;
}

std::filesystem::path framesDir() {
    auto first = kit::Paths::resource("00001", "png");
    if (!first) {
        std::fprintf(stderr, "the static frames are missing: build the resources first\n");
        std::exit(1);
    }
    return first->parent_path();
}

// The box, opened over the tab bar (switched off).
std::shared_ptr<ZorireBox> openBox() {
    static std::shared_ptr<ZorireBox> box = [] {
        auto* w = appWindow();
        auto sb = w->rootViewController()->storyboardRef();
        auto b = std::dynamic_pointer_cast<ZorireBox>(sb->instantiateViewController("ZorireBox"));
        b->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
        kit::ViewController* top = w->rootViewController().get();
        while (top->presentedViewController()) top = top->presentedViewController();
        top->present(b, false);
        kit::RunLoop::main().advance(0.6);  // past the button's lock
        w->layoutIfNeeded();
        return b;
    }();
    return box;
}

// The box switched on, past the tuning and with a ghost at full strength.
std::shared_ptr<ZorireBox> runningBox() {
    auto b = openBox();
    if (!b->isOn) {
        b->toggleButton();
        kit::RunLoop::main().advance(1.5 + 6 + 1.9);
        appWindow()->layoutIfNeeded();
    }
    return b;
}

// One turn of ours over the 949 frames: each read and decoded through the kit on this thread, as
// the running box does (the frames were taken by name when the static started: static/start_lazy
// measures that). FFmpeg's turn reads and decodes the same files on one thread and converts them
// to the same 32-bit colour pixels our frames hold, into its null output, timed by its own
// `-benchmark`, so its process start and the probing of the first file are left out.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The frames as the box takes them when its static starts (found and measured, nothing decoded).
std::vector<kit::Image::Ptr> takeFrames(const std::vector<std::string>& names) {
    kit::Image::clearCache();
    std::vector<kit::Image::Ptr> frames;
    for (const auto& n : names) frames.push_back(kit::Image::named(n));
    return frames;
}

// Each frame decoded in turn and given back as the next one is decoded, as the running box does
// with a frame list too large for the budget.
std::optional<bench::Turn> decodeAllOurs(const std::vector<kit::Image::Ptr>& frames) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = threadCpuMs();
    bool ok = true;
    const kit::Image* left = nullptr;
    for (const auto& img : frames) {
        ok = ok && img && img->loadPixels();
        if (left) left->discardPixels();
        left = img.get();
    }
    if (left) left->discardPixels();
    bench::Turn turn;
    turn.cpuMs = threadCpuMs() - c0;
    turn.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) return std::nullopt;
    return turn;
}

std::optional<bench::Turn> decodeAllFfmpeg() {
    static const auto log = (workDir() / "ffmpeg-frames.txt").string();
    return bench::ffmpegBenchTurn({"-threads", "1", "-framerate", "29.66", "-i", (framesDir() / "%05d.png").string(),
                                   "-threads", "1", "-filter_threads", "1", "-pix_fmt", "bgra", "-f", "null", "-"},
                                  log);
}

double median(std::vector<double> v) {
    return bench::medianOf(std::move(v));
}

void staticFramesRow(benchmark::State& state, bool ours) {
    appWindow();
    auto frames = takeFrames(ZorireBox::staticFrameNames());
    bench::pairRow(
        state, "static_frames", ours, [&] { return decodeAllOurs(frames); }, decodeAllFfmpeg);
    state.counters["frames"] = double(frames.size());
}

void BM_StaticFrames(benchmark::State& state) {
    staticFramesRow(state, true);
}

void BM_StaticFramesFfmpeg(benchmark::State& state) {
    staticFramesRow(state, false);
}

void BM_StartStatic(benchmark::State& state, bool eager) {
    appWindow();
    auto names = ZorireBox::staticFrameNames();
    for (auto _ : state) {
        kit::Image::clearCache();
        std::vector<kit::Image::Ptr> frames;
        frames.reserve(names.size());
        for (const auto& n : names) {
            frames.push_back(kit::Image::named(n));
            if (eager) frames.back()->loadPixels();
        }
        benchmark::DoNotOptimize(frames.data());
    }
}

kit::Image::Ptr staticFrame(int index) {
    return kit::Image::named(fmt::format("{:05d}", index + 1));
}

// One turn of the box from switched off: switched on, the tuning's 1.5 s (the workers finish
// within it: the manual clock stands still until they have), then the static's first `frames`
// frames drawn, from the end of the tuning. The main thread's time is taken twice: getting each
// frame's pixels as the image view does first when it draws (`pixelsMs`: the decoding that the
// frames decoded ahead take off the main thread), and in all, with the drawing (`allMs`). Frames
// the main thread had to decode itself are counted in `onDraw`.
struct FirstFramesTurn {
    double pixelsMs = 0, allMs = 0;
    int onDraw = 0;
};

FirstFramesTurn firstFramesTurn(bool ahead, int frames) {
    auto box = openBox();
    auto* w = appWindow();
    static kit::Renderer renderer;
    auto& loop = kit::RunLoop::main();
    if (box->isOn) {
        box->toggleButton();
        loop.advance(0.6);  // past the button's lock
    }
    for (int i = 0; i < frames + 2 * ZorireBox::kFramesAhead; ++i) staticFrame(i)->discardPixels();
    box->setFramesAhead(ahead ? ZorireBox::kFramesAhead : 0);
    box->toggleButton();
    loop.runUntil(
        [&] { return box->framesBeingDecodedAhead() == 0 && kit::DispatchQueue::backgroundWorkInFlight() == 0; }, 10);
    loop.advance(1.5 - kFramePeriod / 2);
    renderer.update(*w);
    FirstFramesTurn turn;
    auto t0 = std::chrono::steady_clock::now();
    loop.advance(kFramePeriod / 2);  // the static starts
    for (int i = 0; i < frames; ++i) {
        auto shown = box->imgViewTvSnow->displayedImage();
        auto p0 = std::chrono::steady_clock::now();
        if (shown && !shown->isResident()) ++turn.onDraw;
        if (shown) shown->loadPixels();
        turn.pixelsMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
        benchmark::DoNotOptimize(renderer.update(*w).data());
        if (i + 1 < frames) loop.advance(kFramePeriod);
    }
    turn.allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    box->toggleButton();
    loop.advance(0.6);
    box->setFramesAhead(ZorireBox::kFramesAhead);
    return turn;
}

// Both rows run both sides, alternating which goes first, and report their own side's time for
// the frames' pixels, with the medians of both (pixels and in all) and the ratios.
void BM_FirstFrames(benchmark::State& state, bool ahead) {
    const int frames = static_cast<int>(state.range(0));
    firstFramesTurn(true, frames);  // warm
    firstFramesTurn(false, frames);
    std::vector<double> aheadPx, onDrawPx, aheadAll, onDrawAll, aheadDecodes, onDrawDecodes;
    bool aheadFirst = true;
    for (auto _ : state) {
        FirstFramesTurn a, d;
        if (aheadFirst) {
            a = firstFramesTurn(true, frames);
            d = firstFramesTurn(false, frames);
        } else {
            d = firstFramesTurn(false, frames);
            a = firstFramesTurn(true, frames);
        }
        aheadFirst = !aheadFirst;
        state.SetIterationTime((ahead ? a.pixelsMs : d.pixelsMs) / 1000);
        aheadPx.push_back(a.pixelsMs);
        onDrawPx.push_back(d.pixelsMs);
        aheadAll.push_back(a.allMs);
        onDrawAll.push_back(d.allMs);
        aheadDecodes.push_back(a.onDraw);
        onDrawDecodes.push_back(d.onDraw);
    }
    state.counters["pixels_ahead_ms"] = median(aheadPx);
    state.counters["pixels_on_draw_ms"] = median(onDrawPx);
    state.counters["ratio_pixels_ahead_to_on_draw"] = median(onDrawPx) > 0 ? median(aheadPx) / median(onDrawPx) : 0;
    state.counters["all_ahead_ms"] = median(aheadAll);
    state.counters["all_on_draw_ms"] = median(onDrawAll);
    state.counters["ratio_all_ahead_to_on_draw"] = median(onDrawAll) > 0 ? median(aheadAll) / median(onDrawAll) : 0;
    state.counters["main_decodes_ahead"] = median(aheadDecodes);
    state.counters["main_decodes_on_draw"] = median(onDrawDecodes);
}

void BM_BoxFrame(benchmark::State& state) {
    auto box = runningBox();
    auto* w = appWindow();
    // A new ghost at full strength (half opacity) for the two seconds measured.
    box->createGhost();
    kit::RunLoop::main().advance(1.85);
    kit::Renderer renderer;
    renderer.setScale(double(state.range(0)));
    renderer.update(*w);
    const double ghostAlpha = box->myGhostImageView ? box->myGhostImageView->alpha() : -1;
    std::vector<double> ms;
    for (auto _ : state) {
        kit::RunLoop::main().advance(kFramePeriod);
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.update(*w).data());
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        ms.push_back(t * 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["ghost_alpha_at_start"] = ghostAlpha;
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    auto size = kit::Device::current().orientedSize();
    state.counters["points_w"] = size.width;
    state.counters["points_h"] = size.height;
}

// Bytes the program holds through malloc (its heap and its own mappings), and the free bytes
// malloc keeps without giving them back.
double mallocInUseMB() {
    struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1 << 20);
}
double mallocFreeHeldMB() {
    return double(mallinfo2().fordblks) / (1 << 20);
}

void BM_StaticTwoCycles(benchmark::State& state) {
    auto box = openBox();
    auto* w = appWindow();
    kit::Renderer renderer;
    double grown = 0, firstCycle = 0, afterOff = 0, inUseGrown = 0, anonGrown = 0, fileGrown = 0;
    for (auto _ : state) {
        // From the box on screen, switched off, to the end of the static's second cycle: the
        // tuning overlay, the decoded frames (at most the budget), the ghosts and whatever the
        // renderer keeps for them come in the first cycle; the second shows what keeps growing.
        renderer.update(*w);
        long before = residentKb();
        double inUseBefore = mallocInUseMB();
        long anonBefore = statusKb("RssAnon"), fileBefore = statusKb("RssFile");
        if (!box->isOn) box->toggleButton();
        for (double t = 0; t < 1.5; t += kFramePeriod) {
            kit::RunLoop::main().advance(kFramePeriod);
            renderer.update(*w);
        }
        for (int i = 0; i < 2 * 949; ++i) {
            kit::RunLoop::main().advance(kFramePeriod);
            renderer.update(*w);
            if (i == 948) firstCycle = double(residentKb() - before) / 1024.0;
        }
        grown = double(residentKb() - before) / 1024.0;
        inUseGrown = mallocInUseMB() - inUseBefore;
        anonGrown = double(statusKb("RssAnon") - anonBefore) / 1024.0;
        fileGrown = double(statusKb("RssFile") - fileBefore) / 1024.0;
        // Switched off, the static and the ghost go; their frames stay decoded (within the budget).
        box->toggleButton();
        kit::RunLoop::main().advance(2);
        renderer.update(*w);
        afterOff = double(residentKb() - before) / 1024.0;
    }
    state.counters["rss_growth_MB"] = grown;
    state.counters["rss_growth_second_cycle_MB"] = grown - firstCycle;
    state.counters["rss_after_off_MB"] = afterOff;
    state.counters["decoded_MB"] = double(kit::Image::decodedBytes()) / (1 << 20);
    state.counters["malloc_in_use_growth_MB"] = inUseGrown;
    state.counters["rss_anon_growth_MB"] = anonGrown;
    state.counters["rss_file_growth_MB"] = fileGrown;
    state.counters["malloc_free_held_MB"] = mallocFreeHeldMB();
    state.counters["backing_store_MB"] = double(renderer.backingStoreBytes()) / (1 << 20);
    state.counters["scale"] = renderer.scale();
}

std::filesystem::path clipPath(const std::string& name, const std::string& ext) {
    auto p = kit::Paths::resource(name, ext);
    if (!p) {
        std::fprintf(stderr, "the clip %s.%s is missing\n", name.c_str(), ext.c_str());
        std::exit(1);
    }
    return *p;
}

// The longest background sound.
std::filesystem::path longestBackground() {
    std::filesystem::path best;
    double longest = 0;
    for (int n = 1; n <= 7; ++n) {
        auto p = clipPath(fmt::format("background{}M", n), "mp3");
        auto f = kit::AudioFile::openForReading(p);
        if (f && (*f)->duration() > longest) longest = (*f)->duration(), best = p;
    }
    return best;
}

// A clip read and decoded whole: ours into memory, FFmpeg to 32-bit float samples into nothing,
// timed by its own `-benchmark` (without its start and the probing of the file).
void clipRow(benchmark::State& state, bool mp3, bool ours) {
    const auto path = mp3 ? longestBackground() : clipPath("silence1", "m4a");
    static double clipSeconds[2] = {0, 0};  // kept for the row that reports the turns taken by the other
    double& seconds = clipSeconds[mp3 ? 1 : 0];
    auto oursSide = [&] {
        return bench::timeInProcess([&] {
            auto pcm = kit::AudioFile::readAll(path);
            seconds = pcm ? pcm->frameLength() / pcm->format().sampleRate : 0;
            return static_cast<bool>(pcm);
        });
    };
    const auto log = (workDir() / "ffmpeg-clip.txt").string();
    auto ffmpegSide = [&] { return bench::ffmpegBenchTurn({"-i", path.string(), "-f", "f32le", "-"}, log); };
    bench::pairRow(state, mp3 ? "clip_mp3" : "clip_aac", ours, oursSide, ffmpegSide, 2);
    state.counters["clip_s"] = seconds;
}

void BM_OpenClip(benchmark::State& state, bool mp3) {
    clipRow(state, mp3, true);
}

void BM_FfmpegClip(benchmark::State& state, bool mp3) {
    clipRow(state, mp3, false);
}

// One clip plays to its end in the capture sink and its finish report starts the next, as the
// box chains them; the gap is counted in output blocks.
void BM_ClipGap(benchmark::State& state) {
    appWindow();
    auto& audio = kit::AudioSystem::shared();
    audio.setOutputMode(kit::AudioOutputMode::Capture);
    double worst = 0;
    for (auto _ : state) {
        auto first = *AudioPlayer::initWithFileName("evpout1.m4a");
        auto second = *AudioPlayer::initWithFileName("evpout2.m4a");
        first->completionHandler = [second](bool) { second->play(0); };
        first->play(0);
        kit::RunLoop::main().runDue();
        int block = 0, firstEnd = -1, secondStart = -1;
        while (secondStart < 0 && block < 10000) {
            audio.render(kit::AudioSystem::kBlockFrames);
            ++block;
            if (firstEnd < 0 && !first->isPlaying()) firstEnd = block;
            kit::RunLoop::main().runDue();
            if (firstEnd < 0 && !first->isPlaying()) firstEnd = block;
            if (second->currentTime() > 0) secondStart = block;
        }
        audio.clearCapture();
        second->stop();
        worst = std::max(worst, double(secondStart - firstEnd));
    }
    state.counters["gap_blocks"] = worst;
    state.counters["gap_ms"] =
        worst * kit::AudioSystem::kBlockFrames / kit::AudioSystem::outputFormat().sampleRate * 1000;
    audio.setOutputMode(kit::AudioOutputMode::Null);
}

int registerAll() {
    // First, while nothing has been decoded yet.
    benchmark::RegisterBenchmark("memory/static_two_cycles", BM_StaticTwoCycles)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_StaticFrames", BM_StaticFrames)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(9);
    benchmark::RegisterBenchmark("BM_StaticFramesFfmpeg", BM_StaticFramesFfmpeg)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(9);
    benchmark::RegisterBenchmark("static/start_lazy", BM_StartStatic, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("static/start_eager", BM_StartStatic, true)->Unit(benchmark::kMillisecond);
    for (bool ahead : {true, false})
        benchmark::RegisterBenchmark(ahead ? "static/first_frames_ahead" : "static/first_frames_on_draw",
                                     BM_FirstFrames, ahead)
            ->Arg(8)
            ->Arg(30)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(15);
    for (int scale : {1, 3})
        benchmark::RegisterBenchmark(fmt::format("frame/box_scale{}", scale).c_str(), BM_BoxFrame)
            ->Arg(scale)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(59);
    for (bool mp3 : {false, true}) {
        const char* clip = mp3 ? "longest_mp3" : "4s_aac";
        benchmark::RegisterBenchmark(fmt::format("clip/open_{}", clip).c_str(), BM_OpenClip, mp3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(15);
        benchmark::RegisterBenchmark(fmt::format("clip/ffmpeg_{}", clip).c_str(), BM_FfmpegClip, mp3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(15);
    }
    benchmark::RegisterBenchmark("clip/gap", BM_ClipGap)->Iterations(3);
    return 0;
}

const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv, workDir());
}
