#pragma once
// Frames of a video file or a V4L2 camera through FFmpeg, as packed BGR (3 bytes a pixel).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

class VideoReader {
public:
    enum class Kind { File, Device };

    // Opens a video file, or a V4L2 device ("/dev/videoN", asked for 640 x 480; FFmpeg's device
    // support is loaded on the first device opened). Both are opened and checked by the kit and
    // FFmpeg reads only what it opened (kit::FfmpegInput): a file is a regular file in one of the
    // video containers (ffmpegformats::kVideo; a playlist or a list naming other files is
    // refused, and a name is never taken for a protocol), a device a video device. Its frames are at most `maxSidePx` a
    // side and `maxPixels` in all: a stream whose header says more is refused (code EFBIG, "video of W x H px is too
    // large (...)") before a frame is decoded, and a larger frame later in the stream is never decoded (FFmpeg's
    // max_pixels) nor read.
    static Result<std::unique_ptr<VideoReader>> open(const std::string& path, Kind kind, int maxSidePx,
                                                     std::int64_t maxPixels);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Frames per second (30 when the stream does not say or says nonsense) and the frame count
    // the header announces (0 when unknown).
    double frameRate() const { return m_fps; }
    long frameCount() const { return m_frameCount; }

    // The next frame into `bgr` (width * height * 3 bytes, rows packed); false at the end or on a
    // broken stream.
    bool read(std::vector<uint8_t>& bgr, int& width, int& height);
    // Back to the first frame; false when the file cannot seek.
    bool rewind();

private:
    struct Impl;
    explicit VideoReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    double m_fps = 30;
    long m_frameCount = 0;
};

}  // namespace kit
