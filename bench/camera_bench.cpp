// The ghost camera's hot paths: the pose builders alone and in turns with the tfjs-models PoseNet
// decoders (node kept running on the same outputs with our builder's settings, warmed up; `make
// bench` installs them in bench/posenet-node), packing a frame
// into the model input against OpenCV's blobFromImage, and building plus drawing three poses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>

#include "KeptPeer.h"
#include "Pair.h"
#include "ProcStatus.h"
#include "RunDir.h"
#include "camera/PoseBuilder.h"
#include "camera/PoseImageView.h"
#include "camera/PoseNet.h"
#include "kit/core/Value.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/media/ImageTensor.h"

namespace {

constexpr int kGrid = 33, kPeople = 5;

// Model outputs of a 33 x 33 grid with five people: a soft peak for each joint (its neighbours at
// half and a quarter of it), offsets pointing at the true position, displacements along the
// skeleton, and a little noise everywhere, from a fixed seed.
struct Outputs {
    std::vector<float> heat = std::vector<float>(17 * kGrid * kGrid), offs = std::vector<float>(34 * kGrid * kGrid),
                       fwd = std::vector<float>(32 * kGrid * kGrid), bwd = std::vector<float>(32 * kGrid * kGrid);
    Outputs() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(0, 0.05f);
        for (auto& v : heat) v = noise(rng);
        auto idx = [](int c, int y, int x) { return static_cast<size_t>((c * kGrid + y) * kGrid + x); };
        static const double body[17][2] = {{0, 0},     {10, -10}, {-10, -10}, {20, -5},  {-20, -5},  {40, 50},
                                           {-40, 50},  {55, 120}, {-55, 120}, {60, 180}, {-60, 180}, {25, 180},
                                           {-25, 180}, {28, 260}, {-28, 260}, {30, 330}, {-30, 330}};
        for (int p = 0; p < kPeople; ++p) {
            double cx = 50 + p * 95, cy = 60 + (p % 2) * 40;
            double pos[17][2];
            for (int j = 0; j < 17; ++j) pos[j][0] = cx + body[j][0] * 0.9, pos[j][1] = cy + body[j][1] * 1.1;
            for (int j = 0; j < 17; ++j) {
                int y = static_cast<int>(std::lround(pos[j][1] / 16)),
                    x = static_cast<int>(std::lround(pos[j][0] / 16));
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int yy = y + dy, xx = x + dx;
                        if (yy < 0 || xx < 0 || yy >= kGrid || xx >= kGrid) continue;
                        float v = 0.9f / static_cast<float>(1 << (std::abs(dx) + std::abs(dy)));
                        heat[idx(j, yy, xx)] = std::max(heat[idx(j, yy, xx)], v);
                        offs[idx(j, yy, xx)] = static_cast<float>(pos[j][1] - yy * 16);
                        offs[idx(17 + j, yy, xx)] = static_cast<float>(pos[j][0] - xx * 16);
                    }
            }
            for (const auto& e : Pose::edges()) {
                auto a = Joint::rawValue(e.parent), b = Joint::rawValue(e.child);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int ya = static_cast<int>(std::lround(pos[a][1] / 16)) + dy,
                            xa = static_cast<int>(std::lround(pos[a][0] / 16)) + dx;
                        int yb = static_cast<int>(std::lround(pos[b][1] / 16)) + dy,
                            xb = static_cast<int>(std::lround(pos[b][0] / 16)) + dx;
                        auto in = [](int y, int x) { return y >= 0 && x >= 0 && y < kGrid && x < kGrid; };
                        if (in(ya, xa)) {
                            fwd[idx(static_cast<int>(e.index), ya, xa)] = static_cast<float>(pos[b][1] - ya * 16);
                            fwd[idx(16 + static_cast<int>(e.index), ya, xa)] = static_cast<float>(pos[b][0] - xa * 16);
                        }
                        if (in(yb, xb)) {
                            bwd[idx(static_cast<int>(e.index), yb, xb)] = static_cast<float>(pos[a][1] - yb * 16);
                            bwd[idx(16 + static_cast<int>(e.index), yb, xb)] = static_cast<float>(pos[a][0] - xb * 16);
                        }
                    }
            }
        }
    }
    PoseNetOutput output() const {
        std::map<std::string, kit::Tensor> m;
        m["heatmap"] = kit::Tensor({1, 17, kGrid, kGrid}, heat);
        m["offsets"] = kit::Tensor({1, 34, kGrid, kGrid}, offs);
        m["displacementFwd"] = kit::Tensor({1, 32, kGrid, kGrid}, fwd);
        m["displacementBwd"] = kit::Tensor({1, 32, kGrid, kGrid}, bwd);
        return PoseNetOutput::make(m, {513, 513}, 16).value();
    }
};

