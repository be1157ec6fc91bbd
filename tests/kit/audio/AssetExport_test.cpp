#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "AudioTestSupport.h"
#include "kit/audio/AacEncoder.h"
#include "kit/audio/AssetExportSession.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioFilePlayer.h"

namespace kit::test {
namespace {

class AssetExportTest : public CaptureAudioTest {
protected:
    std::shared_ptr<AssetExportSession> exportTo(const std::filesystem::path& src, const std::filesystem::path& dest,
                                                 const std::function<void()>& afterStart = {}) {
        auto s = AssetExportSession::make(src, AssetExportPresetAppleM4A);
        EXPECT_TRUE(s);
        s->outputURL = dest;
        s->outputFileType = FileTypeAppleM4A;
        std::promise<void> done;
        s->exportAsynchronously([&] { done.set_value(); });
        if (afterStart) afterStart();
        done.get_future().wait();
        return s;
    }
    std::vector<std::string> entries(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A rising sweep with bursts of noise (of 2048 samples every `burstEvery`, starting half way),
// each channel sweeping from its own start.
AudioPCMBuffer sweepWithBursts(double seconds, int channels, double rate = 44100, int burstEvery = 16384) {
    const int n = static_cast<int>(std::lround(seconds * rate));
    AudioPCMBuffer b(AudioFormat{rate, channels}, n);
    std::uint32_t noise = 12345;
    for (int c = 0; c < channels; ++c) {
        const double f0 = 100.0 * (c + 1), k = std::log(6000.0 / f0) / seconds;
        for (int i = 0; i < n; ++i) {
            double x = 0.3 * std::sin(2 * M_PI * f0 * (std::exp(k * i / rate) - 1) / k);
            noise = noise * 1664525u + 1013904223u;
            if ((i + burstEvery / 2) % burstEvery < 2048) x += 0.25 * (noise / 4294967296.0 * 2 - 1);
            b.channelData(c)[i] = static_cast<float>(x);
        }
    }
    b.setFrameLength(n);
    return b;
}

// The ratio in dB of the sound to the error of its copy over [from, to).
double snrDb(const float* sound, const float* copy, int from, int to) {
    double s = 0, e = 0;
    for (int i = from; i < to; ++i) {
        s += double(sound[i]) * sound[i];
        e += (double(copy[i]) - sound[i]) * (double(copy[i]) - sound[i]);
    }
    return 10 * std::log10(s / std::max(e, 1e-20));
}

std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(AssetExportTest, CompletedExportIsAacInM4aWithTheSourcesDuration) {
    auto src = home() / "recording.wav";
    ASSERT_TRUE(writeFile(src, tone(440, 2.0, 44100)));
    std::filesystem::create_directories(home() / "out");
    auto dest = home() / "out" / "11.12.2024 04:15:33.m4a";
    auto s = exportTo(src, dest);
    EXPECT_EQ(s->status(), AssetExportSessionStatus::Completed);
    EXPECT_FALSE(s->error());
    EXPECT_EQ(entries(home() / "out"), std::vector<std::string>{"11.12.2024 04:15:33.m4a"});
    EXPECT_NEAR(AudioFile::durationOf(dest), 2.0, 0.03);
    auto back = AudioFile::readAll(dest);
    ASSERT_TRUE(back);
    EXPECT_NEAR(measureFrequency(back->channelData(0), 4410, 80000, 44100), 440, 2);
}

// The export takes whatever a sound file may hold. A rate AAC has no table for is converted to
// the lowest rate it has at or above it (else its highest); a sample that is not a number is
// silent and the others are clipped to full scale. Each leaves an .m4a that decodes back, through
// the kit's reader, with the source's duration and its tone.
TEST_F(AssetExportTest, AnySoundAFileMayHoldIsExported) {
    struct Case {
        const char* what;
        double rate;
        float odd;  // put in the middle of the tone (0: none)
        double encodedRate;
    };
    const Case cases[] = {
        {"192000 Hz", 192000, 0, 96000},
        {"37800 Hz", 37800, 0, 44100},
        {"5000 Hz", 5000, 0, 8000},
        {"1000 Hz", 1000, 0, 8000},
        {"768000 Hz", 768000, 0, 96000},
        {"a sample not a number", 44100, std::nanf(""), 44100},
        {"an infinite sample", 44100, -INFINITY, 44100},
        {"a sample of 1e17", 44100, 1e17f, 44100},
        {"a sample of 1e30", 44100, -1e30f, 44100},
        {"not a number at 192000 Hz", 192000, std::nanf(""), 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sound = tone(220, 1.0, c.rate);
        if (c.odd != 0) sound.channelData(0)[sound.frameLength() / 2] = c.odd;
        ASSERT_TRUE(writeFile(home() / "recording.wav", sound));
        const auto dest = home() / "out.m4a";
        std::filesystem::remove(dest);
        auto s = exportTo(home() / "recording.wav", dest);
        if (s->status() != AssetExportSessionStatus::Completed) {
            ADD_FAILURE() << "not exported: " << (s->error() ? s->error()->description : "");
            continue;
        }
        EXPECT_NEAR(AudioFile::durationOf(dest), 1.0, 0.03);
        auto back = AudioFile::readAll(dest);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->format().sampleRate, c.encodedRate);
        EXPECT_NEAR(back->frameLength() / c.encodedRate, 1.0, 0.03);
        const float* x = back->channelData(0);
        const int n = back->frameLength();
        EXPECT_TRUE(std::all_of(x, x + n, [](float v) { return std::isfinite(v) && std::fabs(v) < 1.5f; }));
        EXPECT_NEAR(measureFrequency(x, n / 10, n / 2 - n / 20, c.encodedRate), 220, 2);
        EXPECT_NEAR(rms(x, n / 10, n / 2 - n / 20), 0.5 / std::sqrt(2), 0.05);
    }
}

TEST_F(AssetExportTest, AnExistingDestinationIsRefusedAndKept) {
    auto src = home() / "recording.wav";
    ASSERT_TRUE(writeFile(src, tone(440, 0.5)));
    auto dest = home() / "taken.m4a";
    std::ofstream(dest) << "older recording";
    auto s = exportTo(src, dest);
    EXPECT_EQ(s->status(), AssetExportSessionStatus::Failed);
    ASSERT_TRUE(s->error());
    EXPECT_NE(s->error()->description.find("already exists"), std::string::npos);
    std::ifstream in(dest);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "older recording");
}

TEST_F(AssetExportTest, FailuresLeaveNoFileBehind) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> source;
        const char* expect;
    };
    std::vector<Case> cases = {
        {"missing source", [&] { return home() / "none.wav"; }, "no such file"},
        {"no frames",
         [&] {
             AudioPCMBuffer empty(AudioFormat{44100, 1}, 0);
             writeFile(home() / "empty.wav", empty);
             return home() / "empty.wav";
         },
         "holds no audio"},
        {"truncated",
         [&] {
             std::ofstream(home() / "bad.wav") << "RIFF\x10\0\0\0WAVEfmt ";
             return home() / "bad.wav";
         },
         ""},
    };
    for (auto& c : cases) {
        std::filesystem::remove_all(home() / "out");
        std::filesystem::create_directories(home() / "out");
        auto s = exportTo(c.source(), home() / "out" / "x.m4a");
        EXPECT_EQ(s->status(), AssetExportSessionStatus::Failed) << c.name;
        ASSERT_TRUE(s->error()) << c.name;
        EXPECT_NE(s->error()->description.find(c.expect), std::string::npos)
            << c.name << ": " << s->error()->description;
        EXPECT_TRUE(entries(home() / "out").empty()) << c.name;
    }
}

// Links planted at every name the export's hidden file could take (the next few of this process)
// are never followed: the export completes through a file of its own and the link's target stays.
TEST_F(AssetExportTest, LinksPlantedAtTheTemporaryNamesAreNeverFollowed) {
    auto src = home() / "recording.wav";
    ASSERT_TRUE(writeFile(src, tone(440, 0.5)));
    std::filesystem::create_directories(home() / "out");
    std::ofstream(home() / "victim") << "keep me";
    const unsigned planted = plantLinksAtTemporaryNames(home() / "out", "x", ".m4a", home() / "victim");
    const std::string pid = std::to_string(::getpid());
    auto s = exportTo(src, home() / "out" / "x.m4a");
    EXPECT_EQ(s->status(), AssetExportSessionStatus::Completed);
    std::ifstream in(home() / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep me");
    EXPECT_NEAR(AudioFile::durationOf(home() / "out" / "x.m4a"), 0.5, 0.03);
    EXPECT_EQ(entries(home() / "out").size(), planted + 1);  // the links and the export, nothing else

    // The same for an uncompressed file written through a descriptor.
    auto wav = AudioFile::createTemporary(home() / "out", "y.wav", ".partial", AudioFileSettings{});
    ASSERT_TRUE(wav);
    ASSERT_TRUE((*wav)->write(tone(440, 0.25)));
    ASSERT_TRUE((*wav)->close());
    EXPECT_NEAR(AudioFile::durationOf((*wav)->url()), 0.25, 1e-3);
    EXPECT_EQ((*wav)->url().filename().string().rfind(".y.wav." + pid + "-", 0), 0u);
}

// A disk that refuses the export (full, or past the size a process may write) fails it with the
// cause, naming the destination, never the hidden file it was written to; nothing is left.
TEST_F(AssetExportTest, ADiskThatRefusesTheExportNamesTheDestination) {
    struct Case {
        const char* what;
        bool mount;  // a 64 KB file system (only root may mount)
        const char* says;
    };
    ASSERT_TRUE(writeFile(home() / "recording.wav", tone(440, 10.0)));
    const auto out = home() / "small";
    for (const auto& c :
         {Case{"a full disk", true, "No space left on device"}, Case{"the file size cap", false, "File too large"}}) {
        SCOPED_TRACE(c.what);
        if (c.mount && ::geteuid() != 0) continue;
        std::filesystem::create_directories(out);
        if (c.mount) {
            ASSERT_EQ(::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        }
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (!c.mount) {
            rlimit cap = before;
            cap.rlim_cur = 64 << 10;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        }
        auto s = exportTo(home() / "recording.wav", out / "01.01.2026 00:00:59.m4a");
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(s->status(), AssetExportSessionStatus::Failed);
        const std::string said = s->error() ? s->error()->description : "";
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("“01.01.2026 00:00:59.m4a”"), std::string::npos) << said;
        EXPECT_EQ(said.find(".01.01.2026 00:00:59."), std::string::npos) << said;
        EXPECT_TRUE(entries(out).empty());
        if (c.mount) {
            EXPECT_EQ(::umount(out.c_str()), 0) << std::strerror(errno);
        }
    }
}

TEST_F(AssetExportTest, AnUnwritableFolderFailsWithItsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    auto src = home() / "recording.wav";
    ASSERT_TRUE(writeFile(src, tone(440, 0.5)));
    std::filesystem::create_directories(home() / "ro");
    ::chmod((home() / "ro").c_str(), 0555);
    auto s = exportTo(src, home() / "ro" / "x.m4a");
    ::chmod((home() / "ro").c_str(), 0755);
    EXPECT_EQ(s->status(), AssetExportSessionStatus::Failed);
    EXPECT_TRUE(entries(home() / "ro").empty());
}

TEST_F(AssetExportTest, ASourceReplacedDuringTheExportIsReadAsItWas) {
    auto src = home() / "recording.wav";
    ASSERT_TRUE(writeFile(src, tone(440, 3.0)));
    auto dest = home() / "first.m4a";
    auto s = exportTo(src, dest, [&] {
        std::filesystem::remove(src);
        writeFile(src, tone(440, 0.5));
    });
    EXPECT_EQ(s->status(), AssetExportSessionStatus::Completed);
    EXPECT_NEAR(AudioFile::durationOf(dest), 3.0, 0.03);
}

TEST_F(AssetExportTest, DurationsComeFromHeaders) {
    ASSERT_TRUE(writeFile(home() / "a.wav", tone(440, 1.25, 16000)));
    std::ofstream(home() / "notes.txt") << "not audio";
    EXPECT_NEAR(AudioFile::durationOf(home() / "a.wav"), 1.25, 1e-9);
    EXPECT_EQ(AudioFile::durationOf(home() / "notes.txt"), 0);
    EXPECT_EQ(AudioFile::durationOf(home() / "missing.m4a"), 0);
    EXPECT_EQ(AudioFile::durationOf(home()), 0);
}

TEST_F(AssetExportTest, APlayerStreamsAnM4aAndSeeks) {
    ASSERT_TRUE(writeFile(home() / "src.wav", tone(300, 3.0)));
    auto dest = home() / "p.m4a";
    ASSERT_EQ(exportTo(home() / "src.wav", dest)->status(), AssetExportSessionStatus::Completed);
    auto p = AudioFilePlayer::make(dest);
    ASSERT_TRUE(p);
    EXPECT_NEAR((*p)->duration(), 3.0, 0.03);
    bool finished = false;
    (*p)->setFinishHandler([&](bool ok) { finished = ok; });
    (*p)->setCurrentTime(2.0);
    (*p)->play();
    AudioSystem::shared().render(22050);
    EXPECT_NEAR((*p)->currentTime(), 2.5, 0.01);
    auto out = AudioSystem::shared().captured();
    EXPECT_NEAR(measureFrequency(out.channelData(0), 2000, 20000, 44100), 300, 2);
    AudioSystem::shared().render(44100);
    runDue();
    EXPECT_TRUE(finished);
    EXPECT_EQ((*p)->currentTime(), 0);
}

// A long recording is encoded in pieces side by side. Where two pieces join, the sound decoded
// is as close to the source as anywhere else, and as close as where one encoder ran through.
TEST_F(AssetExportTest, PiecesJoinWithoutATrace) {
    constexpr double kRate = 44100;
    // 8 s: eight pieces and 544 samples. A burst in the middle of each piece: the sweep at each
    // join is steady, so what differs there between two encodings is how they join.
    const auto sound = sweepWithBursts(8.0, 1, kRate, 44032);
    ASSERT_TRUE(writeFile(home() / "src.wav", sound));
    AacPieces::setForTesting(44032, 3);  // 43 frames a piece
    ASSERT_EQ(AacPieces::forRate(kRate).count(sound.frameLength()), 9);
    ASSERT_EQ(exportTo(home() / "src.wav", home() / "pieces.m4a")->status(), AssetExportSessionStatus::Completed);
    AacPieces::setForTesting(std::int64_t{1} << 40);  // one piece: one encoder throughout
    ASSERT_EQ(exportTo(home() / "src.wav", home() / "whole.m4a")->status(), AssetExportSessionStatus::Completed);
    auto pieces = AudioFile::readAll(home() / "pieces.m4a");
    auto whole = AudioFile::readAll(home() / "whole.m4a");
    ASSERT_TRUE(pieces && whole);
    ASSERT_EQ(pieces->frameLength(), sound.frameLength());
    ASSERT_EQ(whole->frameLength(), sound.frameLength());
    EXPECT_NE(bytesOf(home() / "pieces.m4a"), bytesOf(home() / "whole.m4a")) << "the pieces were not taken";

    // Two encoders never quantise alike: the encoder's rate control wanders, and one encoder's
    // error on this sweep moves between 35 and 65 dB from window to window, another's by up to
    // 10 dB from it where it has not yet settled on the first's course. A join that does not
    // overlap right, or an encoder that has not settled at all, loses 20 to 50 dB where it
    // falls. Each join's window spans the frame where the decoder overlaps the last frame of
    // one piece with the first of the next.
    const float* src = sound.channelData(0);
    const int length = sound.frameLength();
    EXPECT_GT(snrDb(src, pieces->channelData(0), 0, length), snrDb(src, whole->channelData(0), 0, length) - 1);
    constexpr int kPiece = 44032;
    for (int join = kPiece; join < length; join += kPiece) {
        const int from = join - 512, to = std::min(length, join + 1536);
        const double atJoin = snrDb(src, pieces->channelData(0), from, to);
        const double oneEncoder = snrDb(src, whole->channelData(0), from, to);
        EXPECT_GT(atJoin, oneEncoder - 12) << "join at " << join << ": " << atJoin << " dB, one encoder " << oneEncoder;
    }
}

// The stream depends on the sound alone: the same bytes again, and with any number of workers.
TEST_F(AssetExportTest, PiecesGiveTheSameBytesWithAnyNumberOfWorkers) {
    const auto sound = sweepWithBursts(3.1, 2, 32000);
    ASSERT_TRUE(writeFile(home() / "src.wav", sound));
    std::vector<std::string> outputs;
    for (unsigned workers : {1u, 4u, 4u}) {
        AacPieces::setForTesting(8192, workers);
        const auto dest = home() / ("x" + std::to_string(outputs.size()) + ".m4a");
        ASSERT_EQ(exportTo(home() / "src.wav", dest)->status(), AssetExportSessionStatus::Completed);
        outputs.push_back(bytesOf(dest));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[1], outputs[2]);
    auto back = AudioFile::readAll(home() / "x0.m4a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), (AudioFormat{32000, 2}));
    EXPECT_EQ(back->frameLength(), sound.frameLength());
}

// Pieces are for several processors: where the process may run on one only, a long recording
// is encoded by one encoder throughout, and on two it is split.
TEST(AacPiecesTest, OneProcessorEncodesInOnePiece) {
    AacPieces::setForTesting(std::nullopt);
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const long tenMinutes = 600 * 44100;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const auto onOne = AacPieces::forRate(44100);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne.count(tenMinutes), 0);
    if (CPU_COUNT(&all) >= 2) {
        const auto onAll = AacPieces::forRate(44100);
        EXPECT_EQ(onAll.workers, static_cast<unsigned>(CPU_COUNT(&all)));
        EXPECT_EQ(onAll.count(tenMinutes), 20);
    }
}

// Cancelled, or failing to read the source part of the way, an export in pieces stops every
// worker and leaves nothing behind.
TEST_F(AssetExportTest, PiecesThatStopLeaveNothingBehind) {
    ASSERT_TRUE(writeFile(home() / "src.wav", sweepWithBursts(4.0, 1)));
    AacPieces::setForTesting(16384, 4);
    std::filesystem::create_directories(home() / "out");
    // Cancelled as it starts, so that the cancel cannot come after the last piece: every worker
    // finds it at its first block.
    auto cancelled = AssetExportSession::make(home() / "src.wav", AssetExportPresetAppleM4A);
    cancelled->outputURL = home() / "out" / "c.m4a";
    cancelled->cancelExport();
    std::promise<void> ended;
    cancelled->exportAsynchronously([&] { ended.set_value(); });
    ended.get_future().wait();
    EXPECT_EQ(cancelled->status(), AssetExportSessionStatus::Cancelled);
    EXPECT_FALSE(cancelled->error());
    EXPECT_TRUE(entries(home() / "out").empty());

    AudioFile::setReadFailureForTesting(100000);
    auto failed = exportTo(home() / "src.wav", home() / "out" / "f.m4a");
    EXPECT_EQ(failed->status(), AssetExportSessionStatus::Failed);
    ASSERT_TRUE(failed->error());
    EXPECT_NE(failed->error()->description.find("input/output error"), std::string::npos)
        << failed->error()->description;
    EXPECT_TRUE(entries(home() / "out").empty());
}

}  // namespace
}  // namespace kit::test
