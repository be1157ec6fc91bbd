// Every resource the program asks for by name exists where the program looks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Paths.h"
#include "kit/core/Value.h"
#include "kit/gfx/Image.h"

namespace {

namespace fs = std::filesystem;

// Image names that interface files give to views and tab items.
void collectImageNames(const kit::Value& v, std::set<std::string>& out) {
    // Walks the parsed file depth-first. Arrays and dictionaries recurse, and any other value ends
    // that branch.
    if (v.isArray()) {
        for (auto& e : v.asArray()) collectImageNames(e, out);
    } else if (v.isDictionary()) {
        for (auto& [key, value] : v.asDictionary()) {
            // Only these three keys name images. The value is either a plain name, where an empty
            // name is skipped, or a dictionary of per-device names. The value is still walked
            // afterwards.
            bool imageKey = key == "image" || key == "selectedImage" || key == "backgroundImage";
            if (imageKey && value.isString() && !value.asString().empty()) out.insert(value.asString());
            // Every string entry in a per-device dictionary is taken, whatever its device key.
            if (imageKey && value.isDictionary())
                for (auto& [device, name] : value.asDictionary())
                    if (name.isString()) out.insert(name.asString());
            collectImageNames(value, out);
        }
    }
}

class PackagingTest : public kit::test::KitTest {};

TEST_F(PackagingTest, EveryImageNamedByTheInterfaceFilesExists) {
    std::set<std::string> names;
    // Every .json file under resources/interface, in any subfolder, is parsed. A file that fails
    // to parse stops the test and reports its path.
    for (auto& entry : fs::recursive_directory_iterator(fs::path(UMBRA_SOURCE_DIR) / "resources" / "interface")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        auto v = kit::Value::fromJson(ss.str());
        ASSERT_TRUE(v.has_value()) << entry.path();
        collectImageNames(*v, names);
    }
    // A lower bound on the number of names keeps a walk that finds nothing from passing the
    // per-name check with no names at all.
    EXPECT_GT(names.size(), 10u);
    for (auto& n : names) EXPECT_NE(kit::Image::named(n), nullptr) << n;
}

TEST_F(PackagingTest, EveryResourceTheCodeAsksForExists) {
    struct Case {
        const char* name;
        const char* ext;
    };
    // Names used in code (screens, the meter's themes and lights, alerts, sounds, data).
    const Case cases[] = {
        {"SceneManifest", "json"},    {"DbData", "json"},
        {"interface/Main", "json"},   {"interface/Main_iPad", "json"},
        {"02ElectricityLong", "wav"}, {"Title01", "png"},
        {"Title02", "png"},           {"Title03", "png"},
        {"Title1RowRed", "png"},      {"Title1RowYellow", "png"},
        {"Title1RowPurple", "png"},   {"btON", "png"},
        {"btOff01", "png"},           {"lightRed251", "png"},
        {"darkLight251", "png"},      {"success-image", "png"},
        {"snowIcon", "png"},          {"sunIcon", "png"},
        {"radarResized", "gif"},      {"microResized", "gif"},
    };
    // Each entry is looked up by name and extension. Folder prefixes such as interface/ are part
    // of the name.
    for (auto& c : cases) EXPECT_TRUE(kit::Paths::resource(c.name, c.ext).has_value()) << c.name << "." << c.ext;
}

TEST_F(PackagingTest, SpiritBoxImagesHaveTheirNamesSizesAndFormats) {
    struct Case {
        std::string name;
        int width, height;
    };
    std::vector<Case> cases;
    // Static frames are named with five zero-padded digits, 00001 to 00949, and are 160 by 120.
    // The buffer of 8 holds the five digits and the terminator.
    for (int n = 1; n <= 949; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "%05d", n);
        cases.push_back({name, 160, 120});
    }
    // Ghosts are named ghost01 to ghost09, then ghost10 to ghost18, and are 260 by 390.
    for (int n = 1; n <= 18; ++n) cases.push_back({(n < 10 ? "ghost0" : "ghost") + std::to_string(n), 260, 390});
    // A width of 0 marks an image that is only checked to exist, not for its size.
    for (int n = 1; n <= 8; ++n) cases.push_back({"topRojo0" + std::to_string(n), 0, 0});
    for (const char* n : {"buttonOn2", "buttonOff2", "penta1-Metal"}) cases.push_back({n, 0, 0});
    for (const auto& c : cases) {
        auto img = kit::Image::named(c.name);
        ASSERT_TRUE(img) << c.name;
        // Size is checked only where the case gives a width.
        if (c.width) {
            EXPECT_EQ(img->pixelWidth(), c.width) << c.name;
            EXPECT_EQ(img->pixelHeight(), c.height) << c.name;
        }
    }
    // The first name past each numbered range must be absent, so the counts are exact and not just
    // lower bounds.
    EXPECT_FALSE(kit::Image::named("00950"));
    EXPECT_FALSE(kit::Image::named("ghost19"));
    // The static is grey; a ghost stands on a transparent ground with soft edges.
    auto frame = kit::Image::named("00500");
    // Samples along the middle row of a static frame must be opaque, with equal red, green and
    // blue.
    for (int x : {3, 50, 158}) {
        auto p = frame->pixel(x, 60);
        EXPECT_EQ(p.a, 1);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
    }
    for (int n : {1, 18}) {
        auto ghost = kit::Image::named(n < 10 ? "ghost0" + std::to_string(n) : "ghost" + std::to_string(n));
        // The top-left corner must be fully transparent. A scan in steps of 3 pixels must find at
        // least one pixel whose alpha lies strictly between 0.05 and 0.7.
        EXPECT_EQ(ghost->pixel(0, 0).a, 0);
        bool partial = false;
        for (int y = 0; y < 390 && !partial; y += 3)
            for (int x = 0; x < 260 && !partial; x += 3)
                partial = ghost->pixel(x, y).a > 0.05 && ghost->pixel(x, y).a < 0.7;
        EXPECT_TRUE(partial) << "ghost" << n << " has no soft edge";
    }
    // Drops the decoded images cached by the lookups above.
    kit::Image::clearCache();
}

