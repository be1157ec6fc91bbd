#include "kit/audio/AacEncoder.h"

#include <fmt/format.h>
#include <sched.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/ProcessState.h"

namespace kit {

namespace {

Error encoderError(const std::string& what, int code = -1) {
    return Error{what, code, "kit.audio.file"};
}

// A sample as the encoder takes it: silence for one that is not a number, clipped to full scale.
inline float encodableSample(float v) {
    return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

// The rates AAC defines (its sampling frequency table), highest first, as FFmpeg's encoder lists
// them.
std::vector<int> aacRates() {
    std::vector<int> rates;
    if (const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC); codec && codec->supported_samplerates)
        for (const int* r = codec->supported_samplerates; *r != 0; ++r) rates.push_back(*r);
    if (rates.empty())
        rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    std::sort(rates.rbegin(), rates.rend());
    return rates;
}

}  // namespace

std::string avErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void AVPacketDeleter::operator()(AVPacket* p) const {
    av_packet_free(&p);
}

int AacEncoder::encodedRate(double sampleRate) {
    static const std::vector<int> rates = aacRates();
    int chosen = rates.front();
    // 8000 Hz at the least: AAC's 7350 Hz is a rate few players take.
    for (int r : rates)
        if (r >= sampleRate && r >= 8000) chosen = r;
    return chosen;
}

Result<std::unique_ptr<AacEncoder>> AacEncoder::open(const AudioFileSettings& s, std::int64_t firstFrame) {
    std::unique_ptr<AacEncoder> e(new AacEncoder());
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return encoderError("No AAC encoder is available");
    if (!(s.sampleRate >= 1) || !std::isfinite(s.sampleRate) || s.sampleRate > 1e7 || s.channels < 1 || s.channels > 64)
        return encoderError("Could not start the AAC encoder: unsupported sample rate or channel count",
                            AVERROR(EINVAL));
    e->m_channels = s.channels;
    e->m_pts = firstFrame;
    e->m_cc = avcodec_alloc_context3(codec);
    e->m_frame = av_frame_alloc();
    e->m_pkt = av_packet_alloc();
    if (!e->m_cc || !e->m_frame || !e->m_pkt) return encoderError("Could not start the AAC encoder: out of memory");
    AVCodecContext* cc = e->m_cc;
    cc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    cc->sample_rate = encodedRate(s.sampleRate);
    av_channel_layout_default(&cc->ch_layout, s.channels);
    if (const auto inRate = std::llround(s.sampleRate); inRate != cc->sample_rate) {
        // Interleaved float in, at the sound's rate; interleaved float out, at the stream's.
        int rc = swr_alloc_set_opts2(&e->m_swr, &cc->ch_layout, AV_SAMPLE_FMT_FLT, cc->sample_rate, &cc->ch_layout,
                                     AV_SAMPLE_FMT_FLT, static_cast<int>(inRate), 0, nullptr);
        if (rc >= 0) rc = swr_init(e->m_swr);
        if (rc < 0)
            return encoderError(fmt::format("Could not start the AAC encoder: {} Hz cannot be converted to {} Hz: {}",
                                            inRate, cc->sample_rate, avErrorText(rc)),
                                rc);
    }
    const int perChannel = s.quality >= AudioQuality::High ? 96000 : s.quality >= AudioQuality::Medium ? 64000 : 48000;
    cc->bit_rate = s.bitRate > 0 ? s.bitRate : static_cast<int64_t>(perChannel) * s.channels;
    cc->time_base = AVRational{1, cc->sample_rate};
    // The MPEG-4 container carries the stream's configuration in its header.
    cc->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(cc, codec, nullptr); rc < 0)
        return encoderError(fmt::format("Could not start the AAC encoder: {}", avErrorText(rc)), rc);
    e->m_frameSize = cc->frame_size > 0 ? cc->frame_size : 1024;
    return e;
}

AacEncoder::~AacEncoder() {
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    avcodec_free_context(&m_cc);
}

Status AacEncoder::write(const float* interleaved, int frames, const AacSink& sink) {
    if (frames <= 0) return {};
    m_written += frames;
    return m_swr ? convert(interleaved, frames, sink) : encode(interleaved, frames, sink);
}

// Made safe first (a NaN would spread through the converter's filter), then converted to the
// stream's rate.
Status AacEncoder::convert(const float* interleaved, int frames, const AacSink& sink) {
    const auto samples = static_cast<size_t>(frames) * static_cast<size_t>(m_channels);
    m_clean.resize(samples);
    for (size_t i = 0; i < samples; ++i) m_clean[i] = encodableSample(interleaved[i]);
    const auto* in = reinterpret_cast<const uint8_t*>(m_clean.data());
    const int room = swr_get_out_samples(m_swr, frames);
    if (room < 0) return encoderError(fmt::format("Could not encode: {}", avErrorText(room)), room);
    m_converted.resize(static_cast<size_t>(room) * static_cast<size_t>(m_channels));
    auto* out = reinterpret_cast<uint8_t*>(m_converted.data());
    const int got = swr_convert(m_swr, &out, room, &in, frames);
    if (got < 0) return encoderError(fmt::format("Could not encode: {}", avErrorText(got)), got);
    return encode(m_converted.data(), got, sink);
}

