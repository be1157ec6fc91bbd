#pragma once
// Reading resources/words.txt: one word per line, UTF-8; blank lines and a trailing CR are ignored.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "talk/Obfs.h"

namespace gen {

// The words, or nothing (with a message in `error`) when the file cannot be read or holds
// a line that is not valid UTF-8.
inline std::optional<std::vector<std::string>> readWordList(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (Obfs::sanitizedUtf8(line) != line) {
            error = path + ":" + std::to_string(number) + ": not valid UTF-8";
            return std::nullopt;
        }
        words.push_back(line);
    }
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return words;
}

}  // namespace gen
