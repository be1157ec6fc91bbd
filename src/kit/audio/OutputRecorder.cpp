/*
 * Records the program's sound output to a 16-bit WAV at the output's rate and channels, keeping it
 * in step with the main run loop's clock. start() switches the system to capture and schedules a
 * repeating timer. Each pump() renders the frames due since start, writes what was captured and
 * clears it. stop() pumps once more, cancels the timer and closes the file. A failed write ends
 * the recording inside pump().
 */
#include "kit/audio/OutputRecorder.h"

#include <cmath>

#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {
// How often the output is rendered while recording: short enough that a sound starts within a
// hundredth of a second of its moment.
constexpr double kPumpInterval = 0.01;
}  // namespace

OutputRecorder& OutputRecorder::shared() {
    static OutputRecorder recorder;
    return recorder;
}

Status OutputRecorder::start(const std::filesystem::path& path) {
    // A second start() is refused; the open file is left as it is.
    if (m_file) return Error{"The sound output is already being recorded"};
    AudioFileSettings settings;
    settings.type = AudioFileType::Wave;
    settings.sampleRate = AudioSystem::outputFormat().sampleRate;
    settings.channels = AudioSystem::outputFormat().channels;
    settings.commonFormat = CommonFormat::Int16;
    auto file = AudioFile::openForWriting(path, settings);
    if (!file) return Error{"Cannot record the sound output to " + path.string() + ": " + file.error().description};
    auto& system = AudioSystem::shared();
    system.setOutputMode(AudioOutputMode::Capture);
    // Whatever the capture held from before is dropped, so the file begins at this moment.
    system.clearCapture();
    m_file = *file;
    m_startedAt = RunLoop::main().now();
    m_framesWritten = 0;
    m_timer = Timer::scheduled(kPumpInterval, true, [](Timer&) { OutputRecorder::shared().pump(); });
    return {};
}

void OutputRecorder::pump() {
    if (!m_file) return;
    auto& system = AudioSystem::shared();
    double elapsed = RunLoop::main().now() - m_startedAt;
    // For example, 0.025 s at 44100 Hz gives floor(1102.5) = 1102 frames due; with 1000 written,
    // 102 are rendered.
    auto due = static_cast<long long>(std::floor(elapsed * AudioSystem::outputFormat().sampleRate));
    if (due <= m_framesWritten) return;
    system.render(static_cast<int>(due - m_framesWritten));
    auto buffer = system.captured();
    system.clearCapture();
    // This advances even when nothing was captured, so the same span is never rendered twice.
    m_framesWritten = due;
    if (buffer.frameLength() == 0) return;
    if (auto st = m_file->write(buffer); !st) {
        log("Recording of the sound output stopped: " + st.error().description);
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
        (void)m_file->close();
        m_file.reset();
    }
}

Status OutputRecorder::stop() {
    // Stopping when not recording succeeds and does nothing.
    if (!m_file) return {};
    pump();
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    auto file = std::move(m_file);
    m_file.reset();
    return file->close();
}

}  // namespace kit
