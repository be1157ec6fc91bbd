#include "kit/core/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using kit::test::namesIn;

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AtomicFileTest : public kit::test::KitTest {};

// A streamed file goes into place only when committed, by the rule of the settings writer: the
// mode of what it replaces, this user's links followed, a name already taken kept when asked to,
// and nothing of an abandoned or refused write left behind. Errors name the file, not the hidden
// temporary.
TEST_F(AtomicFileTest, AStreamedFileGoesIntoPlaceByTheSaveRule) {
    struct Case {
        const char* what;
        kit::ExistingFile existing;
        std::function<void(const fs::path& folder)> before;  // what stands there at the start
        std::function<void(const fs::path& folder)> during;  // done while it is written
        bool commit;
        std::vector<std::string> after;  // the folder's names at the end
        const char* holder;              // the name that then holds "new" (null: none does)
        unsigned mode;                   // its mode
        const char* says;                // in the error (null: no error)
    };
    auto file = [](const fs::path& p, const char* text, unsigned mode) {
        std::ofstream(p) << text;
        fs::permissions(p, static_cast<fs::perms>(mode));
    };
    const std::vector<Case> cases = {
        {"a new file", kit::ExistingFile::Refused, nullptr, nullptr, true, {"x.m4a"}, "x.m4a", 0600, nullptr},
        {"a file of mode 0640 replaced",
         kit::ExistingFile::Replaced,
         [&](const fs::path& f) { file(f / "x.m4a", "old", 0640); },
         nullptr,
         true,
         {"x.m4a"},
         "x.m4a",
         0640,
         nullptr},
        {"this user's link replaced: its file is written",
         kit::ExistingFile::Replaced,
         [&](const fs::path& f) {
             file(f / "real.m4a", "old", 0644);
             fs::create_symlink("real.m4a", f / "x.m4a");
         },
         nullptr,
         true,
         {"real.m4a", "x.m4a"},
         "real.m4a",
         0644,
         nullptr},
        {"a link to a folder",
         kit::ExistingFile::Replaced,
         [&](const fs::path& f) {
             fs::create_directory(f / "dir");
             fs::create_symlink("dir", f / "x.m4a");
         },
         nullptr,
         true,
         {"dir", "x.m4a"},
         nullptr,
         0,
         "(it is a folder)"},
        {"a file kept",
         kit::ExistingFile::Refused,
         [&](const fs::path& f) { file(f / "x.m4a", "old", 0644); },
         nullptr,
         true,
         {"x.m4a"},
         nullptr,
         0,
         "already exists"},
        {"a link to nothing kept",
         kit::ExistingFile::Refused,
         [&](const fs::path& f) { fs::create_symlink("nowhere", f / "x.m4a"); },
         nullptr,
         true,
         {"x.m4a"},
         nullptr,
         0,
         "already exists"},
        {"a file put there meanwhile kept",
         kit::ExistingFile::Refused,
         nullptr,
         [&](const fs::path& f) { file(f / "x.m4a", "old", 0644); },
         true,
         {"x.m4a"},
         nullptr,
         0,
         "already exists"},
        {"abandoned", kit::ExistingFile::Refused, nullptr, nullptr, false, {}, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = home() / "out";
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.before) c.before(folder);
        const fs::path asked = folder / "x.m4a";
        std::string error;
        if (auto made = kit::AtomicFile::create(asked, c.existing, ".m4a")) {
            kit::AtomicFile& f = **made;
            EXPECT_EQ(f.temporaryPath().parent_path(), folder);
            EXPECT_EQ(f.temporaryPath().filename().string().rfind(".", 0), 0u);
            // A writer of its own descriptor (one that closes it) leaves the file's open.
            const int fd = f.duplicateDescriptor();
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            if (c.during) c.during(folder);
            if (c.commit) {
                if (auto st = f.commit(); !st) error = st.error().description;
            }
        } else {
            error = made.error().description;
        }
        EXPECT_EQ(namesIn(folder), c.after);
        if (c.says) {
            EXPECT_EQ(error.rfind(asked.string() + " ", 0), 0u) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        if (c.holder) {
            EXPECT_EQ(contentsOf(folder / c.holder), "new");
            struct stat st {};
            ASSERT_EQ(::stat((folder / c.holder).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
        } else if (fs::is_regular_file(asked)) {
            EXPECT_EQ(contentsOf(asked), "old");
        }
    }
}

// The folder a streamed file is written in is the one reached when it was made, held open: the
// temporary is put in place, or removed when the write fails or is given up, there, whatever is at
// the folder's path by then (the folder moved away, another put at its name). A failed commit
// leaves no temporary behind.
TEST_F(AtomicFileTest, TheTemporaryStaysInTheFolderItWasMadeIn) {
    struct Case {
        const char* what;
        kit::ExistingFile existing;
        bool commit;
        bool putAtTheName;               // a file "old" put at the name in the moved folder meanwhile
        std::vector<std::string> moved;  // the moved folder's names at the end
        const char* says;                // in the error (null: none)
    };
    const std::vector<Case> cases = {
        {"committed", kit::ExistingFile::Replaced, true, false, {"x.m4a"}, nullptr},
        {"committed where nothing may be replaced", kit::ExistingFile::Refused, true, false, {"x.m4a"}, nullptr},
        {"refused: a file was put at the name", kit::ExistingFile::Refused, true, true, {"x.m4a"}, "already exists"},
        {"abandoned", kit::ExistingFile::Refused, false, false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = home() / "out";
        const fs::path moved = home() / "moved";
        fs::remove_all(folder);
        fs::remove_all(moved);
        fs::create_directories(folder);
        std::string error;
        {
            auto made = kit::AtomicFile::create(folder / "x.m4a", c.existing, ".m4a");
            ASSERT_TRUE(made) << made.error().description;
            kit::AtomicFile& f = **made;
            ASSERT_EQ(::write(f.fd(), "new", 3), 3);
            // The folder goes elsewhere, and a new one takes its name.
            fs::rename(folder, moved);
            fs::create_directories(folder);
            if (c.putAtTheName) std::ofstream(moved / "x.m4a") << "old";
            if (c.commit) {
                if (auto st = f.commit(); !st) error = st.error().description;
            } else {
                f.abandon();
            }
        }
        EXPECT_EQ(namesIn(moved), c.moved);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
        if (c.says) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_EQ(contentsOf(moved / "x.m4a"), "old");
        } else {
            EXPECT_EQ(error, "");
            if (c.commit) {
                EXPECT_EQ(contentsOf(moved / "x.m4a"), "new");
            }
        }
    }
}

}  // namespace
