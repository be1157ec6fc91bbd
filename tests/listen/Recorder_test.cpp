#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "ListenTestSupport.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/TapRelay.h"
#include "kit/core/Console.h"
#include "kit/ui/Application.h"
#include "kit/ui/controllers/AlertController.h"
#include "listen/EVPFileHandler.h"
#include "listen/RecordingKeeper.h"
#include "listen/ViewEVPRecorder.h"
#include "listen/ViewEVPRecorderiPad.h"

namespace listentest {
namespace {

class RecorderTest : public ListenTest {
protected:
    std::shared_ptr<ViewEVPRecorder> rec;
    void open() { rec = show<ViewEVPRecorder>("ViewEVPRecorder"); }
    void tap() { rec->recordButtonPressed(); }
    std::string text() { return rec->textHere->text(); }
    kit::AlertController* alert() { return presented<kit::AlertController>(*nav); }
    // Waits with files written capped at `bytes` (a disk that fills up), then lifts the cap.
    void waitWithFilesCappedAt(double seconds, rlim_t bytes) {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = before;
        cap.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        wait(seconds);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
};

TEST_F(RecorderTest, ARunTranscribesRecordsSavesAndOffersTheRecording) {
    microphone({"is anyone here", "show us a sign"});
    open();
    EXPECT_TRUE(kit::Application::shared().idleTimerDisabled);
    tap();
    EXPECT_EQ(rec->btStart->title(kit::ControlState::Normal), "Stop Recording");
    EXPECT_EQ(rec->lblSeconds->text(), "00");
    wait(6.05);
    EXPECT_EQ(rec->lblSeconds->text(), "06");
    // The first result went to the (hidden) text view; the second follows it in the transcript.
    EXPECT_EQ(text(), "is anyone here");
    EXPECT_TRUE(rec->textHere->isHidden());
    tap();
    // The recording is complete at the stop: its header tells the frames the tap got, every
    // frame of the 6.05 s (the manual clock's steps of a thirtieth of a second may leave the last
    // fraction of a frame to its next move).
    auto file = kit::AudioFile::openForReading(recordingWav());
    ASSERT_TRUE(file);
    EXPECT_NEAR((*file)->length(), 6.05 * 44100, 1);
    EXPECT_FALSE(rec->btStart->isEnabled());
    EXPECT_EQ(rec->myHud->labelText, "Analysis...");
    wait(2.6);
    EXPECT_EQ(rec->allTranscription, "is anyone here\nshow us a sign");
    EXPECT_EQ(text(), "is anyone here\nshow us a sign");
    EXPECT_TRUE(rec->btStart->isEnabled());
    wait(1);
    // Saved as M4A under the date and time of the save, and offered in the sheet.
    auto names = EVPFileHandler::recordingFileNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "01.01.2026 00:00:08.m4a");
    ASSERT_TRUE(rec->playControl->audioFileURL);
    EXPECT_EQ(rec->playControl->audioFileURL->filename(), names[0]);
    EXPECT_NEAR(rec->playControl->audioDuration, 6.05, 0.03);
    EXPECT_EQ(rec->playControlContainer->alpha(), 1);
    EXPECT_TRUE(std::filesystem::exists(recordingWav()));
}

struct EngineCase {
    const char* name;
    ListeningVariant variant;
    bool recognizer;
    bool sessionFails;
    bool engineFails;
    // End state after the start.
    bool running;
    bool recordingFile;
    const char* textAfterRun;
};

TEST_F(RecorderTest, EngineEndStatesByVariantAndFailure) {
    const std::vector<EngineCase> cases = {
        {"recorder", ListeningVariant::Recorder, true, false, false, true, true, "is anyone here"},
        {"recorder without recogniser", ListeningVariant::Recorder, false, false, false, true, true,
         "No voice has been heard"},
        {"recorder, session fails", ListeningVariant::Recorder, true, true, false, true, true, "is anyone here"},
        {"recorder, engine fails", ListeningVariant::Recorder, true, false, true, false, false,
         "No voice has been heard"},
        {"transcription only", ListeningVariant::TranscriptionOnly, true, false, false, true, false, "is anyone here"},
        {"transcription only, session fails", ListeningVariant::TranscriptionOnly, true, true, false, false, false,
         "No voice has been heard"},
    };
    microphone({"is anyone here"});
    for (auto& c : cases) {
        const auto saved = EVPFileHandler::recordingFileNames().size();
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove(recordingWav(), ec);
        std::shared_ptr<ListeningViewController> screen;
        if (c.variant == ListeningVariant::Recorder)
            screen = show<ViewEVPRecorder>("ViewEVPRecorder");
        else
            screen = show<ViewEVPRecorderiPad>("ViewEVPRecorderiPad");
        if (!c.recognizer) screen->speechRecognizer = nullptr;
        if (c.sessionFails)
            kit::AudioSession::sharedInstance().injectFailure(kit::AudioSession::Operation::SetCategory,
                                                              kit::Error{"The session is busy"});
        if (c.engineFails) kit::AudioSystem::shared().setEngineStartFailure(kit::Error{"No microphone here"});
        screen->buttonTapped();
        EXPECT_TRUE(screen->statusIsRecording);  // a failed start counts as a run
        EXPECT_EQ(screen->audioEngine->isRunning(), c.running);
        EXPECT_EQ(screen->audioEngine->inputNode()->hasTap(0), c.running);
        EXPECT_EQ(screen->recognitionTask != nullptr, c.running && c.recognizer);
        EXPECT_EQ(std::filesystem::exists(recordingWav()), c.recordingFile);
        if (!c.running) {
            EXPECT_EQ(screen->textHere->text(), "Error: Recording Not Available");
        }
        kit::AudioSession::sharedInstance().clearFailures();
        kit::AudioSystem::shared().setEngineStartFailure(std::nullopt);
        wait(4);
        screen->buttonTapped();
        wait(2.6);
        EXPECT_EQ(screen->textHere->text(), c.textAfterRun);
        // Recognition that ends removes the tap; without a recogniser it stays until the next start.
        EXPECT_EQ(screen->audioEngine->inputNode()->hasTap(0), c.running && !c.recognizer);
        if (c.variant == ListeningVariant::TranscriptionOnly && c.running) {
            EXPECT_EQ(kit::AudioSession::sharedInstance().category(), kit::AudioSessionCategory::Record);
            EXPECT_EQ(kit::AudioSession::sharedInstance().mode(), kit::AudioSessionMode::Measurement);
        }
        if (c.engineFails) {
            // Nothing is exported from a run that never started.
            wait(0.5);
            auto* a = presented<kit::AlertController>(*nav);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->message(), "Saved audio file not reachable");
            a->tapAction("Ok");
            EXPECT_EQ(EVPFileHandler::recordingFileNames().size(), saved);
        }
        wait(1);
        window.reset();
        nav.reset();
        settle();
    }
}

TEST_F(RecorderTest, ALateReportOfACancelledTaskChangesNothingInTheNewRun) {
    microphone({"is anyone here"}, 4);
    open();
    tap();
    wait(1);
    auto firstTask = rec->recognitionTask;
    // A second start cancels the first task, whose error arrives later, and reinstalls the tap.
    ASSERT_TRUE(rec->startListening());
    EXPECT_NE(rec->recognitionTask, firstTask);
    auto secondRequest = rec->recognitionRequest;
    wait(0.5);
    EXPECT_TRUE(firstTask->isCancelled());
    EXPECT_TRUE(rec->audioEngine->isRunning());
    EXPECT_TRUE(rec->audioEngine->inputNode()->hasTap(0));
    EXPECT_EQ(rec->recognitionRequest, secondRequest);
    EXPECT_NE(rec->recognitionTask, nullptr);
}

TEST_F(RecorderTest, ElapsedTimeAndSheetPlacementTables) {
    const std::vector<std::pair<int, std::string>> ticks = {
        {0, "00"}, {1, "01"}, {59, "59"}, {60, "01:00"}, {3599, "59:59"}, {3600, "01:00:00"}, {3661, "01:01:01"}};
    for (auto& [n, s] : ticks) EXPECT_EQ(ListeningViewController::elapsedText(n), s) << n;
    struct Diag {
        double w, h;
        std::string text;
        double offset;
        std::string line;
    };
    const std::vector<Diag> diags = {{375, 667, "4.7", 270, "Screen is small"},
                                     {390, 844, "5.7", 305, "Screen is Big. 5.7"},
                                     {428, 926, "6.3", 340, "Screen is Big2. 6.3"},
                                     {375, 812, "5.5", 340, "Screen is Big3."}};
    for (auto& d : diags) {
        EXPECT_EQ(ListeningViewController::diagonalText({d.w, d.h}, false), d.text);
        auto [offset, line] = ViewEVPRecorder::sheetPlacement(d.text);
        EXPECT_EQ(offset, d.offset);
        EXPECT_EQ(line, d.line);
    }
    EXPECT_EQ(ListeningViewController::diagonalText({1024, 1366}, true), "12.9");
}

TEST_F(RecorderTest, LeavingMidRunStopsItAndComingBackIsReady) {
    microphone({"is anyone here"});
    open();
    tap();
    wait(2);
    auto other = std::make_shared<kit::ViewController>();
    nav->pushViewController(other, false);
    runDue();
    EXPECT_FALSE(rec->audioEngine->isRunning());
    EXPECT_FALSE(rec->timerSeconds);
    nav->popViewController(false);
    runDue();
    EXPECT_EQ(rec->btStart->title(kit::ControlState::Normal), "Start Recording");
    EXPECT_TRUE(rec->btStart->isEnabled());
    EXPECT_TRUE(rec->lblSeconds->isHidden());
    EXPECT_FALSE(rec->statusIsRecording);
}

TEST_F(RecorderTest, ExportOutcomesAndDeletion) {
    microphone({"is anyone here"});
    open();
    tap();
    wait(3);
    tap();
    wait(3.5);
    ASSERT_TRUE(rec->playControl->audioFileURL);
    const auto exported = *rec->playControl->audioFileURL;
    // A failed export without an error says so; the sheet empties and hides.
    rec->handleExportCompletion(kit::AssetExportSession::finished(kit::AssetExportSessionStatus::Failed, std::nullopt),
                                exported);
    wait(0.5);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(),
              "Export audio failed - error: no error\nThe recording is kept in " + recordingWav().string());
    alert()->tapAction("Ok");
    EXPECT_FALSE(rec->playControl->audioFileURL);
    EXPECT_EQ(rec->playControlContainer->alpha(), 0);
    rec->handleExportCompletion(
        kit::AssetExportSession::finished(kit::AssetExportSessionStatus::Cancelled, std::nullopt), exported);
    EXPECT_TRUE(consoleHas("Export cancelled"));
    // Delete: "No" keeps everything, "Yes" removes both files and empties the screen.
    rec->handleExportCompletion(
        kit::AssetExportSession::finished(kit::AssetExportSessionStatus::Completed, std::nullopt), exported);
    wait(0.5);
    rec->confirmDeleteRecording();
    ASSERT_TRUE(alert());
    alert()->tapAction("No");
    wait(0.5);
    EXPECT_TRUE(std::filesystem::exists(exported));
    // A "recording.wav" already gone counts as removed.
    std::filesystem::remove(recordingWav());
    rec->confirmDeleteRecording();
    alert()->tapAction("Yes");
    wait(0.5);
    EXPECT_FALSE(std::filesystem::exists(exported));
    EXPECT_FALSE(presented<kit::AlertController>(*nav));
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(rec->playControl->audioFileURL);
    wait(0.5);
    EXPECT_EQ(rec->playControlContainer->alpha(), 0);
}

