/*
 * Three public writers fill in only the settings that differ between formats: the container type,
 * plus the 16-bit sample format for WAV or the bit rate for M4A. Each then hands off to a shared
 * helper, which forces mono at the given rate, opens the file through the kit, copies every sample
 * into one PCM buffer and writes it. A failure returns false, with the kit's description of the
 * error left in `error`.
 */
#include "AudioFiles.h"

#include <algorithm>

#include "kit/audio/AudioFile.h"

namespace gen {
namespace {

// Settings are taken by value, so fixing the rate and channel count here leaves the caller's copy
// unchanged.
bool write(const std::filesystem::path& file, const std::vector<float>& samples, int rate,
           kit::AudioFileSettings settings, std::string& error) {
    settings.sampleRate = rate;
    settings.channels = 1;
    auto out = kit::AudioFile::openForWriting(file, settings);
    if (!out) {
        error = out.error().description;
        return false;
    }
    // The buffer's capacity and its frame length both equal the sample count, so the whole clip
    // goes out in a single write.
    kit::AudioPCMBuffer buffer((*out)->processingFormat(), static_cast<int>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.channelData(0));
    buffer.setFrameLength(static_cast<int>(samples.size()));
    kit::Status st = (*out)->write(buffer);
    // Close runs even after a failed write, but its error replaces the status only when the write
    // itself succeeded, so the first failure is the one reported.
    if (kit::Status closed = (*out)->close(); st && !closed) st = closed;
    if (!st) error = st.error().description;
    return static_cast<bool>(st);
}

}  // namespace

bool writeWav(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error) {
    kit::AudioFileSettings s;
    s.type = kit::AudioFileType::Wave;
    s.commonFormat = kit::CommonFormat::Int16;
    return write(file, samples, rate, s, error);
}

bool writeMp3(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error) {
    kit::AudioFileSettings s;
    s.type = kit::AudioFileType::Mp3;
    return write(file, samples, rate, s, error);
}

bool writeM4a(const std::filesystem::path& file, const std::vector<float>& samples, int rate, int bitRate,
              std::string& error) {
    kit::AudioFileSettings s;
    s.type = kit::AudioFileType::M4aAac;
    s.bitRate = bitRate;
    return write(file, samples, rate, s, error);
}

}  // namespace gen
