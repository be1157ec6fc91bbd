#pragma once
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "TestSupport.h"

namespace kit::test {

// While it lives, the library with this soname cannot be loaded: UMBRASCOPE_LIBRARY_FILES
// points it at an empty file ("file too short"), for kit::requireEngine and the program's stubs.
// Several may live at once (each adds its entry to the list).
class UnloadableLibrary {
public:
    explicit UnloadableLibrary(const std::string& soname) {
        if (const char* old = std::getenv(kVariable)) m_old = old;
        const auto file = m_dir.path() / soname;
        std::ofstream{file};
        const std::string entry = soname + "=" + file.string();
        ::setenv(kVariable, (m_old ? *m_old + ":" + entry : entry).c_str(), 1);
    }
    ~UnloadableLibrary() {
        if (m_old)
            ::setenv(kVariable, m_old->c_str(), 1);
        else
            ::unsetenv(kVariable);
    }
    UnloadableLibrary(const UnloadableLibrary&) = delete;
    UnloadableLibrary& operator=(const UnloadableLibrary&) = delete;

    static constexpr const char* kVariable = "UMBRASCOPE_LIBRARY_FILES";

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

}  // namespace kit::test
