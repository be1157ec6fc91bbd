// The EVP tour on espeak-ng speech rendered now, recognised with a small grammar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "FakeDesktop.h"
#include "SpeechTestSupport.h"
#include "kit/audio/AudioFile.h"

namespace {

using e2e::namedInWindow;

// The `text` field of a dumped view, or "" when the view or the field is absent.
std::string text(const kit::Value* node) {
    return e2e::textField(node, "text");
}

// Searches the whole dump serialised as JSON, so a match can be a key, a value or a class name
// anywhere in the tree.
bool contains(const kit::Value& v, const std::string& needle) {
    return v.toJson().find(needle) != std::string::npos;
}

TEST(EvpTour, RecordsTranscribesSavesPlaysListsSharesAndDeletes) {
    kit::test::TempDir home, shots;
    // Two sentences become the microphone's input at 44100 Hz. Two seconds of silence follow them.
    auto speech = kit::test::spokenSentences({"is anyone here", "show us a sign"}, 1.0, 44100);
    speech.append(kit::test::silence(2, 44100));
    auto mic = home.path() / "speech.wav";
    ASSERT_TRUE(kit::test::writeWav(mic, speech));
    // The grammar is written into `home` and handed to the program through
    // `UMBRASCOPE_SPEECH_GRAMMAR`.
    auto grammar = kit::test::writeGrammar(home.path());
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "evp.txt";
    // The share sheet's copy goes to a stand-in clipboard program.
    kit::test::FakeDesktop desktop;
    // `xclip` is registered with the fake desktop so that its arguments and its input can be
    // checked after the Copy action.
    desktop.program("xclip", 0);
    // The command is built by hand because it needs environment variables ahead of the binary.
    // With `UMBRASCOPE_HANDOFF=desktop` the share actions go to desktop programs, and the two
    // permissions start granted so that recording needs no prompt. Output is sent to a file.
    std::string cmd =
        "UMBRASCOPE_HANDOFF=desktop UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() +
        "' UMBRASCOPE_MICROPHONE_PERMISSION=granted UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized " +
        UMBRASCOPE_BIN + " --headless --clock manual --audio null --home '" + home.path().string() + "' --shots '" +
        shots.path().string() + "' --microphone '" + mic.string() + "' --script '" + tour.string() + "' > '" +
        (home.path() / "out.txt").string() + "' 2>&1";
    // `std::system` returns the raw wait status, which is 0 only when the program exits normally
    // with status 0.
    int rc = std::system(cmd.c_str());
    std::ifstream log(home.path() / "out.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(rc, 0) << output;

    auto result = e2e::readJson(shots.path() / "evp-result.json");
    // The two recognised sentences appear joined by a line break, in the order they were spoken.
    EXPECT_EQ(text(namedInWindow(result, "textHere")), "is anyone here\nshow us a sign");
    // While the result shows, the idle timer stays off.
    EXPECT_TRUE(contains(result, "\"idleTimerDisabled\":true")) << result.toJson().substr(0, 400);
    EXPECT_NE(output.find("Best transcription: show us a sign"), std::string::npos);

    auto playing = e2e::readJson(shots.path() / "evp-playing.json");
    auto* waveform = namedInWindow(playing, "waveformView");
    ASSERT_TRUE(waveform);
    // `value_or(0)` makes a missing width fail the comparison instead of dereferencing an empty
    // optional.
    EXPECT_EQ(e2e::get(*waveform, "waveformWidth")->toDouble().value_or(0), 390);
    // An alpha of 1 means the play controls are fully shown while the recording plays.
    EXPECT_EQ(e2e::get(*namedInWindow(playing, "playControlContainer"), "alpha")->toDouble().value_or(0), 1);

    auto listed = e2e::readJson(shots.path() / "evp-recordings.json");
    // The listing shows a recording named with a date-and-time prefix.
    EXPECT_TRUE(contains(listed, "01.01.2026 00:00:")) << listed.toJson().substr(0, 400);
    auto share = e2e::readJson(shots.path() / "evp-share.json");
    EXPECT_TRUE(contains(share, "ActivityViewController"));
    // Each of the five share actions must be present as a named view in the open sheet.
    for (auto* action : {"shareOpen", "shareShowInFolder", "shareCopy", "shareCopyPath", "shareMail"})
        EXPECT_TRUE(namedInWindow(share, action)) << action;
    // Copy put the recording on the clipboard as a file and closed the sheet.
    const std::string name = text(namedInWindow(share, "shareFileName"));
    EXPECT_EQ(name.substr(0, 11), "01.01.2026 ") << name;
    // Copy runs `xclip` on the clipboard selection with the `text/uri-list` type, so the recording
    // goes over as a file and not as text.
    EXPECT_EQ(desktop.args("xclip"), (std::vector<std::string>{"-selection", "clipboard", "-t", "text/uri-list"}));
    const std::string uri = desktop.input("xclip");
    EXPECT_EQ(uri.rfind("file://" + home.path().string(), 0), 0u) << uri;
    EXPECT_NE(uri.find("/recordings/01.01.2026%20"), std::string::npos) << uri;
    // The sheet is gone from the dump taken after Copy.
    EXPECT_FALSE(contains(e2e::readJson(shots.path() / "evp-shared.json"), "ActivityViewController"));

    // Deleted from the list: the folder is empty; the transcription-only screen wrote nothing.
    auto recordings = home.path() / "data" / "Documents" / "recordings";
    EXPECT_TRUE(std::filesystem::is_directory(recordings));
    EXPECT_TRUE(std::filesystem::is_empty(recordings));
    auto listenOnly = e2e::readJson(shots.path() / "evp-listen-only.json");
    // The listen-only screen shows the same transcription.
    EXPECT_EQ(text(namedInWindow(listenOnly, "textHere")), "is anyone here\nshow us a sign");
    // Every stage of the tour must have left its picture.
    for (auto* shot : {"evp-ready.png", "evp-listening.png", "evp-result.png", "evp-playing.png", "evp-recordings.png",
                       "evp-share.png", "evp-deleted.png", "evp-listen-only.png"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / shot)) << shot;
}

// A grammar that imports another (the word straight after a comment) is refused with one console
// line, and the tour ends: the grammar it names, a FIFO beside it and on JSGF_PATH, is never opened
// (a writer at its other end counts the readers, and lets one that came go on).
TEST(EvpTour, AGrammarImportingAFifoIsRefusedAndTheTourEnds) {
    kit::test::TempDir home, shots;
    auto speech = kit::test::spokenSentences({"is anyone here"}, 1.0, 44100);
    const auto mic = home.path() / "speech.wav";
    ASSERT_TRUE(kit::test::writeWav(mic, speech));
    const auto grammar = home.path() / "evp.gram";
    std::ofstream(grammar) << "#JSGF V1.0;\ngrammar evp;\n/**/import <evil.thing>;\npublic <s> = is anyone here;\n";
    const auto fifo = home.path() / "evil.gram";
    // The FIFO is named as the imported grammar and sits in `JSGF_PATH`, so a resolver that opened
    // it would be seen by the writer thread.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> releasing{false};
    std::atomic<int> opened{0};
    // Opening a FIFO for writing blocks until a reader opens it. Each open that returns before
    // `releasing` is set therefore counts one reader, and the loop then waits for the next.
    std::thread writer([&] {
        for (;;) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (releasing) {
                if (fd >= 0) ::close(fd);
                return;
            }
            ++opened;
            if (fd >= 0) ::close(fd);
        }
    });
    const auto script = home.path() / "record.txt";
    std::ofstream(script) << "wait 1\ntab 2\nwait 1\ntap btStart\nwait 2\ntap btStart\nwait 4\ndump result.json\n";
    const std::string cmd = "JSGF_PATH='" + home.path().string() + "' UMBRASCOPE_SPEECH_GRAMMAR='" + grammar.string() +
                            "' UMBRASCOPE_MICROPHONE_PERMISSION=granted "
                            "UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized " +
                            std::string(UMBRASCOPE_BIN) + " --headless --clock manual --audio null --home '" +
                            home.path().string() + "' --shots '" + shots.path().string() + "' --microphone '" +
                            mic.string() + "' --script '" + script.string() + "' > '" +
                            (home.path() / "out.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    // `releasing` is set before the read end is opened, so the writer, woken by that open, returns
    // without counting it.
    releasing = true;
    // `O_NONBLOCK` lets the read end open without waiting for a writer; opening it frees the
    // writer's blocked open so that `join` can return.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) ::close(release);
    std::ifstream log(home.path() / "out.txt");
    const std::string output((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(rc, 0) << output;
    // Zero opens means the program never opened the imported grammar.
    EXPECT_EQ(opened.load(), 0);
    EXPECT_NE(output.find("Speech recognition: the grammar " + grammar.string() + " imports other grammars"),
              std::string::npos)
        << output;
    // The dump exists, so the script still reached its last command after the refusal.
    EXPECT_TRUE(std::filesystem::exists(shots.path() / "result.json"));
}

// The running program saves whatever the microphone gives: a rate AAC has no table for, or a
// sample that is not a number. Each leaves a recording in the folder that the sheet plays.
TEST(EvpTour, OddMicrophonesLeaveARecordingThatPlays) {
    struct Case {
        const char* what;
        double rate;
        // A NaN value counts as odd because NaN compares unequal to 0.
        float odd;  // one sample a second in (0: none)
    };
    // Rates from 5 kHz to 192 kHz, and a NaN sample at 44.1 kHz.
    for (const auto& c : {Case{"192 kHz", 192000, 0}, Case{"37.8 kHz", 37800, 0}, Case{"5 kHz", 5000, 0},
                          Case{"a sample not a number", 44100, std::nanf("")}}) {
        SCOPED_TRACE(c.what);
        kit::test::TempDir home, shots;
        // Five seconds at the case's rate are filled with a 220 Hz sine at half amplitude; at 5000
        // Hz that is 25000 frames.
        auto sound = kit::test::silence(5, c.rate);
        for (int i = 0; i < sound.frameLength(); ++i)
            sound.channelData(0)[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220 * i / c.rate));
        // Index `rate` is the first frame of the second second; for 44100 Hz, frame 44100 becomes
        // NaN.
        if (c.odd != 0) sound.channelData(0)[static_cast<int>(c.rate)] = c.odd;
        const auto mic = home.path() / "mic.wav";
        ASSERT_TRUE(kit::test::writeWav(mic, sound));
        const auto script = home.path() / "record.txt";
        // The script records for two manual-clock seconds between the two taps, then gives the
        // save four seconds.
        std::ofstream(script) << "wait 1\ntab 2\nwait 1\ntap btStart\nwait 2\ntap btStart\nwait 4\ndump saved.json\n";
        const std::string cmd =
            "UMBRASCOPE_MICROPHONE_PERMISSION=granted UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized " +
            std::string(UMBRASCOPE_BIN) + " --headless --clock manual --audio null --home '" + home.path().string() +
            "' --shots '" + shots.path().string() + "' --microphone '" + mic.string() + "' --script '" +
            script.string() + "' > '" + (home.path() / "out.txt").string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream log(home.path() / "out.txt");
        const std::string output((std::istreambuf_iterator<char>(log)), {});
        ASSERT_EQ(rc, 0) << output;
        EXPECT_EQ(output.find("Export audio failed"), std::string::npos) << output;
        const auto recordings = home.path() / "data" / "Documents" / "recordings";
        std::vector<std::filesystem::path> saved;
        if (std::filesystem::is_directory(recordings))
            for (const auto& e : std::filesystem::directory_iterator(recordings)) saved.push_back(e.path());
        // Exactly one file must be in the recordings folder for each case.
        ASSERT_EQ(saved.size(), 1u) << output;
        // As long as what the tap wrote.
        const double recorded = kit::AudioFile::durationOf(home.path() / "data" / "Documents" / "recording.wav");
        EXPECT_GT(recorded, 1.5);
        EXPECT_NEAR(kit::AudioFile::durationOf(saved[0]), recorded, 0.03);
        auto dump = e2e::readJson(shots.path() / "saved.json");
        auto* sheet = namedInWindow(dump, "playControlContainer");
        ASSERT_TRUE(sheet);
        // The sheet that plays the recording is fully shown after saving.
        EXPECT_EQ(e2e::get(*sheet, "alpha")->toDouble().value_or(0), 1);
    }
}

// A recording is never lost to the next one: quit while recording, start the program again and
// record, and both recordings are in the folder.
TEST(EvpTour, AQuitWhileRecordingKeepsTheRecordingForTheNextRun) {
    kit::test::TempDir home, shots;
    const auto mic = home.path() / "mic.wav";
    // Twenty seconds of input outlast both recordings, so neither ends because the microphone ran
    // dry.
    ASSERT_TRUE(kit::test::writeWav(mic, kit::test::silence(20, 44100)));
    // Writes and runs one script, and returns the console output. The exit status is checked with
    // `EXPECT_EQ` because `ASSERT_*` cannot be used inside a lambda that returns a value.
    auto run = [&](const std::string& name, const std::string& tour) {
        const auto script = home.path() / (name + ".txt");
        std::ofstream(script) << tour;
        const std::string cmd =
            "UMBRASCOPE_MICROPHONE_PERMISSION=granted UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized " +
            std::string(UMBRASCOPE_BIN) + " --headless --clock manual --audio null --home '" + home.path().string() +
            "' --shots '" + shots.path().string() + "' --microphone '" + mic.string() + "' --script '" +
            script.string() + "' > '" + (home.path() / (name + ".out")).string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream log(home.path() / (name + ".out"));
        const std::string output((std::istreambuf_iterator<char>(log)), {});
        EXPECT_EQ(rc, 0) << output;
        return output;
    };
    const auto recordings = home.path() / "data" / "Documents" / "recordings";
    // Records for three seconds and quits without stopping. The program must report that the
    // unsaved recording is now in the recordings folder.
    const std::string quit = run("quit", "wait 1\ntab 2\nwait 1\ntap btStart\nwait 3\nquit\n");
    EXPECT_NE(quit.find("had not been saved: it is saved now in " + recordings.string() + "/"), std::string::npos)
        << quit;
    // A second run records for two seconds and stops normally.
    const std::string again = run("again", "wait 1\ntab 2\nwait 1\ntap btStart\nwait 2\ntap btStart\nwait 4\n");
    EXPECT_EQ(again.find("Export audio failed"), std::string::npos) << again;
    std::vector<double> durations;
    if (std::filesystem::is_directory(recordings))
        for (const auto& e : std::filesystem::directory_iterator(recordings))
            durations.push_back(kit::AudioFile::durationOf(e.path()));
    // Sorted, the two-second recording from the second run comes first and the three-second one
    // kept from the quit run comes second.
    std::sort(durations.begin(), durations.end());
    ASSERT_EQ(durations.size(), 2u) << again;
    EXPECT_NEAR(durations[0], 2, 0.05);
    EXPECT_NEAR(durations[1], 3, 0.05);
}

}  // namespace
