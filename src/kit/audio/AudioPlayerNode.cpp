#include "kit/audio/AudioPlayerNode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioFile.h"
#include "kit/audio/ReadAhead.h"

namespace kit {

// What is scheduled. Made on the main thread; the output's thread plays it from its stream and
// hands it back when it is done with it.
struct AudioPlayerNode::Segment {
    std::shared_ptr<detail::ReadAhead> stream;
    std::uint64_t generation = 0;
    AudioPlayerNodeCompletionCallbackType type = AudioPlayerNodeCompletionCallbackType::DataConsumed;
    std::shared_ptr<detail::RenderReport> report;  // the completion, or null (the output's thread hands it on)
};

AudioPlayerNode::AudioPlayerNode() = default;

AudioPlayerNode::~AudioPlayerNode() {
    // Nothing renders a node that is being destroyed: its streams may go.
    for (auto& s : m_owned) s->stream->cancel();
}

Status AudioPlayerNode::scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double> when,
                                     AudioPlayerNodeCompletionCallbackType type, Completion completion) {
    CompletionWithStatus wrapped;
    if (completion)
        wrapped = [completion = std::move(completion)](AudioPlayerNodeCompletionCallbackType t, const Status&) {
            completion(t);
        };
    return scheduleFile(file, when, type, std::move(wrapped));
}

Status AudioPlayerNode::scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double>,
                                     AudioPlayerNodeCompletionCallbackType type, CompletionWithStatus completion) {
    if (!file || file->isWriting()) return Error{"The file is not open for reading", -50, "kit.audio.engine"};
    // A reader of its own: the caller's file keeps its position, and it may be scheduled again.
    auto reader = AudioFile::openForReading(file->url());
    if (!reader) return reader.error();
    const AudioFormat format = (*reader)->processingFormat();
    const std::string name = file->url().filename().string();
    if (!format.isValid() || format.channels > AudioFile::kMaxReadAllChannels)
        return Error{fmt::format("The file “{}” has an unusable format ({})", name, format.description()), -50,
                     "kit.audio.engine"};
    reap();
    if (m_owned.size() >= kMaxScheduled) return Error{"Too much is scheduled on this player", -50, "kit.audio.engine"};
    auto seg = std::make_shared<Segment>();
    seg->stream = detail::ReadAhead::make(*reader, AudioPCMBuffer(), format, outputFormat(0));
    seg->type = type;
    if (completion) {
        seg->report = std::make_shared<detail::RenderReport>();
        seg->report->run = [completion = std::move(completion), type, stream = seg->stream, name] {
            if (stream->failed())
                completion(type, Error{fmt::format("The file “{}” could not be read to its end", name), -39,
                                       "kit.audio.engine"});
            else
                completion(type, Status{});
        };
    }
    return enqueue(std::move(seg));
}

Status AudioPlayerNode::scheduleBuffer(const AudioPCMBuffer& buffer, AudioPlayerNodeCompletionCallbackType type,
                                       Completion completion) {
    reap();
    if (m_owned.size() >= kMaxScheduled) return Error{"Too much is scheduled on this player", -50, "kit.audio.engine"};
    auto seg = std::make_shared<Segment>();
    seg->stream = detail::ReadAhead::make(nullptr, buffer, buffer.format(), outputFormat(0));
    seg->type = type;
    if (completion) {
        seg->report = std::make_shared<detail::RenderReport>();
        seg->report->run = [completion = std::move(completion), type] { completion(type); };
    }
    return enqueue(std::move(seg));
}

Status AudioPlayerNode::enqueue(std::shared_ptr<Segment> seg) {
    seg->generation = m_generation.load();
    Segment* raw = seg.get();
    m_owned.push_back(std::move(seg));
    if (!m_incoming.push(raw)) {  // cannot happen: no more than the ring holds are owned
        m_owned.pop_back();
        return Error{"Too much is scheduled on this player", -50, "kit.audio.engine"};
    }
    return {};
}

void AudioPlayerNode::reap() {
    Segment* done = nullptr;
    while (m_retired.pop(done)) std::erase_if(m_owned, [&](const auto& s) { return s.get() == done; });
}

void AudioPlayerNode::play() {
    reap();
    m_playing = true;
}

void AudioPlayerNode::pause() {
    m_playing = false;
}

void AudioPlayerNode::stop() {
    m_playing = false;
    m_generation.fetch_add(1);
    for (auto& s : m_owned) s->stream->cancel();
    dropUnrendered();
    reap();
}

void AudioPlayerNode::dropUnrendered() {
    if (m_consumerBusy.exchange(true, std::memory_order_acquire)) return;  // a render hands them back
    const std::uint64_t generation = m_generation.load();
    if (m_current && m_current->generation < generation) {
        m_retired.push(m_current);
        m_current = nullptr;
    }
    // Everything queued was scheduled before this stop(): all of it is dropped.
    Segment* queued = nullptr;
    while (m_incoming.pop(queued)) m_retired.push(queued);
    m_consumerBusy.store(false, std::memory_order_release);
}

void AudioPlayerNode::reset() {
    stop();
}

bool AudioPlayerNode::isPlaying() const {
    return m_playing;
}

float AudioPlayerNode::volume() const {
    return m_volume;
}

void AudioPlayerNode::setVolume(float v) {
    m_volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

bool AudioPlayerNode::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    // stop() is dropping what it stopped, on the main thread: this block is silence (the player
    // was stopped anyway).
    if (m_consumerBusy.exchange(true, std::memory_order_acquire)) return false;
    const bool active = renderHeld(frames, out, markers);
    m_consumerBusy.store(false, std::memory_order_release);
    return active;
}

bool AudioPlayerNode::renderHeld(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    // The next segment that stop() has not dropped; the dropped ones go back to the main thread.
    const std::uint64_t generation = m_generation.load();
    auto next = [&] {
        for (;;) {
            if (m_current && m_current->generation >= generation) return;
            if (m_current) m_retired.push(m_current);
            m_current = nullptr;
            if (!m_incoming.pop(m_current)) {
                m_current = nullptr;
                return;
            }
        }
    };
    next();
    if (!m_playing || !m_current) return false;
    const float volume = m_volume;
    int done = 0;
    while (done < frames && m_current) {
        Segment& s = *m_current;
        const int wanted = frames - done;
        done += s.stream->take(out, done, wanted, volume);
        // The end is noticed when more was wanted than there was.
        if (done == frames || !s.stream->finished()) break;
        if (s.report) {
            if (s.type == AudioPlayerNodeCompletionCallbackType::DataPlayedBack)
                markers.push_back(Marker{done, std::move(s.report)});
            else
                detail::postFromRender(std::move(s.report));
        }
        m_retired.push(m_current);
        m_current = nullptr;
        next();
    }
    return true;
}

}  // namespace kit
