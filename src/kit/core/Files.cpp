#include "kit/core/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace kit {

namespace fs = std::filesystem;

namespace {

Error fileError(const fs::path& file, const std::string& what) {
    return Error{file.string() + " " + what, 0, "kit.file"};
}

std::string errnoText(int err) {
    return std::strerror(err);
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

OpenFile::~OpenFile() {
    if (m_fd >= 0) ::close(m_fd);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

int OpenFile::release() {
    return std::exchange(m_fd, -1);
}

std::string OpenFile::reopenPath() const {
    return "/proc/self/fd/" + std::to_string(m_fd);
}

namespace {

// What a path that is not a regular file is, for the message.
std::string notRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is not a regular file (a FIFO)";
    if (S_ISSOCK(mode)) return "is not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is not a regular file (a device)";
    return "is not a regular file";
}

// "<file> is too large (<size> bytes; at most <maxBytes> are read)"; without a size known: "(more
// than <maxBytes> bytes)".
Error tooLarge(const fs::path& file, std::optional<std::uint64_t> size, std::uint64_t maxBytes) {
    return Error{file.string() + " is too large (" +
                     (size ? std::to_string(*size) + " bytes; at most " + std::to_string(maxBytes) + " are read)"
                           : "more than " + std::to_string(maxBytes) + " bytes)"),
                 EFBIG, "kit.file"};
}

}  // namespace

Result<std::optional<OpenFile>> openRegularFile(const fs::path& file, std::uint64_t maxBytes, FinalLink finalLink) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever (and a regular file
    // reads as ever with it).
    const int noFollow = finalLink == FinalLink::Refused ? O_NOFOLLOW : 0;
    OpenFile opened(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow), 0);
    if (opened.fd() < 0) {
        if (errno == ENOENT) return std::optional<OpenFile>();
        if (errno == EISDIR) return fileError(file, "is a folder, not a file");
        return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    }
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    if (!S_ISREG(st.st_mode)) return fileError(file, notRegularText(st.st_mode));
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return tooLarge(file, static_cast<std::uint64_t>(st.st_size), maxBytes);
    return std::optional<OpenFile>(OpenFile(opened.release(), static_cast<std::uint64_t>(st.st_size)));
}

namespace {

template <typename Bytes>
Result<std::optional<Bytes>> readWholeRegularFile(const fs::path& file, std::size_t maxBytes,
                                                  FinalLink finalLink = FinalLink::Followed) {
    auto opened = openRegularFile(file, maxBytes, finalLink);
    if (!opened) return opened.error();
    if (!opened->has_value()) return std::optional<Bytes>();
    const int fd = (*opened)->fd();
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>((*opened)->size()));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError(file, "cannot be read (" + errnoText(errno) + ")");
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge(file, std::nullopt, maxBytes);
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return std::optional<Bytes>(std::move(bytes));
}

}  // namespace

Result<std::optional<std::string>> readRegularFile(const fs::path& file, std::size_t maxBytes, FinalLink finalLink) {
    return readWholeRegularFile<std::string>(file, maxBytes, finalLink);
}

Result<std::optional<std::vector<std::uint8_t>>> readRegularFileBytes(const fs::path& file, std::size_t maxBytes) {
    return readWholeRegularFile<std::vector<std::uint8_t>>(file, maxBytes);
}

Result<fs::path> moveAside(const fs::path& file, const std::string& suffix) {
    for (int i = 0; i < 10000; ++i) {
        fs::path aside = file;
        aside += suffix;
        if (i > 0) aside += "." + std::to_string(i);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without "no replace": look first (a race here only matters between
            // two copies of the program setting the same file aside at once).
            std::error_code ec;
            if (fs::exists(fs::symlink_status(aside, ec))) continue;
            if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        }
        return fileError(file, "cannot be moved (" + errnoText(errno) + ")");
    }
    return fileError(file, "has too many earlier copies");
}

