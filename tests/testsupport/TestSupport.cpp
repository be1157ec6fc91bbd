#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/core/ProcessState.h"
#include "kit/core/Random.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"

namespace kit::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("umbra-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(m_path)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void KitTest::SetUp() {
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    loop.reset();
    resetProcessState();
    Config::shared().clear();
    clock = std::make_shared<ManualClock>();
    loop.setClock(clock);
    throwOnFatal();
    Console::shared().startCapture();
    TempDir tmp;
    m_home = tmp.path().string() + "-home";
    std::filesystem::create_directories(m_home);
    Paths::setHome(m_home);
    UserDefaults::standard().resetInMemory();
    UserDefaults::standard().open(Paths::defaultsFile());
    Device::set(DeviceProfile::phone());
    Random::shared().seed(42);
}

void KitTest::TearDown() {
    // Work the test left on the shared worker threads ends first: a late hand-over to the main
    // queue would otherwise meet the next test setting up its run loop and clock.
    DispatchQueue::global().waitUntilIdle();
    // What the test made on top of the kit goes first, then the kit's own state.
    resetProcessState();
    Config::shared().clear();
    RunLoop::main().reset();
    RunLoop::main().setWakeHandler(nullptr);
    NotificationCenter::defaultCenter().removeAll();
    UserDefaults::standard().resetInMemory();
    Console::shared().stopCapture();
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
}

void KitTest::advance(double seconds) {
    RunLoop::main().advance(seconds);
}
void KitTest::runDue() {
    RunLoop::main().runDue();
}
bool KitTest::consoleHas(const std::string& line) const {
    return Console::shared().contains(line);
}

std::vector<BadStoredFile> unreadableStoredFiles(const std::string& content) {
    namespace fs = std::filesystem;
    std::vector<BadStoredFile> files = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file", false},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "is a folder", false},
    };
    if (::geteuid() != 0)  // root reads anything
        files.push_back({"unreadable",
                         [content](const fs::path& f) {
                             std::ofstream(f) << content;
                             fs::permissions(f, fs::perms::none);
                         },
                         "Permission denied", false});
    else  // ... but not through a link another user put in the home it runs for
        files.push_back({"another user's link to a file of root's",
                         [content](const fs::path& f) {
                             const auto roots = f.parent_path() / ("root-only-" + f.filename().string());
                             std::ofstream(roots) << content;
                             fs::permissions(roots, fs::perms::owner_read | fs::perms::owner_write);
                             fs::create_symlink(roots, f);
                             ASSERT_EQ(::lchown(f.c_str(), 65534, 65534), 0);
                         },
                         "leads through a link that belongs to another user", false});
    return files;
}

std::string shapeOf(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
    if (fs::is_fifo(st)) return "FIFO";
    if (fs::is_directory(st)) {
        std::string out = "folder:";
        for (const auto& e : fs::directory_iterator(p))
            out += " " + e.path().filename().string() + "=" + shapeOf(e.path());
        return out;
    }
    if (!fs::is_regular_file(st)) return "missing";
    if (fs::file_size(p) > (1u << 20)) {
        const int fd = ::open(p.c_str(), O_RDONLY);
        const bool holes = fd >= 0 && ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
        if (fd >= 0) ::close(fd);
        return "sparse " + std::to_string(fs::file_size(p)) + (holes ? " of holes" : " with data");
    }
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kit::test

int main(int argc, char** argv) {
    ::setenv("UMBRASCOPE_AUDIO", "null", 0);
    // The simulated field, whatever magnetometer this machine has (tours inherit it too).
    ::setenv("UMBRASCOPE_MAGNETOMETER", "sim", 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    kit::RunLoop::main().adoptCurrentThread();
    kit::throwOnFatal();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// System libraries keep process-lifetime caches (fontconfig's configuration, GLib's type system,
// espeak-ng's voices); LeakSanitizer would report them at exit.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib\nleak:libgobject\nleak:libpango\nleak:libespeak-ng\n"
           "leak:libportaudio\nleak:libasound\n";
}
