#include "listen/RecordingKeeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <regex>
#include <sstream>

#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Device.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "listen/EVPFileHandler.h"

namespace {

const char* const kRecordingName = "recording.wav";

std::filesystem::path keeperRecordingURL() {
    return kit::Paths::documents() / kRecordingName;
}

// Which file a recording is: the mark names it so.
struct FileIdentity {
    std::string text;  // "device inode size seconds nanoseconds"
    kit::Date modified = 0;
};

// The identity of "recording.wav" where it is a regular file (its name never followed).
std::optional<FileIdentity> identityOfRecording() {
    auto opened =
        kit::openRegularFile(keeperRecordingURL(), std::numeric_limits<std::uint64_t>::max(), kit::FinalLink::Refused);
    if (!opened || !opened->has_value()) return std::nullopt;
    struct stat st {};
    if (::fstat((*opened)->fd(), &st) != 0) return std::nullopt;
    std::ostringstream text;
    text << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << ' ' << st.st_mtim.tv_nsec;
    return FileIdentity{text.str(), static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9};
}

// The mark: "saved" or "exporting", the recording's identity, the name of its export.
struct Mark {
    std::string state;
    std::string identity;
    std::string name;
};

std::optional<Mark> readMark() {
    auto text = kit::readRegularFile(RecordingKeeper::markURL(), 4096, kit::FinalLink::Refused);
    if (!text || !text->has_value()) return std::nullopt;
    std::istringstream in(**text);
    Mark mark;
    if (!std::getline(in, mark.state) || !std::getline(in, mark.identity) || !std::getline(in, mark.name))
        return std::nullopt;
    if (mark.name.empty() || mark.name.find('/') != std::string::npos) return std::nullopt;
    return mark;
}

void writeMark(const std::string& state, const FileIdentity& id, const std::string& name) {
    if (auto st = kit::writeFileAtomically(RecordingKeeper::markURL(), state + "\n" + id.text + "\n" + name + "\n");
        !st)
        kit::log("The note of what is saved cannot be written: " + st.error().localizedDescription());
}

// Exports under way, which keepEarlierRecording waits for.
struct ExportsUnderWay {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

ExportsUnderWay& exportsUnderWay() {
    static ExportsUnderWay* exports = new ExportsUnderWay();  // a completion may run at exit
    return *exports;
}

// `stem` + `extension` in the folder open as `dir`, or "stem 2", "stem 3"... where that is taken.
std::optional<std::string> freeNameIn(int dir, const std::string& stem, const std::string& extension) {
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? stem + extension : stem + " " + std::to_string(n) + extension;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    return std::nullopt;
}

// Renames `from` in the folder `fromDir` to `to` in `toDir`, never over a file there; 0 or errno.
int renameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the exclusive rename: a new link, then the old name goes.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
    ::unlinkat(fromDir, from.c_str(), 0);
    return 0;
}

std::string stemOf(const std::string& name) {
    return std::filesystem::path(name).stem().string();
}

// A folder reached by the kit's walk, for its entries; an error says why not.
kit::Result<kit::OpenFile> reachFolder(const std::filesystem::path& folder) {
    auto opened = kit::openFolder(folder);
    if (!opened) return opened.error();
    if (!opened->has_value())
        return kit::Error{folder.string() + " cannot be read (" + std::strerror(ENOENT) + ")", ENOENT, "listen"};
    return std::move(**opened);
}

// Exports "recording.wav" to `destination` and waits for the end: nothing, or why it failed.
std::optional<kit::Error> exportAndWait(const std::filesystem::path& destination) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    auto session = RecordingKeeper::startExport(destination, [wait](const auto&) {
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->ended.notify_all();
    });
    if (!session) return kit::Error{"Could not create export session", 0, "listen"};
    {
        std::unique_lock lock(wait->mutex);
        wait->ended.wait(lock, [&] { return wait->done; });
    }
    if (session->status() == kit::AssetExportSessionStatus::Completed) return std::nullopt;
    if (auto error = session->error()) return error;
    return kit::Error{"The export did not complete", 0, "listen"};
}

