#include "kit/audio/AudioFile.h"

#include <fmt/format.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "kit/audio/AacEncoder.h"
#include "kit/audio/AudioConverter.h"
#include "kit/core/AtomicFile.h"
#include "kit/core/Engines.h"
#include "kit/core/Files.h"
#include "kit/core/ProcessState.h"
#include "kit/ffmpeg/FfmpegInput.h"

namespace kit {

namespace {

Error fileError(const std::string& what, int code = -1) {
    return Error{what, code, "kit.audio.file"};
}

std::string lowerExtension(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

void quietFfmpeg() {
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

// The door every sound file is read through (the players, the export, the waveform, the
// microphone file, the recordings list's durations): each reader converts from the file's rate
// and mixes its channels down, so a rate no converter takes, or more channels than the output
// and the writers take, is refused here, once, for all of them, with the list's usual line.
Status checkSoundFormat(const std::string& name, double rate, int channels) {
    if (!RateConverter::supportsRate(rate))
        return fileError(fmt::format("The file “{}” couldn’t be opened because its sample rate of {} Hz is not between "
                                     "{} and {} Hz.",
                                     name, rate, RateConverter::kMinRate, RateConverter::kMaxRate),
                         22);
    if (channels < 1 || channels > AudioFile::kMaxChannels)
        return fileError(
            fmt::format("The file “{}” couldn’t be opened because its {} channels are not between 1 and {}.", name,
                        channels, AudioFile::kMaxChannels),
            22);
    return {};
}

}  // namespace

AudioFileType AudioFileSettings::typeForPath(const std::filesystem::path& path) {
    const std::string e = lowerExtension(path);
    if (e == ".aif" || e == ".aiff") return AudioFileType::Aiff;
    if (e == ".caf") return AudioFileType::Caf;
    if (e == ".flac") return AudioFileType::Flac;
    if (e == ".mp3") return AudioFileType::Mp3;
    if (e == ".m4a" || e == ".aac" || e == ".mp4") return AudioFileType::M4aAac;
    return AudioFileType::Wave;
}

class AudioFile::Backend {
public:
    virtual ~Backend() = default;
    virtual std::int64_t frames() const = 0;
    virtual Status seek(std::int64_t frame) = 0;
    virtual int read(float* interleaved, int frames) = 0;
    virtual Status write(const float* interleaved, int frames) = 0;
    virtual Status close() = 0;
    // Whether a seek lands on the very frame asked for (a decoder's first frame after a seek may
    // miss the frame before it).
    virtual bool exactSeeks() const { return true; }
};

namespace {

// ---- libsndfile: WAV, AIFF, CAF, FLAC (and writing MP3) ----
class SndfileBackend : public AudioFile::Backend {
public:
    SndfileBackend(SNDFILE* f, SF_INFO info) : m_file(f), m_info(info) {}
    ~SndfileBackend() override { (void)close(); }
    std::int64_t frames() const override { return m_info.frames; }
    Status seek(std::int64_t frame) override {
        if (sf_seek(m_file, frame, SEEK_SET) < 0) return fileError(sf_strerror(m_file));
        return {};
    }
    // A read that stops short because the file could not be read fails; one that meets the end
    // of the data ends there (headers may claim more than the file holds).
    int read(float* interleaved, int frames) override {
        const sf_count_t got = sf_readf_float(m_file, interleaved, frames);
        if (got < frames && sf_error(m_file) != SF_ERR_NO_ERROR) return -1;
        return static_cast<int>(got);
    }
    Status write(const float* interleaved, int frames) override {
        if (!m_file) return fileError("The file is closed");
        sf_count_t n = sf_writef_float(m_file, interleaved, frames);
        if (n != frames) return fileError(fmt::format("Could not write to the file: {}", sf_strerror(m_file)));
        return {};
    }
    Status close() override {
        if (!m_file) return {};
        int rc = sf_close(m_file);
        m_file = nullptr;
        if (rc != 0) return fileError(fmt::format("Could not close the file: {}", sf_error_number(rc)), rc);
        return {};
    }

private:
    SNDFILE* m_file;
    SF_INFO m_info;
};

// ---- FFmpeg: decoding the containers named (MPEG-4 and ADTS AAC, MP3), packet by packet ----
// Only what is read is decoded: a long recording costs a few frames of memory, not its length.
class FfmpegReadBackend : public AudioFile::Backend {
public:
    ~FfmpegReadBackend() override { release(); }

    // Reads `file` (`name`, for the messages) as one of the sound containers, from its descriptor
    // alone. A rate or a channel count the door refuses is refused before anything is decoded.
    Status open(OpenFile file, const char* formats, const std::string& name, AudioFormat& format) {
        quietFfmpeg();
        auto input = FfmpegInput::open(std::move(file), formats);
        if (!input)
            return fileError(fmt::format("Could not open {}: {}", name, input.error().description), input.error().code);
        m_input = std::move(*input);
        m_fc = m_input->context();
        int rc;
        if ((rc = avformat_find_stream_info(m_fc, nullptr)) < 0)
            return fileError(fmt::format("Could not read {}: {}", name, avErrorText(rc)), rc);
        const AVCodec* codec = nullptr;
        m_si = av_find_best_stream(m_fc, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_si < 0 || !codec) return fileError(fmt::format("{} holds no audio", name));
        m_st = m_fc->streams[m_si];
        if (auto door = checkSoundFormat(name, m_st->codecpar->sample_rate, m_st->codecpar->ch_layout.nb_channels);
            !door)
            return door;
        m_cc = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_cc, m_st->codecpar);
        if ((rc = avcodec_open2(m_cc, codec, nullptr)) < 0)
            return fileError(fmt::format("Could not decode {}: {}", name, avErrorText(rc)), rc);
        m_channels = std::max(1, m_cc->ch_layout.nb_channels);
        m_rate = m_cc->sample_rate;
        if (m_rate <= 0) return fileError(fmt::format("{} has no sample rate", name));
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_channels);
        if ((rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, m_rate, &m_cc->ch_layout, m_cc->sample_fmt,
                                      m_rate, 0, nullptr)) < 0 ||
            (rc = swr_init(m_swr)) < 0)
            return fileError(fmt::format("Could not convert {}: {}", name, avErrorText(rc)), rc);
        m_pkt = av_packet_alloc();
        m_frame = av_frame_alloc();
        // The encoder pads the last frame; the container's duration says where the sound ends.
        if (m_st->duration > 0 && m_st->duration != AV_NOPTS_VALUE)
            m_total = av_rescale_q(m_st->duration, m_st->time_base, AVRational{1, m_rate});
        else if (m_fc->duration > 0)
            m_total = av_rescale(m_fc->duration, m_rate, AV_TIME_BASE);
        else
            m_total = countFrames();
        format = AudioFormat{static_cast<double>(m_rate), m_channels};
        return {};
    }
    std::int64_t frames() const override { return m_total; }
    bool exactSeeks() const override { return false; }
    Status seek(std::int64_t frame) override {
        frame = std::clamp<std::int64_t>(frame, 0, m_total);
        const std::int64_t ts = av_rescale_q(frame, AVRational{1, m_rate}, m_st->time_base);
        int rc = av_seek_frame(m_fc, m_si, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) return fileError(fmt::format("Could not seek: {}", avErrorText(rc)), rc);
        avcodec_flush_buffers(m_cc);
        m_fifo.clear();
        m_fifoAt = 0;
        m_eof = false;
        m_decodedPos = -1;  // known from the next frame's time stamp
        m_pos = frame;
        m_skip = true;
        return {};
    }
    int read(float* interleaved, int frames) override {
        frames = static_cast<int>(std::min<std::int64_t>(frames, m_total - m_pos));
        int done = 0;
        while (done < frames) {
            const size_t avail = (m_fifo.size() - m_fifoAt) / m_channels;
            if (avail == 0) {
                if (!decodeMore()) break;
                continue;
            }
            const int n = static_cast<int>(std::min<size_t>(avail, static_cast<size_t>(frames - done)));
            std::copy_n(m_fifo.begin() + static_cast<std::ptrdiff_t>(m_fifoAt), static_cast<size_t>(n) * m_channels,
                        interleaved + static_cast<size_t>(done) * m_channels);
            m_fifoAt += static_cast<size_t>(n) * m_channels;
            done += n;
        }
        m_pos += done;
        return done;
    }
    Status write(const float*, int) override { return fileError("The file is open for reading"); }
    Status close() override {
        release();
        return {};
    }

private:
    // Decodes the next packet's frames into the fifo (dropping what lies before the position
    // after a seek). False at the end.
    bool decodeMore() {
        if (m_fifoAt > 0) {
            m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<std::ptrdiff_t>(m_fifoAt));
            m_fifoAt = 0;
        }
        for (;;) {
            int r = avcodec_receive_frame(m_cc, m_frame);
            if (r >= 0) {
                std::int64_t start = m_decodedPos;
                if (m_frame->pts != AV_NOPTS_VALUE)
                    start = av_rescale_q(m_frame->pts, m_st->time_base, AVRational{1, m_rate});
                if (start < 0) start = 0;
                const size_t at = m_fifo.size();
                m_fifo.resize(at + static_cast<size_t>(m_frame->nb_samples) * m_channels);
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_fifo.data() + at)};
                int got = swr_convert(m_swr, out, m_frame->nb_samples,
                                      const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
                m_fifo.resize(at + static_cast<size_t>(std::max(0, got)) * m_channels);
                av_frame_unref(m_frame);
                m_decodedPos = start + std::max(0, got);
                if (m_skip) {
                    // Frames before the sought position are dropped.
                    const std::int64_t drop = std::clamp<std::int64_t>(m_pos - start, 0, std::max(0, got));
                    m_fifo.erase(
                        m_fifo.begin() + static_cast<std::ptrdiff_t>(at),
                        m_fifo.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(drop) * m_channels));
                    if (m_decodedPos > m_pos) m_skip = false;
                }
                if (m_fifo.size() > 0) return true;
                continue;
            }
            if (r == AVERROR_EOF) return false;
            if (m_eof) return false;
            if (av_read_frame(m_fc, m_pkt) < 0) {
                m_eof = true;
                avcodec_send_packet(m_cc, nullptr);
                continue;
            }
            if (m_pkt->stream_index == m_si) avcodec_send_packet(m_cc, m_pkt);
            av_packet_unref(m_pkt);
        }
    }
    std::int64_t countFrames() {
        std::int64_t n = 0;
        m_pos = 0;
        while (decodeMore()) {
            n += static_cast<std::int64_t>(m_fifo.size() / m_channels);
            m_fifo.clear();
        }
        av_seek_frame(m_fc, m_si, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_cc);
        m_eof = false;
        m_decodedPos = 0;
        return n;
    }
    void release() {
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
        swr_free(&m_swr);
        avcodec_free_context(&m_cc);
        m_fc = nullptr;
        m_input.reset();
    }

    std::unique_ptr<FfmpegInput> m_input;
    AVFormatContext* m_fc = nullptr;
    AVCodecContext* m_cc = nullptr;
    AVStream* m_st = nullptr;
    SwrContext* m_swr = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    int m_si = -1;
    int m_channels = 1;
    int m_rate = 0;
    std::int64_t m_total = 0;
    std::int64_t m_pos = 0;
    std::int64_t m_decodedPos = 0;
    bool m_skip = false;
    bool m_eof = false;
    std::vector<float> m_fifo;  // interleaved, decoded and not yet read
    size_t m_fifoAt = 0;
};