namespace {

std::atomic<unsigned> s_temporaryCounter{0};

// The next name ".<base>.<pid>-<n><suffix>" of this process.
std::string temporaryName(const std::string& base, const std::string& suffix) {
    return "." + base + "." + std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(s_temporaryCounter.fetch_add(1)) + suffix;
}

bool allDigits(std::string_view s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The process id in a name made by createTemporaryFile for `base` (any base when empty) and
// `suffix` (".<base>.<pid>-<n><suffix>"), or 0 when the name is not one of those.
long temporaryFileOwner(std::string_view name, std::string_view base, std::string_view suffix) {
    if (name.size() < base.size() + suffix.size() + 5 || name[0] != '.') return 0;
    if (name.substr(name.size() - suffix.size()) != suffix) return 0;
    name.remove_suffix(suffix.size());
    if (!base.empty()) {
        if (name.substr(1, base.size()) != base || name[base.size() + 1] != '.') return 0;
        name.remove_prefix(base.size() + 2);
    } else {
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot < 2) return 0;  // a base of one character at least
        name.remove_prefix(dot + 1);
    }
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || !allDigits(name.substr(0, dash)) || !allDigits(name.substr(dash + 1)))
        return 0;
    return std::stol(std::string(name.substr(0, dash)));
}

// Whether a process of this id runs in this process's namespace. A process of another namespace
// (a container or sandbox sharing the folder) may be running under an id that is free here, or
// another one may have taken it: the id alone never shows that a run is over.
bool processIsRunning(long pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    if (static_cast<pid_t>(pid) == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock (flock) that marks a temporary file as in use, on the descriptor its writer keeps
// open: held now, held by another open descriptor, or the file system has no such locks.
enum class TemporaryLock { Held, Busy, NoLocks };
TemporaryLock lockTemporary(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? TemporaryLock::Busy : TemporaryLock::NoLocks;
    }
    return TemporaryLock::Held;
}

}  // namespace

Result<TemporaryFile> createTemporaryFile(const fs::path& folder, const std::string& base, const std::string& suffix) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path path = folder / temporaryName(base, suffix);
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (fd.fd < 0) {
            if (errno == EEXIST || errno == ELOOP) continue;  // taken (perhaps by a planted link): the next name
            const int err = errno;
            return Error{path.string() + " cannot be created (" + errnoText(err) + ")", err, "kit.file"};
        }
        // Locked for as long as the descriptor is open: another run tidying the folder leaves it.
        // Between the open and the lock such a run may have taken the file for a leftover and
        // removed it (or hold it now, about to): then the next name.
        if (lockTemporary(fd.fd) == TemporaryLock::Busy) continue;
        struct stat opened {
        }, named{};
        if (::fstat(fd.fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameFile(opened, named)) continue;
        TemporaryFile made{path, fd.fd};
        fd.fd = -1;
        return made;
    }
    return fileError(folder, "has no free name for a temporary file");
}

std::vector<fs::path> removeStaleTemporaryFiles(const fs::path& folder, const std::string& base,
                                                const std::string& suffix) {
    std::vector<fs::path> removed;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const long owner = temporaryFileOwner(it->path().filename().string(), base, suffix);
        if (owner == 0) continue;
        const fs::path& path = it->path();
        // Never opened unless a regular file (opening a device may act on it), and checked again
        // on the descriptor.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // A run writing the file holds its lock, whatever namespace it runs in. Where the file
        // system has no locks, the id in the name decides. Either way a file whose run is still
        // known here stays: it may be between its last write and its rename.
        const auto lock = lockTemporary(fd.fd);
        if (lock == TemporaryLock::Busy || processIsRunning(owner)) continue;
        // Still the file that was locked (not one put at the name since).
        if (::lstat(path.c_str(), &named) != 0 || !sameFile(opened, named)) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

namespace {

std::atomic<bool> s_unnamedDisabled{false};

fs::path folderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

}  // namespace

Result<fs::path> saveTarget(const fs::path& file) {
    fs::path path = file;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return fileError(file, "cannot be written (" + errnoText(errno) + ")");
        }
        if (S_ISREG(st.st_mode)) return path;
        if (!S_ISLNK(st.st_mode))
            return fileError(file, S_ISDIR(st.st_mode) ? "cannot be written (it is a folder)"
                                                       : "cannot be written (it is not a regular file)");
        // Only this user's own links: one of another user's (even in a folder of theirs this
        // process writes in, as root) could send the save over any file this process may write.
        if (st.st_uid != ::geteuid()) {
            Error e = fileError(
                file, "cannot be written (the link " + path.string() + " belongs to another user; it is not followed)");
            e.code = EPERM;
            return e;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return fileError(file, "cannot be written (" + ec.message() + ")");
        path = to.is_absolute() ? to : folderOf(path) / to;
    }
    return fileError(file, "cannot be written (" + errnoText(ELOOP) + ")");
}