// A recording the disk refuses (full from the start, filling up on the way, or beyond the size a
// process may write) ends with the real cause in the alert and leaves no "recording.wav"; the
// user's own file on that disk stays.
TEST_F(RecorderTest, ARecordingTheDiskRefusesSaysWhyAndLeavesNoFile) {
    struct Case {
        const char* what;
        bool mount;    // a 64 KB file system over the documents (only root may mount)
        bool fill;     // filled up before the recording starts
        bool sizeCap;  // a 64 KB cap on the size of files written
        const char* says;
    };
    microphone({"is anyone here"});
    const auto docs = kit::Paths::documents();
    for (const auto& c : {Case{"a full disk", true, true, false, "No space left on device"},
                          Case{"a disk that fills up", true, false, false, "No space left on device"},
                          Case{"the file size cap", false, false, true, "File too large"}}) {
        SCOPED_TRACE(c.what);
        if (c.mount && ::geteuid() != 0) continue;
        if (c.mount) {
            ASSERT_EQ(::mount("tmpfs", docs.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
            if (c.fill) {
                std::ofstream ballast(docs / "ballast.bin", std::ios::binary);
                const std::vector<char> block(4096, 'b');
                for (int i = 0; i < 64 && ballast.write(block.data(), long(block.size())); ++i) ballast.flush();
            }
        }
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeCap) {
            rlimit cap = before;
            cap.rlim_cur = 64 << 10;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        }
        open();
        tap();
        wait(2);
        tap();
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        wait(3);
        ASSERT_TRUE(alert());
        const std::string message = alert()->message();
        EXPECT_EQ(message.rfind("The recording could not be saved: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_FALSE(std::filesystem::exists(recordingWav()));
        if (c.fill) {
            EXPECT_TRUE(std::filesystem::exists(docs / "ballast.bin"));
        }
        alert()->tapAction("Ok");
        window.reset();
        nav.reset();
        settle();
        if (c.mount) {
            EXPECT_EQ(::umount(docs.c_str()), 0) << std::strerror(errno);
        }
    }
}

// Whatever the microphone gives is saved: a rate AAC has no table for, or a sample that is not a
// number, leaves a recording in the folder that plays, with the run's length.
TEST_F(RecorderTest, EveryMicrophoneTheRecorderTakesIsSaved) {
    struct Case {
        const char* what;
        double rate;
        float odd;  // one sample in the middle (0: none)
    };
    auto record = [&](const Case& c) {
        std::filesystem::remove_all(recordingsDir());
        auto sound = kit::test::tone(220, 4.0, c.rate);
        if (c.odd != 0) sound.channelData(0)[static_cast<int>(c.rate)] = c.odd;
        ASSERT_TRUE(kit::test::writeFile(home() / "mic.wav", sound));
        kit::AudioSystem::shared().setMicrophoneFile(home() / "mic.wav");
        open();
        tap();
        wait(2);
        tap();
        wait(3.5);
        ASSERT_FALSE(alert()) << alert()->message();
        const auto names = EVPFileHandler::recordingFileNames();
        ASSERT_EQ(names.size(), 1u);
        auto recorded = kit::AudioFile::openForReading(recordingWav());
        ASSERT_TRUE(recorded);
        const double seconds = (*recorded)->duration();
        EXPECT_GT(seconds, 1.5);
        EXPECT_NEAR(kit::AudioFile::durationOf(recordingsDir() / names[0]), seconds, 0.03);
        ASSERT_TRUE(rec->playControl->audioFileURL);
        EXPECT_NEAR(rec->playControl->audioDuration, seconds, 0.03);
        EXPECT_EQ(rec->playControlContainer->alpha(), 1);
    };
    for (const auto& c :
         {Case{"192 kHz", 192000, 0}, Case{"37.8 kHz", 37800, 0}, Case{"5 kHz", 5000, 0},
          Case{"a sample not a number", 44100, std::nanf("")}, Case{"a sample of 1e30", 44100, 1e30f}}) {
        SCOPED_TRACE(c.what);
        record(c);
        window.reset();
        nav.reset();
        settle();
    }
}

// An export that still fails keeps "recording.wav" and says where it is, and why the recording
// could not be saved, naming the file it was to be, never the hidden one it was written to.
TEST_F(RecorderTest, AFailedExportKeepsTheRecordingAndSaysWhere) {
    microphone({"is anyone here"});
    open();
    tap();
    wait(2);
    tap();
    // The export, 2.5 s after the stop, meets a cap on the size of files written.
    waitWithFilesCappedAt(3, 4096);
    ASSERT_TRUE(alert());
    const std::string message = alert()->message();
    EXPECT_EQ(message.rfind("Export audio failed - error: The recording could not be saved: ", 0), 0u) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_NE(message.find("“01.01.2026 00:00:0"), std::string::npos) << message;
    EXPECT_EQ(message.find(".01.01.2026"), std::string::npos) << message;
    EXPECT_NE(message.find("\nThe recording is kept in " + recordingWav().string()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_regular_file(recordingWav()));
    EXPECT_TRUE(EVPFileHandler::recordingFileNames().empty());
}

// What the user put at the name "recording.wav" (a folder, even an empty one, a link, even to
// nothing) is left as it is: the run says it cannot record there and goes on transcribing, the
// save says why, and nothing is exported.
TEST_F(RecorderTest, WhatTheUserPutAtTheRecordingsNameStays) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::filesystem::file_type kind;
        const char* says;
    };
    const auto wav = recordingWav();
    const Case cases[] = {
        {"an empty folder", [&] { std::filesystem::create_directories(wav); }, std::filesystem::file_type::directory,
         "it is a folder"},
        {"a link to nothing", [&] { std::filesystem::create_symlink(home() / "nowhere.wav", wav); },
         std::filesystem::file_type::symlink, "it is a link"},
        {"a link to a file of the user's",
         [&] {
             std::ofstream(home() / "mine.wav") << "mine";
             std::filesystem::create_symlink(home() / "mine.wav", wav);
         },
         std::filesystem::file_type::symlink, "it is a link"},
    };
    microphone({"is anyone here"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(wav.parent_path());
        c.make();
        open();
        tap();
        EXPECT_TRUE(consoleHas("Cannot record into " + wav.string() + ": " + c.says +
                               " that this program did not make, and it is left as it is"));
        EXPECT_TRUE(rec->audioEngine->isRunning());
        wait(3);
        tap();
        wait(3);
        EXPECT_EQ(rec->allTranscription, "is anyone here");
        if (auto* a = alert()) {
            EXPECT_EQ(a->message().rfind("The recording could not be saved: Cannot record into ", 0), 0u)
                << a->message();
            a->tapAction("Ok");
        } else {
            ADD_FAILURE() << "no alert";
        }
        EXPECT_EQ(std::filesystem::symlink_status(wav).type(), c.kind);
        EXPECT_TRUE(EVPFileHandler::recordingFileNames().empty());
        if (std::filesystem::exists(home() / "mine.wav")) {
            std::ifstream in(home() / "mine.wav");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
        }
        window.reset();
        nav.reset();
        settle();
        std::filesystem::remove(wav);
    }
}

// A microphone file the recorder cannot take ends the start with a message: nothing is recorded,
// nothing is exported, and nothing spins.
TEST_F(RecorderTest, AnUnusableMicrophoneFileIsReportedAndNothingIsExported) {
    const auto absurdRate = home() / "absurd-rate.wav";
    {
        ASSERT_TRUE(kit::test::writeFile(absurdRate, kit::test::silence(1, 44100)));
        // The header's sample rate (and byte rate) made 2,147,483,647 Hz.
        std::fstream f(absurdRate, std::ios::in | std::ios::out | std::ios::binary);
        const char rate[4] = {'\xff', '\xff', '\xff', '\x7f'};
        f.seekp(24);
        f.write(rate, 4);
        f.write(rate, 4);
    }
    struct Case {
        const char* what;
        std::filesystem::path mic;
        const char* says;
    };
    const Case cases[] = {
        {"a missing file", home() / "nothing.wav", "no such file"},
        {"a file of 2147483647 Hz", absurdRate, "sample rate of 2147483647 Hz is not between 1000 and 768000 Hz"},
    };
    std::filesystem::create_directories(recordingsDir());
    std::ofstream(recordingsDir() / "older.m4a") << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::AudioSystem::shared().setMicrophoneFile(c.mic);
        open();
        tap();
        EXPECT_EQ(text(), "Error: Recording Not Available");
        EXPECT_TRUE(consoleHas("ViewEVPRecorder: Error is Start recording"));
        const auto lines = kit::Console::shared().lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(c.says) != std::string::npos; }));
        EXPECT_FALSE(rec->audioEngine->isRunning());
        wait(1);
        tap();
        wait(3);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), "Saved audio file not reachable");
        alert()->tapAction("Ok");
        EXPECT_EQ(EVPFileHandler::recordingFileNames(), std::vector<std::string>{"older.m4a"});
        window.reset();
        nav.reset();
        settle();
    }
}

