/*
 * Resolves the program's data, settings and documents folders, either under a home set with
 * setHome or under the XDG folders, and finds resource files across an ordered list of resource
 * folders. Folder settings live in globals behind g_pathsMutex, and a separate g_indexMutex guards
 * a cached index from file name to path. addResourceDir bumps a generation counter, which makes
 * the next firstResource rebuild the index. Otherwise the index is rebuilt only when a hit's file
 * vanished or a folder's write time moved. resource probes the disk directly for names with a
 * slash and sends bare names through the index.
 */
#include "kit/core/Paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "kit/core/Files.h"

namespace kit {

namespace fs = std::filesystem;

namespace {
std::mutex g_pathsMutex;
std::optional<fs::path> g_home;
std::vector<fs::path> g_extraResources;
unsigned g_resourceGeneration = 0;  // moves when a folder is added

// Every file of the resource folders (and their sub-folders one level down) by file name, built
// once; the first folder in search order wins. A miss looks again only when a folder changed.
struct ResourceIndex {
    // This starts differing from the initial g_resourceGeneration of 0, so the first lookup builds
    // the index.
    unsigned generation = ~0u;
    std::vector<std::pair<fs::path, fs::file_time_type>> folders;
    std::unordered_map<std::string, fs::path> files;

    void build(const std::vector<fs::path>& dirs, unsigned gen) {
        generation = gen;
        folders.clear();
        files.clear();
        std::error_code ec;
        for (const auto& dir : dirs) {
            std::vector<fs::path> subs;
            // A folder that cannot be read simply ends its walk. Sub-folders are sorted so the
            // search order is the same from build to build.
            for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                if (it->is_directory(ec)) subs.push_back(it->path());
            std::sort(subs.begin(), subs.end());
            // The folder itself goes first, so its own files win over any sub-folder's.
            subs.insert(subs.begin(), dir);
            for (const auto& folder : subs) {
                // Each folder's write time is kept so stale() can notice entries added or removed
                // later.
                folders.emplace_back(folder, fs::last_write_time(folder, ec));
                // emplace keeps an existing key, so a name found in an earlier folder is never
                // replaced by a later one.
                for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
                     it.increment(ec))
                    if (it->is_regular_file(ec)) files.emplace(it->path().filename().string(), it->path());
            }
        }
    }
    bool stale() const {
        std::error_code ec;
        for (const auto& [folder, time] : folders)
            if (fs::last_write_time(folder, ec) != time) return true;
        return false;
    }
    const fs::path* find(const std::string& file) const {
        auto it = files.find(file);
        return it == files.end() ? nullptr : &it->second;
    }
};
std::mutex g_indexMutex;
ResourceIndex g_index;

fs::path envDir(const char* var, const char* fallbackUnderHome) {
    // An empty variable counts as unset. For example, with XDG_DATA_HOME unset and HOME=/h, the
    // result is /h/.local/share; without HOME the fallback sits under /tmp.
    if (const char* v = std::getenv(var); v && *v) return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}

fs::path executableDir() {
    std::error_code ec;
    // Reads the /proc link to the running executable. On failure the empty path makes resourceDirs
    // skip the executable's folders.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p.parent_path();
}
}  // namespace

void Paths::setHome(const fs::path& dir) {
    std::lock_guard lock(g_pathsMutex);
    g_home = dir;
}

void Paths::resetToXdg() {
    std::lock_guard lock(g_pathsMutex);
    g_home.reset();
}

namespace {

// The data and settings folders, not made.
fs::path dataPath() {
    std::lock_guard lock(g_pathsMutex);
    return g_home ? *g_home / "data" : envDir("XDG_DATA_HOME", ".local/share") / "umbrascope";
}

fs::path configPath() {
    std::lock_guard lock(g_pathsMutex);
    return g_home ? *g_home / "config" : envDir("XDG_CONFIG_HOME", ".config") / "umbrascope";
}

}  // namespace

fs::path Paths::dataDir() {
    // Errors from making the folder are ignored here; prepareHome is the call that reports them.
    auto p = dataPath();
    (void)createFolders(p);
    return p;
}

fs::path Paths::configDir() {
    auto p = configPath();
    (void)createFolders(p);
    return p;
}

fs::path Paths::documents() {
    auto p = dataDir() / "Documents";
    (void)createFolders(p);
    return p;
}

Status Paths::prepareHome() {
    // Settings are made before data, and the first failure is returned as it is.
    for (const auto& folder : {configPath(), dataPath()})
        if (auto made = createFolders(folder); !made) return made;
    return {};
}

std::vector<fs::path> Paths::resourceDirs() {
    std::vector<fs::path> dirs;
    {
        std::lock_guard lock(g_pathsMutex);
        // Added folders come first, newest first, because addResourceDir inserts at the front.
        dirs = g_extraResources;
    }
    if (const char* env = std::getenv("UMBRASCOPE_RESOURCES"); env && *env) dirs.emplace_back(env);
    auto exe = executableDir();
    if (!exe.empty()) {
        // After the environment's folder come resources beside the executable and one level up,
        // then any compile-time folders.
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
        // Folders that do not exist are dropped, and the rest are deduplicated by canonical form,
        // so two spellings of one folder are searched once, in the order they first appear.
        if (!fs::is_directory(d, ec)) continue;
        auto c = fs::weakly_canonical(d, ec);
        bool seen = false;
        for (auto& u : unique) seen = seen || u == c;
        if (!seen) unique.push_back(c);
    }
    return unique;
}

void Paths::addResourceDir(const fs::path& dir) {
    std::lock_guard lock(g_pathsMutex);
    g_extraResources.insert(g_extraResources.begin(), dir);
    ++g_resourceGeneration;
}

std::optional<fs::path> Paths::resource(const std::string& name, const std::string& ext) {
    // Refuses empty names, names starting with "/" and any name containing "..": "a/../b" gives
    // nullopt.
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') return std::nullopt;
    std::vector<std::string> candidates;
    // With ext "png", the name "icon" tries "icon.png" before "icon".
    if (!ext.empty()) candidates.push_back(name + "." + ext);
    candidates.push_back(name);
    if (name.find('/') != std::string::npos) {
        // A path inside a folder: looked up directly.
        for (const auto& dir : resourceDirs()) {
            // Each resource folder and then its direct sub-folders are probed without the index,
            // and the first regular file wins.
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
    return firstResource(candidates);
}

std::optional<fs::path> Paths::firstResource(const std::vector<std::string>& candidates) {
    unsigned gen;
    {
        std::lock_guard lock(g_pathsMutex);
        // The paths lock is released before the index lock is taken; resourceDirs takes the paths
        // lock again while the index lock is held.
        gen = g_resourceGeneration;
    }
    std::lock_guard lock(g_indexMutex);
    if (g_index.generation != gen) g_index.build(resourceDirs(), gen);
    // At most two passes. A vanished hit or a changed folder time triggers one rebuild, after
    // which the candidates are tried once more; a plain miss with unchanged folders stops after
    // the first pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code ec;
        bool gone = false;
        for (const auto& c : candidates)
            if (const fs::path* p = g_index.find(c)) {
                if (fs::is_regular_file(*p, ec)) return *p;
                gone = true;
            }
        if (attempt == 0 && (gone || g_index.stale()))
            g_index.build(resourceDirs(), gen);
        else
            break;
    }
    return std::nullopt;
}

}  // namespace kit
