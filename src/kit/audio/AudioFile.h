#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/Result.h"

namespace kit {

class AtomicFile;

// Container and coding of a sound file.
enum class AudioFileType {
    Wave,    // .wav (libsndfile)
    Aiff,    // .aif/.aiff
    Caf,     // .caf
    Flac,    // .flac
    Mp3,     // .mp3 (libsndfile's LAME encoder)
    M4aAac,  // .m4a/.aac: AAC in an MPEG-4 container (FFmpeg)
};

enum class AudioQuality { Min = 0, Low = 0x20, Medium = 0x40, High = 0x60, Max = 0x7F };

// What a file is written as.
struct AudioFileSettings {
    AudioFileType type = AudioFileType::Wave;
    double sampleRate = 44100;
    int channels = 1;
    CommonFormat commonFormat = CommonFormat::Float32;  // sample coding of uncompressed files
    AudioQuality quality = AudioQuality::High;          // compressed files
    int bitRate = 0;                                    // AAC, bits per second in all; 0: from `quality`

    // The type that a file name's extension selects (Wave when unknown).
    static AudioFileType typeForPath(const std::filesystem::path& path);
};

// A sound file open for reading or for writing. Reading gives the file's samples as float at
// the file's own rate (processingFormat); writing takes buffers of exactly that format. A file
// written is complete only after close() (or the object's end): WAV headers carry the size.
// Written files are reproducible: the same samples give the same bytes (no encoder tags or dates),
// and samples beyond full scale are clipped, not wrapped, in integer formats.
class AudioFile {
public:
    class Backend;
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens a sound file the program did not just write: opened and checked by the kit
    // (kit::openRegularFile), its decoder reading that descriptor only (FFmpeg through
    // kit::FfmpegInput, taking MPEG-4 and ADTS AAC only). Refused, with the Recordings list's
    // usual line, when its sample rate is outside RateConverter's or it has more than
    // kMaxChannels channels ("... because its 1024 channels are not between 1 and 8.").
    static Result<std::shared_ptr<AudioFile>> openForReading(const std::filesystem::path& path);
    static Result<std::shared_ptr<AudioFile>> openForWriting(const std::filesystem::path& path,
                                                             const AudioFileSettings& settings);
    // A new hidden file for writing in `folder`, created exclusively (never through a file or a
    // link already at its name) as kit::createTemporaryFile names it: ".<base>.<pid>-<n><suffix>".
    // Its type is settings.type whatever the suffix; url() gives the name.
    static Result<std::shared_ptr<AudioFile>> createTemporary(const std::filesystem::path& folder,
                                                              const std::string& base, const std::string& suffix,
                                                              const AudioFileSettings& settings);
    // A file written into the temporary of `into` (through a descriptor of its own), to be put in
    // place by into.commit() once closed. url() and the errors name the file `into` is for.
    static Result<std::shared_ptr<AudioFile>> openForWriting(AtomicFile& into, const AudioFileSettings& settings);
    // The duration in seconds from the file's header, without decoding; 0 when unreadable, not
    // audio, or refused by openForReading's checks (sample rate, channels).
    static double durationOf(const std::filesystem::path& path);
    // What the file holds, read to its end whatever its header claims, up to kMaxReadAllSamples
    // samples (an error beyond that).
    static Result<AudioPCMBuffer> readAll(const std::filesystem::path& path);
    static constexpr std::int64_t kMaxReadAllSamples = std::int64_t{1} << 27;  // 512 MiB of floats
    static constexpr int kMaxReadAllChannels = 64;
    // The most channels a file is read (and written) with: what the output and the writers take
    // (7.1). A file with more is refused where it is opened, as one of a rate no converter takes.
    static constexpr int kMaxChannels = 8;

    const std::filesystem::path& url() const { return m_path; }
    // Float, non-interleaved, at the file's rate and channel count.
    const AudioFormat& processingFormat() const { return m_format; }
    const AudioFileSettings& settings() const { return m_settings; }
    bool isWriting() const { return m_writing; }
    // Frames in the file (reading), or frames written so far.
    std::int64_t length() const;
    std::int64_t framePosition() const { return m_position; }
    void setFramePosition(std::int64_t frame);
    double duration() const { return m_format.sampleRate > 0 ? length() / m_format.sampleRate : 0; }

    // Reads up to `frames` frames from framePosition into `into` (resized as needed).
    Status read(AudioPCMBuffer& into, int frames);
    // Reads up to `frames` frames from framePosition as interleaved samples into `samples` (room
    // for frames * channels); the frames read, 0 at the end.
    Result<int> readInterleaved(float* samples, int frames);
    // Test hook: reads that would go past this frame of any file fail, as a disk error would,
    // until cleared (and at every test's start).
    static void setReadFailureForTesting(std::optional<std::int64_t> fromFrame);
    // Appends a buffer; its format must be processingFormat.
    Status write(const AudioPCMBuffer& buffer);
    // Appends `frames` frames of interleaved samples in processingFormat's channel count.
    Status writeInterleaved(const float* samples, int frames);
    // Appends all of `source` from its start, read with its own reads (so that its read errors
    // fail this); its format must be processingFormat. An .m4a file encodes a long recording in
    // pieces on the machine's cores (kit::AacPieces). Once `cancel` is set it stops within a
    // block, failing with code ECANCELED. On failure the file is fit only to be closed and removed.
    Status writeContents(AudioFile& source, const std::atomic<bool>& cancel);
    // Finishes the file (headers, trailers) and closes it; later writes fail.
    Status close();
    bool isOpen() const { return m_backend != nullptr; }

private:
    AudioFile() = default;
    // With `made`, the file at `path` was made for this and is removed again on failure.
    static Result<std::shared_ptr<AudioFile>> openWriting(const std::filesystem::path& path,
                                                          const AudioFileSettings& settings, int fd, bool made);
    std::filesystem::path m_path;
    AudioFormat m_format;
    AudioFileSettings m_settings;
    bool m_writing = false;
    std::int64_t m_position = 0;
    std::int64_t m_written = 0;
    std::unique_ptr<Backend> m_backend;
};

}  // namespace kit