namespace {

// Gives the unnamed file open at `fd` a temporary name in `folder`: that name, or nothing when the
// file cannot be linked here (no /proc, no right to link by descriptor).
std::optional<fs::path> nameUnnamedFile(int fd, const fs::path& folder, const std::string& base) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path path = folder / temporaryName(base, ".tmp");
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return path;
        if (errno == EEXIST) continue;
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return path;
        if (errno == EEXIST) continue;
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes the whole text to the temporary file `fd`, flushed to disk when asked, with the mode (and
// where this process may, the owner) of the file it replaces, `old`.
bool fillTemporary(int fd, std::string_view text, FileSync sync, const std::optional<struct stat>& old) {
    if (old) {
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0 &&
            errno != EPERM)
            return false;
        if (::fchmod(fd, old->st_mode & 0777) != 0) return false;
    }
    return writeAll(fd, text) && (sync == FileSync::None || ::fsync(fd) == 0);
}

// Puts the finished temporary file `tmp` in the place of `file`; `tmp` is gone either way. The
// rename reaches the disk with the folder (`folder`, open when syncing); a folder that cannot
// be synced is a failed save, though the new text is in place.
Status replaceWith(const fs::path& tmp, const fs::path& file, int folder) {
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fileError(file, "cannot be replaced (" + errnoText(err) + ")");
    }
    if (folder >= 0 && ::fsync(folder) != 0)
        return fileError(file, "was written, but its folder cannot be synced to disk (" + errnoText(errno) + ")");
    return {};
}

// The descriptor's close, as the end of a write: a file system that reports the write's failure
// only now (NFS) fails it.
Status closeWritten(Fd& fd, const fs::path& file) {
    const bool closed = ::close(fd.fd) == 0;
    const int err = errno;
    fd.fd = -1;
    if (!closed) return fileError(file, "cannot be written (" + errnoText(err) + ")");
    return {};
}

}  // namespace

void setUnnamedTemporariesDisabled(bool disabled) {
    s_unnamedDisabled = disabled;
}

Status writeFileAtomically(const fs::path& asked, std::string_view text, FileSync sync) {
    auto target = saveTarget(asked);
    if (!target) return target.error();
    const fs::path& file = *target;
    const fs::path folder = folderOf(file);
    const std::string base = file.filename().string();
    std::optional<struct stat> old;
    if (struct stat st{}; ::stat(file.c_str(), &st) == 0) old = st;
    // Opened first: a folder that cannot be synced fails the save before anything changes.
    Fd dir(-1);
    if (sync == FileSync::ToDisk) {
        dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir.fd < 0) return fileError(asked, "cannot be written (its folder: " + errnoText(errno) + ")");
    }
    auto failed = [&](int err) { return fileError(asked, "cannot be written (" + errnoText(err) + ")"); };
    if (!s_unnamedDisabled) {
        Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd.fd >= 0) {
            // Locked before it has a name, and until it has taken the file's: no other run ever
            // takes it for a leftover.
            (void)lockTemporary(fd.fd);
            if (!fillTemporary(fd.fd, text, sync, old)) return failed(errno);
            if (auto tmp = nameUnnamedFile(fd.fd, folder, base)) {
                auto replaced = replaceWith(*tmp, file, dir.fd);
                auto closed = closeWritten(fd, asked);
                return !replaced ? replaced : closed;
            }
            // It cannot be named here: written again under a name below.
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
            // Anything but a file system without unnamed files (permissions, a missing folder).
            return failed(errno);
        }
    }
    auto made = createTemporaryFile(folder, base, ".tmp");
    if (!made)
        return fileError(asked, "cannot be written (" +
                                    (made.error().code > 0 ? errnoText(made.error().code) : made.error().description) +
                                    ")");
    Fd fd(made->fd);
    if (!fillTemporary(fd.fd, text, sync, old)) {
        const int err = errno;
        ::unlink(made->path.c_str());
        return failed(err);
    }
    auto replaced = replaceWith(made->path, file, dir.fd);
    auto closed = closeWritten(fd, asked);
    return !replaced ? replaced : closed;
}

}  // namespace kit
