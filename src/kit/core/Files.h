#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

// Errors of these functions read "<path> <what went wrong>", for callers to put after a noun
// ("The configuration file ...").

// The one way to read a file the program did not just write (a setting, a tour, a cached tile, an
// interface file, a picture, a sound): the file is opened without waiting (O_NONBLOCK: a FIFO
// never holds the open up), checked on the open descriptor to be a regular file (a link to a
// device or a FIFO is refused, whatever the name looked like a moment before) of at most
// `maxBytes` bytes, and read no further than that.

// A regular file open for reading: the descriptor is closed with the object.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return m_fd; }
    // Its size when it was opened.
    std::uint64_t size() const { return m_size; }
    // The descriptor is the caller's from now on (to close).
    int release();
    // A name that opens this same file again (for a library that only takes names), whatever is
    // at the original path by then.
    std::string reopenPath() const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Opens `file` as above. Nothing (not an error) when there is no file at the path. An error, with
// a sentence naming the file, when the path is something else than a regular file (a folder, a
// FIFO, a device, a socket), cannot be opened (permissions), or is larger than `maxBytes` (then
// with the code EFBIG).
// With FinalLink::Refused, `file` itself may not be a symbolic link (O_NOFOLLOW: one put at its
// name since the caller looked is an error, never followed).
enum class FinalLink { Followed, Refused };
Result<std::optional<OpenFile>> openRegularFile(const std::filesystem::path& file, std::uint64_t maxBytes,
                                                FinalLink finalLink = FinalLink::Followed);

// Reads a whole regular file of at most `maxBytes` bytes, opened by openRegularFile (same
// errors); a file that grows past the bound while it is read is refused the same way.
Result<std::optional<std::string>> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                                   FinalLink finalLink = FinalLink::Followed);
// The same as bytes (pictures and other binary files).
Result<std::optional<std::vector<std::uint8_t>>> readRegularFileBytes(const std::filesystem::path& file,
                                                                      std::size_t maxBytes);

// Moves `file` aside as "<file><suffix>", or "<file><suffix>.1", ".2"... when that name is taken:
// an earlier copy is never replaced. Returns the name used.
Result<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& suffix);

// Writes `text` to `file` atomically: the whole text goes into a file without a name in the same
// folder (O_TMPFILE; a run killed meanwhile leaves nothing behind), flushed to disk when `sync`,
// then named with linkat and renamed over `file`; with `sync`, the folder is flushed after the
// rename, and a folder that cannot be flushed fails the save. Where the file system has no
// unnamed files, the temporary file is one made by createTemporaryFile (".<name>.<pid>-<n>.tmp"),
// which removeStaleTemporaryFiles removes once that run is gone. The new file keeps the mode (and,
// where this process may set it, the owner) of the file it replaces; a new one is 0600. Where
// `file` is a symbolic link (a settings file kept among dotfiles), the file the links lead to is
// written, in its own folder, and the links stay (see saveTarget: another user's link, or one to a
// folder, a FIFO or a device, is refused).
enum class FileSync { ToDisk, None };
Status writeFileAtomically(const std::filesystem::path& file, std::string_view text, FileSync sync = FileSync::ToDisk);

// The file writeFileAtomically replaces for `file`: `file`, or where it is a symbolic link (a
// settings file kept in a folder of dotfiles), the file the links lead to, which may not exist
// yet. Only links that belong to this user are followed: another user's link (one in that user's
// folder, where root saves, say) could send the save over any file this process may write. An
// error when a link belongs to another user (code EPERM), or the links end at something other
// than a regular file (a folder, a FIFO, a device) or loop. Files the program stores are read by
// the same rule (readStoredFile): never through another user's link.
Result<std::filesystem::path> saveTarget(const std::filesystem::path& file);

// For tests: writeFileAtomically behaves as on a file system without unnamed files.
void setUnnamedTemporariesDisabled(bool disabled);

// A temporary file made by createTemporaryFile: its name and a descriptor open for writing (the
// caller closes it).
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
};

// Makes a new hidden file in `folder` named ".<base>.<pid>-<n><suffix>" (pid: this process; n
// counting up past names already taken), created exclusively with mode 0600: a file or a link
// planted at that name is never followed, opened or replaced. The descriptor holds a lock (flock)
// on the file for as long as it stays open: that lock, not the pid, tells other runs the file is
// in use.
Result<TemporaryFile> createTemporaryFile(const std::filesystem::path& folder, const std::string& base,
                                          const std::string& suffix);

// Removes what runs that ended without tidying up (killed, crashed) left in `folder`: regular
// files named exactly as createTemporaryFile names them for `base` (an empty one: for any base,
// where the program names them after what they hold) and `suffix`, whose lock no open descriptor
// holds. A run of another process namespace (a container or a sandbox sharing the folder) holds
// its lock like any other, whatever its pid means here. A file whose pid is a process running
// here is left too (between its writer's close and its rename it holds no lock; where the file
// system has no locks the pid alone decides). Any other name, links, folders and the files of a
// running process are left alone. Returns the files removed.
std::vector<std::filesystem::path> removeStaleTemporaryFiles(const std::filesystem::path& folder,
                                                             const std::string& base, const std::string& suffix);

}  // namespace kit
