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

fs::path atomicFolderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// Renames `from` to `to` unless a file is at `to` (EEXIST then); where the file system has no
// such rename, by a hard link and the removal of the old name.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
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
    if (existing == ExistingFile::Refused) {
        // Any name taken (a file, a folder, a link even to nothing) is the user's: kept.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0) return f->failure("already exists", EEXIST);
        if (errno != ENOENT) return f->failure("cannot be written (" + std::string(std::strerror(errno)) + ")", errno);
        f->m_target = file;
    } else {
        auto target = saveTarget(file);
        if (!target) return target.error();
        f->m_target = *target;
    }
    const fs::path folder = atomicFolderOf(f->m_target);
    // Opened first: a folder that cannot be synced fails the write before anything is made.
    f->m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f->m_folder < 0)
        return f->failure("cannot be written (its folder: " + std::string(std::strerror(errno)) + ")", errno);
    auto made = createTemporaryFile(folder, f->m_target.filename().string(), suffix);
    if (!made) {
        const int code = made.error().code;
        return f->failure(
            "cannot be written (" + (code > 0 ? std::string(std::strerror(code)) : made.error().description) + ")",
            code);
    }
    f->m_temporary = made->path;
    f->m_fd = made->fd;
    return f;
}

AtomicFile::~AtomicFile() {
    abandon();
    if (m_folder >= 0) ::close(m_folder);
}

int AtomicFile::duplicateDescriptor() const {
    return m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void AtomicFile::abandon() {
    if (m_fd < 0) return;
    ::unlink(m_temporary.c_str());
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
    if (sync == FileSync::ToDisk && ::fsync(m_fd) != 0) return fail("cannot be written", errno);
    if (m_existing == ExistingFile::Replaced) {
        // The mode (and where this process may set it, the owner) of the file replaced.
        if (struct stat old{}; ::stat(m_target.c_str(), &old) == 0) {
            if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
                ::fchown(m_fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
                return fail("cannot be written", errno);
            if (::fchmod(m_fd, old.st_mode & 0777) != 0) return fail("cannot be written", errno);
        }
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) return fail("cannot be replaced", errno);
    } else if (const int err = renameNoReplace(m_temporary, m_target); err != 0) {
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
    if (sync == FileSync::ToDisk && ::fsync(m_folder) != 0)
        return failure(
            "was written, but its folder cannot be synced to disk (" + std::string(std::strerror(errno)) + ")", errno);
    return {};
}

}  // namespace kit
