#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

// The user-defaults store: a persistent dictionary of typed values under text keys, kept in
// a JSON file (written atomically: an exclusive temporary file, fsync, rename). A corrupt file
// (bad JSON, nested too deep, not a dictionary) is set aside as "<name>.corrupt" (".corrupt.1",
// ".corrupt.2"... when earlier copies exist) with one console line, and the store starts empty.
// A file that cannot be read (permissions, not a regular file) is said so and left untouched:
// the store then keeps its values in memory only.
class UserDefaults {
public:
    static UserDefaults& standard();

    UserDefaults() = default;
    // Binds the store to a file and loads it (a missing file is an empty store).
    void open(const std::filesystem::path& file);
    const std::filesystem::path& path() const { return m_path; }
    // Forgets everything in memory and unbinds the file (tests).
    void resetInMemory();

    std::optional<Value> object(const std::string& key) const;
    bool has(const std::string& key) const { return object(key).has_value(); }
    // Text values only (numbers are given in their decimal form, like the platform).
    std::optional<std::string> string(const std::string& key) const;
    // 0 when missing or not convertible.
    std::int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    // Values beyond float's range saturate to the largest float of that sign.
    float floatValue(const std::string& key) const;
    bool boolean(const std::string& key) const;
    std::optional<Value::Array> array(const std::string& key) const;
    std::optional<Value::Dictionary> dictionary(const std::string& key) const;

    void set(const std::string& key, Value value);
    void setInteger(const std::string& key, std::int64_t v) { set(key, Value(static_cast<long long>(v))); }
    void setDouble(const std::string& key, double v) { set(key, Value(v)); }
    void setBool(const std::string& key, bool v) { set(key, Value(v)); }
    void setString(const std::string& key, std::string v) { set(key, Value(std::move(v))); }
    void remove(const std::string& key);

    // Writes the file now; false (with a console line) when it cannot be written.
    bool synchronize();
    std::map<std::string, Value> dictionaryRepresentation() const;

private:
    // The store holds a few dozen small values (a few kilobytes): a larger settings file is set
    // aside, as one no run of the program wrote.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    bool saveLocked();
    mutable std::mutex m_mutex;
    bool m_keepFile = false;  // the file could not be read: never replace it
    std::filesystem::path m_path;
    std::map<std::string, Value> m_values;
};

}  // namespace kit
