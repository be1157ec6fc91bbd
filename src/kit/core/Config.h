#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "kit/core/Result.h"

namespace kit {

// Keys and addresses: config.json, overridden by UMBRASCOPE_<KEY> environment variables
// (key upper-cased, dots and dashes as underscores), themselves overridden by command-line
// options. Secrets are never logged.
class Config {
public:
    static Config& shared();
    // Loads a config.json of string (or number/bool) values. A missing file is fine; a malformed
    // or unreadable one (or one that is not a regular file) gives an error naming the file but
    // quoting none of its text, and the defaults stay.
    Status load(const std::filesystem::path& file);
    std::string get(const std::string& key, const std::string& fallback = "") const;
    bool has(const std::string& key) const;
    // A value of the file (or code); the environment still wins over it.
    void set(const std::string& key, const std::string& value);
    // A value given on the command line: wins over the environment and the file.
    void setOverride(const std::string& key, const std::string& value);
    // Forgets every value and override (the environment stays).
    void clear();
    static std::string envName(const std::string& key);

private:
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string> m_overrides;
};

}  // namespace kit
