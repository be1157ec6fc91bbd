// Capture from files standing in for cameras, on the manual clock.
#include "kit/media/CaptureSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "CraftedPng.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"

namespace {

void run(double seconds) {
    auto& loop = kit::RunLoop::main();
    for (double left = seconds; left > 1e-9; left -= 1.0 / 30) {
        loop.advance(std::min(left, 1.0 / 30));
        loop.runUntil(
            [&] { return kit::DispatchQueue::backgroundWorkInFlight() == 0 && loop.timeUntilNextTask() != 0; }, 20.0);
    }
}

// A video whose frame i is filled with grey level 10 * i (left half) and black (right half).
std::filesystem::path writeVideo(const std::filesystem::path& dir, int frames, double fps) {
    auto path = dir / "clip.avi";
    cv::VideoWriter w(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(320, 240));
    EXPECT_TRUE(w.isOpened());
    for (int i = 0; i < frames; ++i) {
        cv::Mat f(240, 320, CV_8UC3, cv::Scalar(0, 0, 0));
        f(cv::Rect(0, 0, 160, 240)).setTo(cv::Scalar(10 * i, 10 * i, 10 * i));
        w.write(f);
    }
    return path;
}

class CaptureTest : public kit::test::KitTest {
protected:
    std::vector<kit::Image::Ptr> frames;
    void collect(kit::CaptureSession& s) {
        s.setFrameHandler([this](kit::Image::Ptr f) { frames.push_back(std::move(f)); });
    }
};

TEST_F(CaptureTest, AStillIsASteadyThirtyFramesScaledDownAndMirrored) {
    kit::test::TempDir dir;
    cv::Mat img(600, 800, CV_8UC3, cv::Scalar(0, 0, 0));
    img(cv::Rect(0, 0, 400, 600)).setTo(cv::Scalar(0, 0, 255));  // left half red (BGR)
    ASSERT_TRUE(cv::imwrite((dir.path() / "still.png").string(), img));
    kit::CaptureSession s;
    collect(s);
    ASSERT_TRUE(s.setInput((dir.path() / "still.png").string()).ok());
    s.startRunning();
    run(1.0);
    EXPECT_GE(frames.size(), 28u);
    EXPECT_LE(frames.size(), 31u);
    ASSERT_TRUE(frames.back());
    EXPECT_EQ(frames.back()->pixelWidth(), 640);  // 800 x 600 fits 640 x 480 keeping its aspect
    EXPECT_EQ(frames.back()->pixelHeight(), 480);
    EXPECT_EQ(frames.back()->pixel(10, 10), kit::Color::rgb(1, 0, 0));
    s.setMirrored(true);
    run(0.2);
    EXPECT_EQ(frames.back()->pixel(10, 10), kit::Color::black());
    EXPECT_EQ(frames.back()->pixel(630, 10), kit::Color::rgb(1, 0, 0));
    s.stopRunning();
    size_t n = frames.size();
    run(0.5);
    EXPECT_EQ(frames.size(), n);  // nothing after a stop
}

namespace {
// An 8-bit grey PNG file of one level, its rows deflated one at a time (a 16384 x 16384 one is a
// few hundred kilobytes and never whole in memory).
void writeGreyPng(const std::filesystem::path& file, uint32_t width, uint32_t height) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> row(width + 1, 0), packed, out(1 << 16);
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
    }
    deflateEnd(&z);
    auto png = kit::test::pngSignature();
    kit::test::pngChunk(png, "IHDR", kit::test::pngHeaderFields(width, height));
    kit::test::pngChunk(png, "IDAT", packed);
    kit::test::pngChunk(png, "IEND", {});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}
}  // namespace

