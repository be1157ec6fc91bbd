#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "kit/core/Files.h"
#include "kit/core/Result.h"

namespace kit {

// What a finished AtomicFile does with a file already at its name.
enum class ExistingFile {
    Replaced,  // replaced in one step (a file the program rewrites)
    Refused,   // kept: the commit fails with EEXIST (a file named once, like an export)
};

// A file written as a stream (by an encoder, a muxer, a library that wants a descriptor) and put
// in place only when complete, by the rule of writeFileAtomically: the bytes go to a hidden file
// beside it made by createTemporaryFile (".<name>.<pid>-<n><suffix>", exclusively, locked while
// it is written, so removeStaleTemporaryFiles takes what a killed run left); commit() flushes it
// to disk, gives it the mode (and where this process may, the owner) of the file it replaces (a
// new one is 0600), renames it into place and flushes the folder. A link at the name is treated as
// saveTarget says (with Replaced, this user's link leads to the file written; another user's, or
// one to a folder, a FIFO or a device, is refused; with Refused, any name taken is refused). An
// AtomicFile that is neither committed nor kept removes its temporary when it ends.
//
// Errors name the file asked for, never the hidden temporary: "<file> cannot be written (...)",
// "<file> already exists".
class AtomicFile {
public:
    static Result<std::unique_ptr<AtomicFile>> create(const std::filesystem::path& file, ExistingFile existing,
                                                      const std::string& suffix = ".tmp");
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file asked for, and where it is written (the end of this user's links).
    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& target() const { return m_target; }
    const std::filesystem::path& temporaryPath() const { return m_temporary; }
    // The temporary's descriptor, open for writing until commit() or abandon().
    int fd() const { return m_fd; }
    // A descriptor of its own for a writer that closes what it is given (the lock stays with
    // fd()); -1 when none can be made.
    int duplicateDescriptor() const;

    // Puts the finished file in place as above; the temporary is gone either way.
    Status commit(FileSync sync = FileSync::ToDisk);
    // Removes the temporary: nothing is left of the write.
    void abandon();

    // Rewrites a description that names the temporary (a library's error) to name the file.
    std::string describe(std::string text) const;

private:
    AtomicFile() = default;
    Error failure(const std::string& what, int code) const;

    std::filesystem::path m_path;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    // The folder written in, held open since it was reached: the temporary is made, renamed and
    // removed there by name (*at), whatever becomes of the path meanwhile.
    OpenFile m_folder;
    std::string m_name;
    std::string m_temporaryName;
    ExistingFile m_existing = ExistingFile::Replaced;
    int m_fd = -1;
};

}  // namespace kit
