// The images and sounds that the build generates: each named resource exists, is a whole,
// valid file of the expected size, and the meter's hum loops without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Root of everything the build generates; `UMBRA_BINARY_DIR` must be defined for the test target,
// and the tests look in its `images` and `sounds` subfolders.
fs::path generated() {
    return fs::path(UMBRA_BINARY_DIR) / "resources";
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which each
// inspector below then rejects at its header check.
std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Big-endian word, as in PNG chunks and MPEG-4 boxes: bytes 00 00 02 58 give 600.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
// Little-endian word, as in RIFF/WAV headers: bytes 58 02 00 00 give 600.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Table-driven reflected CRC-32, the checksum every PNG chunk carries. The 256-entry table is
// built once, on the first call, as a function-local static.
std::uint32_t crc32(const std::uint8_t* data, size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shift steps per table entry, XOR-ing in the polynomial whenever the low bit
            // falls out set.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    // One table lookup per byte, indexed by the low byte of the running value XOR-ed with the data
    // byte; the register starts at all ones and is inverted on return.
    for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Result of a chunk walk: `valid` is set only when the whole walk succeeds, `problem` names the
// first failure, and the size comes from IHDR even when a later chunk fails.
struct PngInfo {
    bool valid = false;
    std::string problem;
    std::uint32_t width = 0, height = 0;
};

// Walks the chunks: signature, IHDR first, every CRC right, IDAT present, IEND last.
PngInfo inspectPng(const std::vector<std::uint8_t>& f) {
    PngInfo info;
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The comma expression stores the reason and then returns `info`; an empty or missing file
    // fails here.
    if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) return info.problem = "no PNG signature", info;
    size_t pos = 8;
    bool first = true, idat = false;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12
    // bytes plus its length.
    while (pos + 12 <= f.size()) {
        const std::uint32_t len = be32(&f[pos]);
        if (pos + 12 + len > f.size()) return info.problem = "truncated chunk", info;
        const std::string type(f.begin() + pos + 4, f.begin() + pos + 8);
        // The CRC covers the type and the data (len + 4 bytes starting at the type) and is stored
        // right after the data.
        if (crc32(&f[pos + 4], len + 4) != be32(&f[pos + 8 + len])) return info.problem = "bad CRC in " + type, info;
        if (first) {
            // IHDR data is exactly 13 bytes; width and height are its first two big-endian words.
            if (type != "IHDR" || len != 13) return info.problem = "IHDR is not first", info;
            info.width = be32(&f[pos + 8]);
            info.height = be32(&f[pos + 12]);
            first = false;
        }
        if (type == "IDAT") idat = true;
        // `pos` is advanced before the IEND test, so a valid file must end exactly where IEND
        // ends.
        pos += 12 + len;
        if (type == "IEND") {
            info.valid = idat && pos == f.size();
            if (!info.valid) info.problem = idat ? "data after IEND" : "no IDAT";
            return info;
        }
    }
    // Reached when fewer than 12 bytes remain and no IEND has been seen.
    info.problem = "no IEND";
    return info;
}

// One required image: its name without `.png`, plus the pixel size IHDR must report.
struct Expected {
    const char* name;
    std::uint32_t width, height;
};

// Every image the screens ask for by name.
const Expected kImages[] = {
    // Splash screen and tab bar.
    {"SplashCenter", 600, 600},
    {"SplashTitle01", 960, 270},
    {"SplashTitle02", 960, 270},
    {"TalkTitle01", 960, 270},
    {"TalkTitle02", 960, 270},
    {"tab_emf", 75, 75},
    {"tab_talk", 75, 75},
    {"tab_evp", 75, 75},
    {"tab_readings", 75, 75},
    {"tab_places", 75, 75},
    {"tab_camera", 75, 75},
    {"tab_settings", 75, 75},
    // EMF meter.
    {"Title01", 750, 180},
    {"Title02", 750, 180},
    {"Title03", 750, 180},
    {"Title1RowRed", 750, 180},
    {"Title1RowYellow", 750, 180},
    {"Title1RowPurple", 750, 180},
    {"btON", 180, 180},
    {"btOff01", 180, 180},
    {"snowIcon", 96, 96},
    {"sunIcon", 96, 96},
    {"lightRed251", 150, 150},
    {"darkLight251", 150, 150},
    {"success-image", 240, 240},
    // Talker screens.
    {"topRojo01", 120, 120},
    {"topRojo02", 120, 120},
    {"topRojo03", 120, 120},
    {"topRojo04", 120, 120},
    {"topRojo05", 120, 120},
    {"topRojo06", 120, 120},
    {"topRojo07", 120, 120},
    {"topRojo08", 120, 120},
    {"StaticRadar", 450, 450},
    {"StaticMicro", 450, 450},
    {"SquareButtonTextLeft", 450, 450},
    {"SquareButtonTextRight", 450, 450},
    {"imgSquareLeftSelected", 450, 450},
    {"imgSquareRightSelected", 450, 450},
    // Spirit box.
    {"ghost01", 260, 390},
    {"ghost02", 260, 390},
    {"ghost03", 260, 390},
    {"ghost04", 260, 390},
    {"ghost05", 260, 390},
    {"ghost06", 260, 390},
    {"ghost07", 260, 390},
    {"ghost08", 260, 390},
    {"ghost09", 260, 390},
    {"ghost10", 260, 390},
    {"ghost11", 260, 390},
    {"ghost12", 260, 390},
    {"ghost13", 260, 390},
    {"ghost14", 260, 390},
    {"ghost15", 260, 390},
    {"ghost16", 260, 390},
    {"ghost17", 260, 390},
    {"ghost18", 260, 390},
    {"buttonOn2", 240, 240},
    {"buttonOff2", 240, 240},
    {"penta1-Metal", 240, 240},
    // Listening, map, readings and settings screens.
    {"backgroundSkull02", 450, 800},
    {"mic-lg-active", 270, 270},
    {"mic-lg-inactive", 270, 270},
    {"lte-thumb", 144, 144},
    {"umts-thumb", 144, 144},
    {"gsm-thumb", 144, 144},
    {"5g-thumb", 144, 144},
    {"grouped-thumb", 144, 144},
    {"iconCallout", 144, 144},
    {"iconMapGlyph90px", 240, 240},
    {"back32", 96, 96},
    {"Back", 120, 120},
    {"Card", 300, 450},
    {"CardQ", 300, 450},
    {"privacy-image", 120, 120},
    {"Play02-2", 120, 120},
    {"menu-ghost", 120, 120},
    {"menu2-icon", 120, 120},
    {"gauges01", 120, 120},
    {"gauges02", 120, 120},
    {"gauges03", 120, 120},
    {"rate-image", 120, 120},
    {"email-image", 120, 120},
};

// Checks each image in `kImages` at `images/<name>.png`; SCOPED_TRACE tags each failure with the
// file's path.
TEST(GeneratedResources, EveryImageIsAValidPngOfItsSize) {
    for (const Expected& e : kImages) {
        const fs::path file = generated() / "images" / (std::string(e.name) + ".png");
        SCOPED_TRACE(file.string());
        // ASSERT stops the whole test at the first missing file, so later images are not checked
        // in that run.
        ASSERT_TRUE(fs::exists(file));
        const PngInfo info = inspectPng(readFile(file));
        EXPECT_TRUE(info.valid) << info.problem;
        EXPECT_EQ(info.width, e.width);
        EXPECT_EQ(info.height, e.height);
    }
}

// The frame sequence must be numbered without gaps, every frame 160×120, no frame byte-identical
// to the one before it, and nothing after 949.
TEST(GeneratedResources, StaticFramesRunFrom00001To00949) {
    std::vector<std::uint8_t> previous;
    for (int n = 1; n <= 949; ++n) {
        char name[16];
        // Five-digit zero padding: n = 7 gives "00007.png", which fits the 16-byte buffer with
        // room to spare.
        std::snprintf(name, sizeof name, "%05d.png", n);
        const auto bytes = readFile(generated() / "images" / name);
        const PngInfo info = inspectPng(bytes);
        ASSERT_TRUE(info.valid) << name << ": " << info.problem;
        EXPECT_EQ(info.width, 160u) << name;
        EXPECT_EQ(info.height, 120u) << name;
        // Only neighbouring frames are compared. Frame 1 is compared with an empty vector, so it
        // always passes this check.
        EXPECT_NE(bytes, previous) << name << " repeats the frame before it";
        previous = bytes;
    }
    // Guards the top end: the sequence stops at 949.
    EXPECT_FALSE(fs::exists(generated() / "images" / "00950.png"));
}

// `frames` counts image descriptors, `totalDelay` sums the graphic control delays, and `loops`
// records whether a NETSCAPE2.0 application extension was seen.
struct GifInfo {
    bool valid = false;
    std::string problem;
    unsigned width = 0, height = 0, frames = 0, totalDelay = 0;  // delay in centiseconds
    bool loops = false;
};

// Walks the GIF's blocks: header, screen, colour table, extensions and images up to the trailer.
GifInfo inspectGif(const std::vector<std::uint8_t>& f) {
    GifInfo g;
    // The 6-byte signature plus the 7-byte logical screen descriptor make 13 bytes; width and
    // height are little-endian at bytes 6–9.
    if (f.size() < 13 || std::string(f.begin(), f.begin() + 6) != "GIF89a") return g.problem = "no GIF89a header", g;
    g.width = f[6] | (f[7] << 8);
    g.height = f[8] | (f[9] << 8);
    size_t pos = 13;
    // High bit of the packed byte means a global colour table follows; with low bits N it holds
    // 2^(N+1) three-byte entries, e.g. N = 7 gives 768 bytes.
    if (f[10] & 0x80) pos += 3u * (1u << ((f[10] & 7) + 1));
    // Each sub-block begins with its own length byte and a zero length ends the chain; the final
    // increment steps past that terminator. If the chain runs off the end, the outer loop exits
    // with "no trailer".
    auto skipSubBlocks = [&]() {
        while (pos < f.size() && f[pos] != 0) pos += f[pos] + 1u;
        ++pos;
    };
    while (pos < f.size()) {
        const std::uint8_t tag = f[pos++];
        // Trailer byte: the file is valid only with at least one frame and nothing after the
        // trailer.
        if (tag == 0x3B) {
            g.valid = g.frames > 0 && pos == f.size();
            if (!g.valid) g.problem = "no frames or data after the trailer";
            return g;
        }
        if (tag == 0x21 && pos + 1 < f.size()) {
            const std::uint8_t label = f[pos++];
            // Graphic control extension: block size at pos, packed byte at pos+1, then a
            // little-endian delay in centiseconds at pos+2 and pos+3.
            if (label == 0xF9 && pos + 5 < f.size()) g.totalDelay += f[pos + 2] | (f[pos + 3] << 8);
            // Application extension: a block size byte, then the 11-byte identifier at pos+1; only
            // its presence is recorded, not the loop count.
            if (label == 0xFF && pos + 12 < f.size() &&
                std::string(f.begin() + pos + 1, f.begin() + pos + 12) == "NETSCAPE2.0")
                g.loops = true;
            skipSubBlocks();
        } else if (tag == 0x2C && pos + 9 <= f.size()) {
            // The image descriptor is 9 bytes (left, top, width, height, then the packed byte at
            // offset 8); a local colour table follows the same size rule as the global one.
            const std::uint8_t packed = f[pos + 8];
            pos += 9;
            if (packed & 0x80) pos += 3u * (1u << ((packed & 7) + 1));
            ++pos;  // LZW minimum code size
            skipSubBlocks();
            ++g.frames;
        } else {
            // Any other tag ends the walk, because the block's length cannot be known.
            g.problem = "unknown block";
            return g;
        }
    }
    g.problem = "no trailer";
    return g;
}

TEST(GeneratedResources, AnimationsAreLoopingGifs) {
    struct Case {
        const char* name;
        unsigned size, minFrames;
    };
    for (const Case& c : {Case{"radarResized", 200, 12}, Case{"microResized", 200, 8}}) {
        SCOPED_TRACE(c.name);
        const GifInfo g = inspectGif(readFile(generated() / "images" / (std::string(c.name) + ".gif")));
        ASSERT_TRUE(g.valid) << g.problem;
        EXPECT_EQ(g.width, c.size);
        EXPECT_EQ(g.height, c.size);
        EXPECT_GE(g.frames, c.minFrames);
        EXPECT_TRUE(g.loops);
        // The screens play GIFs five times faster than their timing: one to three seconds a turn.
        EXPECT_GE(g.totalDelay / 5.0, 100.0);
        // Taken together, the stored delays must total 500 to 1500 cs; for example, 12 frames of
        // 50 cs give 600 cs, which plays as 120 cs, or 1.2 s.
        EXPECT_LE(g.totalDelay / 5.0, 300.0);
    }
}

TEST(GeneratedResources, PngCheckRejectsDamagedFiles) {
    auto good = readFile(generated() / "images" / "snowIcon.png");
    ASSERT_TRUE(inspectPng(good).valid);
    auto cut = good;
    // Cutting 20 bytes removes the 12-byte IEND and part of the chunk before it, so the walk
    // cannot end on a complete IEND.
    cut.resize(cut.size() - 20);
    EXPECT_FALSE(inspectPng(cut).valid);
    auto flipped = good;
    // A single bit flipped mid-file lands inside some chunk, where the CRC or length check is
    // expected to catch it.
    flipped[flipped.size() / 2] ^= 0x40;
    EXPECT_FALSE(inspectPng(flipped).valid);
}

// Samples are scaled to the range [-1, 1) by dividing by 32768.
struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<double> samples;
};