// ---- FFmpeg: AAC in an MPEG-4 (.m4a) container ----
class AacWriterBackend : public AudioFile::Backend {
public:
    ~AacWriterBackend() override {
        (void)close();
        release();
    }

    // Writes to `fd`, a descriptor the kit opened (taken over: closed with the file); no name
    // reaches FFmpeg (`path` names the file in messages).
    Status open(const std::filesystem::path& path, const AudioFileSettings& s, int fd) {
        quietFfmpeg();
        m_fd = fd;
        m_settings = s;
        if (m_fd < 0) return fileError(fmt::format("Could not create {}: it is not open", path.filename().string()));
        int rc = avformat_alloc_output_context2(&m_fc, nullptr, "ipod", nullptr);
        if (rc < 0 || !m_fc)
            return fileError(fmt::format("Could not create {}: {}", path.filename().string(), avErrorText(rc)), rc);
        auto encoder = AacEncoder::open(s);
        if (!encoder) return encoder.error();
        m_encoder = std::move(*encoder);
        m_fc->flags |= AVFMT_FLAG_BITEXACT;
        m_st = avformat_new_stream(m_fc, nullptr);
        avcodec_parameters_from_context(m_st->codecpar, m_encoder->context());
        m_st->time_base = m_encoder->context()->time_base;
        // The descriptor's own output: the muxer seeks back to finish the header.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (buffer) m_fc->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &writeToFd, &seekInFd);
        if (!m_fc->pb) {
            av_free(buffer);
            return fileError(fmt::format("Could not create {}: out of memory", path.filename().string()));
        }
        m_fc->flags |= AVFMT_FLAG_CUSTOM_IO;
        if ((rc = avformat_write_header(m_fc, nullptr)) < 0)
            return fileError(fmt::format("Could not write {}: {}", path.filename().string(), avErrorText(rc)), rc);
        m_open = true;
        return {};
    }
    std::int64_t frames() const override { return m_encoder ? m_encoder->position() : 0; }
    Status seek(std::int64_t) override { return fileError("Cannot seek in a file being written"); }
    int read(float*, int) override { return 0; }
    Status write(const float* interleaved, int frames) override {
        if (!m_open) return fileError("The file is closed");
        return m_encoder->write(interleaved, frames, muxer());
    }
    // All of a long recording, encoded in pieces side by side by encoders like this file's own
    // (which then has nothing to finish): the same stream configuration and priming, and a
    // stream of the same form.
    // Pieces lie on a grid of the sound's own frames: a sound converted to another rate is
    // encoded by one encoder throughout.
    bool takesPieces() const { return m_encoder && !m_encoder->converts(); }
    Status writeInPieces(std::int64_t total, const AacPieces& layout, const SampleReader& read,
                         const std::atomic<bool>& cancel) {
        if (!m_open) return fileError("The file is closed");
        if (m_encoder->position() != 0) return fileError("The file already holds sound");
        return encodeAacInPieces(m_settings, total, layout, read, cancel, muxer());
    }
    Status close() override {
        if (!m_open) {
            release();
            return {};
        }
        m_open = false;
        Status result = m_encoder->finish(muxer());
        int rc = av_write_trailer(m_fc);
        if (result && rc < 0) result = fileError(fmt::format("Could not finish the file: {}", avErrorText(rc)), rc);
        release();
        return result;
    }
    void release() {
        if (m_fc && m_fc->pb) {
            av_freep(&m_fc->pb->buffer);
            avio_context_free(&m_fc->pb);
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_encoder.reset();
        if (m_fc) avformat_free_context(m_fc);
        m_fc = nullptr;
    }

private:
    static constexpr int kIoBufferBytes = 1 << 16;
    static int writeToFd(void* opaque, uint8_t* data, int size) {
        const int fd = static_cast<AacWriterBackend*>(opaque)->m_fd;
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        return size;
    }
    static int64_t seekInFd(void* opaque, int64_t offset, int whence) {
        const int fd = static_cast<AacWriterBackend*>(opaque)->m_fd;
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }

    // Packets from an encoder into the file.
    AacSink muxer() {
        return [this](AacPacket p) -> Status {
            av_packet_rescale_ts(p.get(), m_encoder->context()->time_base, m_st->time_base);
            p->stream_index = m_st->index;
            if (int rc = av_interleaved_write_frame(m_fc, p.get()); rc < 0)
                return fileError(fmt::format("Could not write: {}", avErrorText(rc)), rc);
            return {};
        };
    }

    AudioFileSettings m_settings;
    AVFormatContext* m_fc = nullptr;
    AVStream* m_st = nullptr;
    std::unique_ptr<AacEncoder> m_encoder;
    int m_fd = -1;
    bool m_open = false;
};

// Compressed files are written through FFmpeg, the others through libsndfile.
Engine engineForType(AudioFileType type) {
    return type == AudioFileType::M4aAac ? Engine::Media : Engine::SoundFiles;
}

// What reads a sound file, told by the kit from the file's first bytes, never from its name.
// libsndfile is handed only the containers it recognises from those bytes: for any other it goes
// looking for a resource fork by names in the working folder ("._", ".AppleDouble/"), blocking on
// a FIFO there, and it recognises MP3 only after that search. MPEG-4 and ADTS AAC, and MP3, are
// FFmpeg's, through the kit's door (kit::FfmpegInput).
enum class SoundReader { Sndfile, Ffmpeg };
struct SoundKind {
    SoundReader reader;
    AudioFileType type;
    const char* ffmpegFormats = nullptr;
};
constexpr const char* kMpegAudioFormats = "mp3";

// Reads up to `size` bytes at `offset` of the descriptor (its position stays where it is).
std::size_t readHeaderBytes(int fd, unsigned char* into, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::optional<SoundKind> soundKindOf(int fd) {
    unsigned char head[12] = {};
    const std::size_t got = readHeaderBytes(fd, head, sizeof head, 0);
    const auto at = [&](std::size_t offset, const char* marker) {
        return got >= offset + 4 && std::memcmp(head + offset, marker, 4) == 0;
    };
    if ((at(0, "RIFF") || at(0, "RF64")) && at(8, "WAVE")) return SoundKind{SoundReader::Sndfile, AudioFileType::Wave};
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return SoundKind{SoundReader::Sndfile, AudioFileType::Aiff};
    if (at(0, "caff")) return SoundKind{SoundReader::Sndfile, AudioFileType::Caf};
    if (at(0, "fLaC")) return SoundKind{SoundReader::Sndfile, AudioFileType::Flac};
    for (const char* box : {"ftyp", "moov", "mdat", "free", "wide", "skip"})
        if (at(4, box)) return SoundKind{SoundReader::Ffmpeg, AudioFileType::M4aAac, ffmpegformats::kSound};
    // MPEG audio frames or ADTS AAC, perhaps after an ID3 tag.
    off_t frameAt = 0;
    unsigned char frame[2] = {head[0], head[1]};
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        const unsigned char* size = head + 6;
        if ((size[0] | size[1] | size[2] | size[3]) & 0x80) return std::nullopt;
        frameAt = 10 + ((off_t{size[0]} << 21) | (off_t{size[1]} << 14) | (off_t{size[2]} << 7) | off_t{size[3]}) +
                  ((head[5] & 0x10) ? 10 : 0);
        if (readHeaderBytes(fd, frame, sizeof frame, frameAt) != sizeof frame) return std::nullopt;
    } else if (got < 2) {
        return std::nullopt;
    }
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return std::nullopt;
    if ((frame[1] & 0xF6) == 0xF0) return SoundKind{SoundReader::Ffmpeg, AudioFileType::M4aAac, ffmpegformats::kSound};
    const int version = (frame[1] >> 3) & 3, layer = (frame[1] >> 1) & 3;
    if (version != 1 && layer != 0) return SoundKind{SoundReader::Ffmpeg, AudioFileType::Mp3, kMpegAudioFormats};
    return std::nullopt;
}

// A sound file the program did not just write, opened by the kit (kit::openRegularFile: a FIFO is
// never waited on, a folder or a device, or a link to one, holds no sound file; the length is not
// bounded, the file is read as it plays) and told apart by its first bytes. Refused with the
// Recordings list's usual line.
struct OpenedSound {
    OpenFile file;
    SoundKind kind;
};
Result<OpenedSound> openSound(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    auto opened = openRegularFile(path, std::numeric_limits<std::uint64_t>::max());
    if (!opened) {
        std::string why = opened.error().description;
        if (why.rfind(path.string() + " ", 0) == 0) why.erase(0, path.string().size() + 1);
        return fileError(fmt::format("The file “{}” couldn’t be opened because it {}.", name, why), 22);
    }
    if (!opened->has_value())
        return fileError(fmt::format("The file “{}” couldn’t be opened because there is no such file.", name), 2);
    auto kind = soundKindOf((*opened)->fd());
    if (!kind)
        return fileError(fmt::format("The file “{}” couldn’t be opened because it is not a WAV, AIFF, CAF, FLAC, MP3 "
                                     "or MPEG-4 sound file.",
                                     name),
                         22);
    if (auto ready = requireEngine(kind->reader == SoundReader::Ffmpeg ? Engine::Media : Engine::SoundFiles); !ready)
        return ready.error();
    return OpenedSound{std::move(**opened), *kind};
}

}  // namespace

