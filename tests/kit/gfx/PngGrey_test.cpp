// Opaque grey PNGs (the television static) are widened through a table of their own: every bit
// depth, every row filter, widths that do not fill the last byte; the damaged and crafted files the
// decoder must refuse, before any pixels are made and without keeping memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CraftedPng.h"
#include "kit/gfx/Image.h"

using namespace kit;
using kit::test::pngChunk;

namespace {

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// A grey PNG of `samples` (row by row, each below 2^depth); row y is filtered with filter y % 5.
struct GreyPng {
    int width, height, depth;
    std::vector<int> samples;
    std::vector<uint8_t> extraChunk;  // a whole chunk put before IDAT
    int badFilterRow = -1;            // this row gets filter type 5
    long cutData = 0;                 // bytes cut from the end of the inflated data
    bool trailingData = false;        // one byte more than the image holds

    std::vector<uint8_t> rawRows() const {
        const size_t rowBytes = (size_t(width) * depth + 7) / 8;
        std::vector<uint8_t> raw;
        std::vector<uint8_t> prev(rowBytes, 0);
        for (int y = 0; y < height; ++y) {
            std::vector<uint8_t> row(rowBytes, 0);
            for (int x = 0; x < width; ++x) {
                int bit = x * depth;
                row[size_t(bit / 8)] |= uint8_t(samples[size_t(y * width + x)] << (8 - depth - bit % 8));
            }
            int filter = y % 5;
            std::vector<uint8_t> f(rowBytes);
            for (size_t i = 0; i < rowBytes; ++i) {
                int a = i >= 1 ? row[i - 1] : 0, b = prev[i], c = i >= 1 ? prev[i - 1] : 0;
                int pred = filter == 1   ? a
                           : filter == 2 ? b
                           : filter == 3 ? (a + b) / 2
                           : filter == 4 ? paeth(a, b, c)
                                         : 0;
                f[i] = uint8_t(row[i] - pred);
            }
            raw.push_back(y == badFilterRow ? 5 : uint8_t(filter));
            raw.insert(raw.end(), f.begin(), f.end());
            prev = row;
        }
        raw.resize(raw.size() - size_t(cutData));
        if (trailingData) raw.push_back(0);
        return raw;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = test::pngSignature();
        pngChunk(out, "IHDR", test::pngHeaderFields(uint32_t(width), uint32_t(height), uint8_t(depth)));
        out.insert(out.end(), extraChunk.begin(), extraChunk.end());
        auto packed = test::deflated(rawRows());
        // Split over two IDAT chunks, as encoders may.
        size_t half = packed.size() / 2;
        pngChunk(out, "IDAT", std::vector<uint8_t>(packed.begin(), packed.begin() + long(half)));
        pngChunk(out, "IDAT", std::vector<uint8_t>(packed.begin() + long(half), packed.end()));
        pngChunk(out, "IEND", {});
        return out;
    }
};

GreyPng pattern(int width, int height, int depth) {
    GreyPng png{width, height, depth, {}};
    const int levels = 1 << depth;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) png.samples.push_back((x * 7 + y * 13 + x * y) % levels);
    return png;
}

TEST(PngGrey, EveryDepthFilterAndRaggedWidthDecodesExactly) {
    for (int depth : {1, 2, 4, 8})
        for (int width : {1, 3, 9, 33}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(width));
            auto png = pattern(width, 11, depth);
            auto img = Image::decode(png.bytes());
            ASSERT_TRUE(img.ok()) << img.error().description;
            ASSERT_EQ((*img)->pixelWidth(), width);
            ASSERT_EQ((*img)->pixelHeight(), 11);
            const int maxValue = (1 << depth) - 1;
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < width; ++x) {
                    Color c = (*img)->pixel(x, y);
                    int expected = png.samples[size_t(y * width + x)] * 255 / maxValue;
                    ASSERT_EQ(std::lround(c.r * 255), expected) << x << "," << y;
                    ASSERT_EQ(std::lround(c.b * 255), expected);
                    ASSERT_EQ(c.a, 1.0);
                }
        }
}