// A process of that number runs here (this one aside: it exports nothing yet at its launch).
bool processRuns(const std::string& digits) {
    const long long pid = digits.size() < 10 ? std::stoll(digits) : LLONG_MAX;
    return pid > 0 && pid <= INT_MAX && pid != ::getpid() &&
           (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The export temporaries of stopped runs: a whole recording is put in place, anything else goes.
void keepExportTemporaries() {
    const std::filesystem::path folder = kit::Paths::documents() / "recordings";
    auto opened = kit::openFolder(folder);
    if (!opened) {
        kit::log(opened.error().localizedDescription());
        return;
    }
    if (!opened->has_value()) return;
    const int dir = (*opened)->fd();
    std::vector<std::string> names;
    {
        const int listed = ::dup(dir);
        DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!listing) {
            if (listed >= 0) ::close(listed);
            kit::log(folder.string() + " cannot be read (" + std::strerror(errno) + ")");
            return;
        }
        while (const dirent* e = ::readdir(listing)) names.emplace_back(e->d_name);
        ::closedir(listing);
    }
    // ".<name>.<pid>-<n>.m4a": the export names what it writes ".<name>.m4a.<pid>-<n>.m4a".
    static const std::regex temporary(R"(^\.(.+)\.([0-9]+)-[0-9]+\.m4a$)");
    for (const auto& name : names) {
        std::smatch m;
        if (!std::regex_match(name, m, temporary)) continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        // A run still writing it holds its lock; one between its close and its rename is running.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           !processRuns(m[2].str());
        if (stale) {
            const std::filesystem::path path = folder / name;
            bool whole = false;
            if (auto sound = kit::AudioFile::openForReading(path)) whole = (*sound)->length() > 0;
            std::optional<std::string> target =
                whole ? freeNameIn(dir, m[1].str().ends_with(".m4a") ? stemOf(m[1].str()) : m[1].str(), ".m4a")
                      : std::nullopt;
            if (target && renameNoReplaceAt(dir, name, dir, *target) == 0) {
                kit::log("Kept " + (folder / *target).string() + ": a run that was stopped had written it whole");
            } else if (whole) {
                kit::log("Kept " + path.string() +
                         ": a run that was stopped had written it whole, and it cannot be "
                         "put in place");
            } else if (::unlinkat(dir, name.c_str(), 0) == 0) {
                kit::log("Removed " + path.string() + ", left by a run that was stopped");
            }
        }
        ::close(fd);
    }
}

std::optional<std::string>& pendingNotice() {
    static std::optional<std::string> notice;
    return notice;
}

}  // namespace

std::filesystem::path RecordingKeeper::markURL() {
    return kit::Paths::documents() / ".recording.wav.saved";
}

std::shared_ptr<kit::AssetExportSession> RecordingKeeper::startExport(
    const std::filesystem::path& destination,
    std::function<void(const std::shared_ptr<kit::AssetExportSession>&)> done) {
    auto session = kit::AssetExportSession::make(keeperRecordingURL(), kit::AssetExportPresetAppleM4A);
    if (!session) return nullptr;
    session->outputURL = destination;
    session->outputFileType = kit::FileTypeAppleM4A;
    const auto id = identityOfRecording();
    const std::string name = destination.filename().string();
    // On its way: a run stopped before the mark says "saved" still finds the export by its name.
    if (id) writeMark("exporting", *id, name);
    auto& exports = exportsUnderWay();
    {
        std::lock_guard lock(exports.mutex);
        ++exports.count;
    }
    std::weak_ptr<kit::AssetExportSession> weak = session;
    session->exportAsynchronously([weak, id, name, done = std::move(done)] {
        auto s = weak.lock();
        if (s && id && s->status() == kit::AssetExportSessionStatus::Completed) writeMark("saved", *id, name);
        auto& under = exportsUnderWay();
        {
            std::lock_guard lock(under.mutex);
            --under.count;
        }
        under.ended.notify_all();
        if (done) done(s);
    });
    return session;
}

std::optional<std::filesystem::path> RecordingKeeper::savedCopy() {
    const auto id = identityOfRecording();
    const auto mark = readMark();
    if (!id || !mark || mark->identity != id->text) return std::nullopt;
    const std::filesystem::path copy = kit::Paths::documents() / "recordings" / mark->name;
    if (mark->state == "saved") return copy;
    // An export whose file was put in place, by its run or at a launch, before the mark said so.
    if (mark->state == "exporting") {
        if (auto kind = entryKind(copy); kind && *kind == EntryKind::File) {
            writeMark("saved", *id, mark->name);
            return copy;
        }
    }
    return std::nullopt;
}