// A tap whose block falls behind (a slow disk, say) drops buffers: the recording keeps its
// timeline, silence where they were and every other buffer at its moment, and the console says
// how many were lost.
TEST_F(RecorderTest, BuffersTheTapDroppedAreSilenceInTheRecording) {
    const kit::AudioPCMBuffer heard = kit::test::tone(300, 3, 44100);
    ASSERT_TRUE(kit::test::writeFile(home() / "mic.wav", heard));
    kit::AudioSystem::shared().setMicrophoneFile(home() / "mic.wav");
    open();
    tap();
    wait(1);
    kit::detail::TapRelay::dropForTesting(5);
    wait(1);
    tap();
    auto recorded = kit::AudioFile::readAll(recordingWav());
    ASSERT_TRUE(recorded);
    const int frames = recorded->frameLength();
    EXPECT_NEAR(frames, 2.0 * 44100, 1);
    int silent = 0;
    for (int at = 0; at + 1024 <= frames; at += 1024) {
        const float* got = recorded->channelData(0) + at;
        if (std::all_of(got, got + 1024, [](float v) { return v == 0; })) {
            ++silent;
            continue;
        }
        ASSERT_TRUE(std::equal(got, got + 1024, heard.channelData(0) + at)) << "the buffer at frame " << at;
    }
    EXPECT_EQ(silent, 5);
    EXPECT_TRUE(consoleHas("Audio: 5 tapped buffers of AVAudioInputNode were dropped: the tap's block fell behind"));
}