AudioFile::~AudioFile() {
    if (m_backend) (void)m_backend->close();
}

Result<std::shared_ptr<AudioFile>> AudioFile::openForReading(const std::filesystem::path& path) {
    std::shared_ptr<AudioFile> f(new AudioFile());
    f->m_path = path;
    const std::string name = path.filename().string();
    auto sound = openSound(path);
    if (!sound) return sound.error();
    OpenFile& file = sound->file;
    const AudioFileType type = sound->kind.type;
    if (sound->kind.reader == SoundReader::Ffmpeg) {
        auto dec = std::make_unique<FfmpegReadBackend>();
        if (auto st = dec->open(std::move(file), sound->kind.ffmpegFormats, name, f->m_format); !st) return st.error();
        f->m_backend = std::move(dec);
    } else {
        SF_INFO info{};
        // libsndfile closes the descriptor with the file (and when it fails).
        SNDFILE* sf = sf_open_fd(file.release(), SFM_READ, &info, SF_TRUE);
        if (!sf) return fileError(fmt::format("The file “{}” couldn’t be opened: {}", name, sf_strerror(nullptr)));
        f->m_format = AudioFormat{static_cast<double>(info.samplerate), info.channels};
        f->m_backend = std::make_unique<SndfileBackend>(sf, info);
    }
    if (auto door = checkSoundFormat(name, f->m_format.sampleRate, f->m_format.channels); !door) return door.error();
    f->m_settings.type = type;
    f->m_settings.sampleRate = f->m_format.sampleRate;
    f->m_settings.channels = f->m_format.channels;
    return f;
}