// 16-bit PCM WAV reader, enough for the generated sounds.
bool readWav(const fs::path& p, Wav& wav) {
    // Walks the RIFF chunks after the 12-byte header and returns at the first `data` chunk, so
    // `fmt ` must come before it.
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
            // Format tag 1, stored little-endian, means integer PCM.
            if (d[0] != 1 || d[1] != 0) return false;  // PCM
            wav.channels = d[2] | (d[3] << 8);
            wav.rate = static_cast<int>(le32(d + 4));
            // Bits per sample sit at offset 14 of the fmt body.
            wav.bits = d[14] | (d[15] << 8);
        } else if (id == "data") {
            // Only 16-bit mono is read. A data chunk that appears before fmt also fails here,
            // because `bits` is still 0.
            if (wav.bits != 16 || wav.channels != 1) return false;
            for (std::uint32_t i = 0; i + 1 < len; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(d[i] | (d[i + 1] << 8)) / 32768.0);
            return true;
        }
        // RIFF pads odd-length chunks with one byte, so the next chunk begins on an even offset.
        pos += 8 + len + (len & 1);
    }
    return false;
}

// Nearest-rank by a truncated index, on a sorted copy: 10,000 values with q = 0.999 pick index
// 9989.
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
    // At 44100 Hz one 50 Hz period is 882 samples, so the length must be a multiple of 882.
    EXPECT_EQ(n % static_cast<size_t>(wav.rate / 50), 0u);
    EXPECT_GE(n, static_cast<size_t>(wav.rate));  // at least a second

    // It is audible and not clipped.
    const double peak =
        std::max(std::abs(*std::max_element(x.begin(), x.end())), std::abs(*std::min_element(x.begin(), x.end())));
    // The largest magnitude at either extreme must lie between 0.2 and 0.99 of full scale.
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 0.99);

    // The step from the last sample to the first is an ordinary step of the sound.
    std::vector<double> steps;
    for (size_t i = 1; i < n; ++i) steps.push_back(std::abs(x[i] - x[i - 1]));
    // The wrap-around jump from the last sample to the first may be no larger than the
    // 99.9th-percentile step inside the file.
    EXPECT_LE(std::abs(x[0] - x[n - 1]), percentile(steps, 0.999));

    // The last mains period has the shape of the first, so playback runs on from the last
    // sample into the first as it would into the next period.
    const size_t period = static_cast<size_t>(wav.rate / 50);
    // Pearson correlation of the first and last periods, each taken about its own mean, so an
    // offset between them does not lower the score.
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

