#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

// Errors of these functions read "<path> <what went wrong>", for callers to put after a noun
// ("The configuration file ...").

// The walk of every function here: a path is walked one part at a time from the root of the file
// system (a relative one from the working folder), each part opened without following a link
// (openat, O_NOFOLLOW) and looked at on its descriptor.
// - Every folder on the way, and a folder a function ends at, is this user's or root's and no
//   other user may write in it: one writable by all, or by a group that holds another user (a
//   private group holds its user alone), is refused, unless it is sticky (/tmp) and what the path
//   takes from it is this user's or root's. A folder that fails is refused (code
//   kFolderOthersCanChange) with a sentence naming it: nothing on a path that passed can be
//   changed by another user between the check and the use, so a library may be handed that path.
// - A link is followed only when it is this user's or root's, and what it leads to is walked by
//   the same rule; another user's link, at any part, is refused (code EPERM) with a sentence
//   naming it. Root running for another user's home is refused at that home.
inline constexpr int kFolderOthersCanChange = -1001;  // no errno: the kit's own

// The one way to read a file the program did not just write (a setting, a tour, a cached tile, an
// interface file, a picture, a sound): reached by the walk, looked at before it is opened (a
// device, a FIFO, a socket or a folder is refused without being opened: opening some devices acts
// on them), opened without following a link and without waiting (O_NOFOLLOW | O_NONBLOCK), checked
// on the open descriptor to be that same regular file of at most `maxBytes` bytes, and read no
// further than that.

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
// an earlier copy is never replaced. Where `file` is this user's link (a settings file kept among
// dotfiles), the file it leads to is moved, in its own folder, and the link stays. Returns the
// name used.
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
// yet. Reached by the walk: another user's link (one in that user's folder, where root saves,
// say) could send the save over any file this process may write. An error when a link belongs to
// another user (code EPERM), or the links end at something other than a regular file (a folder, a
// FIFO, a device) or loop. The writer walks the same way and makes, names and renames its
// temporary file in the folder it reached, held open.
Result<std::filesystem::path> saveTarget(const std::filesystem::path& file);

// For tests: writeFileAtomically behaves as on a file system without unnamed files.
void setUnnamedTemporariesDisabled(bool disabled);

// Makes `folder` and the folders on the way to it that are missing (mode 0777 less the umask),
// by the walk of these functions: never in a folder another user can change, nor through another
// user's link.
Status createFolders(const std::filesystem::path& folder);

// Removes the file (a link: the link itself, never what it leads to) at `file`, reached by the
// walk; nothing there is no error, a folder is never removed.
Status removeFile(const std::filesystem::path& file);

// `folder` open for listing (O_RDONLY | O_DIRECTORY), reached by the walk; nothing when it is
// not there.
Result<std::optional<OpenFile>> openFolder(const std::filesystem::path& folder);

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

// For tests: called with each temporary file createTemporaryFile makes, before its lock is taken
// (empty: none).
void setTemporaryCreatedHook(std::function<void(const std::filesystem::path&)> hook);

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

// ---- Files written in place, and the names a writer checks ----

// What createFileForWriting does with a regular file already at the name.
enum class ExistingWrite {
    Truncated,  // emptied and written again, when it is this user's (a file the program rewrites)
    Refused,    // kept: an error with the code EEXIST
};

// A file open for writing (O_WRONLY, at its start), and whether it was made by this call.
struct FileForWriting {
    OpenFile file;
    bool created = false;
};

// `file` open for writing by a library that takes a descriptor (a sound writer), reached by the
// link rule (this user's links at the name are followed, as saveTarget follows them), never
// through another user's link at any part. A missing file is made exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW) with `mode` less the umask; one at the name is looked at before it is opened: a
// FIFO, a device, a socket or a folder is refused without being opened (opening some devices acts
// on them), and the file is opened without following a link and without waiting (O_NONBLOCK),
// then checked on the descriptor to be that same regular file. With ExistingWrite::Truncated it is
// emptied only when it belongs to this user (another user's file, or root's when this user is
// not root, is refused with EPERM and left as it was); with Refused it is kept (EEXIST). Errors
// read "<file> cannot be written (...)".
Result<FileForWriting> createFileForWriting(const std::filesystem::path& file, unsigned mode, ExistingWrite existing);

// Whether anything (a file, a folder, a link even to nothing) is at `file`, reached by the link
// rule with the last part itself looked at (a link there is not followed). An error when the walk
// is refused (another user's link on the way) or a folder on the way cannot be read; a folder on
// the way that is missing means nothing is there.
Result<bool> nameIsTaken(const std::filesystem::path& file);

// The place of a file written whole and then put at its name (kit::AtomicFile): the folder it is
// in, reached by the link rule and held open (O_RDONLY | O_DIRECTORY, for the *at calls and the
// folder's flush), its name there, and a temporary made in that folder as createTemporaryFile
// makes one (".<name>.<pid>-<n><suffix>", locked, exclusively). With FinalLink::Followed the name
// is what writeFileAtomically replaces (saveTarget: this user's links lead to the file written);
// with FinalLink::Refused any name taken (a file, a folder, a link even to nothing) is an error
// with the code EEXIST ("<file> already exists"). Other errors read "<file> cannot be written
// (...)".
struct PlaceForWriting {
    OpenFile folder;
    std::string name;              // in `folder`
    std::filesystem::path target;  // the file written (the end of this user's links)
    std::string temporaryName;     // in `folder`
    std::filesystem::path temporaryPath;
    OpenFile temporary;  // open for writing, holding the temporary's lock
};
Result<PlaceForWriting> createTemporaryBeside(const std::filesystem::path& file, FinalLink finalLink,
                                              const std::string& suffix);

}  // namespace kit
