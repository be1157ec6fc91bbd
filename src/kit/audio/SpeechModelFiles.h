#pragma once
// What the speech engine (pocketsphinx) would do with a model's files beyond reading them: the
// checks read each text file as the engine reads it (its comments, quotes and separators), so a
// file that would make the engine open a further file by name is refused. And the private folder
// of names the engine is handed, which a run killed midway leaves behind for the next to remove.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Result.h"

namespace kit {

// Why pocketsphinx would follow a JSGF grammar to another file (its imports, looked for by name
// in the folders of JSGF_PATH and beside the grammar), or nothing. The engine's reader takes the
// word `import` in any form before the rules (straight after a comment, inside quotes, braces or
// angle brackets, glued to other characters), so the word anywhere outside the comments it skips
// (`//` to the end of the line, `/*` to the first `*/`) refuses the grammar.
std::optional<std::string> grammarFollowsOtherFiles(std::string_view text);

// Why pocketsphinx would follow the options of an acoustic model's feat.params to another file
// (`-lda`, a transform read by name), or nothing. The words are split as the engine splits them
// (space, tab, line feed, carriage return; quotes joined and dropped); a NUL, which the engine
// takes for a separator where no text reader would, refuses the file, and so do nested quotes.
std::optional<std::string> featureParametersFollowOtherFiles(std::string_view text);

// A folder of this process's alone in `temporary` ("umbrascope-speech-<pid>-XXXXXX", mode 0700,
// locked with flock while it exists) that holds names for the engine, which takes names only.
// Everything in it is made and removed through the folder's descriptor; it goes with the object.
class PrivateSpeechFolder {
public:
    static Result<std::unique_ptr<PrivateSpeechFolder>> make(const std::filesystem::path& temporary);
    ~PrivateSpeechFolder();
    PrivateSpeechFolder(const PrivateSpeechFolder&) = delete;
    PrivateSpeechFolder& operator=(const PrivateSpeechFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A link at `name` ("file" or "folder/file": the folder is made) leading to `target`.
    Status link(const std::filesystem::path& name, const std::string& target);

private:
    PrivateSpeechFolder(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    std::filesystem::path m_path;
    int m_fd;
};

// Removes the private speech folders in `temporary` of runs that are gone (killed, crashed): a
// folder of this user's named as PrivateSpeechFolder names them, whose process is not running
// here and whose lock no one holds (a run in another process namespace sharing the folder holds
// it). Links in it are removed, never followed; another user's folder, a link at such a name,
// anything else and the folders of running processes are left alone. Returns the folders removed.
std::vector<std::filesystem::path> removeStaleSpeechFolders(const std::filesystem::path& temporary);

}  // namespace kit
