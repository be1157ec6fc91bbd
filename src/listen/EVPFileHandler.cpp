#include "listen/EVPFileHandler.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"

namespace {

// Birth time where the file system keeps one, else the last modification.
std::optional<double> creationDate(const std::filesystem::path& p) {
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec + sx.stx_btime.tv_nsec / 1e9;
    if (sx.stx_mask & STATX_MTIME) return sx.stx_mtime.tv_sec + sx.stx_mtime.tv_nsec / 1e9;
    return std::nullopt;
}

}  // namespace

std::filesystem::path EVPFileHandler::recordingsDirectory() {
    auto dir = kit::Paths::documents() / "recordings";
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) kit::log(ec.message());
    }
    return dir;
}

std::vector<std::string> EVPFileHandler::recordingFileNames() {
    const auto dir = recordingsDirectory();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        kit::log(ec.message());
        return {};
    }
    struct Entry {
        std::string name;
        std::optional<double> created;
    };
    std::vector<Entry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Recordings are the files this program wrote: folders, FIFOs, devices and links (which
        // may lead anywhere, or nowhere readable) are not listed.
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != std::filesystem::file_type::regular) continue;
        entries.push_back({name, creationDate(it->path())});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.created && b.created && *a.created > *b.created; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& e : entries) names.push_back(std::move(e.name));
    return names;
}

std::vector<RecordingEntry> EVPFileHandler::recordingList() {
    std::vector<RecordingEntry> list;
    for (auto& name : recordingFileNames()) {
        const auto url = recordingsDirectory() / name;
        const double duration = kit::AudioFile::durationOf(url);
        list.emplace_back(name, duration);
        auto size = sizeOfFile(url);
        kit::log("Recording: " + name + ", duration: " + durationText(duration) +
                 ", file size: " + (size ? byteCountText(*size) : "?"));
    }
    return list;
}

std::string EVPFileHandler::newRecordingFileName() {
    return kit::formatDate(kit::RunLoop::main().now(), "dd.MM.yyyy HH:mm:ss", kit::Device::current().locale) + ".m4a";
}

std::optional<std::int64_t> sizeOfFile(const std::filesystem::path& url) {
    std::error_code ec;
    auto size = std::filesystem::file_size(url, ec);
    if (ec) {
        kit::log("Error: " + ec.message());
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

std::string durationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "";
    const auto total = static_cast<long long>(std::llround(seconds));
    if (seconds > 3600) return fmt::format("{:02d}:{:02d}:{:02d}", total / 3600, total % 3600 / 60, total % 60);
    return fmt::format("{:02d}:{:02d}", total / 60, total % 60);
}

std::string byteCountText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes < 1000) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
    if (bytes < 1000 * 1000) return fmt::format("{} KB", std::llround(bytes / 1000.0));
    if (bytes < 1000LL * 1000 * 1000) return fmt::format("{:.1f} MB", bytes / 1e6);
    return fmt::format("{:.2f} GB", bytes / 1e9);
}