TEST(PngGrey, DamagedDataIsRefused) {
    auto bad = [](auto change) {
        auto png = pattern(20, 6, 4);
        change(png);
        return Image::decode(png.bytes());
    };
    struct Case {
        const char* what;
        Result<Image::Ptr> result;
    };
    std::vector<Case> cases;
    cases.push_back({"unknown filter", bad([](GreyPng& p) { p.badFilterRow = 3; })});
    cases.push_back({"data too short", bad([](GreyPng& p) { p.cutData = 5; })});
    {
        auto bytes = pattern(20, 6, 4).bytes();
        bytes[bytes.size() - 20] ^= 0x40;  // inside the compressed data
        cases.push_back({"flipped bit", Image::decode(bytes)});
        bytes = pattern(20, 6, 4).bytes();
        bytes.resize(bytes.size() - 30);
        cases.push_back({"file cut short", Image::decode(bytes)});
    }
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result.ok()) << c.what;
        if (!c.result.ok()) {
            EXPECT_NE(c.result.error().description.find("PNG"), std::string::npos) << c.what;
        }
    }
    // Compressed data left over once every row is read is ignored (libpng's rule): the picture is
    // whole, and decodes as without it.
    auto longer = bad([](GreyPng& p) { p.trailingData = true; });
    ASSERT_TRUE(longer.ok());
    auto plain = Image::decode(pattern(20, 6, 4).bytes());
    for (int x = 0; x < 20; ++x) EXPECT_EQ((*longer)->pixel(x, 5), (*plain)->pixel(x, 5)) << x;
}

TEST(PngGrey, GreyWithATransparentLevelKeepsItsTransparency) {
    auto png = pattern(8, 2, 8);
    png.samples[0] = 42;
    std::vector<uint8_t> trns;
    pngChunk(trns, "tRNS", {0, 42});
    png.extraChunk = trns;
    auto img = Image::decode(png.bytes());
    ASSERT_TRUE(img.ok()) << img.error().description;
    EXPECT_EQ((*img)->pixel(0, 0).a, 0.0);
    EXPECT_EQ((*img)->pixel(1, 0).a, 1.0);
}

// Files crafted to make the decoder hold memory or read past their end: each is refused, before
// any pixels are made, and the decode leaves nothing of its size held.
TEST(PngGrey, CraftedFilesAreRefusedAndLeaveNothingHeld) {
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        int maxSidePx;
        const char* says;
    };
    std::vector<Case> cases;
    {
        // 16384 x 16384 grey (268 MB of samples) claimed by a file of some 60 bytes.
        auto b = test::pngSignature();
        pngChunk(b, "IHDR", test::pngHeaderFields(16384, 16384));
        pngChunk(b, "IDAT", test::deflated({0, 0, 0, 0}));
        pngChunk(b, "IEND", {});
        cases.push_back({"16384 x 16384 px in " + std::to_string(b.size()) + " bytes", b, 32767, "cannot be held"});
    }
    const auto good = test::flatGreyPng(20, 6);
    for (size_t n = 24; n <= 33; ++n)
        cases.push_back({"cut to " + std::to_string(n) + " bytes",
                         std::vector<uint8_t>(good.begin(), good.begin() + long(n)), 32767, "PNG"});
    for (int64_t length : {12, 14}) {
        auto b = test::pngSignature();
        auto fields = test::pngHeaderFields(20, 6);
        fields.resize(size_t(length));
        pngChunk(b, "IHDR", fields, length);
        b.insert(b.end(), good.begin() + 33, good.end());
        cases.push_back({"header chunk of " + std::to_string(length) + " bytes", b, 32767, "wrong length"});
    }
    {
        auto b = std::vector<uint8_t>(good.begin(), good.begin() + 33);
        pngChunk(b, "IHDR", test::pngHeaderFields(20, 6));
        b.insert(b.end(), good.begin() + 33, good.end());
        cases.push_back({"two header chunks", b, 32767, "IHDR"});
    }
    cases.push_back({"600 x 600 px where 512 is the most", test::flatGreyPng(600, 600), 512, "at most 512 px"});

    ASSERT_TRUE(Image::decode(good).ok());  // the same bytes whole decode
    ASSERT_TRUE(Image::decode(test::flatGreyPng(600, 600)).ok());
    const int64_t atRest = test::residentBytes();
    for (const auto& c : cases) {
        auto r = Image::decode(c.bytes, 1, c.maxSidePx);
        EXPECT_FALSE(r.ok()) << c.what;
        if (!r.ok()) {
            EXPECT_NE(r.error().description.find(c.says), std::string::npos) << c.what << ": " << r.error().description;
        }
        if (test::kResidentBytesMeaningful) {
            EXPECT_LT(test::residentBytes() - atRest, int64_t(64) << 20) << c.what;
        }
    }
}

}  // namespace
