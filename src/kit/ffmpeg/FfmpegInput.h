#pragma once
#include <memory>
#include <string>

#include "kit/core/Files.h"
#include "kit/core/Result.h"

struct AVFormatContext;
struct AVDictionary;

namespace kit {

// The containers each reader takes, as FFmpeg names its demuxers (comma-separated). None of them
// names further files or addresses: a playlist (HLS), a concat list, an image sequence or any
// other format is never opened, whatever a file's name or contents say.
namespace ffmpegformats {
// Sound: AAC in MPEG-4 (.m4a, .mp4) and raw ADTS AAC (.aac).
inline constexpr const char* kSound = "mov,aac";
// A video standing in for a camera: MPEG-4/QuickTime, AVI, Matroska/WebM, MPEG transport and
// program streams, FLV, Ogg.
inline constexpr const char* kVideo = "mov,avi,matroska,mpegts,mpeg,flv,ogg";
// A V4L2 camera (the device's demuxer opens the device the kit checked, by a name of its
// descriptor).
inline constexpr const char* kCamera = "video4linux2";
}  // namespace ffmpegformats

// A file open for FFmpeg's demuxers. FFmpeg reads only the descriptor the kit opened (through an
// I/O context of ours: no name reaches FFmpeg, so a colon in a name is never taken for a
// protocol), may open nothing else (every further open a demuxer asks for is refused), and takes
// only the containers named. Any thread; one object is used by one thread at a time.
class FfmpegInput {
public:
    // Opens `file` (opened and checked by kit::openRegularFile; taken over, closed with this)
    // with one of the demuxers in `formats` (see ffmpegformats), passing `options` on to
    // avformat_open_input. An error with FFmpeg's text and code (AVERROR(EINVAL) for a format
    // not named) when FFmpeg cannot open it. The caller has made sure FFmpeg is loaded
    // (kit::requireEngine(Engine::Media)).
    static Result<std::unique_ptr<FfmpegInput>> open(OpenFile file, const char* formats,
                                                     AVDictionary** options = nullptr);
    // A device FFmpeg's device demuxer `format` (ffmpegformats::kCamera) opens itself: it is given
    // the name of `device`'s descriptor, which opens that same device whatever is at the
    // original path by then. `device` stays open with this object.
    static Result<std::unique_ptr<FfmpegInput>> openDevice(int device, const char* format,
                                                           AVDictionary** options = nullptr);
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    AVFormatContext* context() const { return m_context; }

private:
    FfmpegInput() = default;
    AVFormatContext* m_context = nullptr;
    struct Io;
    std::unique_ptr<Io> m_io;
    int m_device = -1;
};

// FFmpeg's text for one of its error codes ("Invalid data found when processing input").
std::string ffmpegErrorText(int code);

}  // namespace kit
