// Opaque grey PNGs (the television static) have a decoding path of their own: every bit depth,
// every row filter, widths that do not fill the last byte, and the damaged files it must refuse.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/gfx/Image.h"

using namespace kit;

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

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
        std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::vector<uint8_t> ihdr;
        put32(ihdr, uint32_t(width));
        put32(ihdr, uint32_t(height));
        ihdr.insert(ihdr.end(), {uint8_t(depth), 0, 0, 0, 0});
        chunk(out, "IHDR", ihdr);
        out.insert(out.end(), extraChunk.begin(), extraChunk.end());
        auto raw = rawRows();
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
        packed.resize(size);
        // Split over two IDAT chunks, as encoders may.
        size_t half = packed.size() / 2;
        chunk(out, "IDAT", std::vector<uint8_t>(packed.begin(), packed.begin() + long(half)));
        chunk(out, "IDAT", std::vector<uint8_t>(packed.begin() + long(half), packed.end()));
        chunk(out, "IEND", {});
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
    cases.push_back({"data too long", bad([](GreyPng& p) { p.trailingData = true; })});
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
}

TEST(PngGrey, GreyWithATransparentLevelKeepsItsTransparency) {
    auto png = pattern(8, 2, 8);
    png.samples[0] = 42;
    std::vector<uint8_t> trns;
    chunk(trns, "tRNS", {0, 42});
    png.extraChunk = trns;
    auto img = Image::decode(png.bytes());
    ASSERT_TRUE(img.ok()) << img.error().description;
    EXPECT_EQ((*img)->pixel(0, 0).a, 0.0);
    EXPECT_EQ((*img)->pixel(1, 0).a, 1.0);
}

}  // namespace