Result<std::shared_ptr<AudioFile>> AudioFile::openForWriting(const std::filesystem::path& path,
                                                             const AudioFileSettings& settings) {
    // Opened by the kit (never through another user's link, never a FIFO or a device, a file of
    // another user's never emptied); the writers are handed its descriptor, never the name.
    auto opened = createFileForWriting(path, 0644, ExistingWrite::Truncated);
    if (!opened)
        return fileError(
            fmt::format("The file “{}” couldn’t be saved: {}", path.filename().string(), opened.error().description),
            opened.error().code);
    return openWriting(path, settings, opened->file.release(), opened->created);
}

Result<std::shared_ptr<AudioFile>> AudioFile::openForWriting(AtomicFile& into, const AudioFileSettings& settings) {
    const int fd = into.duplicateDescriptor();
    if (fd < 0)
        return fileError(
            fmt::format("The file “{}” couldn’t be saved: {}", into.path().filename().string(), std::strerror(errno)),
            errno);
    return openWriting(into.path(), settings, fd, false);
}

Result<std::shared_ptr<AudioFile>> AudioFile::createTemporary(const std::filesystem::path& folder,
                                                              const std::string& base, const std::string& suffix,
                                                              const AudioFileSettings& settings) {
    auto made = createTemporaryFile(folder, base, suffix);
    if (!made)
        return fileError(fmt::format("The file “{}” couldn’t be saved: {}", base, made.error().description),
                         made.error().code);
    return openWriting(made->path, settings, made->fd, true);
}

