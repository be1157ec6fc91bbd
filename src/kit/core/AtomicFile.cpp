#include "kit/core/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit {

namespace fs = std::filesystem;

namespace {

// Renames `from` to `to` in the folder open at `dir` unless a file is at `to` (EEXIST then);
// where the file system has no such rename, by a hard link and the removal of the old name.
int renameInFolderNoReplace(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
}

void replaceNamesIn(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

Error AtomicFile::failure(const std::string& what, int code) const {
    return Error{m_path.string() + " " + what, code, "kit.file"};
}

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const fs::path& file, ExistingFile existing,
                                                       const std::string& suffix) {
    std::unique_ptr<AtomicFile> f(new AtomicFile());
    f->m_path = file;
    f->m_existing = existing;
    // The folder is reached by the link rule and held open; with Refused any name taken (a file,
    // a folder, a link even to nothing) is the user's: kept.
    auto place = createTemporaryBeside(
        file, existing == ExistingFile::Refused ? FinalLink::Refused : FinalLink::Followed, suffix);
    if (!place) return place.error();
    f->m_target = place->target;
    f->m_folder = std::move(place->folder);
    f->m_name = place->name;
    f->m_temporaryName = place->temporaryName;
    f->m_temporary = place->temporaryPath;
    f->m_fd = place->temporary.release();
    return f;
}

AtomicFile::~AtomicFile() {
    abandon();
}

int AtomicFile::duplicateDescriptor() const {
    return m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void AtomicFile::abandon() {
    if (m_fd < 0) return;
    // Only the temporary made here: not a file put at its name since.
    struct stat opened {
    }, named{};
    if (::fstat(m_fd, &opened) == 0 &&
        ::fstatat(m_folder.fd(), m_temporaryName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(m_folder.fd(), m_temporaryName.c_str(), 0);
    ::close(m_fd);
    m_fd = -1;
}

std::string AtomicFile::describe(std::string text) const {
    if (m_temporary.empty()) return text;
    replaceNamesIn(text, m_temporary.string(), m_path.string());
    replaceNamesIn(text, m_temporary.filename().string(), m_path.filename().string());
    return text;
}

Status AtomicFile::commit(FileSync sync) {
    if (m_fd < 0) return failure("cannot be written (it was abandoned)", EBADF);
    auto fail = [&](const std::string& what, int err) {
        abandon();
        return failure(what + " (" + std::strerror(err) + ")", err);
    };
    const int folder = m_folder.fd();
    if (sync == FileSync::ToDisk && ::fsync(m_fd) != 0) return fail("cannot be written", errno);
    if (m_existing == ExistingFile::Replaced) {
        // The mode (and where this process may set it, the owner) of the file replaced.
        if (struct stat old{};
            ::fstatat(folder, m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
            if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
                ::fchown(m_fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
                return fail("cannot be written", errno);
            if (::fchmod(m_fd, old.st_mode & 0777) != 0) return fail("cannot be written", errno);
        }
        if (::renameat(folder, m_temporaryName.c_str(), folder, m_name.c_str()) != 0)
            return fail("cannot be replaced", errno);
    } else if (const int err = renameInFolderNoReplace(folder, m_temporaryName, m_name); err != 0) {
        abandon();
        if (err == EEXIST) return failure("already exists", EEXIST);
        return failure("cannot be written (" + std::string(std::strerror(err)) + ")", err);
    }
    // In place: the descriptor's close ends the write (a file system that reports a failed write
    // only now fails it), and the rename reaches the disk with the folder.
    const bool closed = ::close(m_fd) == 0;
    const int closeError = errno;
    m_fd = -1;
    if (!closed) return failure("cannot be written (" + std::string(std::strerror(closeError)) + ")", closeError);
    if (sync == FileSync::ToDisk && ::fsync(folder) != 0)
        return failure(
            "was written, but its folder cannot be synced to disk (" + std::string(std::strerror(errno)) + ")", errno);
    return {};
}

}  // namespace kit
