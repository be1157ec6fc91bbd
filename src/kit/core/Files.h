#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/core/Result.h"

namespace kit {

// Errors of these functions read "<path> <what went wrong>", for callers to put after a noun
// ("The configuration file ...").

// Reads a whole regular file of at most `maxBytes` bytes. Nothing (not an error) when there is no
// file at the path. An error, with a sentence naming the file, when the path is something else
// than a regular file (a folder, a FIFO, a device: these are never waited on), cannot be opened
// or read (permissions), or is larger than `maxBytes`.
Result<std::optional<std::string>> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// Moves `file` aside as "<file><suffix>", or "<file><suffix>.1", ".2"... when that name is taken:
// an earlier copy is never replaced. Returns the name used.
Result<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& suffix);

// Writes `text` to `file` atomically: a temporary file made exclusively in the same folder
// (never following a link planted there), flushed to disk, then renamed over `file`.
Status writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace kit
