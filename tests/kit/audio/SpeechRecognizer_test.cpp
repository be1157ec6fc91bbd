/*
 * Drives SpeechRecognizer through SpeechAudioBufferRecognitionRequest the way the microphone tap
 * does: a recogniser is made for a locale, audio is appended in buffers, endAudio is called, and
 * the main run loop is spun until a final or failing report arrives. Every handler call is
 * captured as a Report, and the tests check how many come, their order, their text and where they
 * run. SetUp authorises recognition and clears the grammar setting, and TearDown clears it again,
 * so no test inherits another's grammar.
 */
#include "kit/audio/SpeechRecognizer.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "AudioTestSupport.h"
#include "SpeechTestSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"
#include "kit/services/PermissionStore.h"

namespace kit::test {
namespace {

// One call of a task's handler: text only when a result came, final as that result says, and the
// error as passed.
struct Report {
    std::optional<std::string> text;
    bool final = false;
    std::optional<Error> error;
};

class SpeechRecognizerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Config::shared().set("speechGrammar", "");
        Config::shared().set("speechRecognitionPermission", "authorized");
    }
    void TearDown() override {
        Config::shared().set("speechGrammar", "");
        KitTest::TearDown();
    }
    // The grammar is written into the test's home and named in Config before make is called, so
    // the recogniser returned is the grammar one.
    std::shared_ptr<SpeechRecognizer> grammarRecognizer() {
        Config::shared().set("speechGrammar", writeGrammar(home()).string());
        return SpeechRecognizer::make("en_US");
    }
    // Feeds the audio in 1024-frame buffers, as the microphone tap does, then ends it.
    std::vector<Report> recognise(SpeechRecognizer& r, const AudioPCMBuffer& audio, bool partial = false) {
        auto request = SpeechAudioBufferRecognitionRequest::make();
        request->shouldReportPartialResults = partial;
        std::vector<Report> reports;
        auto task = r.recognitionTask(request, [&](const auto& result, const auto& error) {
            Report rep;
            if (result) rep.text = result->bestTranscription().formattedString, rep.final = result->isFinal();
            rep.error = error;
            reports.push_back(rep);
        });
        // The last buffer holds only what is left: for 2500 frames the buffers start at 0, 1024
        // and 2048, and the last takes min(1024, 452) = 452 frames.
        for (int at = 0; at < audio.frameLength(); at += 1024) {
            AudioPCMBuffer b(audio.format(), 1024);
            b.append(audio, at, std::min(1024, audio.frameLength() - at));
            request->append(b);
        }
        request->endAudio();
        // Stops at the first final or failing report, so anything reported after it is not
        // collected. The check fails if none comes within the limit of 60.
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return !reports.empty() && (reports.back().final || reports.back().error); }, 60));
        return reports;
    }
};

TEST_F(SpeechRecognizerTest, ATaskWithoutAuthorisationFailsAtOnce) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    // The permission store is reset before each status is set, so the status checked is the one
    // just set and not an earlier one.
    for (std::string status : {"notDetermined", "denied", "restricted"}) {
        SCOPED_TRACE(status);
        PermissionStore::shared().reset();
        Config::shared().set("speechRecognitionPermission", status);
        EXPECT_NE(SpeechRecognizer::authorizationStatus(), SpeechRecognizerAuthorizationStatus::Authorized);
        auto reports = recognise(*r, spokenSentences({"is anyone here"}, 0.5));
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].error);
        EXPECT_FALSE(reports[0].text);
    }
    // With authorisation back, the same recogniser gives a report without an error, so the earlier
    // refusals left it usable.
    PermissionStore::shared().reset();
    Config::shared().set("speechRecognitionPermission", "authorized");
    auto reports = recognise(*r, spokenSentences({"is anyone here"}, 0.5));
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.back().error);
}

TEST_F(SpeechRecognizerTest, EachStretchIsOneResultAndTheLastIsFinal) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    // From a 44.1 kHz float copy, as the microphone tap gives it.
    auto reports = recognise(*r, spokenSentences({"is anyone here", "show us a sign"}, 1.0, 44100));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "is anyone here");
    EXPECT_FALSE(reports[0].final);
    EXPECT_EQ(reports[1].text, "show us a sign");
    EXPECT_TRUE(reports[1].final);
}

TEST_F(SpeechRecognizerTest, GrammarSentencesAreRecognisedAt16kHz) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    int right = 0;
    for (auto& s : grammarSentences()) {
        auto reports = recognise(*r, spokenSentences({s}, 1.0, 16000));
        ASSERT_FALSE(reports.empty());
        right += reports.back().text == s;
    }
    // One sentence of the grammar may be misheard.
    EXPECT_GE(right, static_cast<int>(grammarSentences().size()) - 1);
}

TEST_F(SpeechRecognizerTest, SilenceGivesOneEmptyFinalResult) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    auto reports = recognise(*r, silence(3, 44100));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "");
    EXPECT_TRUE(reports[0].final);
}