Status AacEncoder::encode(const float* interleaved, int frames, const AacSink& sink) {
    // Straight into the encoder's frame, one plane per channel; a full frame is encoded.
    for (int done = 0; done < frames;) {
        if (m_filled == 0)
            if (auto st = startFrame(); !st) return st;
        const int n = std::min(frames - done, m_frameSize - m_filled);
        for (int c = 0; c < m_channels; ++c) {
            float* plane = reinterpret_cast<float*>(m_frame->data[c]) + m_filled;
            const float* in = interleaved + static_cast<size_t>(done) * m_channels + c;
            for (int i = 0; i < n; ++i) plane[i] = encodableSample(in[static_cast<size_t>(i) * m_channels]);
        }
        m_filled += n;
        done += n;
        if (m_filled == m_frameSize)
            if (auto st = encodeFrame(sink); !st) return st;
    }
    return {};
}

Status AacEncoder::finish(const AacSink& sink) {
    // What the converter still holds (its filter's reach past the last sample given).
    while (m_swr) {
        const int room = std::max(1024, swr_get_out_samples(m_swr, 0));
        m_converted.resize(static_cast<size_t>(room) * static_cast<size_t>(m_channels));
        auto* out = reinterpret_cast<uint8_t*>(m_converted.data());
        const int got = swr_convert(m_swr, &out, room, nullptr, 0);
        if (got < 0) return encoderError(fmt::format("Could not encode: {}", avErrorText(got)), got);
        if (got == 0) break;
        if (auto st = encode(m_converted.data(), got, sink); !st) return st;
    }
    if (m_filled > 0)
        if (auto st = encodeFrame(sink); !st) return st;  // the last frame, shorter
    return send(nullptr, sink);
}

// A fresh frame of m_frameSize samples to fill (the encoder may still hold the last one).
Status AacEncoder::startFrame() {
    av_frame_unref(m_frame);
    m_frame->nb_samples = m_frameSize;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_cc->sample_rate;
    av_channel_layout_copy(&m_frame->ch_layout, &m_cc->ch_layout);
    if (int rc = av_frame_get_buffer(m_frame, 0); rc < 0) return encoderError(avErrorText(rc), rc);
    return {};
}

Status AacEncoder::encodeFrame(const AacSink& sink) {
    m_frame->nb_samples = m_filled;
    m_frame->pts = m_pts;
    m_pts += m_filled;
    m_filled = 0;
    return send(m_frame, sink);
}

Status AacEncoder::send(AVFrame* frame, const AacSink& sink) {
    int rc = avcodec_send_frame(m_cc, frame);
    if (rc < 0) return encoderError(fmt::format("Could not encode: {}", avErrorText(rc)), rc);
    while ((rc = avcodec_receive_packet(m_cc, m_pkt)) >= 0) {
        AacPacket p(av_packet_alloc());
        if (!p) return encoderError("Could not encode: out of memory");
        av_packet_move_ref(p.get(), m_pkt);
        if (auto st = sink(std::move(p)); !st) return st;
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        return encoderError(fmt::format("Could not encode: {}", avErrorText(rc)), rc);
    return {};
}

// ---- Pieces ----

namespace {
std::atomic<std::int64_t> g_testPieceFrames{0};
std::atomic<unsigned> g_testWorkers{0};
const bool g_testPiecesReset = registerProcessReset([] {
    g_testPieceFrames = 0;
    g_testWorkers = 0;
});

constexpr std::int64_t kFrame = 1024;  // the grid: AAC frames
constexpr int kBlockFrames = 16384;    // read at once by a worker, between looks at `cancel`

Error cancelled() {
    return encoderError("The encoding was cancelled", ECANCELED);
}

// The processors this process may run on (a narrower set than the machine's under taskset or a
// cpuset).
unsigned availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}
}  // namespace

AacPieces AacPieces::forRate(double sampleRate) {
    AacPieces p;
    p.pieceFrames = std::max<std::int64_t>(1, std::llround(30.0 * sampleRate / kFrame)) * kFrame;
    if (const std::int64_t t = g_testPieceFrames; t > 0) p.pieceFrames = (t + kFrame - 1) / kFrame * kFrame;
    const unsigned w = g_testWorkers;
    p.workers = w > 0 ? w : availableProcessors();
    // On a single processor the pieces would only add their pre-roll: one encoder throughout.
    if (w == 0 && g_testPieceFrames == 0 && p.workers < 2) p.pieceFrames = 0;
    return p;
}

