// One first use of an engine in a fresh process, timed inside it (the process's own start is
// left out): what a person waits for the first time they hear a word, export a recording or see
// the camera's first frame. firstuse_bench runs it once per iteration, built twice: with the
// engines loaded by their first call (the program's stubs) and with them linked as usual.
//
//   firstuse_probe word|export|frame DIR [SECONDS]    prints the seconds the first use took
//
// DIR holds take.wav (for the export) and clip.mp4 (for the frame). With SECONDS, the screen of
// the use opens first, loading its engines ahead as the program's screens do, and the use comes
// that long after (the tap); the time is from the tap.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kit/audio/AssetExportSession.h"
#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Engines.h"
#include "kit/media/CaptureSession.h"
#include "kit/media/VideoReader.h"

namespace {

bool firstWord() {
    if (!kit::requireEngine(kit::Engine::Speech)) return false;
    return kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance("hello")).frameLength() > 0;
}

bool firstExport(const std::filesystem::path& dir) {
    auto session = kit::AssetExportSession::make(dir / "take.wav", kit::AssetExportPresetAppleM4A);
    session->outputURL = dir / ("take-" + std::to_string(::getpid()) + ".m4a");
    std::promise<void> done;
    session->exportAsynchronously([&done] { done.set_value(); });
    done.get_future().wait();
    std::error_code ec;
    std::filesystem::remove(*session->outputURL, ec);
    return session->status() == kit::AssetExportSessionStatus::Completed;
}

bool firstFrame(const std::filesystem::path& dir) {
    auto reader = kit::VideoReader::open((dir / "clip.mp4").string(), kit::VideoReader::Kind::File,
                                         kit::CaptureSession::kMaxStillSidePx, kit::CaptureSession::kMaxStillPixels);
    if (!reader) return false;
    std::vector<uint8_t> bgr;
    int width = 0, height = 0;
    return (*reader)->read(bgr, width, height) && width > 0;
}

// What the screen of each use loads ahead as it opens (the talker's, the EVP recorder's, the
// camera's).
void openScreen(const std::string& what) {
    if (what == "word")
        kit::loadEnginesAhead({kit::Engine::Speech, kit::Engine::Resampler});
    else
        kit::loadEnginesAhead({kit::Engine::Media});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: firstuse_probe word|export|frame DIR [SECONDS]\n");
        return 2;
    }
    const std::string what = argv[1];
    const std::filesystem::path dir = argv[2];
    if (argc == 4) {
        openScreen(what);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    }
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = false;
    if (what == "word")
        ok = firstWord();
    else if (what == "export")
        ok = firstExport(dir);
    else if (what == "frame")
        ok = firstFrame(dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
        std::fprintf(stderr, "firstuse_probe: the first %s failed\n", what.c_str());
        return 1;
    }
    std::printf("%.9f\n", seconds);
    return 0;
}
