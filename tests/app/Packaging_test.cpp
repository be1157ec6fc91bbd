// Every resource the program asks for by name exists where the program looks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "kit/core/Paths.h"
#include "kit/core/Value.h"
#include "kit/gfx/Image.h"

namespace {

namespace fs = std::filesystem;

// Image names that interface files give to views and tab items.
void collectImageNames(const kit::Value& v, std::set<std::string>& out) {
    if (v.isArray()) {
        for (auto& e : v.asArray()) collectImageNames(e, out);
    } else if (v.isDictionary()) {
        for (auto& [key, value] : v.asDictionary()) {
            bool imageKey = key == "image" || key == "selectedImage" || key == "backgroundImage";
            if (imageKey && value.isString() && !value.asString().empty()) out.insert(value.asString());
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
    for (auto& entry : fs::recursive_directory_iterator(fs::path(UMBRA_SOURCE_DIR) / "resources" / "interface")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        auto v = kit::Value::fromJson(ss.str());
        ASSERT_TRUE(v.has_value()) << entry.path();
        collectImageNames(*v, names);
    }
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
    for (auto& c : cases) EXPECT_TRUE(kit::Paths::resource(c.name, c.ext).has_value()) << c.name << "." << c.ext;
}

}  // namespace
