#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One recording of the recordings folder: its file name (with the extension) and its duration.
using RecordingEntry = std::pair<std::string, double>;

// The folder "recordings" in the documents folder, where the recorder keeps its exports. It
// keeps no state: every call reads the file system afresh.
class EVPFileHandler {
public:
    EVPFileHandler() = delete;
    // The folder (created when missing; returned also when that failed).
    static std::filesystem::path recordingsDirectory();
    // The visible entries' names, newest creation first (equal or unknown dates keep the
    // listing's order); empty when the folder cannot be read.
    static std::vector<std::string> recordingFileNames();
    // Names with their durations (from the files' headers; 0 when not audio).
    static std::vector<RecordingEntry> recordingList();
    // "dd.MM.yyyy HH:mm:ss.m4a" for now, in the device's locale and time zone.
    static std::string newRecordingFileName();
};

// The file's size in bytes, or nothing (with a console line) when it cannot be read.
std::optional<std::int64_t> sizeOfFile(const std::filesystem::path& url);
// Seconds as "mm:ss", or "hh:mm:ss" above an hour; "" for a value that is not a duration.
std::string durationText(double seconds);
// A byte count as people read it ("512 bytes", "34 KB", "1.2 MB").
std::string byteCountText(std::int64_t bytes);
