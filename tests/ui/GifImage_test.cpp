#include "ui/GifImage.h"

#include <fstream>

#include "../kit/gfx/GifTestWriter.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"

using gifwriter::solid;

namespace {

class GifImageTest : public kit::test::KitTest {};

// A GIF whose frames have the given delays (hundredths of a second), each frame its own colour.
std::vector<uint8_t> gifWithDelays(const std::vector<int>& delaysCs) {
    std::vector<gifwriter::Frame> frames;
    for (size_t i = 0; i < delaysCs.size(); ++i)
        frames.push_back(solid(3, 3, static_cast<uint8_t>(1 + i % 3), delaysCs[i]));
    return gifwriter::write(3, 3, frames);
}

}  // namespace

TEST_F(GifImageTest, FrameListAndDurationFollowTheDelays) {
    struct Case {
        std::vector<int> delaysCs;
        std::vector<int> repeats;  // how often each GIF frame stands in the list
        double duration;
    } cases[] = {
        {{5, 20, 30}, {1, 2, 3}, 0.12},  // 0.05 s counts as 100 ms; g = 100
        {{10, 15}, {2, 3}, 0.05},        // g = 50
        {{100}, {1}, 0.2},               // one frame of 1 s
        {{0, 20}, {1, 2}, 0.06},         // a zero delay counts as 100 ms
        {{7, 13}, {10, 13}, 0.046},      // 100 and 130 ms: g = 10
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.delaysCs));
        auto img = gifImage(gifWithDelays(k.delaysCs));
        ASSERT_TRUE(img);
        EXPECT_TRUE(img->isAnimated());
        EXPECT_NEAR(img->duration(), k.duration, 1e-12);
        const auto& frames = img->frames();
        size_t at = 0;
        for (size_t i = 0; i < k.repeats.size(); ++i) {
            for (int r = 0; r < k.repeats[i]; ++r, ++at) {
                ASSERT_LT(at, frames.size());
                // Repeats share one image; a new GIF frame is a new image.
                EXPECT_EQ(frames[at], frames[at - r]);
                if (r == 0 && at > 0) {
                    EXPECT_NE(frames[at], frames[at - 1]);
                }
            }
        }
        EXPECT_EQ(at, frames.size());
    }
}

TEST_F(GifImageTest, DelayRuleAndGcd) {
    EXPECT_EQ(gifFrameDelayMilliseconds(0), 100);
    EXPECT_EQ(gifFrameDelayMilliseconds(9), 100);
    EXPECT_EQ(gifFrameDelayMilliseconds(10), 100);
    EXPECT_EQ(gifFrameDelayMilliseconds(15), 150);
    EXPECT_EQ(gifFrameDelayMilliseconds(29), 290);
    EXPECT_EQ(gifDelayGcd({}), 1);
    EXPECT_EQ(gifDelayGcd({100, 150}), 50);
    EXPECT_EQ(gifDelayGcd({300, 200, 100}), 100);
}

TEST_F(GifImageTest, NamedResourceAndFailures) {
    kit::test::TempDir dir;
    kit::Paths::addResourceDir(dir.path());
    {
        auto bytes = gifWithDelays({5, 20});
        std::ofstream out(dir.path() / "radarTest.gif", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto img = gifImage(std::string("radarTest"));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->frames().size(), 3u);
    EXPECT_EQ(img->size(), (kit::Size{3, 3}));

    EXPECT_FALSE(gifImage(std::string("noSuchGif")));
    EXPECT_TRUE(consoleHas("This image named \"noSuchGif\" does not exist"));

    EXPECT_FALSE(gifImage(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'}));
    EXPECT_TRUE(consoleHas("image doesn't exist"));
}