Result<std::shared_ptr<AudioFile>> AudioFile::openWriting(const std::filesystem::path& path,
                                                          const AudioFileSettings& settings, int fd, bool made) {
    // A descriptor given is this function's to close, and a file made for it is removed again
    // on failure.
    auto fail = [&](Error e) -> Result<std::shared_ptr<AudioFile>> {
        if (fd >= 0) ::close(fd);
        if (made) (void)removeFile(path);
        return e;
    };
    if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.channels > kMaxChannels)
        return fail(fileError("Unsupported file format settings"));
    if (auto ready = requireEngine(engineForType(settings.type)); !ready) return fail(ready.error());
    std::shared_ptr<AudioFile> f(new AudioFile());
    f->m_path = path;
    f->m_settings = settings;
    f->m_writing = true;
    f->m_format = AudioFormat{settings.sampleRate, settings.channels};
    if (settings.type == AudioFileType::M4aAac) {
        auto w = std::make_unique<AacWriterBackend>();
        if (auto st = w->open(path, settings, fd); !st) {
            (void)w->close();  // closes the descriptor too
            if (made) (void)removeFile(path);
            return st.error();
        }
        f->m_backend = std::move(w);
        return f;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(settings.sampleRate);
    info.channels = settings.channels;
    int major = SF_FORMAT_WAV;
    if (settings.type == AudioFileType::Aiff) major = SF_FORMAT_AIFF;
    if (settings.type == AudioFileType::Caf) major = SF_FORMAT_CAF;
    if (settings.type == AudioFileType::Flac) major = SF_FORMAT_FLAC;
    int minor = settings.commonFormat == CommonFormat::Int16   ? SF_FORMAT_PCM_16
                : settings.commonFormat == CommonFormat::Int32 ? SF_FORMAT_PCM_32
                                                               : SF_FORMAT_FLOAT;
    if (major == SF_FORMAT_FLAC && minor != SF_FORMAT_PCM_16) minor = SF_FORMAT_PCM_24;
    if (settings.type == AudioFileType::Mp3) major = SF_FORMAT_MPEG, minor = SF_FORMAT_MPEG_LAYER_III;
    info.format = major | minor;
    // libsndfile closes a descriptor given this way, also when it fails.
    if (fd < 0) return fail(fileError(fmt::format("The file “{}” couldn’t be saved", path.filename().string())));
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!sf) {
        if (made) (void)removeFile(path);
        return fileError(
            fmt::format("The file “{}” couldn’t be saved: {}", path.filename().string(), sf_strerror(nullptr)));
    }
    // Out-of-range float samples clip instead of wrapping round to the other extreme.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    f->m_backend = std::make_unique<SndfileBackend>(sf, info);
    return f;
}

