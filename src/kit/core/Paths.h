#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Where things live. Data under $XDG_DATA_HOME/umbrascope, settings under
// $XDG_CONFIG_HOME/umbrascope; setHome(DIR) puts both under one folder.
class Paths {
public:
    static void setHome(const std::filesystem::path& dir);
    static void resetToXdg();
    static std::filesystem::path dataDir();
    static std::filesystem::path configDir();
    // The documents folder (created on first use).
    static std::filesystem::path documents();
    static std::filesystem::path defaultsFile() { return configDir() / "defaults.json"; }
    static std::filesystem::path configFile() { return configDir() / "config.json"; }
    // The folders the program's own files are kept under: the --home folder, or the XDG folders
    // that are set; $XDG_CACHE_HOME (the map's tiles) and $HOME either way. Below one of them,
    // paths are walked one part at a time and never through another user's link (kit/core/Files.h);
    // the folders above them, and the homes themselves, are as the user named them.
    static std::vector<std::filesystem::path> homes();

    // Resource folders, searched in order: extra folders added at run time, the build's
    // generated resources, the source tree's resources.
    static std::vector<std::filesystem::path> resourceDirs();
    static void addResourceDir(const std::filesystem::path& dir);
    // A resource by name, with or without extension; `ext` (without dot) is tried when given.
    // Looks in each resource folder and its sub-folders one level down.
    static std::optional<std::filesystem::path> resource(const std::string& name, const std::string& ext = "");
    // The first of several file names (no folders), in order of preference, found among the
    // resources; the folders are looked at again only when none is found.
    static std::optional<std::filesystem::path> firstResource(const std::vector<std::string>& fileNames);
};

}  // namespace kit
