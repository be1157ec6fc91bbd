#include "kit/core/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace kit {

namespace fs = std::filesystem;

namespace {
std::mutex g_mutex;
std::optional<fs::path> g_home;
std::vector<fs::path> g_extraResources;

fs::path envDir(const char* var, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(var); v && *v) return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}

fs::path executableDir() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p.parent_path();
}
}  // namespace

void Paths::setHome(const fs::path& dir) {
    std::lock_guard lock(g_mutex);
    g_home = dir;
}

void Paths::resetToXdg() {
    std::lock_guard lock(g_mutex);
    g_home.reset();
}

fs::path Paths::dataDir() {
    std::lock_guard lock(g_mutex);
    fs::path p = g_home ? *g_home / "data" : envDir("XDG_DATA_HOME", ".local/share") / "umbrascope";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

fs::path Paths::configDir() {
    std::lock_guard lock(g_mutex);
    fs::path p = g_home ? *g_home / "config" : envDir("XDG_CONFIG_HOME", ".config") / "umbrascope";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

fs::path Paths::documents() {
    auto p = dataDir() / "Documents";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

std::vector<fs::path> Paths::resourceDirs() {
    std::vector<fs::path> dirs;
    {
        std::lock_guard lock(g_mutex);
        dirs = g_extraResources;
    }
    if (const char* env = std::getenv("UMBRASCOPE_RESOURCES"); env && *env) dirs.emplace_back(env);
    auto exe = executableDir();
    if (!exe.empty()) {
        dirs.push_back(exe / "resources");
        dirs.push_back(exe.parent_path() / "resources");
    }
#ifdef UMBRA_BUILD_RESOURCES
    dirs.emplace_back(UMBRA_BUILD_RESOURCES);
#endif
#ifdef UMBRA_SOURCE_RESOURCES
    dirs.emplace_back(UMBRA_SOURCE_RESOURCES);
#endif
    std::vector<fs::path> unique;
    for (auto& d : dirs) {
        std::error_code ec;
        if (!fs::is_directory(d, ec)) continue;
        auto c = fs::weakly_canonical(d, ec);
        bool seen = false;
        for (auto& u : unique) seen = seen || u == c;
        if (!seen) unique.push_back(c);
    }
    return unique;
}

void Paths::addResourceDir(const fs::path& dir) {
    std::lock_guard lock(g_mutex);
    g_extraResources.insert(g_extraResources.begin(), dir);
}

std::optional<fs::path> Paths::resource(const std::string& name, const std::string& ext) {
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') return std::nullopt;
    std::vector<std::string> candidates;
    if (!ext.empty()) candidates.push_back(name + "." + ext);
    candidates.push_back(name);
    for (const auto& dir : resourceDirs()) {
        std::vector<fs::path> folders{dir};
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) folders.push_back(it->path());
        for (const auto& folder : folders)
            for (const auto& c : candidates) {
                auto p = folder / c;
                if (fs::is_regular_file(p, ec)) return p;
            }
    }
    return std::nullopt;
}

}  // namespace kit