double AudioFile::durationOf(const std::filesystem::path& path) {
    // Read by the decoder the players use, through the same door: a file the player refuses has
    // no duration.
    auto sound = openSound(path);
    if (!sound) return 0;
    OpenFile& file = sound->file;
    const std::string name = path.filename().string();
    if (sound->kind.reader == SoundReader::Sndfile) {
        SF_INFO info{};
        SNDFILE* sf = sf_open_fd(file.fd(), SFM_READ, &info, SF_FALSE);
        if (!sf) return 0;
        sf_close(sf);
        return checkSoundFormat(name, info.samplerate, info.channels) && info.frames > 0
                   ? static_cast<double>(info.frames) / info.samplerate
                   : 0;
    }
    // The container's header (an MPEG-4 file's movie header), without decoding.
    quietFfmpeg();
    auto input = FfmpegInput::open(std::move(file), sound->kind.ffmpegFormats);
    if (!input) return 0;
    AVFormatContext* fc = (*input)->context();
    // A container without a header (ADTS) tells its rate from its first frames only.
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && fc->streams[i]->codecpar->sample_rate <= 0) {
            if (avformat_find_stream_info(fc, nullptr) < 0) return 0;
            break;
        }
    double seconds = 0;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        AVStream* st = fc->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // The stream the player would play.
        if (!checkSoundFormat(name, st->codecpar->sample_rate, st->codecpar->ch_layout.nb_channels)) return 0;
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
            seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        } else if (fc->duration > 0) {
            seconds = static_cast<double>(fc->duration) / AV_TIME_BASE;
        }
        break;
    }
    return seconds > 0 && std::isfinite(seconds) ? seconds : 0;
}

