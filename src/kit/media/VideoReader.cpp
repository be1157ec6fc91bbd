#include "kit/media/VideoReader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/Engines.h"
#include "kit/core/Files.h"
#include "kit/ffmpeg/FfmpegInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace kit {

namespace {

// FFmpeg's devices (V4L2 among them) live in libavdevice, which brings in a display and sound
// stack of its own: it is loaded when the first device is opened, not with the program.
bool registerDevices() {
    static const bool registered = [] {
        const std::string name = fmt::format("libavdevice.so.{}", LIBAVFORMAT_VERSION_MAJOR);
        void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        auto registerAll = reinterpret_cast<void (*)()>(dlsym(lib, "avdevice_register_all"));
        if (!registerAll) return false;
        registerAll();
        return true;
    }();
    return registered;
}

// Video4Linux devices' major number (the kernel's VIDEO_MAJOR).
constexpr unsigned kVideoDeviceMajor = 81;

// The file or device FFmpeg reads, opened and checked here: a file is a regular file (never a
// FIFO: opening one would wait for a writer), read through its descriptor as one of the video
// containers; a device is a video device.
Result<std::unique_ptr<FfmpegInput>> openVideoInput(const std::string& path, VideoReader::Kind kind,
                                                    AVDictionary** options) {
    if (kind == VideoReader::Kind::File) {
        auto opened = openRegularFile(path, std::numeric_limits<std::uint64_t>::max());
        if (!opened) return opened.error();
        if (!opened->has_value()) return Error{path + " does not exist", ENOENT};
        return FfmpegInput::open(std::move(**opened), ffmpegformats::kVideo, options);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Error{path + " cannot be opened", errno};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != kVideoDeviceMajor) {
        ::close(fd);
        return Error{path + " is not a video device"};
    }
    return FfmpegInput::openDevice(fd, ffmpegformats::kCamera, options);
}

}  // namespace

struct VideoReader::Impl {
    std::unique_ptr<FfmpegInput> input;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int maxSidePx = 0;
    int64_t maxPixels = 0;
    bool drained = false;  // the demuxer ended and the decoder was told so

    ~Impl() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        format = nullptr;
        input.reset();
    }

    // Whether a frame of this size is within the bound (a size not known yet passes here).
    bool fits(int64_t width, int64_t height) const {
        return width <= maxSidePx && height <= maxSidePx && width * height <= maxPixels;
    }

    // The next decoded frame in `frame`; false at the end or on an error.
    bool decodeNext() {
        for (;;) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) return true;
            if (rc != AVERROR(EAGAIN)) return false;  // the end, or a broken stream
            if (drained) return false;
            rc = av_read_frame(format, packet);
            if (rc < 0) {
                drained = true;
                if (avcodec_send_packet(codec, nullptr) < 0) return false;
                continue;
            }
            if (packet->stream_index == stream) rc = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return false;
        }
    }
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
VideoReader::~VideoReader() = default;

