#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "kit/core/Value.h"

namespace kit {

// The program's own JSON files (the settings, the pending notifications, the permission answers)
// are read and kept alike: a file that cannot be read (permissions, a folder or a FIFO in its
// place, never waited on) is left exactly as it is for the whole run; one that is not a JSON
// dictionary, or whose contents its owner refuses, is set aside under the next free
// "<file>.corrupt", "<file>.corrupt.1"... name (an earlier copy is never replaced; where the file is
// the user's link, the file it leads to is set aside in its own folder and the link stays), and
// when even that fails it is left as it is too. Nothing is read or set aside through another
// user's link at any part of the path below the home (kit/core/Files.h). A file larger than its owner's bound, far more
// than the program ever writes there, is set aside the same way under "<file>.too-large": read whole and written again
// at every change it would cost more than it is worth.
struct StoredFile {
    enum class State { Missing, Read, Unreadable, SetAside, CorruptKept };
    State state = State::Missing;
    std::filesystem::path file;
    Value value;                  // the dictionary, when Read
    std::string problem;          // Unreadable: "<file> <what went wrong>"; else why it is corrupt
    std::filesystem::path aside;  // SetAside: where it went
    std::string asideError;       // CorruptKept: why it could not be moved

    // Whether the file must not be written over in this run.
    bool keepFile() const { return state == State::Unreadable || state == State::CorruptKept; }
    // Sets aside a file that was read but whose contents the owner cannot use.
    void refuse(const std::string& why, const std::string& suffix = ".corrupt");
    // The console line after "<owner>: " for any state but Missing and Read: "<noun> <file> ...",
    // ending with what the owner starts with (`startsAs`, e.g. "the settings start empty").
    std::string describe(const std::string& noun, const std::string& startsAs) const;
};

// Reads `file` as above. First the temporary files a run killed while saving it left beside it, or
// beside the file it leads to where it is a link (named by writeFileAtomically where the file
// system has no unnamed files), are removed, once that run is over, with a console line
// "<owner>: removed ..." for each; no other file is touched.
StoredFile readStoredFile(const std::filesystem::path& file, std::size_t maxBytes, const std::string& owner);

}  // namespace kit
