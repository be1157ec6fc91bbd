// SIGINT, SIGTERM and SIGHUP end the real program as `quit` does, headless and in its window: a
// reminder delivered in a run that goes on until interrupted is saved as delivered before the
// program ends (its removal waits in the batched saves), the status is 128 + the signal, and the
// next start does not deliver it again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program started in the background with its output (stdout and stderr) read as it comes.
class RunningProgram {
public:
    // `display` empty: the environment without a display (the program runs headless).
    RunningProgram(const std::vector<std::string>& args, const std::string& display) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(s);
        }
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<std::string> all{UMBRASCOPE_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0) ::dup2(in, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~RunningProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads the output until it holds `text`; false when the output ends first (or after
    // `seconds`, a bound for a program that hangs).
    bool waitForOutput(const std::string& text, double seconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (m_output.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count()))) return false;
        }
        return true;
    }

    // Sends `signal`, then reads the output to its end and waits for the program: its wait status.
    int endWith(int signal) {
        ::kill(m_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (readSome(int(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count())))) {
        }
        int status = 0;
        if (!kit::test::waitForChild(m_pid, 60, &status)) {
            ADD_FAILURE() << "the program did not end on signal " << signal << "; its threads:\n"
                          << kit::test::stacksOf(m_pid);
            status = -1;
        }
        if (status != -1) m_pid = -1;  // (otherwise killed as the object goes)
        return status;
    }

    const std::string& output() const { return m_output; }

private:
    bool readSome(int timeoutMs) {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        const auto n = ::read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_output.append(buf, std::size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};

const std::string kReminder = "seance-reminder";

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// Whether the notifications file lists the reminder as pending.
bool pendingInFile(const fs::path& home) {
    auto state = e2e::readJson(home / "data" / "notifications.json");
    auto* pending = e2e::get(state, "pending");
    if (!pending || !pending->isArray()) return false;
    for (const auto& r : pending->asArray())
        if (e2e::textField(&r, "identifier") == kReminder) return true;
    return false;
}

// A home whose notifications file holds one one-off reminder due `seconds` from now, delivered on
// the console.
void prepareHome(const fs::path& home, double seconds) {
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "config.json") << R"({"notificationDelivery": "console"})";
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::ofstream(home / "data" / "notifications.json")
        << R"({"authorization": "authorized", "pending": [{"identifier": ")" << kReminder << R"(", "title": ")"
        << kReminder << R"(", "body": "", "timeInterval": )" << seconds << R"(, "repeats": false, "fireDate": )"
        << std::to_string(now + seconds) << "}]}";
}

struct SignalCase {
    int signal;
    const char* name;
};
const std::vector<SignalCase> kSignals{{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// Runs the program (headless when `display` is empty) until the reminder is delivered, ends it
// with the signal and checks that the delivery was saved. The reminder is due a few seconds after
// the start; a start slower than that delivers it as overdue (saved at once, which proves
// nothing), so the run is then made again with more time.
void deliveryIsSavedOnSignal(const SignalCase& c, const std::vector<std::string>& mode, const std::string& display) {
    SCOPED_TRACE(c.name);
    kit::test::TempDir dir;
    const fs::path home = dir.path() / "home";
    for (double lead = 3;; lead *= 3) {
        ASSERT_LT(lead, 300) << "the program never started before its reminder was due";
        fs::remove_all(home);
        prepareHome(home, lead);
        std::vector<std::string> args{"--audio", "null", "--home", home.string()};
        args.insert(args.end(), mode.begin(), mode.end());
        RunningProgram program(args, display);
        ASSERT_TRUE(program.waitForOutput(kReminder)) << program.output();
        // Delivered while running: its removal is not saved yet (it waits for the batched save).
        if (!pendingInFile(home)) continue;
        const int status = program.endWith(c.signal);
        ASSERT_TRUE(WIFEXITED(status)) << describe(status) << "\n" << program.output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << program.output();
        EXPECT_FALSE(pendingInFile(home)) << program.output();
        break;
    }
    // The next start (on the system clock, where the reminder would be overdue) does not deliver it.
    std::ofstream(dir.path() / "tour.txt") << "log started again\n";
    auto next = e2e::runProgram("--headless --audio null --home '" + home.string() + "' --script '" +
                                (dir.path() / "tour.txt").string() + "'");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_NE(next.output.find("started again"), std::string::npos) << next.output;
    EXPECT_EQ(next.output.find(kReminder), std::string::npos) << next.output;
}

TEST(Signals, HeadlessRunUntilInterruptedSavesADeliveryAsQuitDoes) {
    for (const auto& c : kSignals) deliveryIsSavedOnSignal(c, {"--headless"}, "");
}

// A tour that ends with `stay` keeps the program running the same way.
TEST(Signals, HeadlessTourThatStaysSavesADeliveryAsQuitDoes) {
    kit::test::TempDir dir;
    const auto tour = dir.path() / "stay.txt";
    std::ofstream(tour) << "log staying\nstay\n";
    for (const auto& c : kSignals) deliveryIsSavedOnSignal(c, {"--headless", "--script", tour.string()}, "");
}

TEST(Signals, WindowSavesADeliveryAsQuitDoes) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    kit::test::XvfbDisplay x("800x1000x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    for (const auto& c : kSignals) deliveryIsSavedOnSignal(c, {}, x.display());
}

}  // namespace