RecordingKeeper::Outcome RecordingKeeper::keepEarlierRecording() {
    {
        auto& exports = exportsUnderWay();
        std::unique_lock lock(exports.mutex);
        exports.ended.wait(lock, [&] { return exports.count == 0; });
    }
    const std::filesystem::path wav = keeperRecordingURL();
    Outcome outcome;
    outcome.where = wav;
    auto kind = entryKind(wav);
    if (!kind) {
        // Nothing is known of what is there: it stays.
        outcome.kind = Outcome::Kind::Stuck;
        outcome.error = kind.error();
        outcome.message = kind.error().localizedDescription();
        kit::log(outcome.message);
        return outcome;
    }
    if (*kind == EntryKind::Nothing) return outcome;
    if (*kind != EntryKind::File) {
        outcome.kind = Outcome::Kind::NotARecording;
        return outcome;
    }
    if (auto copy = savedCopy()) {
        outcome.kind = Outcome::Kind::Saved;
        outcome.where = *copy;
        return outcome;
    }
    const auto id = identityOfRecording();
    const kit::Date made = id ? id->modified : 0;
    const std::string when = kit::formatDate(made, "dd.MM.yyyy HH:mm:ss", kit::Device::current().locale);
    const std::string timeName = EVPFileHandler::recordingFileName(made);
    const std::filesystem::path folder = EVPFileHandler::recordingsDirectory();

    // Exported under its time name (or a free one beside it)...
    std::optional<kit::Error> why;
    if (auto dir = reachFolder(folder); !dir) {
        why = dir.error();
    } else if (auto name = freeNameIn(dir->fd(), stemOf(timeName), ".m4a"); !name) {
        why = kit::Error{folder.string() + " has no free name for " + timeName, EEXIST, "listen"};
    } else if (why = exportAndWait(folder / *name); !why) {
        outcome.kind = Outcome::Kind::Exported;
        outcome.where = folder / *name;
        outcome.message =
            "The recording of " + when + " had not been saved: it is saved now in " + outcome.where.string();
        kit::log(outcome.message);
        return outcome;
    }
    // ...or, failing that, moved into the folder as it is.
    outcome.error = why;
    const std::string cause = why->localizedDescription();
    auto documents = reachFolder(wav.parent_path());
    auto dir = reachFolder(folder);
    std::optional<kit::Error> stuck;
    if (!documents) {
        stuck = documents.error();
    } else if (!dir) {
        stuck = dir.error();
    } else if (auto name = freeNameIn(dir->fd(), stemOf(timeName), ".wav"); !name) {
        stuck = kit::Error{folder.string() + " has no free name for the recording", EEXIST, "listen"};
    } else if (const int err = renameNoReplaceAt(documents->fd(), kRecordingName, dir->fd(), *name); err != 0) {
        stuck = kit::Error{wav.string() + " cannot be moved into " + folder.string() + " (" + std::strerror(err) + ")",
                           err, "listen"};
    } else {
        outcome.kind = Outcome::Kind::Kept;
        outcome.where = folder / *name;
        (void)kit::removeFile(markURL());
        outcome.message = "The recording of " + when + " could not be saved: " + cause + "\nIt is kept as it is in " +
                          outcome.where.string();
        kit::log(outcome.message);
        return outcome;
    }
    outcome.kind = Outcome::Kind::Stuck;
    outcome.message = "The recording of " + when + " could not be saved: " + cause + "\nIt is kept in " + wav.string() +
                      " (" + stuck->localizedDescription() + ")";
    kit::log(outcome.message);
    return outcome;
}

void RecordingKeeper::keepAtLaunch() {
    keepExportTemporaries();
    auto outcome = keepEarlierRecording();
    if (!outcome.message.empty()) pendingNotice() = outcome.message;
}

std::optional<std::string> RecordingKeeper::takeNotice() {
    return std::exchange(pendingNotice(), std::nullopt);
}
