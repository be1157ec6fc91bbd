#include "kit/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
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
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This user (the effective one) or root: who may own what the walk goes through.
bool isThisUserOrRoot(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

// A link is followed only when it is this user's or root's: another user's link (one in that
// user's folder, where root runs for that user's home, say) could lead to any file this process may
// read or write.
bool isAnotherUsersLink(const struct stat& st) {
    return !isThisUserOrRoot(st.st_uid);
}

// A buffer size for the reentrant user and group lookups (grown on ERANGE).
std::size_t lookupBufferSize() {
    const long n = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 16384;
}

// A user's name and id ("nobody (65534)"), or the id alone when it has no name.
std::string userText(uid_t uid) {
    std::vector<char> buf(lookupBufferSize());
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    return found ? std::string(found->pw_name) + " (" + std::to_string(uid) + ")" : std::to_string(uid);
}

// The id of the user named `name`, when there is one.
std::optional<uid_t> uidNamed(const char* name) {
    std::vector<char> buf(lookupBufferSize());
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    if (!found) return std::nullopt;
    return found->pw_uid;
}

// Whether no user but this one (and root) is in the group `gid`: none of its members, and no
// user has it as their own group (a private group holds its user alone). Looked up once per group
// for the run.
bool groupHoldsNoOtherUser(gid_t gid) {
    static std::mutex mutex;
    static std::map<std::pair<uid_t, gid_t>, bool> known;
    const uid_t me = ::geteuid();
    std::lock_guard lock(mutex);
    if (auto it = known.find({me, gid}); it != known.end()) return it->second;
    bool alone = true;
    std::vector<char> buf(lookupBufferSize());
    struct group gr {};
    struct group* group = nullptr;
    while (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &group) == ERANGE) buf.resize(buf.size() * 2);
    if (group)
        for (char** member = group->gr_mem; alone && member && *member; ++member) {
            const auto uid = uidNamed(*member);
            alone = uid && isThisUserOrRoot(*uid);
        }
    // Every user whose own group it is. (The list of users is read under this lock: no other walk
    // of this process reads it meanwhile.)
    std::vector<char> pwBuf(lookupBufferSize());
    struct passwd pw {};
    struct passwd* entry = nullptr;
    ::setpwent();
    while (alone) {
        const int err = ::getpwent_r(&pw, pwBuf.data(), pwBuf.size(), &entry);
        if (err == ERANGE) {
            pwBuf.resize(pwBuf.size() * 2);
            continue;
        }
        if (err != 0 || !entry) break;
        if (entry->pw_gid == gid && !isThisUserOrRoot(entry->pw_uid)) alone = false;
    }
    ::endpwent();
    known[{me, gid}] = alone;
    return alone;
}

// Why a user other than this one and root could change the folder `dir` (rename, remove or put
// something at a name in it), or nothing when none can. `next` is what the walk takes from it,
// named `nextName` (none: it takes nothing, or makes it): in a sticky folder (/tmp) only an
// entry's owner may replace it, so such a folder passes when that entry is this user's or root's.
std::optional<std::string> whyOthersCanChange(const struct stat& dir, const struct stat* next,
                                              const std::string& nextName) {
    if (!isThisUserOrRoot(dir.st_uid)) return "it belongs to " + userText(dir.st_uid);
    const bool sticky = (dir.st_mode & S_ISVTX) != 0;
    std::optional<std::string> writers;
    if (dir.st_mode & S_IWOTH)
        writers = "anyone may write in it";
    else if ((dir.st_mode & S_IWGRP) && !groupHoldsNoOtherUser(dir.st_gid))
        writers = "its group " + std::to_string(dir.st_gid) + " holds other users, who may write in it";
    if (!writers) return std::nullopt;
    if (sticky && (!next || isThisUserOrRoot(next->st_uid))) return std::nullopt;
    if (sticky) return *writers + ", and " + nextName + " in it belongs to " + userText(next->st_uid);
    return writers;
}

// What a walk reached: the folder that holds the file (open, O_PATH), the file's name there, where
// that is (for messages and for callers that need a name), and what is at the name (lstat),
// when anything is. A walk that ends at a folder: that folder, its path and its stat, no name.
struct Reached {
    Fd dir{-1};
    std::string name;
    fs::path path;
    std::optional<struct stat> st;
};