const Outputs& outputs() {
    static const Outputs o;
    return o;
}

void BM_MultiplePoses(benchmark::State& state) {
    PoseBuilder b(outputs().output(), {}, kit::Size{640, 480});
    size_t n = 0;
    for (auto _ : state) n = b.buildPoses().size();
    state.counters["poses"] = static_cast<double>(n);
}
BENCHMARK(BM_MultiplePoses)->Unit(benchmark::kMicrosecond);

void BM_SinglePose(benchmark::State& state) {
    PoseBuilder b(outputs().output(), {}, kit::Size{640, 480});
    for (auto _ : state) benchmark::DoNotOptimize(b.buildSinglePose());
}
BENCHMARK(BM_SinglePose)->Unit(benchmark::kMicrosecond);

// The peer: the tfjs-models decoders on the same outputs with our builder's settings (at most
// maxPoseCount poses, joints from jointConfidenceThreshold, poses apart by matchingJointDistance),
// node kept running (bench/KeptPeer.h) and warmed up; none when the packages are not installed.
bench::KeptPeer* tfjsPeer() {
    static std::unique_ptr<bench::KeptPeer> peer = []() -> std::unique_ptr<bench::KeptPeer> {
        const auto dir = std::filesystem::path(UMBRA_SOURCE_DIR) / "bench" / "posenet-node";
        if (!std::filesystem::exists(dir / "node_modules" / "@tensorflow-models" / "posenet")) return nullptr;
        auto file = bench::makeRunDir("umbrascope-camera-bench") / "posenet-outputs.bin";
        {
            std::ofstream f(file, std::ios::binary);
            for (auto* v : {&outputs().heat, &outputs().offs, &outputs().fwd, &outputs().bwd})
                f.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size() * 4));
        }
        const PoseBuilderConfiguration ours;
        return std::make_unique<bench::KeptPeer>(std::vector<std::string>{
            "node", (dir / "decode.js").string(), file.string(), "33", "33", "serve", std::to_string(ours.maxPoseCount),
            std::to_string(ours.jointConfidenceThreshold), std::to_string(ours.matchingJointDistance)});
    }();
    return peer.get();
}

// Ours and the tfjs decoders in turns (bench/Pair.h), a turn kDecodes decodes of one side, its
// figures their mean.
constexpr int kDecodes = 50;

void posePair(benchmark::State& state, bool multi, bool oursRow) {
    bench::KeptPeer* peer = tfjsPeer();
    if (!peer) return state.SkipWithError("the tfjs packages are not installed (make bench installs them)");
    static const PoseBuilder builder(outputs().output(), {}, kit::Size{640, 480});
    bench::pairRow(
        state, multi ? "multi" : "single", oursRow,
        [&] {
            return bench::timeEachInProcess(kDecodes, [&] {
                if (multi)
                    benchmark::DoNotOptimize(builder.buildPoses().size());
                else
                    benchmark::DoNotOptimize(builder.buildSinglePose());
                return true;
            });
        },
        [&] { return peer->turn(std::string(multi ? "multi " : "single ") + std::to_string(kDecodes)); }, 3);
}
void BM_MultiplePosesInTurns(benchmark::State& state) {
    posePair(state, true, true);
}
void BM_TfjsMultiplePoses(benchmark::State& state) {
    posePair(state, true, false);
}
void BM_SinglePoseInTurns(benchmark::State& state) {
    posePair(state, false, true);
}
void BM_TfjsSinglePose(benchmark::State& state) {
    posePair(state, false, false);
}
BENCHMARK(BM_MultiplePosesInTurns)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_TfjsMultiplePoses)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_SinglePoseInTurns)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_TfjsSinglePose)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

