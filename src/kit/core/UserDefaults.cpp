#include "kit/core/UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/StoredFile.h"

namespace kit {

namespace fs = std::filesystem;

UserDefaults& UserDefaults::standard() {
    static auto* defaults = new UserDefaults();  // lives for the whole process
    return *defaults;
}

void UserDefaults::open(const fs::path& file) {
    std::lock_guard lock(m_mutex);
    m_path = file;
    m_values.clear();
    m_keepFile = false;
    // Whatever stops the reading (permissions, a folder or a FIFO in its place), the file is not
    // ours to replace: the settings then live in memory only until the next start.
    // A save writes a file without a name, so a run killed meanwhile leaves nothing; where the file
    // system has no such files, it leaves ".defaults.json.<pid>-<n>.tmp", removed here once that
    // run is over. No other name is touched: a copy the user made ("defaults.json.backup") is the
    // user's.
    auto stored = readStoredFile(file, kMaxFileBytes, "UserDefaults");
    m_keepFile = stored.keepFile();
    if (stored.state == StoredFile::State::Missing) return;  // no file yet: an empty store
    if (stored.state != StoredFile::State::Read) {
        log("UserDefaults: " + stored.describe("the settings file", "the settings start empty"));
        return;
    }
    for (auto& [k, val] : stored.value.asDictionary()) m_values.emplace(k, val);
}

void UserDefaults::resetInMemory() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    m_path.clear();
    m_keepFile = false;
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (v->isString()) return v->asString();
    if (v->isInteger()) return std::to_string(v->asInteger());
    if (v->isDouble()) {
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << v->asDouble();
        return os.str();
    }
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->toInteger()) return *i;
    // A number beyond a 64-bit integer (18446744073709551615 written by another program, 1e300)
    // saturates rather than wrapping round, and says so.
    auto d = v->toDouble();
    if (!d || std::isnan(*d)) return 0;
    const std::int64_t bound =
        *d > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    log(fmt::format("UserDefaults: the number under \"{}\" ({}) is out of an integer's range; {} is used", key,
                    v->isString() ? v->asString() : fmt::format("{}", *d), bound));
    return bound;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    return v->toDouble().value_or(0);
}

float UserDefaults::floatValue(const std::string& key) const {
    double d = doubleValue(key);
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(d, -static_cast<double>(std::numeric_limits<float>::max()),
                                         static_cast<double>(std::numeric_limits<float>::max())));
}

bool UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    return v->toBool().value_or(false);
}

std::optional<Value::Array> UserDefaults::array(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->isArray()) return std::nullopt;
    return v->asArray();
}

std::optional<Value::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return v->asDictionary();
}

void UserDefaults::set(const std::string& key, Value value) {
    if (value.isDouble() && !std::isfinite(value.asDouble())) {
        // The file cannot hold it (it would come back as nothing): the key keeps what it had.
        log("UserDefaults: \"" + key + "\" cannot store " +
            (std::isnan(value.asDouble()) ? "nan"
             : value.asDouble() > 0       ? "inf"
                                          : "-inf") +
            "; it keeps its value");
        return;
    }
    std::lock_guard lock(m_mutex);
    if (value.isNull())
        m_values.erase(key);
    else
        m_values[key] = std::move(value);
    saveLocked();
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
    saveLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    return saveLocked();
}

std::map<std::string, Value> UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserDefaults::saveLocked() {
    if (m_path.empty() || m_keepFile) return !m_keepFile;
    // (A folder that cannot be made fails the write, which says why.)
    (void)createFolders(m_path.parent_path());
    Value::Dictionary dict(m_values.begin(), m_values.end());
    if (auto st = writeFileAtomically(m_path, Value(std::move(dict)).toJson(2)); !st) {
        log("UserDefaults: the settings file " + st.error().description);
        return false;
    }
    return true;
}

}  // namespace kit