// A picture given as the camera is at most what a camera gives: a larger one is refused, by the
// option check and by the camera screen alike, before its pixels are made; one within the bound
// is kept at the frames' size only (one copy, scaled straight from the decoded pixels). A video
// file's frames are held to the same bound.
TEST_F(CaptureTest, AStillBeyondACamerasPictureIsRefusedAndOneWithinIsKeptSmall) {
    kit::test::TempDir dir;
    struct Case {
        uint32_t width, height;
        bool usable;
        bool video = false;
        std::uintmax_t paddedTo = 0;  // a small picture padded to far more than its pixels need
    };
    const Case cases[] = {{16384, 16384, false},    {8192, 8192, false},
                          {4097, 100, false},       {4096, 3072, true},
                          {5000, 100, false, true}, {4000, 4000, false, true},
                          {4096, 3072, true, true}, {640, 480, false, false, std::uintmax_t{80} << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.video ? " video" : " still"));
        const auto file = dir.path() / ((c.video ? "video-" : "still-") + std::to_string(c.width) + "x" +
                                        std::to_string(c.height) + (c.video ? ".avi" : ".png"));
        if (c.video) {
            cv::VideoWriter w(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                              cv::Size(int(c.width), int(c.height)));
            ASSERT_TRUE(w.isOpened());
            w.write(cv::Mat(int(c.height), int(c.width), CV_8UC3, cv::Scalar(90, 90, 90)));
        } else {
            writeGreyPng(file, c.width, c.height);
            if (c.paddedTo) std::filesystem::resize_file(file, c.paddedTo);
        }
        const int64_t atRest = kit::test::residentBytes();
        auto checked = kit::CaptureSession::checkSource(file.string());
        auto session = std::make_unique<kit::CaptureSession>();
        auto set = session->setInput(file.string());
        EXPECT_EQ(checked.ok(), c.usable);
        EXPECT_EQ(set.ok(), c.usable);
        if (!c.usable) {
            const std::string says = "The camera source " + file.string() +
                                     (c.paddedTo ? " is too large" : " is larger than a camera's picture");
            if (!checked.ok()) {
                EXPECT_NE(checked.error().description.find(says), std::string::npos);
            }
            if (!set.ok()) {
                EXPECT_NE(set.error().description.find(says), std::string::npos);
            }
        }
        if (kit::test::kResidentBytesMeaningful && !c.video) {
            // What the session holds: a 640 x 480 frame at most, never the picture's pixels.
            EXPECT_LT(kit::test::residentBytes() - atRest, int64_t(16) << 20);
        }
        if (c.usable) {
            collect(*session);
            session->startRunning();
            run(0.1);
            session->stopRunning();
            ASSERT_FALSE(frames.empty());
            if (!c.video) {
                EXPECT_EQ(frames.back()->pixelWidth(), 640);
                EXPECT_EQ(frames.back()->pixelHeight(), 480);
            }
            frames.clear();
        }
    }
}

TEST_F(CaptureTest, AVideoPlaysAtItsRateAndLoops) {
    kit::test::TempDir dir;
    auto clip = writeVideo(dir.path(), 5, 10);
    kit::CaptureSession s;
    collect(s);
    ASSERT_TRUE(s.setInput(clip.string()).ok());
    s.startRunning();
    run(1.05);  // ten frames at 10 a second: the five, then the five again
    ASSERT_EQ(frames.size(), 10u);
    auto level = [](const kit::Image::Ptr& f) { return std::lround(f->pixel(40, 40).r * 255 / 10); };
    EXPECT_EQ(level(frames[0]), 0);
    EXPECT_EQ(level(frames[4]), 4);
    EXPECT_EQ(level(frames[5]), 0);
    EXPECT_EQ(frames[0]->pixelWidth(), 320);  // small frames keep their size
}

// A video named as a user names it, from its folder: a colon in the name is part of the name, not
// a protocol for FFmpeg, and the rewind that loops it reads the same file.
TEST_F(CaptureTest, AVideoNamedWithAColonPlays) {
    kit::test::TempDir dir;
    const auto workingFolder = std::filesystem::current_path();
    for (const char* name : {"10:30.avi", "01.01.2026 10:00:00.avi"}) {
        SCOPED_TRACE(name);
        std::filesystem::rename(writeVideo(dir.path(), 3, 30), dir.path() / name);
        std::filesystem::current_path(dir.path());
        kit::CaptureSession s;
        const auto checked = kit::CaptureSession::checkSource(name);
        const auto set = s.setInput(name);
        std::filesystem::current_path(workingFolder);
        EXPECT_TRUE(checked.ok()) << checked.error().description;
        ASSERT_TRUE(set.ok()) << set.error().description;
        collect(s);
        s.startRunning();
        run(0.2);
        s.stopRunning();
        EXPECT_GT(frames.size(), 3u);  // its three frames, and again
        frames.clear();
    }
}

TEST_F(CaptureTest, BadSourcesAndNobodyTakingFrames) {
    kit::test::TempDir dir;
    kit::CaptureSession s;
    EXPECT_FALSE(s.setInput((dir.path() / "missing.png").string()).ok());
    EXPECT_FALSE(s.hasInput());
    std::filesystem::create_directories(dir.path() / "folder.mp4");
    EXPECT_FALSE(s.setInput((dir.path() / "folder.mp4").string()).ok());
    std::ofstream(dir.path() / "garbage.png") << "not a picture";
    EXPECT_FALSE(s.setInput((dir.path() / "garbage.png").string()).ok());

    // A video cut short stops with one line instead of looping its first part.
    auto clip = writeVideo(dir.path(), 30, 30);
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 3);
    if (s.setInput(clip.string()).ok()) {
        collect(s);
        s.startRunning();
        run(2.0);
        EXPECT_LT(frames.size(), 30u);
        int lines = 0;
        for (const auto& l : kit::Console::shared().lines()) lines += l.find("breaks off") != std::string::npos;
        EXPECT_EQ(lines, 1);
        size_t n = frames.size();
        run(0.5);
        EXPECT_EQ(frames.size(), n);
    }

    // Without a frame handler frames are read and dropped before any image is made.
    frames.clear();
    kit::CaptureSession quiet;
    cv::imwrite((dir.path() / "s.png").string(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)));
    ASSERT_TRUE(quiet.setInput((dir.path() / "s.png").string()).ok());
    quiet.startRunning();
    run(0.5);
    EXPECT_GT(quiet.framesRead(), 10);
    EXPECT_TRUE(frames.empty());
}

}  // namespace
