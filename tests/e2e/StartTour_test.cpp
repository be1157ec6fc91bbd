// The start tour on the real program: every shot it names is written, decodes, has the device's
// size, and shows a picture (not one flat colour).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Image.h"

namespace {

// Collects, in file order, the argument of each line whose first word is shot. Lines with fewer
// than two words are skipped, and duplicates are kept.
std::vector<std::string> shotsNamedIn(const std::filesystem::path& tour) {
    std::ifstream in(tour);
    std::vector<std::string> shots;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string cmd, arg;
        if (ss >> cmd >> arg && cmd == "shot") shots.push_back(arg);
    }
    return shots;
}

// How many distinct colours a sample grid of the picture holds.
size_t sampledColours(const kit::Canvas& px) {
    // Samples every seventh pixel along both axes, with rows located through stride. Each pixel's
    // four bytes are packed into one 32-bit key. A 1170×2532 canvas gives 168×362 = 60816 samples.
    std::set<uint32_t> colours;
    for (int y = 0; y < px.heightPx(); y += 7)
        for (int x = 0; x < px.widthPx(); x += 7) {
            const uint8_t* p = px.data() + size_t(y) * size_t(px.stride()) + size_t(x) * 4;
            colours.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        }
    return colours.size();
}

TEST(StartTour, WritesEveryShotAndEachShowsAPicture) {
    kit::test::TempDir home, shots;
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "start.txt";
    auto expected = shotsNamedIn(tour);
    // Seven is the floor: the splash, the tab bar and at least five tabs.
    ASSERT_GE(expected.size(), 7u) << "the splash, the tab bar and each tab";

    std::string cmd = std::string("UMBRASCOPE_AUDIO=null ") + UMBRASCOPE_BIN + " --headless --clock manual --home '" +
                      home.path().string() + "' --shots '" + shots.path().string() + "' --script '" + tour.string() +
                      "' > '" + (home.path() / "out.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream log(home.path() / "out.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(rc, 0) << output;

    std::set<std::string> pictures;
    for (const auto& name : expected) {
        SCOPED_TRACE(name);
        auto file = shots.path() / name;
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_NE(output.find("Shot written: " + file.string()), std::string::npos);
        auto image = kit::Image::load(file);
        ASSERT_TRUE(image) << "not a readable PNG: " << image.error().description;
        const kit::Canvas px = kit::Canvas::fromImage(**image);
        // This is the 390×844 device size at scale 3, which gives 1170×2532 pixels.
        EXPECT_EQ(px.widthPx(), 390 * 3);
        EXPECT_EQ(px.heightPx(), 844 * 3);
        // A shot with eight or fewer sampled colours counts as blank.
        EXPECT_GT(sampledColours(px), 8u) << "a blank picture";
        // The raw pixel bytes are the set key, so shots with identical pixels collapse into one
        // entry. At least six distinct ones must remain.
        pictures.insert(
            std::string(reinterpret_cast<const char*>(px.data()), size_t(px.stride()) * size_t(px.heightPx())));
    }
    // The splash, the tab bar and the tabs are different screens.
    EXPECT_GE(pictures.size(), 6u);
}

}  // namespace
