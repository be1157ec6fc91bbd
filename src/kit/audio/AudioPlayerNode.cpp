#include "kit/audio/AudioPlayerNode.h"

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Dispatch.h"

namespace kit {

Status AudioPlayerNode::scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double>,
                                     AudioPlayerNodeCompletionCallbackType type, Completion completion) {
    if (!file || file->isWriting()) return Error{"The file is not open for reading", -50, "kit.audio.engine"};
    auto data = AudioFile::readAll(file->url());
    if (!data) return data.error();
    return scheduleBuffer(*data, type, std::move(completion));
}

Status AudioPlayerNode::scheduleBuffer(const AudioPCMBuffer& buffer, AudioPlayerNodeCompletionCallbackType type,
                                       Completion completion) {
    auto seg = std::make_shared<Segment>();
    seg->source = buffer;
    seg->type = type;
    seg->completion = std::move(completion);
    // Convert now, off the render thread, for the format the player is connected with.
    const AudioFormat f = outputFormat(0);
    seg->converted = AudioConverter::convert(buffer, f);
    seg->convertedFor = f;
    std::lock_guard lock(m_mutex);
    m_segments.push_back(std::move(seg));
    return {};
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
        if (!(s.convertedFor == f)) {  // the connection changed after scheduling
            s.position = static_cast<int>(std::lround(s.position * f.sampleRate / s.convertedFor.sampleRate));
            s.converted = AudioConverter::convert(s.source, f);
            s.convertedFor = f;
            s.position = std::min(s.position, s.converted.frameLength());
        }
        int n = std::min(frames - done, s.converted.frameLength() - s.position);
        AudioConverter::mapChannels(s.converted, s.position, out, done, n, m_volume);
        s.position += n;
        done += n;
        if (s.position >= s.converted.frameLength()) {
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
