#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"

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
    // Makes the folders the program's own files are kept in (data and settings: under the --home
    // folder or the XDG folders) by the kit's walk: an error naming what is wrong when they cannot
    // be had, code kFolderOthersCanChange when a folder on the way is one another user can change
    // (another user's home that root was given, say); nothing is saved there then.
    static Status prepareHome();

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