// One MPEG-4 box; `begin` and `end` bound its contents, after the 8-byte size and type header.
struct Box {
    std::string type;
    size_t begin, end;  // contents
};

// Lists the sibling boxes in [begin, end). A size under 8 (including the 0 and 1 size forms), an
// overrun, or leftover bytes give an empty list.
std::vector<Box> boxesIn(const std::vector<std::uint8_t>& f, size_t begin, size_t end) {
    std::vector<Box> out;
    size_t pos = begin;
    while (pos + 8 <= end) {
        const size_t size = be32(&f[pos]);
        if (size < 8 || pos + size > end) return {};
        out.push_back({std::string(f.begin() + pos + 4, f.begin() + pos + 8), pos + 8, pos + size});
        pos += size;
    }
    return pos == end ? out : std::vector<Box>{};
}

// Duration in seconds of an MPEG-4 audio file, from moov/mvhd; negative when the file is not
// an "M4A " file with an audio track and media data.
double m4aSeconds(const std::vector<std::uint8_t>& f) {
    const auto top = boxesIn(f, 0, f.size());
    auto find = [](const std::vector<Box>& boxes, const std::string& t) {
        return std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == t; });
    };
    // The first box must be `ftyp`, and its major brand (its first four content bytes) must be
    // "M4A ".
    if (top.empty() || top[0].type != "ftyp" ||
        std::string(f.begin() + top[0].begin, f.begin() + top[0].begin + 4) != "M4A ")
        return -1;
    const auto moov = find(top, "moov");
    const auto mdat = find(top, "mdat");
    // The media data must hold at least 100 bytes.
    if (moov == top.end() || mdat == top.end() || mdat->end - mdat->begin < 100) return -1;
    const auto inner = boxesIn(f, moov->begin, moov->end);
    const auto mvhd = find(inner, "mvhd");
    // Only the presence of a `trak` box among moov's children is checked.
    if (mvhd == inner.end() || find(inner, "trak") == inner.end()) return -1;
    const std::uint8_t* d = &f[mvhd->begin];
    if (d[0] != 0) return -1;  // version 0 only
    // In a version-0 mvhd the timescale is at offset 12 and the duration at 16; duration 132300 at
    // timescale 44100 gives 3.0 s.
    return static_cast<double>(be32(d + 16)) / be32(d + 12);
}

}  // namespace

