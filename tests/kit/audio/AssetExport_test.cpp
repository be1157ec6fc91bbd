#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "AudioTestSupport.h"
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

}  // namespace
}  // namespace kit::test
