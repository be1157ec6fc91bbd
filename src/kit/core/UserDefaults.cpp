#include "kit/core/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "kit/core/Console.h"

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
    std::ifstream in(file, std::ios::binary);
    if (!in) return;  // no file yet: an empty store
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto v = Value::fromJson(ss.str(), &error);
    if (!v || !v->isDictionary()) {
        auto aside = file;
        aside += ".corrupt";
        std::error_code ec;
        fs::rename(file, aside, ec);
        log("UserDefaults: the settings file " + file.string() + " is not readable (" +
            (error.empty() ? std::string("not a dictionary") : error) + "); it was kept as " + aside.string() +
            " and the settings start empty");
        return;
    }
    for (auto& [k, val] : v->asDictionary()) m_values.emplace(k, val);
}

void UserDefaults::resetInMemory() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    m_path.clear();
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
    return v->toInteger().value_or(0);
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
    saveLocked();
    return true;
}

std::map<std::string, Value> UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

void UserDefaults::saveLocked() {
    if (m_path.empty()) return;
    std::error_code ec;
    fs::create_directories(m_path.parent_path(), ec);
    Value::Dictionary dict(m_values.begin(), m_values.end());
    std::string text = Value(std::move(dict)).toJson(2);
    auto tmp = m_path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log("UserDefaults: cannot write " + tmp.string() + ": " + std::strerror(errno));
        return;
    }
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    int err = errno;
    ::close(fd);
    if (!ok) {
        log("UserDefaults: cannot write " + tmp.string() + ": " + std::strerror(err));
        ::unlink(tmp.c_str());
        return;
    }
    if (::rename(tmp.c_str(), m_path.c_str()) != 0) {
        log("UserDefaults: cannot replace " + m_path.string() + ": " + std::strerror(errno));
        ::unlink(tmp.c_str());
    }
}

}  // namespace kit
