#pragma once
// Fake desktop programs for the hand-off tests: a folder put first on PATH holding scripts named
// like the desktop's programs, which write their arguments (and what they read on standard
// input) to files and exit with a chosen status.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kit::test {

class FakeDesktop {
public:
    FakeDesktop() {
        if (const char* p = std::getenv("PATH")) m_oldPath = p;
        setenv("PATH", (m_dir.path().string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeDesktop() { setenv("PATH", m_oldPath.c_str(), 1); }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;
    // A program `name` that writes one argument a line to `name`.args, its standard input to
    // `name`.stdin, and exits with `status`.
    void program(const std::string& name, int status) {
        auto path = m_dir.path() / name;
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \""
                            << argsFile(name).string() << "\"\ncat > \"" << (m_dir.path() / (name + ".stdin")).string()
                            << "\"\nexit " << status << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::filesystem::path argsFile(const std::string& name) const { return m_dir.path() / (name + ".args"); }
    // Whether the program ran since it was made (or its record was forgotten).
    bool ran(const std::string& name) const { return std::filesystem::exists(argsFile(name)); }
    // Forgets what the program recorded.
    void forget(const std::string& name) {
        std::filesystem::remove(argsFile(name));
        std::filesystem::remove(m_dir.path() / (name + ".stdin"));
    }
    // The arguments the program was given (none when it did not run).
    std::vector<std::string> args(const std::string& name) const {
        std::ifstream in(argsFile(name));
        std::vector<std::string> out;
        std::string line, current;
        bool any = false;
        while (std::getline(in, line)) {
            if (line == "--") {
                out.push_back(current);
                current.clear();
                any = false;
            } else {
                current += (any ? "\n" : "") + line;
                any = true;
            }
        }
        return out;
    }
    // What the program read on its standard input.
    std::string input(const std::string& name) const {
        std::ifstream in(m_dir.path() / (name + ".stdin"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    TempDir m_dir;
    std::string m_oldPath;
};

}  // namespace kit::test
