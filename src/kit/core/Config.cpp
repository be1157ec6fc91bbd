/*
 * Holds one process-wide table of string settings filled from a JSON file, from code and from
 * command-line overrides, with environment variables consulted on each read. get looks in the
 * overrides, then the environment, then the file's values, then the caller's fallback. load and
 * set fill the file table, and setOverride fills the override table. A mutex guards both maps, so
 * any thread may read or write.
 */
#include "kit/core/Config.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "kit/core/Files.h"
#include "kit/core/internal/JsonParse.h"

namespace kit {

Config& Config::shared() {
    static auto* c = new Config();  // lives for the whole process
    return *c;
}

// Builds the variable name: separators become underscores, and a capital after a lower-case letter
// gets one too, so "server.apiKey" gives UMBRASCOPE_SERVER_API_KEY.
std::string Config::envName(const std::string& key) {
    std::string n = "UMBRASCOPE_";
    char prev = 0;
    for (char ch : key) {
        auto c = static_cast<unsigned char>(ch);
        if (ch == '.' || ch == '-' || ch == ' ')
            n += '_';
        else {
            if (std::isupper(c) && std::islower(static_cast<unsigned char>(prev))) n += '_';
            n += static_cast<char>(std::toupper(c));
        }
        prev = ch;
    }
    return n;
}

Status Config::load(const std::filesystem::path& file) {
    auto read = readRegularFile(file, kMaxFileBytes);
    if (!read) return Error{"The configuration file " + read.error().description, read.error().code, "kit.file"};
    if (!read->has_value()) return {};  // no file: the defaults
    nlohmann::json j;
    std::string why;
    // The error says where, never what: the file holds keys and passwords.
    if (!internal::parseJson(**read, j, why))
        return Error{"The configuration file " + file.string() + " is not valid JSON: " + why};
    if (!j.is_object()) return Error{"The configuration file " + file.string() + " must hold a JSON object"};
    std::lock_guard lock(m_mutex);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto& v = it.value();
        // Strings are stored as they are, and numbers and booleans as their JSON text, 8080 as
        // "8080" and true as "true". Any other value stops the load, with keys read before it
        // already stored.
        if (v.is_string())
            m_values[it.key()] = v.get<std::string>();
        else if (v.is_number() || v.is_boolean())
            m_values[it.key()] = v.dump();
        else
            return Error{"The configuration file " + file.string() + ": the value of \"" + it.key() +
                         "\" must be text, a number or true/false"};
    }
    return {};
}

std::string Config::get(const std::string& key, const std::string& fallback) const {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_overrides.find(key); it != m_overrides.end()) return it->second;
    }
    // An environment variable wins over the file's value even when it is set to empty text.
    if (const char* env = std::getenv(envName(key).c_str()); env) return env;
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second;
}

bool Config::has(const std::string& key) const {
    if (std::getenv(envName(key).c_str())) return true;
    std::lock_guard lock(m_mutex);
    return m_values.count(key) > 0 || m_overrides.count(key) > 0;
}

void Config::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_values[key] = value;
}

void Config::setOverride(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_overrides[key] = value;
}

void Config::clear() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    m_overrides.clear();
}

}  // namespace kit
