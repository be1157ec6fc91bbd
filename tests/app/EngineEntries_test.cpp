// Each feature that needs an engine loaded with its first use asks for it at its entry: with a
// library of the engine that cannot be loaded, the feature reports the engine missing (as an
// error, or a console line where it has no error to return) and does not call into it, which
// would end the program.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UnloadableLibrary.h"
#include "kit/audio/AssetExportSession.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/audio/SpeechSynthesizer.h"
#include "kit/core/Console.h"
#include "kit/core/Engines.h"
#include "kit/media/CaptureSession.h"
#include "kit/media/ModelRunner.h"
#include "kit/net/HttpClient.h"
#include "talk/VoiceEffectsChain.h"

namespace {

// Test fixture whose files all go into the directory named by home().
class EngineEntries : public kit::test::KitTest {
public:
    std::filesystem::path folder() const { return home(); }
    // A file of that name in the test's folder, with some bytes in it.
    std::filesystem::path file(const std::string& name) {
        auto path = home() / name;
        // Replaces any existing content, so the file exists and is not empty.
        std::ofstream(path) << "not empty";
        return path;
    }
    // Every console line so far, one per line.
    static std::string console() {
        std::string all;
        // Joins every line so a test can search the whole console for the missing-engine message.
        for (const auto& line : kit::Console::shared().lines()) all += line + "\n";
        return all;
    }
};

// Pairs a feature with the engine it needs and the shared library made unloadable while it runs.
struct Entry {
    const char* feature;
    kit::Engine engine;
    const char* soname;
    // Enters the feature; returns what it reported.
    std::function<std::string(EngineEntries&)> enter;
};

// Success gives empty text, and failure gives the error's description.
std::string errorOf(const kit::Status& s) {
    return s ? "" : s.error().description;
}

TEST_F(EngineEntries, EachFeatureReportsItsMissingEngineInsteadOfCallingIt) {
    const Entry entries[] = {
        {"a web request", kit::Engine::Network, "libcurl.so.4",
         [](EngineEntries&) {
             kit::HttpRequest request;
             request.url = "http://127.0.0.1:9/";
             // The reply's error description is what the loop checks for the missing-engine
             // message.
             auto reply = kit::HttpClient::shared().perform(request);
             return reply ? std::string() : reply.error().description;
         }},
        {"the pose model", kit::Engine::ModelRunner, "libopencv_dnn.so.406",
         [](EngineEntries& t) {
             // The model file holds only text. The expected error concerns the engine, so the
             // engine check must come before any parsing.
             auto runner = kit::ModelRunner::load(t.file("model.onnx"), {});
             return runner ? std::string() : runner.error().description;
         }},
        {"a camera video", kit::Engine::Media, "libavformat.so.59",
         [](EngineEntries& t) {
             kit::CaptureSession session;
             const auto clip = t.file("clip.mp4").string();
             // Both results are joined with "|" so the loop can require the message on each side
             // of the separator.
             return errorOf(kit::CaptureSession::checkSource(clip)) + "|" + errorOf(session.setInput(clip));
         }},
        {"an export", kit::Engine::Media, "libavcodec.so.59",
         [](EngineEntries& t) {
             auto session = kit::AssetExportSession::make(t.file("take.wav"), kit::AssetExportPresetAppleM4A);
             session->outputURL = t.folder() / "take.m4a";
             std::promise<void> done;
             // The export runs asynchronously. Blocking on the promise keeps done alive until the
             // callback has run and lets status be read afterwards.
             session->exportAsynchronously([&done] { done.set_value(); });
             done.get_future().wait();
             EXPECT_EQ(session->status(), kit::AssetExportSessionStatus::Failed);
             return session->error() ? session->error()->description : std::string();
         }},
        {"reading a sound file", kit::Engine::SoundFiles, "libsndfile.so.1",
         [](EngineEntries& t) {
             // A WAV header: the kit hands libsndfile only a file whose first bytes it knows.
             const auto path = t.file("take.wav");
             // Overwrites the file with the start of a RIFF/WAVE header, so the kit gets as far as
             // handing the file to libsndfile.
             std::ofstream(path, std::ios::binary) << "RIFF" << std::string(4, '\0') << "WAVEfmt ";
             auto file = kit::AudioFile::openForReading(path);
             return file ? std::string() : file.error().description;
         }},
        {"writing a compressed sound file", kit::Engine::Media, "libavformat.so.59",
         [](EngineEntries& t) {
             kit::AudioFileSettings settings;
             settings.type = kit::AudioFileType::M4aAac;
             auto file = kit::AudioFile::openForWriting(t.folder() / "take.m4a", settings);
             // With the engine unloadable, no output file may be created.
             EXPECT_FALSE(std::filesystem::exists(t.folder() / "take.m4a"));
             return file ? std::string() : file.error().description;
         }},
        {"speech recognition", kit::Engine::Recognition, "libpocketsphinx.so.3",
         [](EngineEntries&) {
             // There is no error value to inspect here, so the message is looked for in the
             // console.
             EXPECT_EQ(kit::SpeechRecognizer::make("en_US"), nullptr);
             return console();
         }},
        {"speech", kit::Engine::Speech, "libespeak-ng.so.1",
         [](EngineEntries&) {
             EXPECT_EQ(kit::SpeechSynthesizer::synthesize(kit::SpeechUtterance("hello")).frameLength(), 0);
             return console();
         }},
        {"the microphone", kit::Engine::SoundDevice, "libportaudio.so.2",
         [](EngineEntries&) {
             auto& audio = kit::AudioSystem::shared();
             // Saves the output mode and microphone file before forcing device mode with no file.
             // This makes openMicrophone need the sound engine.
             const auto mode = audio.outputMode();
             const auto file = audio.microphoneFile();
             audio.setMicrophoneFile(std::nullopt);
             audio.setOutputMode(kit::AudioOutputMode::Device);
             auto microphone = audio.openMicrophone();
             // Both settings are restored before the expectation, so later tests see the original
             // settings even when it fails.
             audio.setOutputMode(mode);
             audio.setMicrophoneFile(file);
             EXPECT_FALSE(microphone);
             return console();
         }},
        {"the voice's echo and reverb", kit::Engine::Effects, "libsox.so.3",
         [](EngineEntries&) {
             VoiceEffectsChain chain;
             // The effects chain returns nothing to inspect, so the console carries the report.
             chain.playWithEffects(1.0f, 0.0f, true, true, false);
             return console();
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.feature);
        // Cleared for each entry so one feature's message cannot satisfy the next check. Three
        // entries share the Media engine.
        kit::Console::shared().clear();
        // Scoped to this loop iteration only.
        kit::test::UnloadableLibrary unloadable(entry.soname);
        const std::string reported = entry.enter(*this);
        const std::string missing =
            std::string(kit::engineTitle(entry.engine)) + " is not available: cannot load " + entry.soname;
        EXPECT_NE(reported.find(missing), std::string::npos) << reported;
        // A camera video is refused both when checked and when set.
        if (entry.engine == kit::Engine::Media && reported.find('|') != std::string::npos) {
            // The search starts at the separator, so the setInput half must carry the message too.
            EXPECT_NE(reported.find(missing, reported.find('|')), std::string::npos) << reported;
        }
    }
}

TEST_F(EngineEntries, AResamplerWithoutItsEngineGivesNothingInsteadOfCallingIt) {
    // 2205 samples at 22050 Hz is 0.1 s of tone.
    const std::vector<float> tone(2205, 0.25f);
    // The loaded pass runs first and shows that the converter normally produces output. That way
    // an empty result in the broken pass is due to the engine.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "libswresample unloadable" : "libswresample loaded");
        std::optional<kit::test::UnloadableLibrary> unloadable;
        // Left empty in the loaded pass and filled only for the broken one.
        if (broken) unloadable.emplace("libswresample.so.4");
        kit::RateConverter converter(1, 22050, 44100);
        std::vector<float> out;
        converter.process(tone.data(), static_cast<int>(tone.size()), true, out);
        // The output is empty exactly when the library is unloadable.
        EXPECT_EQ(out.empty(), broken) << out.size();
    }
}

}  // namespace