// Whether a link at the last part is followed (the file it leads to is reached) or kept (the link
// itself is reached).
enum class LastLink { Followed, Kept };

// Where a walk ends: at its last part, whatever is there (a file, or nothing yet); at a folder
// (every part is one); at a folder, making the ones that are missing on the way.
enum class Ending { AtLastPart, AtFolder, AtFolderMade };

// Walks to `file` one part at a time from the root of the file system (a relative path from the
// working folder), each part opened without following a link and looked at on its descriptor:
// - every folder it goes through (and a folder it ends at) is this user's or root's and no other
//   user may write in it (whyOthersCanChange); one that fails is refused, naming it, with the code
//   kFolderOthersCanChange;
// - a link is followed only when it is this user's or root's (another user's: EPERM), its target
//   read through the descriptor that was checked and walked by the same rule.
// Errors read "<file> <verb> (<what>)" and carry a code: ENOENT when a folder on the way is
// missing, ELOOP for too many links, ENOTDIR where a part on the way is no folder.
Result<Reached> walkPath(const fs::path& file, LastLink lastLink, const std::string& verb, Ending ending) {
    auto fail = [&](const std::string& what, int code) {
        return Error{file.string() + " " + verb + " (" + what + ")", code, "kit.file"};
    };
    auto failErrno = [&] {
        const int err = errno;
        return fail(errnoText(err), err);
    };
    auto refuse = [&](const fs::path& folder, const std::string& why) {
        return fail(folder.string() + " is a folder another user can change (" + why + "); it is not used",
                    kFolderOthersCanChange);
    };
    fs::path whole = file.empty() ? fs::path(".") : file;
    if (whole.is_relative()) {
        std::error_code ec;
        const fs::path working = fs::current_path(ec);
        if (ec) return fail(ec.message(), ec.value());
        whole = working / whole;
    }
    std::deque<std::string> parts;
    for (const auto& part : whole.relative_path()) parts.push_back(part.string());
    if (ending == Ending::AtLastPart &&
        (parts.empty() || parts.back().empty() || parts.back() == "." || parts.back() == ".."))
        return fail("it is a folder", EISDIR);
    Reached at;
    struct stat dirSt {};
    fs::path here;
    const auto openRoot = [&] {
        at.dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        here = "/";
        return at.dir.fd >= 0 && ::fstat(at.dir.fd, &dirSt) == 0;
    };
    if (!openRoot()) return failErrno();
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        const bool last = parts.empty() && ending == Ending::AtLastPart;
        if (part == "..") {
            Fd up(::openat(at.dir.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (up.fd < 0 || ::fstat(up.fd, &dirSt) != 0) return failErrno();
            at.dir = std::move(up);
            here = here.parent_path();
            if (last) return fail("it is a folder", EISDIR);
            continue;
        }
        Fd item(::openat(at.dir.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (item.fd < 0 && errno == ENOENT && (last || ending == Ending::AtFolderMade)) {
            // Nothing there: the file not made yet, or a folder made here now. What is made in
            // this folder is this user's, so a sticky one passes.
            if (auto why = whyOthersCanChange(dirSt, nullptr, part)) return refuse(here, *why);
            if (last) {
                at.name = part;
                at.path = here / part;
                return at;
            }
            if (::mkdirat(at.dir.fd, part.c_str(), 0777) != 0 && errno != EEXIST) return failErrno();
            item = Fd(::openat(at.dir.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        struct stat st {};
        if (item.fd < 0 || ::fstat(item.fd, &st) != 0) return failErrno();
        if (auto why = whyOthersCanChange(dirSt, &st, (here / part).string())) return refuse(here, *why);
        if (S_ISLNK(st.st_mode) && !(last && lastLink == LastLink::Kept)) {
            if (isAnotherUsersLink(st))
                return fail("the link " + (here / part).string() + " belongs to another user; it is not followed",
                            EPERM);
            if (++links > 40) return fail(errnoText(ELOOP), ELOOP);
            // Read through the descriptor whose owner was checked, never by its name again.
            std::string to(static_cast<std::size_t>(PATH_MAX), '\0');
            const ssize_t n = ::readlinkat(item.fd, "", to.data(), to.size());
            if (n < 0) return failErrno();
            if (n == 0 || static_cast<std::size_t>(n) >= to.size()) return fail(errnoText(ENAMETOOLONG), ENAMETOOLONG);
            to.resize(static_cast<std::size_t>(n));
            const fs::path target = to;
            if (target.is_absolute() && !openRoot()) return failErrno();
            std::vector<std::string> targetParts;
            for (const auto& p : target.relative_path()) targetParts.push_back(p.string());
            parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
            // A link whose target ends in "/" (or ".") leads to a folder.
            if (last && (targetParts.empty() || targetParts.back().empty() || targetParts.back() == "." ||
                         targetParts.back() == ".."))
                return fail("it is a folder", EISDIR);
            continue;
        }
        if (last) {
            at.name = part;
            at.path = here / part;
            at.st = st;
            return at;
        }
        if (!S_ISDIR(st.st_mode)) return fail((here / part).string() + " is not a folder", ENOTDIR);
        // The folder itself (no link: opened without following one): the next part is taken from
        // this descriptor.
        at.dir = std::move(item);
        dirSt = st;
        here /= part;
    }
    if (ending == Ending::AtLastPart) return fail("it is a folder", EISDIR);
    // The folder the caller takes from or makes in.
    if (auto why = whyOthersCanChange(dirSt, nullptr, "")) return refuse(here, *why);
    at.path = here;
    at.st = dirSt;
    return at;
}

// Walks to `file` (walkPath): the caller opens, makes or removes its last part, `Reached::name` in
// the folder `Reached::dir`.
Result<Reached> walkTo(const fs::path& file, LastLink lastLink, const std::string& verb) {
    return walkPath(file, lastLink, verb, Ending::AtLastPart);
}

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
    auto reached =
        walkTo(file, finalLink == FinalLink::Refused ? LastLink::Kept : LastLink::Followed, "cannot be read");
    if (!reached) {
        if (reached.error().code == ENOENT) return std::optional<OpenFile>();
        if (reached.error().code == EISDIR) return fileError(file, "is a folder, not a file");
        return reached.error();
    }
    if (!reached->st) return std::optional<OpenFile>();
    // What is at the name decides before anything is opened: opening a device may act on it (a
    // watchdog, a tape).
    const struct stat& named = *reached->st;
    if (S_ISLNK(named.st_mode)) return fileError(file, "cannot be read (" + errnoText(ELOOP) + ")");
    if (!S_ISREG(named.st_mode)) return fileError(file, notRegularText(named.st_mode));
    if (static_cast<std::uint64_t>(named.st_size) > maxBytes)
        return tooLarge(file, static_cast<std::uint64_t>(named.st_size), maxBytes);
    // O_NOFOLLOW, and the same file on the descriptor: something put at the name since is refused.
    // O_NONBLOCK: a FIFO put there since never holds the open up (and a regular file reads as ever
    // with it).
    OpenFile opened(
        ::openat(reached->dir.fd, reached->name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW), 0);
    if (opened.fd() < 0) {
        if (errno == ENOENT) return std::optional<OpenFile>();
        return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    }
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    if (!sameFile(st, named)) return fileError(file, "cannot be read (it changed while it was opened)");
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
    // Where `file` is this user's link (a settings file kept among dotfiles), the file it leads to
    // is set aside, in its own folder, and the link stays for the next save to write through.
    auto reached = walkTo(file, LastLink::Followed, "cannot be moved");
    if (!reached) return reached.error();
    const int dir = reached->dir.fd;
    const std::string& name = reached->name;
    for (int i = 0; i < 10000; ++i) {
        std::string aside = name + suffix;
        if (i > 0) aside += "." + std::to_string(i);
        const fs::path asidePath = reached->path.parent_path() / aside;
        if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) return asidePath;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without "no replace": look first (a race here only matters between
            // two copies of the program setting the same file aside at once).
            struct stat st {};
            if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (::renameat(dir, name.c_str(), dir, aside.c_str()) == 0) return asidePath;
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

namespace {

std::mutex s_hookMutex;
std::function<void(const fs::path&)> s_temporaryCreatedHook;

void temporaryCreated(const fs::path& made) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(s_hookMutex);
        hook = s_temporaryCreatedHook;
    }
    if (hook) hook(made);
}

// Opens the folder `folder` by the walk (walkPath: no part, the folder included, that another user
// can change), for the *at calls (O_PATH).
Result<Fd> openWalkedFolder(const fs::path& folder, const std::string& verb) {
    auto reached = walkPath(folder, LastLink::Followed, verb, Ending::AtFolder);
    if (!reached) return reached.error();
    return std::move(reached->dir);
}

struct MadeTemporary {
    std::string name;
    int fd = -1;
};

// createTemporaryFile in the folder open at `dir` (`folder` names it).
Result<MadeTemporary> createTemporaryIn(int dir, const fs::path& folder, const std::string& base,
                                        const std::string& suffix) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = temporaryName(base, suffix);
        Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (fd.fd < 0) {
            if (errno == EEXIST || errno == ELOOP) continue;  // taken (perhaps by a planted link): the next name
            const int err = errno;
            return Error{(folder / name).string() + " cannot be created (" + errnoText(err) + ")", err, "kit.file"};
        }
        temporaryCreated(folder / name);
        // Locked for as long as the descriptor is open: another run tidying the folder leaves it.
        // Between the open and the lock such a run may have taken the file for a leftover and
        // removed it (or hold it now, about to): then the next name, and this one goes when it is
        // still the file made here.
        const auto lock = lockTemporary(fd.fd);
        struct stat opened {
        }, named{};
        const bool still = ::fstat(fd.fd, &opened) == 0 &&
                           ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named);
        if (lock == TemporaryLock::Busy || !still) {
            if (still) ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        MadeTemporary out{name, fd.fd};
        fd.fd = -1;
        return out;
    }
    return fileError(folder, "has no free name for a temporary file");
}

}  // namespace

void setTemporaryCreatedHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(s_hookMutex);
    s_temporaryCreatedHook = std::move(hook);
}

Result<TemporaryFile> createTemporaryFile(const fs::path& folder, const std::string& base, const std::string& suffix) {
    auto dir = openWalkedFolder(folder, "cannot hold a temporary file");
    if (!dir) {
        const Error& e = dir.error();
        // The old wording for a folder that is not there.
        if (e.code == ENOENT || e.code == ENOTDIR || e.code == EACCES)
            return Error{
                (folder / temporaryName(base, suffix)).string() + " cannot be created (" + errnoText(e.code) + ")",
                e.code, "kit.file"};
        return e;
    }
    auto made = createTemporaryIn(dir->fd, folder, base, suffix);
    if (!made) return made.error();
    return TemporaryFile{folder / made->name, made->fd};
}

std::vector<fs::path> removeStaleTemporaryFiles(const fs::path& folder, const std::string& base,
                                                const std::string& suffix) {
    std::vector<fs::path> removed;
    auto walked = openWalkedFolder(folder, "cannot be listed");
    if (!walked) return removed;
    const int dir = walked->fd;
    DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return removed;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const auto& name : names) {
        const long owner = temporaryFileOwner(name, base, suffix);
        if (owner == 0) continue;
        // Never opened unless a regular file (opening a device may act on it), and checked again
        // on the descriptor.
        struct stat named {};
        if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
        Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !sameFile(opened, named)) continue;
        // A run writing the file holds its lock, whatever namespace it runs in. Where the file
        // system has no locks, the id in the name decides. Either way a file whose run is still
        // known here stays: it may be between its last write and its rename.
        const auto lock = lockTemporary(fd.fd);
        if (lock == TemporaryLock::Busy || processIsRunning(owner)) continue;
        // Still the file that was locked (not one put at the name since).
        if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named)) continue;
        if (::unlinkat(dir, name.c_str(), 0) == 0) removed.push_back(folder / name);
    }
    return removed;
}