// A recording is never lost: whatever ended the first run (an export that failed, a quit while
// recording or during the analysis, a kill just before the export's rename, a stop in the middle
// of a buffer), a second run leaves both recordings in the recordings folder, every frame of each.
TEST_F(RecorderTest, NoRecordingIsLostBeforeItReachesTheFolder) {
    struct Case {
        const char* what;
        double rate;                  // the microphone's
        std::function<void()> first;  // the first run, up to the end of the program or the screen
        std::function<void()> check;  // what the first run left
    };
    auto names = [] { return EVPFileHandler::recordingFileNames(); };
    auto said = [](const std::string& part) {
        const auto lines = kit::Console::shared().lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    auto bytesOf = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The program ends: its screens go (no timer of theirs runs again), and the next start finds
    // what it left.
    auto processEnds = [&] {
        window.reset();
        nav.reset();
        rec.reset();
        settle();
    };
    auto programEnds = [&] {
        kit::Application::shared().terminate();
        processEnds();
    };
    std::string exported, exportedBytes;
    const Case cases[] = {
        {"an export that failed, then Start", 44100,
         [&] {
             open();
             tap();
             wait(2);
             tap();
             waitWithFilesCappedAt(3, 4096);
             ASSERT_TRUE(alert());
             alert()->tapAction("Ok");
         },
         [&] { EXPECT_TRUE(names().empty()); }},
        {"a quit while recording, then a new launch", 44100,
         [&] {
             open();
             tap();
             wait(2);
             programEnds();
         },
         [&] {
             // Saved as the program ended, under the time of the recording.
             ASSERT_EQ(names().size(), 1u);
             EXPECT_TRUE(said("had not been saved: it is saved now in " + recordingsDir().string() + "/"));
             RecordingKeeper::keepAtLaunch();
         }},
        {"a quit during the analysis, then a new launch", 44100,
         [&] {
             open();
             tap();
             wait(2);
             tap();
             wait(1);
             programEnds();
         },
         [&] {
             ASSERT_EQ(names().size(), 1u);
             RecordingKeeper::keepAtLaunch();
             EXPECT_EQ(names().size(), 1u);
         }},
        {"a kill just before the export's rename, then a new launch", 44100,
         [&] {
             open();
             tap();
             wait(2);
             tap();
             wait(3.5);
             processEnds();  // killed: nothing of the program runs any more
             ASSERT_EQ(names().size(), 1u);
             exported = names()[0];
             exportedBytes = bytesOf(recordingsDir() / exported);
             // As the export leaves it when killed after its last write: whole, hidden, locked by
             // nobody, named after a process that is gone, and not yet noted as saved.
             const pid_t gone = ::fork();
             if (gone == 0) ::_exit(0);
             ::waitpid(gone, nullptr, 0);
             std::filesystem::rename(recordingsDir() / exported,
                                     recordingsDir() / ("." + exported + "." + std::to_string(gone) + "-1.m4a"));
             std::string mark = bytesOf(RecordingKeeper::markURL());
             ASSERT_EQ(mark.rfind("saved\n", 0), 0u) << mark;
             std::ofstream(RecordingKeeper::markURL()) << "exporting\n" << mark.substr(6);
             RecordingKeeper::keepAtLaunch();
         },
         [&] {
             // Put in place as it was written: no second export of the same recording.
             EXPECT_EQ(names(), std::vector<std::string>{exported});
             EXPECT_TRUE(bytesOf(recordingsDir() / exported) == exportedBytes);
             EXPECT_TRUE(consoleHas("Kept " + (recordingsDir() / exported).string() +
                                    ": a run that was stopped had written it whole"));
         }},
        {"a stop in the middle of a buffer", 5000,
         [&] {
             open();
             tap();
             wait(10);
             tap();
             // Every frame the microphone gave up to the stop: 10 s at 5 kHz (to the clock's last
             // fraction of a frame), not 48 whole buffers of 1024 frames.
             auto recorded = kit::AudioFile::openForReading(recordingWav());
             ASSERT_TRUE(recorded);
             EXPECT_NEAR((*recorded)->length(), 50000, 1);
             wait(3.5);
         },
         [&] {
             ASSERT_EQ(names().size(), 1u);
             EXPECT_NEAR(kit::AudioFile::durationOf(recordingsDir() / names()[0]), 10.0, 0.01);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(kit::Paths::documents());
        kit::Console::shared().clear();
        ASSERT_TRUE(kit::test::writeFile(home() / "mic.wav", kit::test::tone(220, 30, c.rate)));
        kit::AudioSystem::shared().setMicrophoneFile(home() / "mic.wav");
        c.first();
        c.check();
        // The second run: its start may say where the first recording went.
        advance(2);
        open();
        tap();
        if (auto* a = alert()) a->tapAction("Ok");
        wait(2);
        tap();
        wait(3.5);
        if (auto* a = alert()) {
            ADD_FAILURE() << a->message();
            a->tapAction("Ok");
        }
        const auto saved = names();
        EXPECT_EQ(saved.size(), 2u);
        for (const auto& name : saved) EXPECT_GT(kit::AudioFile::durationOf(recordingsDir() / name), 1.9) << name;
        window.reset();
        nav.reset();
        rec.reset();
        settle();
    }
}

}  // namespace
}  // namespace listentest
