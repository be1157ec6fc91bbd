// Packing pictures into model inputs: the planes and their order, the stretch, and the output
// memory reused from frame to frame without touching a tensor that is still held.
#include "kit/media/ImageTensor.h"

#include <gtest/gtest.h>

#include "kit/gfx/Canvas.h"

namespace {

// An opaque picture whose pixel (x, y) has red 10x + y, green 100 + y, blue 200 - x.
kit::Image::Ptr gradient(int w, int h) {
    auto c = std::move(kit::Canvas::create(w, h).value());
    uint8_t* p = c.mutableData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p + y * c.stride() + 4 * x;  // B, G, R, A in memory
            px[0] = static_cast<uint8_t>(200 - x);
            px[1] = static_cast<uint8_t>(100 + y);
            px[2] = static_cast<uint8_t>(10 * x + y);
            px[3] = 255;
        }
    c.markDirty();
    return kit::Image::fromCanvas(c);
}

kit::Image::Ptr filled(int w, int h, kit::Color color) {
    auto c = std::move(kit::Canvas::create(w, h).value());
    c.clear(color);
    return kit::Image::fromCanvas(c);
}

float at(const kit::Tensor& t, int c, int y, int x) {
    return t.data()[(static_cast<size_t>(c) * t.dimension(2) + y) * t.dimension(3) + x];
}

TEST(ImageTensor, RedGreenBluePlanesAtTheSameSize) {
    auto t = kit::planarRGBTensor(*gradient(7, 5), 7, 5);
    ASSERT_EQ(t.shape(), (std::vector<int64_t>{1, 3, 5, 7}));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(at(t, 0, y, x), 10 * x + y) << x << "," << y;
            EXPECT_EQ(at(t, 1, y, x), 100 + y) << x << "," << y;
            EXPECT_EQ(at(t, 2, y, x), 200 - x) << x << "," << y;
        }
}

TEST(ImageTensor, StretchesTheWholePictureWithoutKeepingItsAspect) {
    // Left half pure red, right half pure blue, 64 x 8 into 8 x 16: the corners keep their colour,
    // the middle columns blend.
    auto c = std::move(kit::Canvas::create(64, 8).value());
    c.clear(kit::Color::rgb(0, 0, 1));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* px = c.mutableData() + y * c.stride() + 4 * x;
            px[0] = 0, px[1] = 0, px[2] = 255, px[3] = 255;
        }
    c.markDirty();
    auto t = kit::planarRGBTensor(*kit::Image::fromCanvas(c), 8, 16);
    ASSERT_EQ(t.shape(), (std::vector<int64_t>{1, 3, 16, 8}));
    for (int y : {0, 15}) {
        EXPECT_EQ(at(t, 0, y, 0), 255);
        EXPECT_EQ(at(t, 2, y, 0), 0);
        EXPECT_EQ(at(t, 0, y, 7), 0);
        EXPECT_EQ(at(t, 2, y, 7), 255);
        EXPECT_EQ(at(t, 1, y, 3), 0);
    }
    EXPECT_GT(at(t, 0, 8, 3), at(t, 0, 8, 4));
    EXPECT_NEAR(at(t, 0, 8, 3) + at(t, 2, 8, 3), 255, 1);
}

TEST(ImageTensor, AHeldTensorKeepsItsValuesWhileLaterFramesArePacked) {
    auto first = kit::planarRGBTensor(*filled(16, 16, kit::Color::rgb(1, 0, 0)), 9, 9);
    auto second = kit::planarRGBTensor(*filled(16, 16, kit::Color::rgb(0, 1, 0)), 9, 9);
    EXPECT_NE(first.data(), second.data());
    EXPECT_EQ(at(first, 0, 4, 4), 255);
    EXPECT_EQ(at(first, 1, 4, 4), 0);

    // Once released, the memory serves again, at another size too, and holds only the new frame.
    const float* freed = second.data();
    second = kit::Tensor();
    auto third = kit::planarRGBTensor(*filled(16, 16, kit::Color::rgb(0, 0, 1)), 5, 4);
    EXPECT_EQ(third.data(), freed);
    ASSERT_EQ(third.count(), 3u * 5 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(at(third, 0, y, x), 0);
            EXPECT_EQ(at(third, 1, y, x), 0);
            EXPECT_EQ(at(third, 2, y, x), 255);
        }
    EXPECT_EQ(at(first, 0, 8, 8), 255);
}

}  // namespace