namespace {

std::atomic<bool> s_unnamedDisabled{false};

// The file a save of `file` replaces, reached by the walk, and checked to be a regular file
// where there is one.
Result<Reached> reachForSave(const fs::path& file) {
    auto reached = walkTo(file, LastLink::Followed, "cannot be written");
    if (!reached) {
        if (reached.error().code == EISDIR) return fileError(file, "cannot be written (it is a folder)");
        return reached.error();
    }
    if (reached->st && !S_ISREG(reached->st->st_mode))
        return fileError(file, S_ISDIR(reached->st->st_mode) ? "cannot be written (it is a folder)"
                                                             : "cannot be written (it is not a regular file)");
    return reached;
}

}  // namespace

Result<fs::path> saveTarget(const fs::path& file) {
    auto reached = reachForSave(file);
    if (!reached) return reached.error();
    return reached->path;
}

namespace {

// Gives the unnamed file open at `fd` a temporary name in the folder open at `dir`: that name, or
// nothing when the file cannot be linked here (no /proc, no right to link by descriptor).
std::optional<std::string> nameUnnamedFile(int fd, int dir, const std::string& base) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = temporaryName(base, ".tmp");
        if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno == EEXIST) continue;
        if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return name;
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

// Puts the finished temporary file `tmp` in the place of `name`, both in the folder open at `dir`;
// `tmp` is gone either way. The rename reaches the disk with the folder (`syncDir`, open when
// syncing); a folder that cannot be synced is a failed save, though the new text is in place.
Status replaceWith(int dir, const std::string& tmp, const std::string& name, const fs::path& file, int syncDir) {
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir, tmp.c_str(), 0);
        return fileError(file, "cannot be replaced (" + errnoText(err) + ")");
    }
    if (syncDir >= 0 && ::fsync(syncDir) != 0)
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
    // The folder the file is in is walked to and held open: the temporary file
    // is made, named and renamed there, whatever is put at the names on the way meanwhile.
    auto reached = reachForSave(asked);
    if (!reached) return reached.error();
    const int folder = reached->dir.fd;
    const std::string& name = reached->name;
    const std::string& base = name;
    const fs::path& file = reached->path;
    std::optional<struct stat> old = reached->st;
    // Opened first: a folder that cannot be synced fails the save before anything changes.
    Fd dir(-1);
    if (sync == FileSync::ToDisk) {
        dir.fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir.fd < 0) return fileError(asked, "cannot be written (its folder: " + errnoText(errno) + ")");
    }
    auto failed = [&](int err) { return fileError(asked, "cannot be written (" + errnoText(err) + ")"); };
    if (!s_unnamedDisabled) {
        Fd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd.fd >= 0) {
            // Locked before it has a name, and until it has taken the file's: no other run ever
            // takes it for a leftover.
            (void)lockTemporary(fd.fd);
            if (!fillTemporary(fd.fd, text, sync, old)) return failed(errno);
            if (auto tmp = nameUnnamedFile(fd.fd, folder, base)) {
                auto replaced = replaceWith(folder, *tmp, name, file, dir.fd);
                auto closed = closeWritten(fd, asked);
                return !replaced ? replaced : closed;
            }
            // It cannot be named here: written again under a name below.
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
            // Anything but a file system without unnamed files (permissions, a missing folder).
            return failed(errno);
        }
    }
    auto made = createTemporaryIn(folder, file.parent_path(), base, ".tmp");
    if (!made)
        return fileError(asked, "cannot be written (" +
                                    (made.error().code > 0 ? errnoText(made.error().code) : made.error().description) +
                                    ")");
    Fd fd(made->fd);
    if (!fillTemporary(fd.fd, text, sync, old)) {
        const int err = errno;
        ::unlinkat(folder, made->name.c_str(), 0);
        return failed(err);
    }
    auto replaced = replaceWith(folder, made->name, name, file, dir.fd);
    auto closed = closeWritten(fd, asked);
    return !replaced ? replaced : closed;
}

