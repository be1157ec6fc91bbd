#include "kit/audio/SpeechModelFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <regex>

namespace kit {

namespace fs = std::filesystem;

std::optional<std::string> grammarFollowsOtherFiles(std::string_view text) {
    // The text the engine reads, its comments left out (each becomes a space, which joins no
    // word). A comment the engine would not close (`//` without a line end, `/*` without `*/`)
    // is kept: whatever the engine makes of it, the word is looked for in it.
    std::string read;
    read.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = std::string_view::npos;
        if (text.compare(i, 2, "/*") == 0) {
            if (const auto close = text.find("*/", i + 2); close != std::string_view::npos) end = close + 2;
        } else if (text.compare(i, 2, "//") == 0) {
            if (const auto line = text.find('\n', i + 2); line != std::string_view::npos) end = line + 1;
        }
        if (end == std::string_view::npos) {
            read += text[i++];
        } else {
            read += ' ';
            i = end;
        }
    }
    if (read.find("import") != std::string::npos) return std::string("imports other grammars, which are not read");
    return std::nullopt;
}

std::optional<std::string> featureParametersFollowOtherFiles(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::string("holds a NUL byte: it is not a list of options");
    // The engine's words are runs of the text between separators with their quotes dropped (a
    // quoted separator belongs to the word), so each of its words is a run, bounded by separators,
    // of the text without quotes. Its comments (`#` where an option's name is due) hide words; a
    // comment naming the option is refused too.
    std::string words;
    words.reserve(text.size());
    for (char c : text)
        if (c != '"' && c != '\'') words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto separator = [&](std::size_t at) {
        return at >= words.size() || words[at] == ' ' || words[at] == '\t' || words[at] == '\n' || words[at] == '\r';
    };
    for (std::size_t at = words.find("-lda"); at != std::string::npos; at = words.find("-lda", at + 1))
        if ((at == 0 || separator(at - 1)) && separator(at + 4)) return std::string("names a further file (-lda)");
    return std::nullopt;
}

namespace {

// Empties the folder open at `dir`: links and files are removed themselves (never what a link
// leads to), folders (the model's "hmm") with what they hold.
void emptySpeechFolder(int dir, int depth) {
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) {
                const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) {
                    emptySpeechFolder(inner, depth - 1);
                    ::close(inner);
                }
            }
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
}

constexpr const char* kSpeechFolderPrefix = "umbrascope-speech-";

bool speechFolderProcessRuns(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

Result<std::unique_ptr<PrivateSpeechFolder>> PrivateSpeechFolder::make(const fs::path& temporary) {
    // Made anew with mode 0700: no one else can put a name in it.
    std::string folder =
        (temporary / (kSpeechFolderPrefix + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX")).string();
    if (!::mkdtemp(folder.data()))
        return Error{"a private folder for the speech model cannot be made in " + temporary.string()};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The lock tells a run of another process namespace, to which the pid means nothing, that
    // the folder is in use.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        ::rmdir(folder.c_str());
        return Error{"a private folder for the speech model cannot be held in " + temporary.string()};
    }
    return std::unique_ptr<PrivateSpeechFolder>(new PrivateSpeechFolder(folder, fd));
}

PrivateSpeechFolder::~PrivateSpeechFolder() {
    emptySpeechFolder(m_fd, 2);
    ::rmdir(m_path.c_str());
    ::close(m_fd);
}

Status PrivateSpeechFolder::link(const fs::path& name, const std::string& target) {
    int dir = m_fd;
    int inner = -1;
    if (name.has_parent_path()) {
        const std::string parent = name.parent_path().string();
        if (::mkdirat(m_fd, parent.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{"the folder " + (m_path / parent).string() + " cannot be made"};
        inner = ::openat(m_fd, parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) return Error{"the folder " + (m_path / parent).string() + " cannot be opened"};
        dir = inner;
    }
    const int made = ::symlinkat(target.c_str(), dir, name.filename().c_str());
    if (inner >= 0) ::close(inner);
    if (made != 0) return Error{"the name " + (m_path / name).string() + " cannot be made"};
    return {};
}

std::vector<fs::path> removeStaleSpeechFolders(const fs::path& temporary) {
    std::vector<fs::path> removed;
    const int dir = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return removed;
    std::vector<std::string> names;
    if (DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    static const std::regex named(std::string(kSpeechFolderPrefix) + "([1-9][0-9]{0,9})-[A-Za-z0-9]{6}");
    for (const auto& name : names) {
        std::smatch m;
        if (!std::regex_match(name, m, named)) continue;
        const long pid = std::stol(m[1].str());
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || speechFolderProcessRuns(pid))
            continue;
        const int folder = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat opened {};
        if (::fstat(folder, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            emptySpeechFolder(folder, 2);
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0) removed.push_back(temporary / name);
        }
        ::close(folder);
    }
    ::close(dir);
    return removed;
}

}  // namespace kit
