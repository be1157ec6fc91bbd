// make_sounds OUTDIR GROUP...: writes the generated sounds of each group into OUTDIR.
//   meter   02ElectricityLong.wav
//   spirit  evpout1..213.m4a, evpoutsilence1..3.m4a, silence1.m4a, background1..7M.mp3
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "Evp.h"
#include "Hum.h"

namespace {

// Prints the file and its error only on failure and returns `ok` unchanged, so a write can be
// checked and reported in a single if.
bool report(bool ok, const std::filesystem::path& file, const std::string& error) {
    if (!ok) std::fprintf(stderr, "make_sounds: %s: %s\n", file.c_str(), error.c_str());
    return ok;
}

// Writes the clips, then the pauses, then silence1, then the backgrounds, and stops at the first
// failure, leaving earlier files in place. One `error` string is shared, and each failed write
// fills it just before report reads it.
bool makeSpirit(const std::filesystem::path& out) {
    std::string error;
    // Every M4A clip in the group uses this same AAC bit rate.
    constexpr int kClipBitRate = 48000;
    for (int n = 1; n <= gen::kEvpClips; ++n) {
        const auto file = out / ("evpout" + std::to_string(n) + ".m4a");
        if (!report(gen::writeM4a(file, gen::evpClip(n), gen::kEvpRate, kClipBitRate, error), file, error))
            return false;
    }
    for (int n = 1; n <= gen::kEvpSilences; ++n) {
        const auto file = out / ("evpoutsilence" + std::to_string(n) + ".m4a");
        // For n = 1 to 3 the pauses last 2, 3 and 4 seconds, each with its own seed 0x51·n.
        const auto clip = gen::pauseClip(1.0 + n, 0x51LL * static_cast<unsigned>(n));
        if (!report(gen::writeM4a(file, clip, gen::kEvpRate, kClipBitRate, error), file, error)) return false;
    }
    {
        const auto file = out / "silence1.m4a";
        if (!report(gen::writeM4a(file, gen::pauseClip(4.0, 0x5117), gen::kEvpRate, kClipBitRate, error), file, error))
            return false;
    }
    // The backgrounds use the same 22050 Hz rate as the clips but are written as MP3 rather than
    // M4A.
    for (int n = 1; n <= gen::kBackgrounds; ++n) {
        const auto file = out / ("background" + std::to_string(n) + "M.mp3");
        if (!report(gen::writeMp3(file, gen::backgroundClip(n), gen::kEvpRate, error), file, error)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_sounds OUTDIR GROUP...\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    // Groups are handled in the order given; an unknown group exits with status 2 only after the
    // earlier groups have been written.
    for (int i = 2; i < argc; ++i) {
        const std::string group = argv[i];
        std::string error;
        if (group == "meter") {
            const auto file = out / "02ElectricityLong.wav";
            // A fixed seed makes the hum's crackle the same on every run.
            if (!report(gen::writeWav(file, gen::electricityHum(0x5eed0050), gen::kHumRate, error), file, error))
                return 1;
        } else if (group == "spirit") {
            if (!makeSpirit(out)) return 1;
        } else {
            std::fprintf(stderr, "make_sounds: unknown group %s\n", group.c_str());
            return 2;
        }
    }
    return 0;
}