Status createFolders(const fs::path& folder) {
    auto made = walkPath(folder, LastLink::Followed, "cannot be made", Ending::AtFolderMade);
    if (!made) return made.error();
    return {};
}

Status removeFile(const fs::path& file) {
    auto reached = walkTo(file, LastLink::Kept, "cannot be removed");
    if (!reached) return reached.error().code == ENOENT ? Status() : Status(reached.error());
    if (!reached->st) return {};
    if (S_ISDIR(reached->st->st_mode)) return fileError(file, "cannot be removed (it is a folder)");
    if (::unlinkat(reached->dir.fd, reached->name.c_str(), 0) != 0 && errno != ENOENT)
        return fileError(file, "cannot be removed (" + errnoText(errno) + ")");
    return {};
}

Result<std::optional<OpenFile>> openFolder(const fs::path& folder) {
    auto walked = openWalkedFolder(folder, "cannot be read");
    if (!walked) {
        if (walked.error().code == ENOENT) return std::optional<OpenFile>();
        return walked.error();
    }
    OpenFile opened(::openat(walked->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    if (opened.fd() < 0) return fileError(folder, "cannot be read (" + errnoText(errno) + ")");
    return std::optional<OpenFile>(std::move(opened));
}

Result<FileForWriting> createFileForWriting(const fs::path& file, unsigned mode, ExistingWrite existing) {
    auto reached = reachForSave(file);
    if (!reached) return reached.error();
    auto failed = [&](const std::string& why, int code) {
        return Error{file.string() + " cannot be written (" + why + ")", code, "kit.file"};
    };
    const std::optional<struct stat>& named = reached->st;
    if (named) {
        if (existing == ExistingWrite::Refused) return Error{file.string() + " already exists", EEXIST, "kit.file"};
        if (named->st_uid != ::geteuid()) return failed("it belongs to another user; it is not replaced", EPERM);
    }
    // Never waiting on the open (a FIFO put at the name since), never following a link put there,
    // and a new file made only where nothing is.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (named ? 0 : O_CREAT | O_EXCL);
    Fd fd(::openat(reached->dir.fd, reached->name.c_str(), flags, static_cast<mode_t>(mode & 07777)));
    if (fd.fd < 0) return failed(errnoText(errno), errno);
    struct stat opened {};
    if (::fstat(fd.fd, &opened) != 0) return failed(errnoText(errno), errno);
    if (!S_ISREG(opened.st_mode)) return failed("it is not a regular file", EINVAL);
    if (named) {
        if (!sameFile(opened, *named)) return failed("it changed while it was opened", EAGAIN);
        if (::ftruncate(fd.fd, 0) != 0) return failed(errnoText(errno), errno);
    }
    const int fileFlags = ::fcntl(fd.fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd.fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) return failed(errnoText(errno), errno);
    FileForWriting out;
    out.file = OpenFile(std::exchange(fd.fd, -1), 0);
    out.created = !named;
    return out;
}

Result<bool> nameIsTaken(const fs::path& file) {
    auto reached = walkTo(file, LastLink::Kept, "cannot be looked at");
    if (!reached) {
        if (reached.error().code == ENOENT) return false;
        if (reached.error().code == EISDIR) return true;
        return reached.error();
    }
    return reached->st.has_value();
}

Result<PlaceForWriting> createTemporaryBeside(const fs::path& file, FinalLink finalLink, const std::string& suffix) {
    auto failed = [&](const std::string& why, int code) {
        return Error{file.string() + " cannot be written (" + why + ")", code, "kit.file"};
    };
    Result<Reached> reached = Error{};
    if (finalLink == FinalLink::Refused) {
        // Any name taken is the user's: kept.
        reached = walkTo(file, LastLink::Kept, "cannot be written");
        if (!reached && reached.error().code == EISDIR)
            return Error{file.string() + " already exists", EEXIST, "kit.file"};
        if (reached && reached->st) return Error{file.string() + " already exists", EEXIST, "kit.file"};
    } else {
        reached = reachForSave(file);
    }
    if (!reached) return reached.error();
    PlaceForWriting place;
    // Opened for reading: a folder that cannot be flushed fails the write before anything is made.
    place.folder = OpenFile(::openat(reached->dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    if (place.folder.fd() < 0) return failed("its folder: " + errnoText(errno), errno);
    place.name = reached->name;
    place.target = reached->path;
    const fs::path folder = place.target.parent_path();
    auto made = createTemporaryIn(place.folder.fd(), folder, place.name, suffix);
    if (!made)
        return failed(made.error().code > 0 ? errnoText(made.error().code) : made.error().description,
                      made.error().code);
    place.temporaryName = made->name;
    place.temporaryPath = folder / made->name;
    place.temporary = OpenFile(made->fd, 0);
    return place;
}

}  // namespace kit