Result<AudioPCMBuffer> AudioFile::readAll(const std::filesystem::path& path) {
    auto f = openForReading(path);
    if (!f) return f.error();
    const AudioFormat format = (*f)->processingFormat();
    if (!format.isValid() || format.channels > kMaxReadAllChannels)
        return fileError(
            fmt::format("The file “{}” has an unusable format ({})", path.filename().string(), format.description()));
    // The header's frame count is only a hint: a damaged or hostile file may claim far more (or
    // fewer) frames than it holds. Read what is there, in blocks, up to the cap.
    constexpr int kBlock = 65536;
    const std::int64_t cap = kMaxReadAllSamples / format.channels;
    AudioPCMBuffer all(format, static_cast<int>(std::clamp<std::int64_t>((*f)->length(), 0, kBlock)));
    AudioPCMBuffer block(format, kBlock);
    for (;;) {
        if (auto st = (*f)->read(block, kBlock); !st) return st.error();
        if (block.frameLength() == 0) break;
        if (all.frameLength() + block.frameLength() > cap)
            return fileError(fmt::format("The file “{}” is longer than can be read at once ({} frames at most)",
                                         path.filename().string(), cap));
        all.append(block);
    }
    return all;
}

std::int64_t AudioFile::length() const {
    if (m_writing) return m_written;
    return m_backend ? m_backend->frames() : 0;
}

void AudioFile::setFramePosition(std::int64_t frame) {
    if (!m_backend || m_writing) return;
    frame = std::clamp<std::int64_t>(frame, 0, length());
    if (m_backend->seek(frame)) m_position = frame;
}