void AacPieces::setForTesting(std::optional<std::int64_t> pieceFrames, unsigned workers) {
    g_testPieceFrames = pieceFrames.value_or(0);
    g_testWorkers = workers;
}

std::int64_t AacPieces::count(std::int64_t totalFrames) const {
    return pieceFrames > 0 ? (totalFrames + pieceFrames - 1) / pieceFrames : 0;
}

namespace {

// What the workers share: the next piece to take, each piece's packets once done, the first
// failure. The packets wait here until the calling thread has handed on the pieces before.
struct PieceBoard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<AacPacket>> packets;
    std::vector<char> done;
    std::optional<Error> failure;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> next{0};
};

// Encodes piece `i` of `layout` into `kept`: from preRoll frames before it to postRoll frames
// after it, keeping the packets stamped inside it (the first piece also the priming packet
// before it, the last one the packets that drain the encoder).
Status encodePiece(std::int64_t i, const AudioFileSettings& settings, std::int64_t total, const AacPieces& layout,
                   const SampleReader& read, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                   std::vector<AacPacket>& kept) {
    const std::int64_t start = i * layout.pieceFrames;
    const std::int64_t end = std::min(total, start + layout.pieceFrames);
    const bool first = i == 0;
    const bool last = end == total;
    const std::int64_t from = std::max<std::int64_t>(0, start - layout.preRoll * kFrame);
    const std::int64_t to = last ? total : std::min(total, end + layout.postRoll * kFrame);
    auto encoder = AacEncoder::open(settings, from);
    if (!encoder) return encoder.error();
    auto keep = [&](AacPacket p) -> Status {
        if ((first || p->pts >= start) && (last || p->pts < end)) kept.push_back(std::move(p));
        return {};
    };
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(settings.channels));
    for (std::int64_t at = from; at < to;) {
        if (cancel || stop) return cancelled();
        const int want = static_cast<int>(std::min<std::int64_t>(kBlockFrames, to - at));
        auto got = read(at, block.data(), want);
        if (!got) return got.error();
        if (*got <= 0) return encoderError("The file ended before its last frame");
        if (auto st = (*encoder)->write(block.data(), *got, keep); !st) return st;
        at += *got;
    }
    return (*encoder)->finish(keep);
}

}  // namespace

Status encodeAacInPieces(const AudioFileSettings& settings, std::int64_t total, const AacPieces& layout,
                         const SampleReader& read, const std::atomic<bool>& cancel, const AacSink& sink) {
    const std::int64_t count = layout.count(total);
    if (count <= 0) return {};
    if (AacEncoder::encodedRate(settings.sampleRate) != std::llround(settings.sampleRate))
        return encoderError("A sound converted to another rate is not encoded in pieces", AVERROR(EINVAL));
    PieceBoard board;
    board.packets.resize(static_cast<size_t>(count));
    board.done.assign(static_cast<size_t>(count), 0);
    auto work = [&] {
        for (;;) {
            if (board.stop) return;
            const std::int64_t i = board.next++;
            if (i >= count) return;
            std::vector<AacPacket> kept;
            Status st = encodePiece(i, settings, total, layout, read, cancel, board.stop, kept);
            std::lock_guard lock(board.mutex);
            if (!st) {
                // The first failure is the one told; the others follow from it.
                if (!board.failure) board.failure = st.error();
                board.stop = true;
            } else {
                board.packets[static_cast<size_t>(i)] = std::move(kept);
                board.done[static_cast<size_t>(i)] = 1;
            }
            board.changed.notify_all();
        }
    };
    Status result;
    {
        std::vector<std::jthread> workers;
        const auto n = static_cast<std::int64_t>(std::max(1u, layout.workers));
        for (std::int64_t w = 0; w < std::min(n, count); ++w) workers.emplace_back(work);
        // The pieces in order, each as soon as it is done; the workers stop at the first failure.
        for (std::int64_t i = 0; i < count && result; ++i) {
            std::vector<AacPacket> packets;
            {
                std::unique_lock lock(board.mutex);
                board.changed.wait(lock, [&] { return board.done[static_cast<size_t>(i)] || board.failure; });
                if (board.failure) {
                    result = *board.failure;
                    break;
                }
                packets = std::move(board.packets[static_cast<size_t>(i)]);
            }
            for (auto& p : packets) {
                if (result = sink(std::move(p)); !result) break;
            }
        }
        board.stop = true;
    }  // the workers are joined here
    return result;
}

}  // namespace kit
