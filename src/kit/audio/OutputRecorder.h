#pragma once
#include <filesystem>
#include <memory>

#include "kit/core/Result.h"

namespace kit {

class AudioFile;
class Timer;

// Keeps what the program would play: the sound output goes to the capture sink, and a timer on
// the main run loop renders it in step with the loop's clock (the manual clock too), so that the
// file holds each sound at the moment it was heard. The file is a 44.1 kHz stereo WAV, written as
// the run goes and finished by stop().
class OutputRecorder {
public:
    static OutputRecorder& shared();

    // Main thread. Switches the output to the capture sink and starts writing `path`.
    Status start(const std::filesystem::path& path);
    // Main thread. Renders the output up to the clock's present moment and appends it to the file.
    void pump();
    // Main thread. Renders what is due, finishes and closes the file.
    Status stop();
    bool isRecording() const { return m_file != nullptr; }

private:
    OutputRecorder() = default;
    std::shared_ptr<AudioFile> m_file;
    std::shared_ptr<Timer> m_timer;
    double m_startedAt = 0;
    long long m_framesWritten = 0;
};

}  // namespace kit
