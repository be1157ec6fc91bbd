// The images and sounds that the build generates: each named resource exists, is a whole,
// valid file of the expected size, and the meter's hum loops without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path generated() { return fs::path(UMBRA_BINARY_DIR) / "resources"; }

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint32_t crc32(const std::uint8_t* data, size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct PngInfo {
    bool valid = false;
    std::string problem;
    std::uint32_t width = 0, height = 0;
};

// Walks the chunks: signature, IHDR first, every CRC right, IDAT present, IEND last.
PngInfo inspectPng(const std::vector<std::uint8_t>& f) {
    PngInfo info;
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) return info.problem = "no PNG signature", info;
    size_t pos = 8;
    bool first = true, idat = false;
    while (pos + 12 <= f.size()) {
        const std::uint32_t len = be32(&f[pos]);
        if (pos + 12 + len > f.size()) return info.problem = "truncated chunk", info;
        const std::string type(f.begin() + pos + 4, f.begin() + pos + 8);
        if (crc32(&f[pos + 4], len + 4) != be32(&f[pos + 8 + len])) return info.problem = "bad CRC in " + type, info;
        if (first) {
            if (type != "IHDR" || len != 13) return info.problem = "IHDR is not first", info;
            info.width = be32(&f[pos + 8]);
            info.height = be32(&f[pos + 12]);
            first = false;
        }
        if (type == "IDAT") idat = true;
        pos += 12 + len;
        if (type == "IEND") {
            info.valid = idat && pos == f.size();
            if (!info.valid) info.problem = idat ? "data after IEND" : "no IDAT";
            return info;
        }
    }
    info.problem = "no IEND";
    return info;
}

struct Expected {
    const char* name;
    std::uint32_t width, height;
};

// Every image the screens ask for by name.
const Expected kImages[] = {
    // Splash screen and tab bar.
    {"SplashCenter", 600, 600}, {"SplashTitle01", 960, 270}, {"SplashTitle02", 960, 270},
    {"tab_emf", 75, 75}, {"tab_talk", 75, 75}, {"tab_evp", 75, 75}, {"tab_readings", 75, 75},
    {"tab_places", 75, 75}, {"tab_camera", 75, 75}, {"tab_settings", 75, 75},
    // EMF meter.
    {"Title01", 750, 180}, {"Title02", 750, 180}, {"Title03", 750, 180}, {"Title1RowRed", 750, 180},
    {"Title1RowYellow", 750, 180}, {"Title1RowPurple", 750, 180}, {"btON", 180, 180}, {"btOff01", 180, 180},
    {"snowIcon", 96, 96}, {"sunIcon", 96, 96}, {"lightRed251", 150, 150}, {"darkLight251", 150, 150},
    {"success-image", 240, 240},
};

TEST(GeneratedResources, EveryImageIsAValidPngOfItsSize) {
    for (const Expected& e : kImages) {
        const fs::path file = generated() / "images" / (std::string(e.name) + ".png");
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        const PngInfo info = inspectPng(readFile(file));
        EXPECT_TRUE(info.valid) << info.problem;
        EXPECT_EQ(info.width, e.width);
        EXPECT_EQ(info.height, e.height);
    }
}

TEST(GeneratedResources, PngCheckRejectsDamagedFiles) {
    auto good = readFile(generated() / "images" / "snowIcon.png");
    ASSERT_TRUE(inspectPng(good).valid);
    auto cut = good;
    cut.resize(cut.size() - 20);
    EXPECT_FALSE(inspectPng(cut).valid);
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    EXPECT_FALSE(inspectPng(flipped).valid);
}

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<double> samples;
};

// 16-bit PCM WAV reader, enough for the generated sounds.
bool readWav(const fs::path& p, Wav& wav) {
    const auto f = readFile(p);
    if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF" ||
        std::string(f.begin() + 8, f.begin() + 12) != "WAVE")
        return false;
    size_t pos = 12;
    while (pos + 8 <= f.size()) {
        const std::string id(f.begin() + pos, f.begin() + pos + 4);
        const std::uint32_t len = le32(&f[pos + 4]);
        if (pos + 8 + len > f.size()) return false;
        const std::uint8_t* d = &f[pos + 8];
        if (id == "fmt ") {
            if (d[0] != 1 || d[1] != 0) return false;  // PCM
            wav.channels = d[2] | (d[3] << 8);
            wav.rate = static_cast<int>(le32(d + 4));
            wav.bits = d[14] | (d[15] << 8);
        } else if (id == "data") {
            if (wav.bits != 16 || wav.channels != 1) return false;
            for (std::uint32_t i = 0; i + 1 < len; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(d[i] | (d[i + 1] << 8)) / 32768.0);
            return true;
        }
        pos += 8 + len + (len & 1);
    }
    return false;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1))];
}

TEST(GeneratedResources, ElectricityHumLoopsWithoutAClick) {
    Wav wav;
    ASSERT_TRUE(readWav(generated() / "sounds" / "02ElectricityLong.wav", wav));
    const auto& x = wav.samples;
    const size_t n = x.size();
    ASSERT_GT(wav.rate, 0);
    // A whole number of 50 Hz periods, so the 50, 100 and 150 Hz parts all end where they began.
    ASSERT_EQ(wav.rate % 50, 0);
    EXPECT_EQ(n % static_cast<size_t>(wav.rate / 50), 0u);
    EXPECT_GE(n, static_cast<size_t>(wav.rate));  // at least a second

    // It is audible and not clipped.
    const double peak = std::max(std::abs(*std::max_element(x.begin(), x.end())),
                                 std::abs(*std::min_element(x.begin(), x.end())));
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 0.99);

    // The step from the last sample to the first is an ordinary step of the sound.
    std::vector<double> steps;
    for (size_t i = 1; i < n; ++i) steps.push_back(std::abs(x[i] - x[i - 1]));
    EXPECT_LE(std::abs(x[0] - x[n - 1]), percentile(steps, 0.999));

    // The last mains period has the shape of the first, so playback runs on from the last
    // sample into the first as it would into the next period.
    const size_t period = static_cast<size_t>(wav.rate / 50);
    double ma = 0, mb = 0;
    for (size_t i = 0; i < period; ++i) ma += x[i], mb += x[n - period + i];
    ma /= period, mb /= period;
    double num = 0, da = 0, db = 0;
    for (size_t i = 0; i < period; ++i) {
        const double a = x[i] - ma, b = x[n - period + i] - mb;
        num += a * b, da += a * a, db += b * b;
    }
    EXPECT_GT(num / std::sqrt(da * db), 0.97);
}

}  // namespace
