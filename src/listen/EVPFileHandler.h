#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Result.h"

// One recording of the recordings folder: its file name (with the extension) and its duration in
// seconds (not a number when the file is refused: then the list shows no duration).
using RecordingEntry = std::pair<std::string, double>;

// The folder "recordings" in the documents folder, where the recorder keeps its exports. It
// keeps no state: every call reads the file system afresh, through the kit's walk.
class EVPFileHandler {
public:
    EVPFileHandler() = delete;
    // The folder (created when missing; returned also when that failed, with a console line).
    static std::filesystem::path recordingsDirectory();
    // The visible entries' names, newest creation first (equal or unknown dates keep the
    // listing's order); empty when the folder cannot be read (with a console line).
    static std::vector<std::string> recordingFileNames();
    // Names with their durations (from the files' headers; not a number when the file is refused,
    // with the refusal's console line).
    static std::vector<RecordingEntry> recordingList();
    // "dd.MM.yyyy HH:mm:ss.m4a" for now, in the device's locale and time zone.
    static std::string newRecordingFileName();
    // The same for the moment `date`.
    static std::string recordingFileName(kit::Date date);
};

// What stands at a path: its last part is never followed; the folders on the way are reached by
// the kit's walk.
enum class EntryKind { Nothing, File, Folder, Link, Other };
kit::Result<EntryKind> entryKind(const std::filesystem::path& path);

// The file's size in bytes, or nothing (with a console line) when it cannot be read.
std::optional<std::int64_t> sizeOfFile(const std::filesystem::path& url);
// Seconds as "mm:ss", or "hh:mm:ss" above an hour; "" for a value that is not a duration.
std::string durationText(double seconds);
// A byte count as people read it ("512 bytes", "34 KB", "1.2 MB").
std::string byteCountText(std::int64_t bytes);