TEST_F(PackagingTest, SpiritBoxClipsDecodeToTheirLengths) {
    struct Group {
        std::string prefix, suffix;
        int count;
        double minSeconds, maxSeconds;
    };
    // The encoder's priming and padding add under a tenth of a second at the ends.
    const Group groups[] = {{"evpout", "m4a", 213, 1.2, 3.9},
                            {"evpoutsilence", "m4a", 3, 2.0, 4.1},
                            {"silence", "m4a", 1, 4.0, 4.1},
                            {"background", "M.mp3", 7, 12.0, 18.1}};
    for (const auto& g : groups)
        for (int n = 1; n <= g.count; ++n) {
            std::string stem = g.prefix + std::to_string(n);
            // Background clips carry an M after the number, for example background3M.mp3, so the
            // M.mp3 suffix is split into the stem and the mp3 extension here.
            auto path =
                g.suffix == "M.mp3" ? kit::Paths::resource(stem + "M", "mp3") : kit::Paths::resource(stem, g.suffix);
            ASSERT_TRUE(path) << stem << g.suffix;
            auto pcm = kit::AudioFile::readAll(*path);
            ASSERT_TRUE(pcm.ok()) << path->string() << ": " << pcm.error().description;
            const auto& f = pcm->format();
            EXPECT_EQ(f.sampleRate, 22050) << *path;
            EXPECT_EQ(f.channels, 1) << *path;
            // Frames divided by the sample rate give the length. For example, 44100 frames at
            // 22050 Hz is 2.0 seconds.
            double seconds = pcm->frameLength() / f.sampleRate;
            EXPECT_GE(seconds, g.minSeconds) << *path;
            EXPECT_LE(seconds, g.maxSeconds) << *path;
            // At most 3 MB decoded, as the box holds one clip per layer at a time.
            EXPECT_LE(pcm->frameLength() * 4 * f.channels, 3 << 20) << *path;
        }
    // The names one past each group's count must not resolve.
    EXPECT_FALSE(kit::Paths::resource("evpout214", "m4a"));
    EXPECT_FALSE(kit::Paths::resource("background8M", "mp3"));
}

}  // namespace
