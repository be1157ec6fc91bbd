/*
 * Lists and describes the recordings folder and formats values for display. recordingList asks
 * recordingFileNames for the names, newest first, then opens each file for its duration and logs
 * its size through sizeOfFile, durationText and byteCountText. Folder reads go through the kit's
 * openFolder, and later calls are relative to the open descriptor. A failure is logged and gives
 * an empty list, a NaN duration or no size, never an exception.
 */
#include "listen/EVPFileHandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Device.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"

namespace {

// Birth time where the file system keeps one, else the last modification, of the entry `name` of
// the folder open as `dir`.
std::optional<double> creationDateIn(int dir, const char* name) {
    struct statx sx {};
    // stx_mask tells which requested times the file system filled in. Seconds and nanoseconds are
    // merged, so tv_sec 12 with tv_nsec 250000000 gives 12.25.
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec + sx.stx_btime.tv_nsec / 1e9;
    if (sx.stx_mask & STATX_MTIME) return sx.stx_mtime.tv_sec + sx.stx_mtime.tv_nsec / 1e9;
    return std::nullopt;
}

}  // namespace

kit::Result<EntryKind> entryKind(const std::filesystem::path& path) {
    auto folder = kit::openFolder(path.parent_path());
    if (!folder) return folder.error();
    // openFolder gives an empty optional for a parent folder that does not exist, so nothing can
    // stand at the path.
    if (!folder->has_value()) return EntryKind::Nothing;
    struct stat st {};
    if (::fstatat((*folder)->fd(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing entry is an answer, not an error. Any other failure carries its errno in the
        // returned error.
        if (errno == ENOENT) return EntryKind::Nothing;
        const int err = errno;
        return kit::Error{path.string() + " cannot be read (" + std::strerror(err) + ")", err, "listen"};
    }
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

std::filesystem::path EVPFileHandler::recordingsDirectory() {
    auto dir = kit::Paths::documents() / "recordings";
    // A failure to create the folder is logged only: callers still get the path and fail later on
    // their own reads.
    if (auto made = kit::createFolders(dir); !made) kit::log(made.error().localizedDescription());
    return dir;
}

std::vector<std::string> EVPFileHandler::recordingFileNames() {
    const auto dir = recordingsDirectory();
    auto opened = kit::openFolder(dir);
    if (!opened) {
        kit::log(opened.error().localizedDescription());
        return {};
    }
    if (!opened->has_value()) return {};
    // The descriptor is released so that fdopendir owns it and closedir closes it. Only when
    // fdopendir fails does this function close it itself.
    const int fd = (*opened)->release();
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        kit::log(dir.string() + " cannot be read (" + std::strerror(errno) + ")");
        ::close(fd);
        return {};
    }
    struct Entry {
        std::string name;
        std::optional<double> created;
    };
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        // Skips every hidden name, "." and ".." included.
        if (name.empty() || name[0] == '.') continue;
        // Recordings are the files this program wrote: folders, FIFOs, devices and links (which
        // may lead anywhere, or nowhere readable) are not listed.
        struct stat st {};
        // The check is relative to the listing's descriptor and does not follow a final link, so a
        // link counts as not regular.
        if (::fstatat(::dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back({name, creationDateIn(::dirfd(listing), e->d_name)});
    }
    ::closedir(listing);
    // a goes before b only when both dates are known and a's is later. Ties and unknown dates
    // compare as equal, and stable_sort keeps their readdir order.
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
        // A file every reader refuses has no duration: the list shows none, and says why.
        double duration = std::numeric_limits<double>::quiet_NaN();
        // On failure the duration stays NaN, which durationText turns into "".
        if (auto sound = kit::AudioFile::openForReading(url))
            duration = (*sound)->duration();
        else
            kit::log(sound.error().localizedDescription());
        list.emplace_back(name, duration);
        // A size that cannot be read is shown as "?", after sizeOfFile's own console line.
        auto size = sizeOfFile(url);
        kit::log("Recording: " + name + ", duration: " + durationText(duration) +
                 ", file size: " + (size ? byteCountText(*size) : "?"));
    }
    return list;
}

std::string EVPFileHandler::newRecordingFileName() {
    // The current moment comes from the main run loop's clock.
    return recordingFileName(kit::RunLoop::main().now());
}

std::string EVPFileHandler::recordingFileName(kit::Date date) {
    return kit::formatDate(date, "dd.MM.yyyy HH:mm:ss", kit::Device::current().locale) + ".m4a";
}

std::optional<std::int64_t> sizeOfFile(const std::filesystem::path& url) {
    // No size limit is set, and a link as the last part is refused. An empty optional means the
    // file is missing, and that gets its own message.
    auto opened = kit::openRegularFile(url, std::numeric_limits<std::uint64_t>::max(), kit::FinalLink::Refused);
    if (!opened || !opened->has_value()) {
        kit::log("Error: " + (opened ? "The file “" + url.filename().string() + "” doesn’t exist."
                                     : opened.error().localizedDescription()));
        return std::nullopt;
    }
    return static_cast<std::int64_t>((*opened)->size());
}

std::string durationText(double seconds) {
    // NaN, infinities and negatives give "".
    if (!std::isfinite(seconds) || seconds < 0) return "";
    const auto total = static_cast<long long>(std::llround(seconds));
    // The choice tests the unrounded seconds: 3725.4 rounds to 3725 and gives "01:02:05", 3600.4
    // gives "01:00:00", and exactly 3600 gives "60:00".
    if (seconds > 3600) return fmt::format("{:02d}:{:02d}:{:02d}", total / 3600, total % 3600 / 60, total % 60);
    return fmt::format("{:02d}:{:02d}", total / 60, total % 60);
}

std::string byteCountText(std::int64_t bytes) {
    // Units use powers of 1000. For example, 1 gives "1 byte" and 1234567 gives "1.2 MB". 999600
    // rounds to "1000 KB" because the KB branch is chosen before rounding.
    if (bytes == 0) return "Zero KB";
    if (bytes < 1000) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
    if (bytes < 1000 * 1000) return fmt::format("{} KB", std::llround(bytes / 1000.0));
    if (bytes < 1000LL * 1000 * 1000) return fmt::format("{:.1f} MB", bytes / 1e6);
    return fmt::format("{:.2f} GB", bytes / 1e9);
}
