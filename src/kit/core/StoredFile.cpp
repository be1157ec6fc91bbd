#include "kit/core/StoredFile.h"

#include <cerrno>

#include "kit/core/Console.h"
#include "kit/core/Files.h"

namespace kit {

StoredFile readStoredFile(const std::filesystem::path& file, std::size_t maxBytes, const std::string& owner) {
    // Saves are made beside the file itself, the one a link leads to where it is a link.
    auto tidy = [&](const std::filesystem::path& named) {
        const auto folder = named.parent_path().empty() ? std::filesystem::path(".") : named.parent_path();
        for (const auto& p : removeStaleTemporaryFiles(folder, named.filename().string(), ".tmp"))
            log(owner + ": removed " + p.string() + ", left by a run that was stopped while saving");
    };
    tidy(file);
    auto target = saveTarget(file);
    if (target && *target != file) tidy(*target);
    StoredFile out;
    out.file = file;
    // Read as it is saved: through this user's own links only, at every part below the home.
    // Another user's link (one in the folder of the user whose home root runs for, say) could lead
    // to any file root may read. Anything else that is no regular file is refused by the read,
    // naming the file, before it is opened.
    auto read = readRegularFile(file, maxBytes);
    if (!read && read.error().code == EPERM) {
        out.state = StoredFile::State::Unreadable;
        out.problem = file.string() + " is not read: it leads through a link that belongs to another user";
        return out;
    }
    if (!read && read.error().code == EFBIG) {
        out.refuse("larger than " + std::to_string(maxBytes) + " bytes, far more than is ever stored there",
                   ".too-large");
        return out;
    }
    if (!read) {
        out.state = StoredFile::State::Unreadable;
        out.problem = read.error().description;
        return out;
    }
    if (!read->has_value()) return out;  // no file yet
    std::string error;
    auto v = Value::fromJson(**read, &error);
    if (!v || !v->isDictionary()) {
        out.refuse(error.empty() ? std::string("not a dictionary") : error);
        return out;
    }
    out.state = StoredFile::State::Read;
    out.value = std::move(*v);
    return out;
}

void StoredFile::refuse(const std::string& why, const std::string& suffix) {
    value = Value();
    problem = why;
    auto moved = moveAside(file, suffix);
    if (moved) {
        state = State::SetAside;
        aside = *moved;
    } else {
        state = State::CorruptKept;
        asideError = moved.error().description;
    }
}

std::string StoredFile::describe(const std::string& noun, const std::string& startsAs) const {
    switch (state) {
        case State::Unreadable:
            return noun + " " + problem + "; it is left untouched and " + startsAs + " (changes are not saved)";
        case State::SetAside:
            return noun + " " + file.string() + " is not readable (" + problem + "); it was kept as " + aside.string() +
                   " and " + startsAs;
        case State::CorruptKept:
            return noun + " " + file.string() + " is corrupt (" + problem + ") and cannot be set aside (" + asideError +
                   "); " + startsAs + " (changes are not saved)";
        case State::Missing:
        case State::Read:
            break;
    }
    return "";
}

}  // namespace kit
