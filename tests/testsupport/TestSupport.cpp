/*
 * Supplies the scaffolding the kit's tests share: a fixture that puts the process-wide kit objects
 * it touches into a known state before each test and back afterwards, helpers that make and
 * describe files in awkward states, helpers that wait for, inspect and end child processes, and
 * the test program's own main. KitTest::SetUp must run before a test body uses the run loop,
 * clock, home or defaults, and TearDown drains the global dispatch queue before resetting
 * anything. main installs a StallWatch listener: each test start arms its worker thread, and past
 * the limit that thread prints gdb stacks of this process and its descendants, kills the
 * descendants and aborts.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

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

// Draws random names under the system temp folder until create_directory makes a new one; it
// returns false when the name already exists, so a collision just draws again, while other
// filesystem errors throw out of the constructor.
TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("umbra-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(m_path)) break;
    }
}

// Removes the folder with everything in it; the error_code overload keeps a failed removal from
// throwing inside a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The main run loop adopts the calling thread before it is reset, and the fresh ManualClock is
// installed only after the reset.
void KitTest::SetUp() {
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    loop.reset();
    resetProcessState();
    Config::shared().clear();
    clock = std::make_shared<ManualClock>();
    loop.setClock(clock);
    // From here on a fatal stop throws kit::FatalError, which a test can catch, instead of ending
    // the process.
    throwOnFatal();
    Console::shared().startCapture();
    // The TempDir only lends a unique name and is removed when SetUp returns; the home is its
    // sibling with "-home" appended, so the home survives and TearDown removes it itself.
    TempDir tmp;
    m_home = tmp.path().string() + "-home";
    std::filesystem::create_directories(m_home);
    // The defaults are emptied in memory and then opened at Paths::defaultsFile(), which is read
    // only after the new home is set.
    Paths::setHome(m_home);
    UserDefaults::standard().resetInMemory();
    UserDefaults::standard().open(Paths::defaultsFile());
    Device::set(DeviceProfile::phone());
    // A fixed seed makes the random draws repeat identically in every test.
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
    // Errors while deleting the home are ignored so TearDown does not throw.
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
}

void KitTest::advance(double seconds) {
    RunLoop::main().advance(seconds);
}
void KitTest::runDue() {
    RunLoop::main().runDue();
}
// Searches what the shared console has captured since SetUp started capturing.
bool KitTest::consoleHas(const std::string& line) const {
    return Console::shared().contains(line);
}

std::vector<BadStoredFile> unreadableStoredFiles(const std::string& content) {
    namespace fs = std::filesystem;
    // No entry is set aside by the reader. mkfifo with mode 0600 must succeed; ASSERT_EQ inside
    // the void lambda only returns from that lambda when it fails.
    std::vector<BadStoredFile> files = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file", false},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "is a folder", false},
    };
    // geteuid gives the effective user, the one that permission checks use.
    if (::geteuid() != 0)  // root reads anything
        files.push_back({"unreadable",
                         [content](const fs::path& f) {
                             std::ofstream(f) << content;
                             // perms::none clears every permission bit, so a reader that is not
                             // root gets EACCES, whose message is the expected "Permission
                             // denied".
                             fs::permissions(f, fs::perms::none);
                         },
                         "Permission denied", false});
    else  // ... but not through a link another user put in the home it runs for
        files.push_back({"another user's link to a file of root's",
                         [content](const fs::path& f) {
                             // The real file sits beside f under a name with the "root-only-"
                             // prefix, readable and writable by its owner alone.
                             const auto roots = f.parent_path() / ("root-only-" + f.filename().string());
                             std::ofstream(roots) << content;
                             fs::permissions(roots, fs::perms::owner_read | fs::perms::owner_write);
                             // f becomes a symlink to it, and lchown then changes the owner of the
                             // link itself, not of its target, to uid and gid 65534, so the link
                             // and the file it leads to belong to different users.
                             fs::create_symlink(roots, f);
                             ASSERT_EQ(::lchown(f.c_str(), 65534, 65534), 0);
                         },
                         "leads through a link that belongs to another user", false});
    return files;
}

std::string shapeOf(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a link is described by its text rather than by its
    // target; with ec, a missing path yields a status that matches none of the kinds below and
    // ends as "missing".
    const auto st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
    if (fs::is_fifo(st)) return "FIFO";
    if (fs::is_directory(st)) {
        std::string out = "folder:";
        // Entries appear as " name=shape" in the order directory_iterator yields them, and
        // subfolders are described recursively.
        for (const auto& e : fs::directory_iterator(p))
            out += " " + e.path().filename().string() + "=" + shapeOf(e.path());
        return out;
    }
    // Sockets and devices also land here, as does any path whose status could not be read.
    if (!fs::is_regular_file(st)) return "missing";
    // Files over 1 MiB (1 << 20 = 1,048,576 bytes) are summarised instead of read.
    if (fs::file_size(p) > (1u << 20)) {
        const int fd = ::open(p.c_str(), O_RDONLY);
        // SEEK_DATA from offset 0 fails with ENXIO when no data lies between there and the end,
        // that is, when the file is all holes; a file that cannot be opened counts as "with data".
        const bool holes = fd >= 0 && ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
        if (fd >= 0) ::close(fd);
        return "sparse " + std::to_string(fs::file_size(p)) + (holes ? " of holes" : " with data");
    }
    // Smaller regular files come back byte for byte, and binary mode keeps them unchanged.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Throws if the folder cannot be iterated, because no error_code is passed.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorting makes the result independent of directory order, so EXPECT_EQ can compare it with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

bool waitForChild(pid_t pid, double seconds, int* status) {
    int st = 0;
    // The deadline is fixed once on the steady clock, so EINTR retries and early wakeups do not
    // extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A pidfd polls readable once the process exits; if the call fails, fd is negative and the
    // loop falls back to short sleeps.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // With WNOHANG, got is 0 while the child still runs. A reaped child returns true, and any
        // waitpid error other than EINTR (for example ECHILD for a process that is not a child)
        // returns false; in both cases *status receives st, which stays 0 on error.
        const pid_t got = ::waitpid(pid, &st, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) {
            if (fd >= 0) ::close(fd);
            if (status) *status = st;
            return got == pid;
        }
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        // Past the deadline the function returns false without writing *status.
        if (left <= 0) break;
        // The descriptor becomes readable as the process ends (without one: look again soon).
        pollfd p{fd, POLLIN, 0};
        // With a descriptor the poll sleeps for all the time left, and without one for at most 50
        // ms. Milliseconds are rounded up so a short remainder still sleeps: 0.0123 s left gives
        // 13 ms, and 2 s left without a descriptor gives 50 ms.
        const int ms = int(std::ceil(std::min(left, fd >= 0 ? left : 0.05) * 1000));
        if (fd >= 0)
            ::poll(&p, 1, ms);
        else
            ::poll(nullptr, 0, ms);
    }
    if (fd >= 0) ::close(fd);
    return false;
}

std::string stacksOf(pid_t pid) {
    // Attaches gdb in batch mode to print up to 30 frames of every thread; stderr joins the pipe
    // and stdin comes from /dev/null so gdb never waits for input.
    const std::string cmd = "gdb -p " + std::to_string(pid) +
                            " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1 </dev/null";
    std::string out;
    // If popen fails, the output stays empty.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    // Any empty output, whatever its cause, is replaced by this one note.
    return out.empty() ? "(no stacks: gdb is not installed)" : out;
}

bool endChild(pid_t pid, int signal, double seconds, std::string* report) {
    // A pid of 0 or less counts as already ended; this also keeps kill from signalling a process
    // group or every process.
    if (pid <= 0) return true;
    ::kill(pid, signal);
    if (waitForChild(pid, seconds)) return true;
    // Stacks are taken before SIGKILL, while the stuck process still exists; the blocking waitpid
    // after the kill reaps the child so no zombie is left. The message truncates seconds, so 2.5
    // reads as "2 s".
    std::string stacks = stacksOf(pid);
    if (report)
        *report = "process " + std::to_string(pid) + " did not end within " + std::to_string(int(seconds)) +
                  " s of signal " + std::to_string(signal) + "; its threads:\n" + stacks;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

}  // namespace kit::test

namespace {

// The processes started under this one, children first and then theirs.
std::vector<pid_t> descendantsOf(pid_t root) {
    // Maps each parent pid to the pids whose stat names it as parent, built in one pass over
    // /proc.
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only entries of /proc made entirely of digits are processes; entries such as self or sys
        // are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ended in the meantime leaves the stream empty, so no ')' is found and it
        // is skipped.
        std::ifstream in(e.path() / "stat");
        std::string line;
        std::getline(in, line);
        // pid (command) state ppid ...: the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        // A process is recorded only when both its state and its parent parse.
        if (rest >> state >> parent) children[parent].push_back(pid_t(std::stol(name)));
    }
    std::vector<pid_t> out;
    // Breadth-first: next grows as children are found, so the index loop visits each descendant
    // once. With root having children A and B, and A having child C, C comes after both A and B.
    std::vector<pid_t> next{root};
    for (std::size_t i = 0; i < next.size(); ++i)
        for (pid_t child : children[next[i]]) {
            out.push_back(child);
            next.push_back(child);
        }
    return out;
}

// A test that runs far longer than any should is stuck somewhere: before the runner's own time
// limit kills it without a word, the stacks of this process and of everything it started are
// written out, what it started is ended, and the test program aborts. The limit is
// UMBRA_TEST_STALL_SECONDS (600 unless set; 0 turns this off). Under ThreadSanitizer it is off
// unless set: a child forked by a process with a second thread runs with the sanitizer's
// interceptors off, and never runs the signal handlers its test waits for.
class StallWatch : public ::testing::EmptyTestEventListener {
public:
    // An unset or empty variable gives the default, and any other text goes through atof: "0" and
    // non-numeric text both give 0 and turn the watch off, while "1.5" gives a limit of 1.5 s. The
    // watcher thread exists only for a positive limit.
    StallWatch() {
        const char* limit = std::getenv("UMBRA_TEST_STALL_SECONDS");
#if defined(__SANITIZE_THREAD__)
        constexpr double byDefault = 0;
#else
        constexpr double byDefault = 600;
#endif
        m_limit = limit && *limit ? std::atof(limit) : byDefault;
        if (m_limit > 0) m_thread = std::thread([this] { watch(); });
    }
    // Sets m_over under the lock and wakes the watcher, which returns at the top of its loop; the
    // join runs only if the thread was started.
    ~StallWatch() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Each test start records the test's name, sets a new deadline m_limit seconds from now and
    // wakes the watcher so that it waits for the new deadline.
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(m_limit));
        m_armed = true;
        m_changed.notify_all();
    }
    // Disarms without notifying: the watcher wakes at the old deadline, finds m_armed false and
    // goes back to waiting.
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_over) return;
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            // The deadline is copied so that a change made while waiting can be told apart from
            // it.
            const auto deadline = m_deadline;
            // The watch fires only on a real timeout while still armed with the same deadline; a
            // notify, a spurious wakeup, an ended test or a newer test's deadline all loop back to
            // check again.
            if (m_changed.wait_until(lock, deadline) != std::cv_status::timeout || !m_armed || m_deadline != deadline)
                continue;
            // The name is copied and the lock released before reporting, so the test thread's
            // listener calls do not block on the mutex while gdb runs.
            const std::string test = m_test;
            lock.unlock();
            report(test);
            std::abort();
        }
    }
    void report(const std::string& test) const {
        std::fprintf(stderr, "\n%s has run for %.0f s and is taken for stuck; the stacks of its processes:\n",
                     test.c_str(), m_limit);
        // Descendants are listed before any stack is taken, so the shell and gdb processes that
        // stacksOf starts later are not in the list.
        const std::vector<pid_t> started = descendantsOf(::getpid());
        std::string out =
            "--- this test program (" + std::to_string(::getpid()) + ")\n" + kit::test::stacksOf(::getpid());
        for (pid_t pid : started) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            // /proc/pid/cmdline holds the arguments separated by NUL bytes, and each NUL turns
            // into a space: "a\0b\0" reads "a b ".
            std::string command((std::istreambuf_iterator<char>(in)), {});
            std::replace(command.begin(), command.end(), '\0', ' ');
            out += "--- " + command + "(" + std::to_string(pid) + ")\n" + kit::test::stacksOf(pid);
        }
        // The whole report is written in one piece and flushed before the abort that follows.
        std::fprintf(stderr, "%s\n", out.c_str());
        std::fflush(stderr);
        // Each listed descendant is killed with SIGKILL, but only after its stacks are printed.
        for (pid_t pid : started) ::kill(pid, SIGKILL);
    }

    // The constructor always overwrites this value.
    double m_limit = 600;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    // m_armed means a test is running and m_deadline applies; m_over asks the watcher to return.
    // Both are read and written only under m_mutex.
    bool m_armed = false, m_over = false;
    std::thread m_thread;
};

}  // namespace

// Each setenv passes 0 as the overwrite flag, so a value already in the environment wins over
// these defaults.
int main(int argc, char** argv) {
    ::setenv("UMBRASCOPE_AUDIO", "null", 0);
    // The simulated field, whatever magnetometer this machine has (tours inherit it too).
    ::setenv("UMBRASCOPE_MAGNETOMETER", "sim", 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The main run loop and the fatal-throw mode are set once before InitGoogleTest for code that
    // runs outside any KitTest fixture; KitTest::SetUp sets both again for each test.
    kit::RunLoop::main().adoptCurrentThread();
    kit::throwOnFatal();
    ::testing::InitGoogleTest(&argc, argv);
    // (Owned by the list of listeners from here on.)
    ::testing::UnitTest::GetInstance()->listeners().Append(new StallWatch);
    return RUN_ALL_TESTS();
}

// System libraries keep process-lifetime caches (fontconfig's configuration, GLib's type system,
// espeak-ng's voices); LeakSanitizer would report them at exit.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    // Each line is one leak: pattern that LeakSanitizer matches against the frames of a reported
    // leak's stack. The function is declared weak and used so that the sanitizer runtime finds it
    // and the linker keeps it.
    return "leak:libfontconfig.so\nleak:libglib\nleak:libgobject\nleak:libpango\nleak:libespeak-ng\n"
           "leak:libportaudio\nleak:libasound\n";
}
