#include <gtest/gtest.h>

#include <fstream>

#include "../kit/audio/AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "talk/TextToSpeechFileWriter.h"

namespace {

using namespace kit::test;

using SpokenTextToSpeechFileTest = CaptureAudioTest;

TEST_F(SpokenTextToSpeechFileTest, CompletesOnlyWithTheWholeFileClosedInPlace) {
    const std::string text = "reproduce this audio for testing purposes";
    // Links planted at the names the partial file could take are never written through.
    std::ofstream(home() / "victim") << "keep me";
    const auto documents = kit::Paths::documents();
    std::filesystem::create_symlink(home() / "victim", documents / ".textToSpeech.m4a.partial");
    const unsigned planted = plantLinksAtTemporaryNames(documents, "textToSpeech.m4a", ".partial", home() / "victim");
    TextToSpeechFileWriter writer;
    int calls = 0;
    std::filesystem::path got;
    writer.speakToFile(text, [&](const std::filesystem::path& url) {
        ++calls;
        got = url;
        // Complete and closed when we hear of it: it decodes, and the partial name is gone.
        auto f = kit::AudioFile::openForReading(url);
        ASSERT_TRUE(f) << f.error().description;
        EXPECT_EQ((*f)->processingFormat(), (kit::AudioFormat{44100, 1}));
        const double spoken = kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance(text)).frameLength() / 22050.0;
        EXPECT_NEAR((*f)->duration(), spoken, 0.01);
    });
    EXPECT_TRUE(writer.isWriting());
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return calls > 0; }, 10.0));
    EXPECT_EQ(got, kit::Paths::documents() / "textToSpeech.m4a");
    std::ifstream victim(home() / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), {}), "keep me");
    int entries = 0;  // the planted links and the file, no partial file left
    for (auto& e : std::filesystem::directory_iterator(documents)) entries += e.path().filename() != "probe";
    EXPECT_EQ(entries, static_cast<int>(planted) + 2);
    // It is spoken aloud as well (the synthesizer's worker hands the sound over when it is ready).
    EXPECT_TRUE(kit::RunLoop::main().runUntil(
        [] {
            kit::AudioSystem::shared().render(4410);
            auto out = kit::AudioSystem::shared().captured();
            return rms(out.channelData(0), 0, out.frameLength()) > 0.01;
        },
        10.0));
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(calls, 1);
}

TEST_F(SpokenTextToSpeechFileTest, AFileThatCannotBeOpenedIsReportedAndNotCompleted) {
    // The documents folder cannot be made: a file is in the way.
    const auto documents = kit::Paths::documents();
    std::filesystem::remove_all(documents);
    std::ofstream(documents) << "in the way";
    ASSERT_TRUE(std::filesystem::is_regular_file(documents));
    TextToSpeechFileWriter writer;
    int calls = 0;
    writer.speakToFile("hello", [&](const std::filesystem::path&) { ++calls; });
    bool reported = false;
    for (auto& l : kit::Console::shared().lines()) reported |= l.rfind("showAlert ", 0) == 0;
    EXPECT_TRUE(reported);
    EXPECT_FALSE(writer.isWriting());
    kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(calls, 0);
}

}  // namespace
