// The engines loaded with their first use: a feature asks for its engine and gets an error it can
// show, never the end of the program, when a library of it cannot be loaded.
#include "kit/core/Engines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "UnloadableLibrary.h"

namespace {

using kit::Engine;

constexpr Engine kEngines[] = {Engine::Media,       Engine::Window,      Engine::ModelRunner, Engine::Effects,
                               Engine::Speech,      Engine::Recognition, Engine::Network,     Engine::SoundFiles,
                               Engine::SoundDevice, Engine::Resampler};

bool engineUses(Engine engine, std::string_view library) {
    for (auto name : kit::engineLibraries(engine))
        if (name == library) return true;
    return false;
}

TEST(Engines, EveryEngineLoadsAndOneWithABrokenLibraryIsReportedWhileTheOthersStillLoad) {
    // An entry for a library no engine uses changes nothing, and entries after it still count.
    kit::test::UnloadableLibrary unrelated("libunrelated.so.1");
    for (Engine engine : kEngines) EXPECT_TRUE(kit::requireEngine(engine)) << kit::engineTitle(engine);

    for (Engine broken : kEngines) {
        const auto libraries = kit::engineLibraries(broken);
        ASSERT_FALSE(libraries.empty());
        // Each library of the engine counts, the last as much as the first.
        const std::string soname = "lib" + std::string(libraries.back()) + ".so.0";
        SCOPED_TRACE(soname);
        kit::test::UnloadableLibrary unloadable(soname);
        auto ready = kit::requireEngine(broken);
        ASSERT_FALSE(ready);
        const std::string& text = ready.error().description;
        EXPECT_EQ(text.rfind(std::string(kit::engineTitle(broken)) + " is not available: cannot load " + soname, 0), 0u)
            << text;
        EXPECT_NE(text.find("too short"), std::string::npos) << text;
        // The engines that share the library (the resampler's are FFmpeg's) go with it.
        for (Engine other : kEngines)
            EXPECT_EQ(bool(kit::requireEngine(other)), !engineUses(other, libraries.back())) << kit::engineTitle(other);
    }
    // Once the file is no longer put in its place, the library is there again.
    EXPECT_TRUE(kit::requireEngine(Engine::Speech));
}

}  // namespace
