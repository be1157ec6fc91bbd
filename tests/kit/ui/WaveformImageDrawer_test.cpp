#include "kit/ui/WaveformImageDrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "TestSupport.h"
#include "kit/audio/AudioFile.h"

namespace kit::test {
namespace {

// Silence for the first half, a full-scale tone for the second.
void writeHalfLoud(const std::filesystem::path& p, double seconds, double rate = 8000) {
    const int n = static_cast<int>(seconds * rate);
    AudioPCMBuffer b(AudioFormat{rate, 1}, n);
    for (int i = 0; i < n; ++i) b.channelData(0)[i] = i < n / 2 ? 0.0f : static_cast<float>(std::sin(i * 0.3));
    b.setFrameLength(n);
    AudioFileSettings s;
    s.sampleRate = rate;
    auto f = AudioFile::openForWriting(p, s);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->write(b));
    ASSERT_TRUE((*f)->close());
}

WaveformConfiguration sheetStyle(double scale) {
    WaveformConfiguration c;
    c.scale = scale;
    return c;
}

TEST_F(KitTest, WaveformPastTheImageLimitIsDrawnInTiles) {
    auto file = home() / "long.wav";
    writeHalfLoud(file, 120);
    auto img = WaveformImageDrawer::draw(file, Size{20000, 100}, sheetStyle(3));
    ASSERT_TRUE(img) << img.error().description;
    const auto& w = **img;
    EXPECT_EQ(w.size.width, 20000);
    ASSERT_EQ(w.tiles.size(), 8u);  // 60000 px in tiles of 8192
    int px = 0;
    for (auto& t : w.tiles) {
        px += t->pixelWidth();
        EXPECT_EQ(t->pixelHeight(), 300);
    }
    EXPECT_EQ(px, 60000);
    // Stripes every 6 points (1 wide, 5 apart): the loud half is striped top to near bottom,
    // the silent half holds only the caps' dots at the centre line.
    const int loudStripe = 3 * 6 * 2500;  // 15000 pt, in the loud half
    EXPECT_GT(w.pixel(loudStripe + 1, 150).a, 0.9);
    EXPECT_GT(w.pixel(loudStripe + 1, 20).a, 0.9);
    EXPECT_EQ(w.pixel(loudStripe + 1, 2).a, 0);    // 0.95 of the height
    EXPECT_EQ(w.pixel(loudStripe + 9, 150).a, 0);  // between stripes
    EXPECT_EQ(w.pixel(3 * 6 * 100 + 1, 20).a, 0);  // silent half
    const auto blue = w.pixel(loudStripe + 1, 150);
    EXPECT_NEAR(blue.b, 1.0, 0.01);
    EXPECT_NEAR(blue.r, 0.0, 0.01);
}

TEST_F(KitTest, WaveformOfAFileWithoutAudioIsAnError) {
    std::ofstream(home() / "notes.txt") << "text";
    EXPECT_FALSE(WaveformImageDrawer::draw(home() / "notes.txt", Size{390, 100}, sheetStyle(1)));
    EXPECT_FALSE(WaveformImageDrawer::draw(home() / "missing.m4a", Size{390, 100}, sheetStyle(1)));
}

}  // namespace
}  // namespace kit::test