Status AudioFile::read(AudioPCMBuffer& into, int frames) {
    if (!m_backend || m_writing) return fileError("The file is not open for reading");
    if (!(into.format() == m_format) || into.frameCapacity() < frames) into = AudioPCMBuffer(m_format, frames);
    std::vector<float> tmp(static_cast<size_t>(frames) * m_format.channels);
    auto got = readInterleaved(tmp.data(), frames);
    if (!got) return got.error();
    for (int c = 0; c < m_format.channels; ++c)
        for (int i = 0; i < *got; ++i) into.channelData(c)[i] = tmp[static_cast<size_t>(i) * m_format.channels + c];
    into.setFrameLength(*got);
    return {};
}

namespace {
std::atomic<std::int64_t> g_failReadsFrom{-1};
const bool g_failReadsReset = registerProcessReset([] { g_failReadsFrom = -1; });
}  // namespace

void AudioFile::setReadFailureForTesting(std::optional<std::int64_t> fromFrame) {
    g_failReadsFrom = fromFrame ? std::max<std::int64_t>(0, *fromFrame) : -1;
}

Result<int> AudioFile::readInterleaved(float* samples, int frames) {
    if (!m_backend || m_writing) return fileError("The file is not open for reading");
    if (frames <= 0) return 0;
    if (const std::int64_t from = g_failReadsFrom; from >= 0 && m_position + frames > from)
        return fileError("Could not read the file (input/output error)");
    int got = m_backend->read(samples, frames);
    if (got < 0) return fileError("Could not read the file");
    m_position += got;
    return got;
}

Status AudioFile::write(const AudioPCMBuffer& buffer) {
    if (!m_backend || !m_writing) return fileError("The file is not open for writing");
    if (!(buffer.format() == m_format))
        return fileError(fmt::format("The buffer's format {} does not match the file's {}",
                                     buffer.format().description(), m_format.description()));
    if (buffer.frameLength() == 0) return {};
    std::vector<float> inter = buffer.interleaved();
    return writeInterleaved(inter.data(), buffer.frameLength());
}

Status AudioFile::writeInterleaved(const float* samples, int frames) {
    if (!m_backend || !m_writing) return fileError("The file is not open for writing");
    if (frames <= 0) return {};
    if (auto st = m_backend->write(samples, frames); !st) return st;
    m_written += frames;
    return {};
}

Status AudioFile::writeContents(AudioFile& source, const std::atomic<bool>& cancel) {
    if (!m_backend || !m_writing) return fileError("The file is not open for writing");
    if (!source.isOpen() || source.isWriting()) return fileError("The source is not open for reading");
    if (!(source.processingFormat() == m_format))
        return fileError(fmt::format("The source's format {} does not match the file's {}",
                                     source.processingFormat().description(), m_format.description()));
    // A long recording into an .m4a file is encoded in pieces side by side, each piece read
    // where it lies. Only from a source whose seeks are exact to the sample: a decoded one's
    // first frame after a seek misses the frame before it.
    const std::int64_t total = source.length();
    const AacPieces layout = AacPieces::forRate(m_format.sampleRate);
    auto* aac = dynamic_cast<AacWriterBackend*>(m_backend.get());
    if (aac && aac->takesPieces() && m_written == 0 && source.m_backend->exactSeeks() && layout.count(total) >= 2) {
        std::mutex sourceMutex;
        const SampleReader read = [&](std::int64_t from, float* into, int frames) -> Result<int> {
            std::lock_guard lock(sourceMutex);
            source.setFramePosition(from);
            if (source.framePosition() != from) return fileError("Could not read the file");
            return source.readInterleaved(into, frames);
        };
        if (auto st = aac->writeInPieces(total, layout, read, cancel); !st) return st;
        m_written += total;
        return {};
    }
    // Interleaved blocks from the source straight to the encoder, one buffer for the whole file.
    constexpr int kBlockFrames = 32768;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(m_format.channels));
    source.setFramePosition(0);
    for (;;) {
        if (cancel) return fileError("The writing was cancelled", ECANCELED);
        auto got = source.readInterleaved(block.data(), kBlockFrames);
        if (!got) return got.error();
        if (*got == 0) return {};
        if (auto st = writeInterleaved(block.data(), *got); !st) return st;
    }
}

Status AudioFile::close() {
    if (!m_backend) return {};
    Status st = m_backend->close();
    m_backend.reset();
    return st;
}

}  // namespace kit
