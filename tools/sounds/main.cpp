// make_sounds OUTDIR GROUP...: writes the generated sounds of each group into OUTDIR.
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Hum.h"

namespace {

bool writeWav(const std::filesystem::path& file, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "make_sounds: cannot write %s: %s\n", file.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Deterministic output: no dither, clipped.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t written = sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    const bool ok = written == static_cast<sf_count_t>(samples.size());
    sf_close(f);
    return ok;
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
    for (int i = 2; i < argc; ++i) {
        const std::string group = argv[i];
        if (group == "meter") {
            if (!writeWav(out / "02ElectricityLong.wav", gen::electricityHum(0x5eed0050), gen::kHumRate)) return 1;
        } else {
            std::fprintf(stderr, "make_sounds: unknown group %s\n", group.c_str());
            return 2;
        }
    }
    return 0;
}
