#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

// Errors of these functions read "<path> <what went wrong>", for callers to put after a noun
// ("The configuration file ...").

// Reads a whole regular file of at most `maxBytes` bytes. Nothing (not an error) when there is no
// file at the path. An error, with a sentence naming the file, when the path is something else
// than a regular file (a folder, a FIFO, a device: these are never waited on), cannot be opened
// or read (permissions), or is larger than `maxBytes` (then with the code EFBIG).
Result<std::optional<std::string>> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// Moves `file` aside as "<file><suffix>", or "<file><suffix>.1", ".2"... when that name is taken:
// an earlier copy is never replaced. Returns the name used.
Result<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& suffix);

// Writes `text` to `file` atomically: the whole text goes into a file without a name in the same
// folder (O_TMPFILE; a run killed meanwhile leaves nothing behind), flushed to disk when `sync`,
// then named with linkat and renamed over `file`. Where the file system has no unnamed files, the
// temporary file is one made by createTemporaryFile (".<name>.<pid>-<n>.tmp"), which
// removeStaleTemporaryFiles removes once that run is gone.
enum class FileSync { ToDisk, None };
Status writeFileAtomically(const std::filesystem::path& file, std::string_view text, FileSync sync = FileSync::ToDisk);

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
// planted at that name is never followed, opened or replaced.
Result<TemporaryFile> createTemporaryFile(const std::filesystem::path& folder, const std::string& base,
                                          const std::string& suffix);

// Removes what runs that ended without tidying up (killed, crashed) left in `folder`: regular
// files named exactly as createTemporaryFile names them for `base` (an empty one: for any base,
// where the program names them after what they hold) and `suffix`, whose process is no longer
// running. Any other name, links, folders and the files of a running process are left alone.
// Returns the files removed.
std::vector<std::filesystem::path> removeStaleTemporaryFiles(const std::filesystem::path& folder,
                                                             const std::string& base, const std::string& suffix);

}  // namespace kit
