#include "kit/core/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

bool writeAll(int fd, const std::string& text) {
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

Result<std::optional<std::string>> readRegularFile(const fs::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) return fileError(file, "cannot be read (" + errnoText(errno) + ")");
    if (S_ISDIR(st.st_mode)) return fileError(file, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return fileError(file, "is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fileError(file, "is too large (" + std::to_string(st.st_size) + " bytes; at most " +
                                   std::to_string(maxBytes) + " are read)");
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError(file, "cannot be read (" + errnoText(errno) + ")");
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes)
            return fileError(file, "is too large (more than " + std::to_string(maxBytes) + " bytes)");
        text.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(text));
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

Status writeFileAtomically(const fs::path& file, const std::string& text) {
    std::string tmpl = file.string() + ".XXXXXX";
    // mkostemp creates the file with O_EXCL (0600): a link planted at the name is never followed.
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.fd < 0) return fileError(file, "cannot be written (" + errnoText(errno) + ")");
    const fs::path tmp = tmpl;
    bool ok = writeAll(fd.fd, text) && ::fsync(fd.fd) == 0;
    int err = errno;
    if (::close(fd.fd) != 0 && ok) ok = false, err = errno;
    fd.fd = -1;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fileError(file, "cannot be written (" + errnoText(err) + ")");
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return fileError(file, "cannot be replaced (" + errnoText(err) + ")");
    }
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

}  // namespace kit
