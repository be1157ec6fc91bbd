#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kit/core/Result.h"

namespace kit {

class AudioFile;

inline const std::string AssetExportPresetAppleM4A = "AVAssetExportPresetAppleM4A";
inline const std::string FileTypeAppleM4A = "com.apple.m4a-audio";

enum class AssetExportSessionStatus { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };

// Exports an audio file as compressed audio: with the Apple M4A preset, AAC in an .m4a file
// (through FFmpeg). The source is opened once, when the export starts, so a file that replaces
// it meanwhile changes nothing. The export writes a hidden temporary file beside the
// destination and renames it into place when it is complete: a failure leaves nothing behind,
// and an existing destination is refused, never replaced.
class AssetExportSession : public std::enable_shared_from_this<AssetExportSession> {
public:
    // Null for a preset it does not know.
    static std::shared_ptr<AssetExportSession> make(const std::filesystem::path& asset, const std::string& preset);
    // A session that has already ended with this status and error (tests of completion handlers).
    static std::shared_ptr<AssetExportSession> finished(AssetExportSessionStatus status, std::optional<Error> error);

    std::optional<std::filesystem::path> outputURL;
    std::string outputFileType;

    // Starts the export; `completion` runs once, on a background thread, when it has ended.
    void exportAsynchronously(std::function<void()> completion);
    void cancelExport();
    AssetExportSessionStatus status() const;
    std::optional<Error> error() const;

private:
    AssetExportSession() = default;
    void finish(AssetExportSessionStatus status, std::optional<Error> error);
    void run(std::shared_ptr<AudioFile> source);
    // The export itself: its end status and error.
    std::pair<AssetExportSessionStatus, std::optional<Error>> write(AudioFile& source);

    std::filesystem::path m_asset;
    mutable std::mutex m_mutex;
    AssetExportSessionStatus m_status = AssetExportSessionStatus::Waiting;
    std::optional<Error> m_error;
    std::atomic<bool> m_cancel{false};
    std::function<void()> m_completion;
};

}  // namespace kit