TEST_F(SpeechRecognizerTest, PartialResultsGrowAndEndWithTheWholeText) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    const auto audio = spokenSentences({"we come in peace", "can you hear me"}, 1.0, 16000);
    auto reports = recognise(*r, audio, true);
    ASSERT_GE(reports.size(), 3u);
    // At most one report per quarter second of audio, besides the final one.
    EXPECT_LE(reports.size() - 1, static_cast<size_t>(audio.frameLength() / 16000.0 / 0.25));
    size_t count = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(*reports[i].text);
        EXPECT_EQ(reports[i].final, i + 1 == reports.size());
        EXPECT_GE(wordsOf(*reports[i].text).size(), count);  // all the words so far, never fewer
        count = wordsOf(*reports[i].text).size();
    }
    EXPECT_EQ(reports.back().text, "we come in peace can you hear me");
}

TEST_F(SpeechRecognizerTest, LibriVoxThroughTheFullModel) {
    auto r = SpeechRecognizer::make("en_GB");
    ASSERT_TRUE(r);
    auto audio =
        AudioFile::readAll("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0930.wav");
    ASSERT_TRUE(audio) << audio.error().description;
    auto reports = recognise(*r, *audio);
    ASSERT_FALSE(reports.empty());
    std::string all;
    // Reports without text add only a space, so the words of all the stretches are joined into one
    // list.
    for (auto& rep : reports) all += " " + rep.text.value_or("");
    auto expected = wordsOf("he might even have been made amiable himself");
    auto got = wordsOf(all);
    // Each expected word takes away one matching recognised word, so a repeated word is only
    // counted as often as it was heard.
    std::multiset<std::string> pool(got.begin(), got.end());
    int shared = 0;
    for (auto& w : expected)
        if (auto it = pool.find(w); it != pool.end()) ++shared, pool.erase(it);
    // At least 70% must match: for the 8 expected words, shared * 10 >= 56 means at least 6 words.
    EXPECT_GE(shared * 10, static_cast<int>(expected.size()) * 7) << all;
}

TEST_F(SpeechRecognizerTest, ACancelledTaskReportsOnceWithAnError) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    auto request = SpeechAudioBufferRecognitionRequest::make();
    request->shouldReportPartialResults = false;
    std::vector<Report> reports;
    auto task = r->recognitionTask(request, [&](const auto& result, const auto& error) {
        reports.push_back({result ? std::optional(result->bestTranscription().formattedString) : std::nullopt,
                           result && result->isFinal(), error});
    });
    request->append(spokenSentences({"is anyone here"}, 0.2));
    // Cancelling a second time must not bring a second report.
    task->cancel();
    task->cancel();
    request->endAudio();
    // Waiting on the decoding queue both before and after the run loop, then running what is due,
    // lets any late report arrive before the reports are counted.
    SpeechRecognizer::decodingQueue().waitUntilIdle();
    RunLoop::main().runUntil([&] { return !reports.empty(); }, 30);
    SpeechRecognizer::decodingQueue().waitUntilIdle();
    runDue();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].error);
    EXPECT_FALSE(reports[0].text);
}

TEST_F(SpeechRecognizerTest, BuffersFromATapThreadReachTheMainQueue) {
    auto r = grammarRecognizer();
    ASSERT_TRUE(r);
    auto audio = spokenSentences({"we come in peace"}, 1.0, 44100);
    auto request = SpeechAudioBufferRecognitionRequest::make();
    request->shouldReportPartialResults = false;
    std::vector<std::string> texts;
    bool final = false;
    auto task = r->recognitionTask(request, [&](const auto& result, const auto&) {
        // Buffers come from another thread, but the handler must still run on the main thread.
        EXPECT_TRUE(RunLoop::main().isMainThread());
        if (result) texts.push_back(result->bestTranscription().formattedString), final = result->isFinal();
    });
    std::thread tap([&] {
        AudioPCMBuffer b(audio.format(), 1024);
        for (int at = 0; at < audio.frameLength(); at += 1024) {
            // The one buffer is reused for every chunk and emptied before each fill, so each
            // append carries only its own 1024 frames.
            b.setFrameLength(0);
            b.append(audio, at, std::min(1024, audio.frameLength() - at));
            request->append(b);
        }
    });
    // Joining first means every buffer has been appended before endAudio is called.
    tap.join();
    request->endAudio();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return final; }, 60));
    EXPECT_EQ(texts, std::vector<std::string>{"we come in peace"});
}

TEST_F(SpeechRecognizerTest, NoRecogniserWithoutAModel) {
    // A locale with no model gives no recogniser and says so on the console. A speechModel setting
    // that names a missing path also gives none, even for en_US.
    EXPECT_EQ(SpeechRecognizer::make("es_ES"), nullptr);
    EXPECT_TRUE(consoleHas("Speech recognition: no model for the locale es_ES"));
    Config::shared().set("speechModel", (home() / "nothing").string());
    EXPECT_EQ(SpeechRecognizer::make("en_US"), nullptr);
}

}  // namespace
}  // namespace kit::test