// Files that are missing or malformed give -1 from m4aSeconds and so fail the lower bound.
TEST(GeneratedResources, SpiritBoxClipsAreAudioFilesOfTheirNames) {
    struct Group {
        std::string prefix, suffix;
        int count;
        double minSeconds, maxSeconds;
    };
    const Group groups[] = {
        {"evpout", ".m4a", 213, 0.5, 6}, {"evpoutsilence", ".m4a", 3, 0.5, 6}, {"silence", ".m4a", 1, 0.5, 10}};
    for (const Group& g : groups)
        for (int n = 1; n <= g.count; ++n) {
            const std::string name = g.prefix + std::to_string(n) + g.suffix;
            const double seconds = m4aSeconds(readFile(generated() / "sounds" / name));
            EXPECT_GE(seconds, g.minSeconds) << name;
            EXPECT_LE(seconds, g.maxSeconds) << name;
        }
    // Guards the end of the numbered clip sequence.
    EXPECT_FALSE(fs::exists(generated() / "sounds" / "evpout214.m4a"));
    for (int n = 1; n <= 7; ++n) {
        const std::string name = "background" + std::to_string(n) + "M.mp3";
        const auto f = readFile(generated() / "sounds" / name);
        // ASSERT stops the test at the first short file; this also guarantees the header bytes
        // read next exist.
        ASSERT_GT(f.size(), 10000u) << name;
        // An ID3 tag or straight away an MPEG audio frame header.
        const bool id3 = std::string(f.begin(), f.begin() + 3) == "ID3";
        // An MPEG audio frame sync is eleven set bits: 0xFF, then the top three bits of the next
        // byte.
        const bool sync = f[0] == 0xFF && (f[1] & 0xE0) == 0xE0;
        EXPECT_TRUE(id3 || sync) << name;
    }
}
