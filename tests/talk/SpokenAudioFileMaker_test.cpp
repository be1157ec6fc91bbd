/*
 * Tests that SpokenAudioFileMaker turns text into a spoken audio file at a given path and only
 * then calls its continuation, once, from the main run loop rather than during the call. The
 * fixture owns a temporary folder and one maker that every test shares. `resumer` records each
 * continuation call into a `Resumed`, and `waitFor` pumps the main run loop until that record
 * changes. The tests cover the finished file's format and length, partial names and links planted
 * at them, empty text, replacing a file, two overlapping requests, a repeated finish notice, and a
 * path that cannot be written.
 */
#include "talk/SpokenAudioFileMaker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../kit/audio/AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"

namespace {

using namespace kit::test;

class SpokenAudioFileMakerTest : public KitTest {
protected:
    // `count` catches repeated calls; `dummy` starts at -1 so the test can see it was set.
    struct Resumed {
        int count = 0;
        bool success = false;
        int dummy = -1;
    };
    SpokenAudioFileMaker::Continuation resumer(Resumed& r) {
        return [&r](bool success, int dummy) {
            ++r.count;
            r.success = success;
            r.dummy = dummy;
        };
    }
    // Pumps the main run loop for up to 10 seconds and returns false on timeout, which the ASSERTs
    // turn into a failure.
    bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 10.0); }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        return names;
    }
    // Gives -1 when the file cannot be opened as audio, so `EXPECT_GT(..., 0)` also catches a
    // missing file.
    static std::int64_t frames(const std::filesystem::path& p) {
        auto f = kit::AudioFile::openForReading(p);
        return f ? (*f)->length() : -1;
    }

    TempDir dir;
    SpokenAudioFileMaker maker;
};

TEST_F(SpokenAudioFileMakerTest, RendersTheTextIntoACompleteFileThenResumesOnce) {
    Resumed r;
    const auto url = dir.path() / "text.wav";
    maker.makeAudioFile("whisper", url, resumer(r));
    EXPECT_EQ(r.count, 0) << "the caller waits";
    ASSERT_TRUE(waitFor([&] { return r.count > 0; }));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.dummy, 0);
    EXPECT_TRUE(consoleHas("speechSynthesizer didFinish utterance: whisper"));
    auto file = kit::AudioFile::openForReading(url);
    ASSERT_TRUE(file);
    // The file is expected to be 22050 Hz mono.
    EXPECT_EQ((*file)->processingFormat(), (kit::AudioFormat{22050, 1}));
    // The file holds all the synthesizer says (the header is complete); espeak-ng's length
    // varies by a few samples from one run to the next.
    EXPECT_NEAR((*file)->length(), kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance("whisper")).frameLength(),
                32);
    EXPECT_EQ(folder(), std::vector<std::string>{"text.wav"}) << "no partial file is left";
    // Runs the loop another 50 ms so a second continuation call would be seen.
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(r.count, 1);
}

// Links planted at every name the partial file could take are never written through.
TEST_F(SpokenAudioFileMakerTest, LinksPlantedAtThePartialNamesAreNeverFollowed) {
    TempDir elsewhere;
    std::ofstream(elsewhere.path() / "victim") << "keep me";
    const unsigned planted =
        plantLinksAtTemporaryNames(dir.path(), "text.wav", ".partial", elsewhere.path() / "victim");
    Resumed r;
    maker.makeAudioFile("whisper", dir.path() / "text.wav", resumer(r));
    ASSERT_TRUE(waitFor([&] { return r.count > 0; }));
    EXPECT_GT(frames(dir.path() / "text.wav"), 0);
    std::ifstream victim(elsewhere.path() / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), {}), "keep me");
    // Only the planted links and the finished file remain, so no partial file is left behind.
    EXPECT_EQ(folder().size(), planted + 1);  // the links and the file
}

TEST_F(SpokenAudioFileMakerTest, EmptyTextMakesNoFileKeepsTheOldOneAndStillResumes) {
    const auto url = dir.path() / "text.wav";
    Resumed r;
    // Empty text still resumes with success, creates no file, and on the second call leaves an
    // existing file untouched.
    maker.makeAudioFile("", url, resumer(r));
    ASSERT_TRUE(waitFor([&] { return r.count > 0; }));
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(folder().empty());
    { std::ofstream(url) << "older"; }
    Resumed again;
    maker.makeAudioFile("", url, resumer(again));
    ASSERT_TRUE(waitFor([&] { return again.count > 0; }));
    std::ifstream in(url);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "older");
}

TEST_F(SpokenAudioFileMakerTest, SecondRenderingReplacesTheFile) {
    const auto url = dir.path() / "text.wav";
    Resumed a, b;
    maker.makeAudioFile("the spirits are near and they are listening", url, resumer(a));
    ASSERT_TRUE(waitFor([&] { return a.count > 0; }));
    const auto first = frames(url);
    maker.makeAudioFile("yes", url, resumer(b));
    ASSERT_TRUE(waitFor([&] { return b.count > 0; }));
    const auto second = frames(url);
    // The long sentence must yield more than twice the frames of "yes", so the second file did not
    // keep the first one's audio.
    EXPECT_GT(first, 2 * second);
    EXPECT_NEAR(second, kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance("yes")).frameLength(), 32);
}

TEST_F(SpokenAudioFileMakerTest, OverlappingRenderingsBothCompleteInTurn) {
    const auto one = dir.path() / "one.wav", two = dir.path() / "two.wav";
    std::vector<std::string> order;
    Resumed a, b;
    maker.makeAudioFile("first preview", one, [&](bool ok, int) {
        order.push_back("one");
        ++a.count;
        EXPECT_GT(frames(one), 0) << "complete when the caller resumes";
    });
    // The second request starts before the first has finished; the continuations must run in the
    // order the requests were made, each after its own file is complete.
    maker.makeAudioFile("second", two, [&](bool ok, int) {
        order.push_back("two");
        ++b.count;
        EXPECT_GT(frames(two), 0);
    });
    ASSERT_TRUE(waitFor([&] { return b.count > 0; }));
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two"}));
}

TEST_F(SpokenAudioFileMakerTest, ASecondFinishNoticeOnlyWritesTheContinuationLine) {
    Resumed r;
    kit::SpeechUtterance said("hello");
    maker.makeAudioFile("hello", dir.path() / "text.wav", resumer(r));
    ASSERT_TRUE(waitFor([&] { return r.count > 0; }));
    kit::Console::shared().clear();
    // A repeated finish notice still prints the utterance line, then the error line, and does not
    // call the continuation again.
    maker.speechSynthesizerDidFinish(maker.synthesizer, said);
    EXPECT_EQ(kit::Console::shared().lines(),
              (std::vector<std::string>{"speechSynthesizer didFinish utterance: hello",
                                        "Error: Continuation ya fue utilizada o no está inicializada."}));
    EXPECT_EQ(r.count, 1);
}

TEST_F(SpokenAudioFileMakerTest, AFileThatCannotBeWrittenIsReportedAndTheCallerStillResumes) {
    Resumed r;
    maker.makeAudioFile("hello", dir.path() / "missing-folder" / "text.wav", resumer(r));
    ASSERT_TRUE(waitFor([&] { return r.count > 0; }));
    EXPECT_TRUE(r.success);
    bool reported = false;
    // `rfind(prefix, 0) == 0` tests whether the line starts with the error prefix.
    for (auto& l : kit::Console::shared().lines()) reported |= l.rfind("Error writing to audio file: ", 0) == 0;
    EXPECT_TRUE(reported);
}

}  // namespace