Result<std::unique_ptr<VideoReader>> VideoReader::open(const std::string& path, Kind kind, int maxSidePx,
                                                       int64_t maxPixels) {
    if (auto ready = requireEngine(Engine::Media); !ready) return ready.error();
    av_log_set_level(AV_LOG_QUIET);  // a broken file is reported once, by the caller
    auto impl = std::make_unique<Impl>();
    impl->maxSidePx = maxSidePx;
    impl->maxPixels = maxPixels;
    const std::string maxPixelsText = std::to_string(maxPixels);
    AVDictionary* options = nullptr;
    if (kind == Kind::Device) {
        if (!registerDevices() || !av_find_input_format(ffmpegformats::kCamera))
            return Error{"FFmpeg's camera support (libavdevice) is not installed"};
        av_dict_set(&options, "video_size", "640x480", 0);
    }
    auto input = openVideoInput(path, kind, &options);
    av_dict_free(&options);
    if (!input) return Error{"cannot open " + path + ": " + input.error().description};
    impl->input = std::move(*input);
    impl->format = impl->input->context();
    int rc;
    // The sizes the container's header gives, before the decoders FFmpeg runs to learn the streams
    // (which make no larger frame than the bound either, and so forget a larger size) run.
    std::vector<std::pair<int, int>> headerSizes;
    for (unsigned i = 0; i < impl->format->nb_streams; ++i)
        headerSizes.emplace_back(impl->format->streams[i]->codecpar->width, impl->format->streams[i]->codecpar->height);
    std::vector<AVDictionary*> probeOptions(impl->format->nb_streams, nullptr);
    for (auto& o : probeOptions) av_dict_set(&o, "max_pixels", maxPixelsText.c_str(), 0);
    rc = avformat_find_stream_info(impl->format, probeOptions.empty() ? nullptr : probeOptions.data());
    for (auto& o : probeOptions) av_dict_free(&o);
    if (rc < 0) return Error{"cannot read the streams of " + path};
    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (impl->stream < 0 || !decoder) return Error{"no video stream in " + path};
    AVStream* st = impl->format->streams[impl->stream];
    const int width = std::max(st->codecpar->width, headerSizes[static_cast<size_t>(impl->stream)].first);
    const int height = std::max(st->codecpar->height, headerSizes[static_cast<size_t>(impl->stream)].second);
    if (!impl->fits(width, height))
        return Error{fmt::format("video of {} x {} px is too large (at most {} px per side and {} pixels here)", width,
                                 height, maxSidePx, maxPixels),
                     EFBIG};
    // No size at all: no frame could be decoded within the bound.
    if (width <= 0 || height <= 0) return Error{"no frame of " + path + " could be read"};
    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, st->codecpar) < 0)
        return Error{"cannot set up the decoder for " + path};
    impl->codec->thread_count = 1;  // one frame at a time, paced by the caller
    impl->codec->max_pixels = maxPixels;
    if (avcodec_open2(impl->codec, decoder, nullptr) < 0) return Error{"cannot open the decoder for " + path};
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) return Error{"out of memory"};

    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    double fps = rate.den > 0 ? av_q2d(rate) : 0;
    std::unique_ptr<VideoReader> reader(new VideoReader(std::move(impl)));
    reader->m_fps = (fps > 0 && fps <= 240) ? fps : 30;
    if (kind == Kind::File) {
        // As the header says, else estimated from the duration.
        if (st->nb_frames > 0) {
            reader->m_frameCount = static_cast<long>(st->nb_frames);
        } else {
            double seconds = 0;
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                seconds = double(st->duration) * av_q2d(st->time_base);
            else if (reader->m_impl->format->duration > 0)
                seconds = double(reader->m_impl->format->duration) / AV_TIME_BASE;
            reader->m_frameCount = static_cast<long>(std::floor(seconds * reader->m_fps + 0.5));
        }
    }
    return reader;
}

bool VideoReader::read(std::vector<uint8_t>& bgr, int& width, int& height) {
    Impl& d = *m_impl;
    if (!d.decodeNext()) return false;
    AVFrame* f = d.frame;
    if (f->width <= 0 || f->height <= 0 || f->format < 0 || !d.fits(f->width, f->height)) return false;
    d.scaler = sws_getCachedContext(d.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                    f->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.scaler) return false;
    width = f->width;
    height = f->height;
    bgr.resize(static_cast<size_t>(width) * height * 3);
    uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 3, 0, 0, 0};
    sws_scale(d.scaler, f->data, f->linesize, 0, height, dst, dstStride);
    av_frame_unref(f);
    return true;
}

bool VideoReader::rewind() {
    Impl& d = *m_impl;
    AVStream* st = d.format->streams[d.stream];
    int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(d.format, d.stream, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(d.codec);
    d.drained = false;
    return true;
}

}  // namespace kit
