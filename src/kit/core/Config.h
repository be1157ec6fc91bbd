#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "kit/core/Result.h"

namespace kit {

// Keys and addresses: config.json, overridden by UMBRASCOPE_<KEY> environment variables
// (key upper-cased, dots and dashes as underscores). Secrets are never logged.
class Config {
public:
    static Config& shared();
    // Loads a config.json of string (or number/bool) values. A missing file is fine; a malformed
    // one gives an error naming the file, and the defaults stay.
    Status load(const std::filesystem::path& file);
    std::string get(const std::string& key, const std::string& fallback = "") const;
    bool has(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    void clear();
    static std::string envName(const std::string& key);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
};

}  // namespace kit