kit::Image::Ptr frame() {
    auto c = kit::Canvas::create(640, 480, 1);
    {
        kit::GraphicsContext ctx(*c);
        ctx.fillAll(kit::Color::rgb(0.1, 0.1, 0.15));
        ctx.fillRect({100, 100, 200, 200}, kit::Color::rgb(0.9, 0.2, 0.2));
    }
    return kit::Image::fromCanvas(*c);
}

// Ours and the peer in turns (bench/Pair.h), a turn kPacks packs of one side, its figures their
// mean.
constexpr int kPacks = 50;

// The peer: OpenCV's blobFromImage doing the same stretch, channel swap and planar layout, into
// the same output each time: its memory warm, as ours is from the second frame on (a fresh 3 MB
// output each run would time page faults, not packing).
void packPair(benchmark::State& state, bool oursRow) {
    static const auto f = frame();
    static cv::Mat bgr = [] {
        cv::Mat m(480, 640, CV_8UC3, cv::Scalar(38, 25, 25));
        m(cv::Rect(100, 100, 200, 200)).setTo(cv::Scalar(51, 51, 230));
        return m;
    }();
    static cv::Mat blob;
    bench::pairRow(
        state, "pack", oursRow,
        [] {
            return bench::timeEachInProcess(kPacks, [] {
                benchmark::DoNotOptimize(kit::planarRGBTensor(*f, 513, 513));
                return true;
            });
        },
        [] {
            return bench::timeEachInProcess(kPacks, [] {
                cv::dnn::blobFromImage(bgr, blob, 1.0, cv::Size(513, 513), cv::Scalar(), true, false);
                benchmark::DoNotOptimize(blob.data);
                return true;
            });
        },
        3);
}
void BM_PackInput(benchmark::State& state) {
    packPair(state, true);
}
void BM_BlobFromImage(benchmark::State& state) {
    packPair(state, false);
}
BENCHMARK(BM_PackInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BlobFromImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// What the main thread does for a finished prediction with three people: build and draw.
void BM_BuildAndDrawThreePoses(benchmark::State& state) {
    Outputs o;
    auto out = o.output();
    auto f = frame();
    size_t n = 0;
    for (auto _ : state) {
        PoseBuilderConfiguration c;
        c.maxPoseCount = 3;
        auto poses = PoseBuilder(out, c, *f).buildPoses();
        n = poses.size();
        benchmark::DoNotOptimize(PoseImageView::render(poses, *f, 2, 4));
    }
    state.counters["poses"] = static_cast<double>(n);
}
BENCHMARK(BM_BuildAndDrawThreePoses)->Unit(benchmark::kMillisecond);

// A thousand frames through the real model runner on the test scene model, built and drawn as
// the screen does: resident memory after the first hundred frames and after all of them.
void BM_ThousandFrames(benchmark::State& state) {
    const auto models = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";
    auto net = PoseNet::make({(models / "scene.onnx").string()});
    auto picture = kit::Image::load(models / "scene.png");
    if (!net.ok() || !picture.ok()) {
        state.SkipWithError("the test pose models are missing (they are made by the build)");
        return;
    }
    for (auto _ : state) {
        long after100 = 0;
        for (int i = 0; i < 1000; ++i) {
            auto out = net.value()->predictNow(picture.value());
            auto poses = PoseBuilder(out.value(), {}, *picture.value()).buildPoses();
            benchmark::DoNotOptimize(PoseImageView::render(poses, *picture.value(), 2, 4));
            if (i == 99) after100 = bench::residentKb();
        }
        state.counters["rss_after_100_MiB"] = static_cast<double>(after100) / 1024;
        state.counters["rss_after_1000_MiB"] = static_cast<double>(bench::residentKb()) / 1024;
    }
}
BENCHMARK(BM_ThousandFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
