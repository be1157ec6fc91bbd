/*
 * Opens media for FFmpeg's demuxers so that FFmpeg reads only a descriptor the kit already holds.
 * open() feeds FFmpeg through a custom AVIOContext, whose read and seek callbacks in Io go
 * straight to the owned descriptor; openDevice() instead gives the device demuxer a /proc/self/fd
 * name for an open descriptor. Both build their format context with restrictedContext, which
 * whitelists the demuxers and replaces io_open with a refusal. The destructor closes the format
 * context first, while the I/O context it points to still exists.
 */
#include "kit/ffmpeg/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kit {

namespace {

// Size of the read buffer handed to avio_alloc_context: 1 << 16 = 65536 bytes.
constexpr int kInputBufferBytes = 1 << 16;

// Every further open a demuxer asks for (a playlist's segments, a reference to another file, a
// protocol): refused.
int refuseFurtherOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    // Used as the format context's io_open; the negative AVERROR makes each nested open a demuxer
    // attempts fail with a permission error.
    return AVERROR(EPERM);
}

}  // namespace

std::string ffmpegErrorText(int code) {
    // Sized by FFmpeg's own maximum for an error message.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The descriptor and FFmpeg's I/O context reading it.
struct FfmpegInput::Io {
    OpenFile file;
    AVIOContext* context = nullptr;

    // The buffer is freed through context->buffer rather than the pointer first allocated, because
    // libavformat may replace the buffer while reading.
    ~Io() {
        if (context) {
            av_freep(&context->buffer);
            avio_context_free(&context);
        }
    }

    // Returns the bytes read, AVERROR_EOF at end of file, and any other failure as AVERROR(errno);
    // an interrupted read is retried.
    static int read(void* opaque, std::uint8_t* into, int size) {
        const int fd = static_cast<Io*>(opaque)->file.fd();
        for (;;) {
            const ssize_t n = ::read(fd, into, static_cast<size_t>(size));
            if (n > 0) return static_cast<int>(n);
            if (n == 0) return AVERROR_EOF;
            if (errno != EINTR) return AVERROR(errno);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        const int fd = static_cast<Io*>(opaque)->file.fd();
        // AVSEEK_SIZE asks only for the total size, answered by fstat without moving the file
        // position.
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is masked off so that lseek gets a plain SEEK_SET, SEEK_CUR or SEEK_END.
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
    }
};

namespace {

// A format context that takes only `formats` and opens nothing by itself.
AVFormatContext* restrictedContext(const char* formats) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return nullptr;
    context->format_whitelist = av_strdup(formats);
    context->io_open = &refuseFurtherOpen;
    if (!context->format_whitelist) avformat_free_context(context), context = nullptr;
    return context;
}

}  // namespace

Result<std::unique_ptr<FfmpegInput>> FfmpegInput::open(OpenFile file, const char* formats, AVDictionary** options) {
    std::unique_ptr<FfmpegInput> input(new FfmpegInput());
    input->m_io = std::make_unique<Io>();
    Io& io = *input->m_io;
    io.file = std::move(file);
    // Rewinds so that FFmpeg reads from byte 0, whatever position the descriptor was left at.
    if (::lseek(io.file.fd(), 0, SEEK_SET) < 0) return Error{ffmpegErrorText(AVERROR(errno)), AVERROR(errno)};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferBytes));
    // Read-only (write flag 0, no write callback); &io is the opaque pointer through which the
    // callbacks find the descriptor. If av_malloc fails, io.context stays null.
    if (buffer) io.context = avio_alloc_context(buffer, kInputBufferBytes, 0, &io, &Io::read, nullptr, &Io::seek);
    if (!io.context) {
        // avio_alloc_context did not take the buffer, so it is freed here.
        av_free(buffer);
        return Error{ffmpegErrorText(AVERROR(ENOMEM)), AVERROR(ENOMEM)};
    }
    AVFormatContext* context = restrictedContext(formats);
    // On this and any later error return, destroying `input` releases Io and closes the file.
    if (!context) return Error{ffmpegErrorText(AVERROR(ENOMEM)), AVERROR(ENOMEM)};
    context->pb = io.context;
    // Marks pb as the caller's, so avformat_close_input leaves it for Io to free.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure FFmpeg frees the context (never our I/O context: that goes with `input`).
    if (const int rc = avformat_open_input(&context, "", nullptr, options); rc < 0)
        return Error{ffmpegErrorText(rc), rc};
    input->m_context = context;
    return input;
}

Result<std::unique_ptr<FfmpegInput>> FfmpegInput::openDevice(int device, const char* format, AVDictionary** options) {
    std::unique_ptr<FfmpegInput> input(new FfmpegInput());
    // The demuxer is looked up before `input` owns the device, so on this failure the descriptor
    // is closed here.
    const AVInputFormat* demuxer = av_find_input_format(format);
    if (!demuxer) {
        ::close(device);
        return Error{ffmpegErrorText(AVERROR_DEMUXER_NOT_FOUND), AVERROR_DEMUXER_NOT_FOUND};
    }
    // From here on, the destructor closes the device, including on the error returns below.
    input->m_device = device;
    AVFormatContext* context = restrictedContext(format);
    if (!context) return Error{ffmpegErrorText(AVERROR(ENOMEM)), AVERROR(ENOMEM)};
    // For descriptor 7 this is "/proc/self/fd/7".
    const std::string name = "/proc/self/fd/" + std::to_string(device);
    if (const int rc = avformat_open_input(&context, name.c_str(), demuxer, options); rc < 0)
        return Error{ffmpegErrorText(rc), rc};
    input->m_context = context;
    return input;
}

FfmpegInput::~FfmpegInput() {
    if (m_context) avformat_close_input(&m_context);
    m_io.reset();
    if (m_device >= 0) ::close(m_device);
}

}  // namespace kit
