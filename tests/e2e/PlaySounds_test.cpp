#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Geometry.h"

namespace {

const kit::Value* findNamed(const kit::Value& v, const std::string& name) {
    if (auto* n = e2e::get(v, "name"); n && n->isString() && n->asString() == name) return &v;
    if (auto* subs = e2e::get(v, "subviews"); subs && subs->isArray())
        for (const auto& s : subs->asArray())
            if (auto* found = findNamed(s, name)) return found;
    return nullptr;
}

kit::Rect frameOf(const kit::Value& view) {
    const auto& f = e2e::get(view, "frame")->asArray();
    auto n = [&](int i) { return f[size_t(i)].toDouble().value_or(0); };
    return {n(0), n(1), n(2), n(3)};
}

TEST(PlaySoundsTour, OpeningTheTestScreenWritesAPlayableSpeechFile) {
    kit::test::TempDir home;
    auto run = e2e::runTour(home.path(), "wait 1\nopen PlaySoundsViewController\nwait 3\ndump " +
                                             (home.path() / "out.json").string() + "\ntap closeButton\nwait 1\ndump " +
                                             (home.path() / "closed.json").string() + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    auto file = home.path() / "data" / "Documents" / "textToSpeech.m4a";
    ASSERT_TRUE(std::filesystem::exists(file)) << run.output;
    EXPECT_NE(run.output.find("La url es Optional(" + file.string() + ")"), std::string::npos) << run.output;
    auto decoded = kit::AudioFile::openForReading(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    // The sentence takes a couple of seconds to say.
    EXPECT_GT((*decoded)->duration(), 1.0);
    EXPECT_LT((*decoded)->duration(), 6.0);
    auto shown = e2e::readJson(home.path() / "out.json");
    EXPECT_NE(shown.toJson().find("PlaySoundsViewController"), std::string::npos);
    // The close button stands clear of the title.
    auto* close = findNamed(*e2e::get(shown, "window"), "closeButton");
    auto* title = findNamed(*e2e::get(shown, "window"), "playSoundsTitle");
    ASSERT_TRUE(close && title);
    EXPECT_FALSE(frameOf(*close).intersects(frameOf(*title)));
    EXPECT_EQ(e2e::readJson(home.path() / "closed.json").toJson().find("PlaySoundsViewController"), std::string::npos);
}

}  // namespace
