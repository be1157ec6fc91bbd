#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace kit::test {

// Another user's home as root meets it when run with --home on it: a folder of uid 65534, where
// that user may put links of theirs anywhere, and a folder of root's (0700) they lead to, holding
// files nothing may read or change through such a link. With Owner::Root the home and its folders
// are root's and only the links are that user's (kept with their owner, as a copy of that user's
// files keeps them). Needs root (the caller skips otherwise).
class OtherUsersHome {
public:
    static constexpr unsigned kOther = 65534;
    enum class Owner { OtherUser, Root };
    explicit OtherUsersHome(Owner owner = Owner::OtherUser);
    const std::filesystem::path& home() const { return m_home; }
    const std::filesystem::path& roots() const { return m_roots; }
    // A folder of the other user's at `relative` under the home (and those on the way).
    std::filesystem::path folder(const std::filesystem::path& relative) const;
    // The other user's link at `relative` under the home, to `target`.
    std::filesystem::path link(const std::filesystem::path& relative, const std::filesystem::path& target) const;
    // Every file under roots() (relative name and bytes), to compare before and after.
    std::vector<std::pair<std::string, std::string>> rootsFiles() const { return filesUnder(m_roots); }
    // The same of the home (its links as links).
    std::vector<std::pair<std::string, std::string>> homeFiles() const { return filesUnder(m_home); }

private:
    static std::vector<std::pair<std::string, std::string>> filesUnder(const std::filesystem::path& top);
    TempDir m_dir;
    std::filesystem::path m_home, m_roots;
    unsigned m_owner;
};

inline OtherUsersHome::OtherUsersHome(Owner owner)
    : m_home(m_dir.path() / "other"), m_roots(m_dir.path() / "roots"), m_owner(owner == Owner::Root ? 0 : kOther) {
    namespace fs = std::filesystem;
    fs::create_directories(m_home);
    EXPECT_EQ(::chown(m_home.c_str(), m_owner, m_owner), 0);
    fs::create_directories(m_roots / "tiles" / "2" / "0");
    fs::permissions(m_roots, fs::perms::owner_all);
    std::ofstream(m_roots / "defaults.json") << R"({"savedCountry": "GE"})";
    std::ofstream(m_roots / "config.json") << R"({"backend_server": "root's"})";
    std::ofstream(m_roots / "permissions.json") << R"({"camera": "denied"})";
    std::ofstream(m_roots / "notifications.json") << R"({"pending": []})";
    std::ofstream(m_roots / "field.csv") << "t,x,y,z\n0,1,2,3\n";
    std::ofstream(m_roots / "tiles" / "2" / "0" / "1.tile") << "root's tile";
}

inline std::filesystem::path OtherUsersHome::folder(const std::filesystem::path& relative) const {
    std::filesystem::path at = m_home;
    for (const auto& part : relative) {
        at /= part;
        std::filesystem::create_directory(at);
        EXPECT_EQ(::lchown(at.c_str(), m_owner, m_owner), 0);
    }
    return at;
}

inline std::filesystem::path OtherUsersHome::link(const std::filesystem::path& relative,
                                                  const std::filesystem::path& target) const {
    if (relative.has_parent_path()) folder(relative.parent_path());
    const auto at = m_home / relative;
    std::filesystem::create_symlink(target, at);
    EXPECT_EQ(::lchown(at.c_str(), kOther, kOther), 0);
    return at;
}

inline std::vector<std::pair<std::string, std::string>> OtherUsersHome::filesUnder(const std::filesystem::path& top) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        const std::string name = e.path().lexically_relative(top).string();
        if (e.is_symlink()) {
            files.emplace_back(name + " ->", fs::read_symlink(e.path()).string());
            continue;
        }
        if (e.is_directory()) {
            files.emplace_back(name + "/", "");
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kit::test
