#include "kit/audio/AudioPlayerNode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Dispatch.h"

namespace kit {

namespace {
// Source frames converted at a time: about 93 ms at 44.1 kHz.
constexpr int kBlockFrames = 4096;
}  // namespace

// What is scheduled, and how far it has been converted and played. The source is read a block at a
// time, its channels mapped to the output's and its rate converted, into `pending`; render takes
// frames from there.
struct AudioPlayerNode::Segment {
    std::shared_ptr<AudioFile> file;  // a reader of the scheduled file's own, or null
    AudioPCMBuffer buffer;            // a scheduled buffer, as scheduled
    AudioFormat sourceFormat;
    std::int64_t sourceRead = 0;  // source frames converted
    bool sourceEnded = false;

    AudioFormat convertedFor;
    std::unique_ptr<RateConverter> rate;
    std::vector<float> block;      // interleaved source block, then mapped to the output channels
    std::vector<float> pending;    // interleaved, converted and not played yet
    std::size_t pendingAt = 0;     // frames of `pending` already played
    std::int64_t pendingBase = 0;  // the output frame that `pending` starts with
    std::int64_t outputEnd = -1;   // frames in all, in the output format, once the source has ended

    AudioPlayerNodeCompletionCallbackType type;
    Completion completion;

    double ratio() const { return convertedFor.sampleRate / sourceFormat.sampleRate; }
    std::int64_t played() const { return pendingBase + static_cast<std::int64_t>(pendingAt); }
    // Frames that may play now: converted, and never beyond the length the whole source converts to
    // (round(frames * ratio), known before the end because it only grows with what was read).
    int playable() const {
        const int ch = convertedFor.channels;
        const std::int64_t limit = outputEnd >= 0 ? outputEnd : std::llround(sourceRead * ratio());
        const std::int64_t converted = pendingBase + static_cast<std::int64_t>(pending.size() / ch);
        return static_cast<int>(std::max<std::int64_t>(0, std::min(converted, limit) - played()));
    }
};

Status AudioPlayerNode::scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double>,
                                     AudioPlayerNodeCompletionCallbackType type, Completion completion) {
    if (!file || file->isWriting()) return Error{"The file is not open for reading", -50, "kit.audio.engine"};
    // A reader of its own: the caller's file keeps its position, and it may be scheduled again.
    auto reader = AudioFile::openForReading(file->url());
    if (!reader) return reader.error();
    const AudioFormat format = (*reader)->processingFormat();
    if (!format.isValid() || format.channels > AudioFile::kMaxReadAllChannels)
        return Error{fmt::format("The file “{}” has an unusable format ({})", file->url().filename().string(),
                                 format.description()),
                     -50, "kit.audio.engine"};
    auto seg = std::make_shared<Segment>();
    seg->file = *reader;
    seg->sourceFormat = format;
    enqueue(std::move(seg), type, std::move(completion));
    return {};
}

Status AudioPlayerNode::scheduleBuffer(const AudioPCMBuffer& buffer, AudioPlayerNodeCompletionCallbackType type,
                                       Completion completion) {
    auto seg = std::make_shared<Segment>();
    seg->buffer = buffer;
    seg->sourceFormat = buffer.format();
    enqueue(std::move(seg), type, std::move(completion));
    return {};
}

void AudioPlayerNode::enqueue(std::shared_ptr<Segment> seg, AudioPlayerNodeCompletionCallbackType type,
                              Completion completion) {
    seg->type = type;
    seg->completion = std::move(completion);
    convertFor(*seg, outputFormat(0));
    std::lock_guard lock(m_mutex);
    m_segments.push_back(std::move(seg));
}

void AudioPlayerNode::convertFor(Segment& s, const AudioFormat& f) {
    if (s.convertedFor.isValid()) {
        // The connection changed while it played: go on from the same moment in the new format.
        const std::int64_t at = std::llround(s.played() * f.sampleRate / s.convertedFor.sampleRate);
        const std::int64_t from = std::llround(at * s.sourceFormat.sampleRate / f.sampleRate);
        if (s.file) s.file->setFramePosition(from);
        s.sourceRead = s.file ? s.file->framePosition() : std::min<std::int64_t>(from, s.buffer.frameLength());
        s.sourceEnded = false;
        s.pendingBase = at;
    }
    s.convertedFor = f;
    s.rate = std::make_unique<RateConverter>(f.channels, s.sourceFormat.sampleRate, f.sampleRate);
    s.pending.clear();
    s.pendingAt = 0;
    s.outputEnd = -1;
}

