#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioFile.h"
#include "kit/core/Result.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace kit {

// FFmpeg's text for one of its error codes.
std::string avErrorText(int code);

struct AVPacketDeleter {
    void operator()(AVPacket* p) const;
};
// One encoded AAC frame, time stamps in samples.
using AacPacket = std::unique_ptr<AVPacket, AVPacketDeleter>;
// Where an encoder's packets go, in order.
using AacSink = std::function<Status(AacPacket)>;

// FFmpeg's AAC encoder as .m4a files use it (global header, bit-exact), fed interleaved float
// samples of any count: it encodes whole 1024-sample frames as they fill, and the short last
// one at finish(). Packets are stamped from `firstFrame` on, less the encoder's 1024-sample
// priming delay.
//
// It takes any sound a sound file may hold: a sample that is not a number (NaN, infinite) is
// written as silence and the others are clipped to full scale (the encoder refuses values far
// beyond it), and a rate AAC has no table for (192000, 37800, 5000 Hz) is converted to
// encodedRate(), the stream's rate.
class AacEncoder {
public:
    // `firstFrame` counts samples at the stream's rate.
    static Result<std::unique_ptr<AacEncoder>> open(const AudioFileSettings& settings, std::int64_t firstFrame = 0);
    // The rate a sound of `sampleRate` is encoded at: the lowest rate AAC defines at or above it
    // (nothing of the sound is lost) from 8000 Hz on, else the highest, 96000 Hz.
    static int encodedRate(double sampleRate);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    AVCodecContext* context() const { return m_cc; }
    int frameSize() const { return m_frameSize; }
    // The time stamp of the next sample encoded, at the stream's rate.
    std::int64_t position() const { return m_pts + m_filled; }
    // Whether the samples are converted to another rate on their way to the encoder.
    bool converts() const { return m_swr != nullptr; }
    // The frames given to write() so far, at the sound's own rate.
    std::int64_t framesWritten() const { return m_written; }
    Status write(const float* interleaved, int frames, const AacSink& sink);
    // Encodes the samples of a partial frame and drains the encoder.
    Status finish(const AacSink& sink);

private:
    AacEncoder() = default;
    Status startFrame();
    Status encode(const float* interleaved, int frames, const AacSink& sink);
    Status convert(const float* interleaved, int frames, const AacSink& sink);
    Status encodeFrame(const AacSink& sink);
    Status send(AVFrame* frame, const AacSink& sink);

    AVCodecContext* m_cc = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_pkt = nullptr;
    SwrContext* m_swr = nullptr;
    std::vector<float> m_clean;      // the samples given, made safe for the encoder (when converting)
    std::vector<float> m_converted;  // and at the stream's rate
    std::int64_t m_written = 0;
    int m_channels = 1;
    int m_frameSize = 1024;
    std::int64_t m_pts = 0;
    int m_filled = 0;  // samples of m_frame written so far
};

// A long recording encoded as pieces side by side, one encoder each, joined into one stream.
//
// The pieces lie on a grid of whole AAC frames that depends only on the sample rate (never on
// the machine), so the stream is the same on every machine and with any number of workers.
// Every encoder starts on the same frame grid some frames before its piece (so that its
// psychoacoustic model, block switching and rate control have settled on the sound before it)
// and runs some frames past it (so that its last frames kept are decided with the sound that
// follows, not at the end of its input); only the packets stamped inside its own piece are kept.
// As all the encoders transform the same samples on the same grid, a decoder overlaps the last
// frame of one piece and the first of the next as it would two frames of one encoder.
struct AacPieces {
    std::int64_t pieceFrames = 0;  // samples of a piece, a whole number of AAC frames
    int preRoll = 129;             // AAC frames encoded and dropped before a piece (3 s at 44.1 kHz)
    int postRoll = 8;              // and after it
    unsigned workers = 1;          // pieces encoded at once

    // The layout for a recording at `sampleRate` on this machine: pieces of about 30 s, one
    // worker for each processor this process may run on, unless setForTesting says otherwise.
    // With a single processor, no pieces (count() is 0): they would only add their pre-roll.
    static AacPieces forRate(double sampleRate);
    // Test hook: pieces of `pieceFrames` samples (rounded up to whole frames) and this many
    // workers (0: one for each processor this process may run on), until cleared (and at every test's start).
    static void setForTesting(std::optional<std::int64_t> pieceFrames, unsigned workers = 0);

    std::int64_t count(std::int64_t totalFrames) const;
};

// Reads `frames` frames of interleaved samples from frame `from` of the source; the frames
// read. Called from several threads at once.
using SampleReader = std::function<Result<int>(std::int64_t from, float* into, int frames)>;

// Encodes frames [0, totalFrames) read through `read` in pieces on up to layout.workers threads
// and hands the packets to `sink` on the calling thread, in order, as one encoder's would be.
// A failure of any piece (or of the sink) stops them all and is returned; `cancel` stops them
// within a block's reading, with an error of code ECANCELED.
Status encodeAacInPieces(const AudioFileSettings& settings, std::int64_t totalFrames, const AacPieces& layout,
                         const SampleReader& read, const std::atomic<bool>& cancel, const AacSink& sink);

}  // namespace kit