bool AudioPlayerNode::convertMore(Segment& s) {
    if (s.sourceEnded) return false;
    const int ic = s.sourceFormat.channels;
    const int oc = s.convertedFor.channels;
    // Drop what has played.
    if (s.pendingAt > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pendingAt * oc));
        s.pendingBase += static_cast<std::int64_t>(s.pendingAt);
        s.pendingAt = 0;
    }
    // The next block of the source, interleaved.
    s.block.resize(static_cast<std::size_t>(kBlockFrames) * std::max(ic, oc));
    int got = 0;
    if (s.file) {
        auto n = s.file->readInterleaved(s.block.data(), kBlockFrames);
        got = n ? *n : 0;  // a file that fails to read ends there
    } else {
        got = static_cast<int>(std::min<std::int64_t>(kBlockFrames, s.buffer.frameLength() - s.sourceRead));
        for (int c = 0; c < ic; ++c) {
            const float* src = s.buffer.channelData(c) + s.sourceRead;
            for (int i = 0; i < got; ++i) s.block[static_cast<std::size_t>(i) * ic + c] = src[i];
        }
    }
    got = std::max(0, got);
    s.sourceRead += got;
    // The output's channels, at the source's rate: mono to every channel, more channels averaged
    // down to mono, otherwise channel by channel (the last repeated).
    if (ic != oc) {
        float* b = s.block.data();
        if (oc == 1) {
            const float scale = 1.0f / static_cast<float>(ic);
            for (int i = 0; i < got; ++i) {
                float sum = 0;
                for (int k = 0; k < ic; ++k) sum += b[static_cast<std::size_t>(i) * ic + k];
                b[i] = sum * scale;
            }
        } else if (oc < ic) {
            // In place from the start: the output frame i is at or before the input frame i.
            for (int i = 0; i < got; ++i)
                for (int c = 0; c < oc; ++c)
                    b[static_cast<std::size_t>(i) * oc + c] = b[static_cast<std::size_t>(i) * ic + c];
        } else {
            // In place from the end: the output frame i is at or after the input frame i.
            for (int i = got - 1; i >= 0; --i)
                for (int c = oc - 1; c >= 0; --c)
                    b[static_cast<std::size_t>(i) * oc + c] = b[static_cast<std::size_t>(i) * ic + std::min(c, ic - 1)];
        }
    }
    const bool end = got == 0;
    if (got > 0 || s.rate->isPassThrough()) s.rate->process(s.block.data(), got, end, s.pending);
    if (end) {
        if (!s.rate->isPassThrough()) s.rate->process(nullptr, 0, true, s.pending);
        s.sourceEnded = true;
        // The whole source converts to round(frames * ratio) frames: the resampler's last few are
        // cut, or silence makes up what it held back.
        s.outputEnd = std::llround(s.sourceRead * s.ratio());
        s.pending.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, s.outputEnd - s.pendingBase)) * oc, 0.0f);
    }
    return true;
}

void AudioPlayerNode::play() {
    std::lock_guard lock(m_mutex);
    m_playing = true;
}

void AudioPlayerNode::pause() {
    std::lock_guard lock(m_mutex);
    m_playing = false;
}

void AudioPlayerNode::stop() {
    std::lock_guard lock(m_mutex);
    m_playing = false;
    m_segments.clear();
}

void AudioPlayerNode::reset() {
    stop();
}

bool AudioPlayerNode::isPlaying() const {
    std::lock_guard lock(m_mutex);
    return m_playing;
}

float AudioPlayerNode::volume() const {
    std::lock_guard lock(m_mutex);
    return m_volume;
}

void AudioPlayerNode::setVolume(float v) {
    std::lock_guard lock(m_mutex);
    m_volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

bool AudioPlayerNode::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    std::lock_guard lock(m_mutex);
    if (!m_playing || m_segments.empty()) return false;
    const AudioFormat f = out.format();
    int done = 0;
    while (done < frames && !m_segments.empty()) {
        Segment& s = *m_segments.front();
        if (!(s.convertedFor == f)) convertFor(s, f);  // the connection changed after scheduling
        int ready = s.playable();
        while (ready < frames - done && convertMore(s)) ready = s.playable();
        const int n = std::min(frames - done, ready);
        AudioConverter::mapInterleaved(s.pending.data() + s.pendingAt * f.channels, f.channels, out, done, n, m_volume);
        s.pendingAt += n;
        done += n;
        if (s.sourceEnded && s.playable() == 0) {
            auto completion = std::move(s.completion);
            const auto type = s.type;
            m_segments.pop_front();
            if (!completion) continue;
            auto fire = [completion = std::move(completion), type] {
                DispatchQueue::main().async([completion, type] { completion(type); });
            };
            if (type == AudioPlayerNodeCompletionCallbackType::DataPlayedBack)
                markers.push_back(Marker{done, std::move(fire)});
            else
                fire();
        }
    }
    return true;
}

}  // namespace kit
