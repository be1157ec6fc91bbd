// The tours under a system-call trace (strace): whatever screen runs, the program opens nothing of
// a home another user owns, opens nothing relative to the folder it was started in, and writes
// nowhere but its home, the shots folder and its temporary folder. Two set-ups: root given a home
// of another user's, and the user's own home started from a folder holding FIFOs named like the
// side files some libraries look for beside a file ("._", ".AppleDouble").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "FakeDesktop.h"
#include "OtherUsersHome.h"
#include "SpeechTestSupport.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// --- Reading strace's lines -------------------------------------------------------------------

// One finished system call of the trace: `strace -f -y` prints "PID name(args) = result", the
// descriptors in the arguments and the result followed by their path in <...>.
struct TracedCall {
    int pid = 0;
    std::string name;
    std::vector<std::string> args;
    std::string result;
    std::string line;  // as printed (joined when strace split it around another thread's call)
};

// A C-escaped string as strace prints it (without its quotes): \n \t \" \\ \NNN \xHH.
std::string unescapeTraced(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        auto digits = [&](int base, size_t most) {
            int value = 0;
            size_t n = 0;
            while (n < most && i < s.size()) {
                const char d = s[i];
                int v = (d >= '0' && d <= '9')   ? d - '0'
                        : (d >= 'a' && d <= 'f') ? d - 'a' + 10
                        : (d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                 : 99;
                if (v >= base) break;
                value = value * base + v;
                ++i;
                ++n;
            }
            --i;
            out += static_cast<char>(value);
        };
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'v':
                out += '\v';
                break;
            case 'f':
                out += '\f';
                break;
            case 'x':
                ++i;
                digits(16, 2);
                break;
            default:
                if (c >= '0' && c <= '7')
                    digits(8, 3);
                else
                    out += c;
        }
    }
    return out;
}

// The top-level arguments of "a, "b, c", {x=1, y=[2, 3]}, 4</p, q>": split at commas outside
// quotes, brackets and descriptor paths.
std::vector<std::string> splitArgs(const std::string& s) {
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < s.size())
                current += s[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(' || c == '[' || c == '{' || (c == '<' && i > 0 && std::isalnum(s[i - 1])))
            ++depth;
        else if ((c == ')' || c == ']' || c == '}' || c == '>') && depth > 0)
            --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(current);
            current.clear();
            while (i + 1 < s.size() && s[i + 1] == ' ') ++i;
            continue;
        }
        current += c;
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// Where the closing parenthesis of the call's arguments is: the last ')' before " = ".
std::optional<TracedCall> parseCall(int pid, const std::string& text) {
    const auto open = text.find('(');
    const auto equals = text.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) return std::nullopt;
    TracedCall call;
    call.pid = pid;
    call.name = text.substr(0, open);
    call.args = splitArgs(text.substr(open + 1, equals - open - 1));
    call.result = text.substr(equals + 4);
    call.line = std::to_string(pid) + " " + text;
    return call;
}

// Every finished call of an `strace -f -y` output file; a call strace split around another
// thread's ("... <unfinished ...>" then "<... name resumed>...") is joined again.
std::vector<TracedCall> readTrace(const fs::path& file) {
    std::vector<TracedCall> calls;
    std::map<int, std::string> pending;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        int pid = 0;
        try {
            pid = std::stoi(line.substr(0, space));
        } catch (const std::exception&) {
            continue;
        }
        std::string text = line.substr(space + 1);
        while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (text.rfind("---", 0) == 0 || text.rfind("+++", 0) == 0) continue;
        static const std::string unfinished = " <unfinished ...>";
        if (text.size() > unfinished.size() &&
            text.compare(text.size() - unfinished.size(), unfinished.size(), unfinished) == 0) {
            pending[pid] = text.substr(0, text.size() - unfinished.size());
            continue;
        }
        if (text.rfind("<... ", 0) == 0) {
            const auto resumed = text.find(" resumed>");
            if (resumed == std::string::npos) continue;
            text = pending[pid] + text.substr(resumed + 9);
            pending.erase(pid);
        }
        if (auto call = parseCall(pid, text)) calls.push_back(std::move(*call));
    }
    return calls;
}

// The path strace printed after a descriptor ("3</a/b>" -> "/a/b"; a removed file's
// "(deleted)" after it, or inside it, dropped).
std::optional<std::string> descriptorPath(const std::string& arg) {
    const auto lt = arg.find('<');
    const auto gt = arg.rfind('>');
    if (lt == std::string::npos || gt == std::string::npos || gt < lt) return std::nullopt;
    std::string path = unescapeTraced(arg.substr(lt + 1, gt - lt - 1));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// A quoted path argument ("NULL" and the like: none).
std::optional<std::string> pathArg(const std::string& arg) {
    if (arg.size() < 2 || arg.front() != '"') return std::nullopt;
    const auto close = arg.rfind('"');
    if (close == 0) return std::nullopt;
    return unescapeTraced(arg.substr(1, close - 1));
}

// --- What each call does to which path --------------------------------------------------------

enum class Use {
    Look,    // an O_PATH open: a handle to read a part's kind and owner
    Read,    // an open for reading (a file's bytes, a folder's names)
    Change,  // an open for writing or creation, a new folder, a rename, a removal, a link...
};

struct PathUse {
    std::string path;                // as given (relative to `base`)
    std::string base;                // the folder a relative path is taken from ("" for the current folder)
    bool fromCurrentFolder = false;  // a relative path taken from the current folder
    Use use = Use::Read;
};

bool hasFlag(const std::string& flags, const char* flag) {
    std::string f = flags;
    size_t at = 0;
    const std::string name = flag;
    while ((at = f.find(name, at)) != std::string::npos) {
        const size_t end = at + name.size();
        const bool startOk = at == 0 || f[at - 1] == '|' || f[at - 1] == '{' || f[at - 1] == '=';
        const bool endOk = end == f.size() || f[end] == '|' || f[end] == ',' || f[end] == '}';
        if (startOk && endOk) return true;
        at = end;
    }
    return false;
}

Use openUse(const std::string& flags) {
    for (const char* w : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE"})
        if (hasFlag(flags, w)) return Use::Change;
    return hasFlag(flags, "O_PATH") ? Use::Look : Use::Read;
}

// The path operands of the calls the rules are about (stat and the like only look: left out).
std::vector<PathUse> pathUses(const TracedCall& c, const std::string& currentFolder) {
    std::vector<PathUse> uses;
    const auto& a = c.args;
    auto add = [&](size_t dirArg, size_t pathArgAt, Use use) {
        if (pathArgAt >= a.size()) return;
        auto path = pathArg(a[pathArgAt]);
        if (!path || path->empty()) return;
        PathUse u;
        u.path = *path;
        u.use = use;
        if ((*path)[0] != '/') {
            const bool atCwd = dirArg == SIZE_MAX || a[dirArg].rfind("AT_FDCWD", 0) == 0;
            u.fromCurrentFolder = atCwd;
            if (dirArg != SIZE_MAX)
                u.base = descriptorPath(a[dirArg]).value_or(atCwd ? currentFolder : "");
            else
                u.base = currentFolder;
        }
        uses.push_back(u);
    };
    const size_t none = SIZE_MAX;
    const std::string& n = c.name;
    if (n == "open")
        add(none, 0, openUse(a.size() > 1 ? a[1] : ""));
    else if (n == "openat" || n == "openat2")
        add(0, 1, openUse(a.size() > 2 ? a[2] : ""));
    else if (n == "creat" || n == "mkdir" || n == "rmdir" || n == "unlink" || n == "truncate" || n == "mknod" ||
             n == "chmod" || n == "chown" || n == "lchown" || n == "utime" || n == "utimes" || n == "setxattr" ||
             n == "lsetxattr" || n == "removexattr" || n == "lremovexattr")
        add(none, 0, Use::Change);
    else if (n == "mkdirat" || n == "unlinkat" || n == "mknodat" || n == "fchmodat" || n == "fchownat" ||
             n == "utimensat" || n == "futimesat")
        add(0, 1, Use::Change);
    else if (n == "rename") {
        add(none, 0, Use::Change);
        add(none, 1, Use::Change);
    } else if (n == "renameat" || n == "renameat2") {
        add(0, 1, Use::Change);
        add(2, 3, Use::Change);
    } else if (n == "link") {  // a new name for a file: the file is only reached
        add(none, 0, Use::Read);
        add(none, 1, Use::Change);
    } else if (n == "linkat") {
        add(0, 1, Use::Read);
        add(2, 3, Use::Change);
    } else if (n == "symlink")
        add(none, 1, Use::Change);
    else if (n == "symlinkat")
        add(1, 2, Use::Change);
    return uses;
}

bool isUnder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) return true;  // a trailing slash
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// What a traced run may do: the program's pids (until they become another program, such as a
// desktop program it starts), the folder it was started in, the other user's home (when it runs
// on one) and the folders it may write in.
struct TraceRules {
    std::vector<fs::path> program;  // its launcher and what that runs
    fs::path started;
    std::optional<fs::path> otherUsersHome;
    std::vector<fs::path> writable;
};

// A forbidden kind of call: why, the first call of its kind, and how many there were (calls of
// one kind differ only in numbers: descriptors, process ids, counters in temporary names).
struct Violation {
    std::string why;
    std::string first;
    int count = 0;
};

std::string withoutNumbers(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

// The forbidden calls of the trace, by kind, in order of their reasons.
// ThreadSanitizer's runtime, as the program starts, looks for the vDSO by its bare name (a failed
// open from the current folder): the runtime's, not the program's, and only in that build.
bool isSanitizerRuntimesOwn(const TracedCall& call, const std::string& path) {
#if defined(__SANITIZE_THREAD__)
    return call.name.rfind("open", 0) == 0 && path == "linux-vdso.so.1";
#else
    (void)call;
    (void)path;
    return false;
#endif
}

std::vector<Violation> forbiddenCalls(const std::vector<TracedCall>& calls, const TraceRules& rules) {
    std::map<std::string, Violation> found;
    std::map<int, bool> others;  // pids that became another program
    std::map<int, std::string> currentFolder;
    auto writable = [&](const fs::path& p) {
        return std::any_of(rules.writable.begin(), rules.writable.end(),
                           [&](const fs::path& w) { return isUnder(p, w); });
    };
    for (const auto& call : calls) {
        if (call.name == "execve" && (call.result == "0" || call.result.rfind("0 ", 0) == 0)) {
            auto path = call.args.empty() ? std::nullopt : pathArg(call.args[0]);
            std::error_code ec;
            others[call.pid] = !path || std::find(rules.program.begin(), rules.program.end(),
                                                  fs::weakly_canonical(*path, ec)) == rules.program.end();
            continue;
        }
        if (others[call.pid]) continue;
        // The current folder as strace showed it last (a relative name of a call without a
        // folder argument is taken from it).
        for (const auto& arg : call.args)
            if (arg.rfind("AT_FDCWD<", 0) == 0)
                if (auto p = descriptorPath(arg)) currentFolder[call.pid] = *p;
        const auto cwd = currentFolder.count(call.pid) ? currentFolder[call.pid] : rules.started.string();
        std::set<std::string> whys;  // each reason once a call (a rename has two paths)
        for (const auto& use : pathUses(call, cwd)) {
            const fs::path asked =
                (use.path[0] == '/' ? fs::path(use.path) : fs::path(use.base) / use.path).lexically_normal();
            std::optional<fs::path> reached;  // where an open landed, past any link
            if (call.name.rfind("open", 0) == 0 || call.name == "creat")
                if (auto p = descriptorPath(call.result)) reached = fs::path(*p).lexically_normal();
            auto say = [&](const std::string& why) { whys.insert(why); };
            if (use.fromCurrentFolder && !isSanitizerRuntimesOwn(call, use.path))
                say("a path taken from the current folder");
            const auto& other = rules.otherUsersHome;
            if (other && (isUnder(asked, *other) || (reached && isUnder(*reached, *other)))) {
                if (use.use == Use::Read) say("opened under the other user's home");
                if (use.use == Use::Change) say("changed under the other user's home");
            } else if (use.use == Use::Change && (!writable(asked) || (reached && !writable(*reached)))) {
                say("a write outside the home, $HOME, the shots and the temporary folder");
            }
        }
        for (const auto& why : whys) {
            auto& v = found[why + "\n" + withoutNumbers(call.line.substr(call.line.find(' ') + 1))];
            if (v.count++ == 0) v = {why, call.line, 1};
        }
    }
    std::vector<Violation> out;
    for (auto& [key, v] : found) out.push_back(v);
    return out;
}

// --- The set-ups and the tours ------------------------------------------------------------------

enum class Setup { OtherUsersHome, OwnHomeFromFifoFolder };

struct Tour {
    const char* name;
    // The script: a tour of tours/ or one of its own.
    const char* tourFile;
    const char* script;
    bool microphone;     // a WAV microphone of spoken sentences and the grammar to hear them
    bool oddRecordings;  // files in the recordings folder the program did not write
    const char* args;    // more arguments ("{work}" is the test's own folder)
};

const Tour kTours[] = {
    {"start", "start.txt", nullptr, false, false, ""},
    {"meter", "meter.txt", nullptr, false, false, "--magnetometer 'replay:{work}/field.csv'"},
    {"talkers", "talkers.txt", nullptr, false, false, "--seed 9"},
    {"spiritBox", "spirit-box.txt", nullptr, false, false, "--seed 7"},
    {"evp", "evp.txt", nullptr, true, false, ""},
    {"recordingsList", nullptr,
     "wait 1\ntab 2\nwait 1\ntap btRecordings\nwait 1\ndump recordings.json\ntap playButton\nwait 1\nback\nwait 1\n",
     false, true, ""},
};

std::string replaced(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
        s.replace(at, what.size(), with);
    return s;
}

// A program on PATH (its full path; empty when there is none).
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return (fs::path(dir) / program);
    return "";
}

// Runs `argv` with exactly `environment`, in `folder`, its output to `output`; its exit status
// (-1 when it did not exit by itself).
int runIn(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& output) {
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out);
    int status = 0;
    if (pid < 0) return -1;
    if (!kit::test::waitForChild(pid, 600, &status)) {
        // A tour that hangs is the row's failure (the status says so), not a suite that never ends.
        ADD_FAILURE() << argv[0] << " did not end within ten minutes; its threads:\n" << kit::test::stacksOf(pid);
        kit::test::endChild(pid, SIGKILL, 60);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// While it lives, whoever opens this FIFO for reading meets a writer that goes at once: the
// reader reads an empty file instead of waiting for ever, and the tour goes on to its end.
class FifoReleaser {
public:
    explicit FifoReleaser(fs::path fifo) : m_fifo(std::move(fifo)) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                else
                    break;
            }
        });
    }
    ~FifoReleaser() {
        m_stop = true;
        // A reader of its own, open until the thread is gone: its open cannot wait any more.
        const int fd = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path m_fifo;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Case {
    Setup setup;
    const Tour* tour;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.setup == Setup::OtherUsersHome ? "root on another user's home, " : "own home, ") << c.tour->name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(info.param.setup == Setup::OtherUsersHome ? "OtherUsersHome_" : "OwnHomeFromFifoFolder_") +
           info.param.tour->name;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (auto setup : {Setup::OtherUsersHome, Setup::OwnHomeFromFifoFolder})
        for (const auto& tour : kTours) cases.push_back({setup, &tour});
    return cases;
}

// The files a recordings folder may hold that the program did not write: a WAV of text, a
// transport stream under a recording's name, and a FIFO.
void plantOddRecordings(const fs::path& folder, std::optional<unsigned> owner) {
    std::ofstream(folder / "notes.wav") << "These are my notes from the attic, not a sound.\n";
    std::string stream;
    for (int packet = 0; packet < 8; ++packet) {
        std::string p(188, '\xff');
        p[0] = 0x47;
        p[1] = 0x1f;
        p[2] = '\xff';
        p[3] = 0x10;
        stream += p;
    }
    std::ofstream(folder / "01.01.2026 09:00:00.m4a", std::ios::binary) << stream;
    ASSERT_EQ(::mkfifo((folder / "live.m4a").c_str(), 0644), 0);
    if (!owner) return;
    for (const auto& e : fs::directory_iterator(folder)) ASSERT_EQ(::lchown(e.path().c_str(), *owner, *owner), 0);
}

class SyscallTrace : public testing::TestWithParam<Case> {};

TEST_P(SyscallTrace, TourKeepsToItsOwnFolders) {
    const auto& [setup, tour] = GetParam();
    const std::string strace = onPath("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
    if (setup == Setup::OtherUsersHome && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a home another user (uid " << kit::test::OtherUsersHome::kOther
                     << ") owns and run the program on it";

    // strace may be kept from tracing (a container without ptrace): said, and skipped.
    {
        kit::test::TempDir probe;
        const auto said = probe.path() / "said.txt";
        if (runIn(probe.path(), {strace, "-qq", "-e", "trace=none", "-o", "/dev/null", "--", "/bin/true"}, {}, said) !=
            0)
            GTEST_SKIP() << "strace cannot trace here: " << fileText(said);
    }

    // The test's own folder (root's or the user's, 0700): the inputs, the shots, the program's
    // temporary folder, the user's own $HOME and the folder the program is started in.
    kit::test::TempDir workDir;
    const fs::path work = fs::canonical(workDir.path());
    fs::permissions(work, fs::perms::owner_all);
    const fs::path shots = work / "shots", tmp = work / "tmp", started = work / "started";
    for (const auto& d : {shots, tmp, started}) fs::create_directory(d);
    // Where the program is started: FIFOs named like the side files of a sound.
    ASSERT_EQ(::mkfifo((started / "._").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((started / ".AppleDouble").c_str(), 0644), 0);

    std::unique_ptr<kit::test::OtherUsersHome> other;
    fs::path home, userHome;
    if (setup == Setup::OtherUsersHome) {
        other = std::make_unique<kit::test::OtherUsersHome>();
        home = fs::canonical(other->home());
        userHome = work / "root-home";
        fs::create_directory(userHome);
        if (tour->oddRecordings)
            plantOddRecordings(other->folder("data/Documents/recordings"), kit::test::OtherUsersHome::kOther);
    } else {
        home = work / "home";
        fs::create_directory(home);
        fs::permissions(home, fs::perms::owner_all);
        userHome = home;
        if (tour->oddRecordings) {
            fs::create_directories(home / "data" / "Documents" / "recordings");
            plantOddRecordings(home / "data" / "Documents" / "recordings", std::nullopt);
        }
    }
    if (HasFatalFailure()) return;

    std::ofstream(work / "field.csv") << "seconds,x,y,z\n0.0,30,-20,-35\n0.5,30,-20,-35\n1.0,30,-20,-35\n";
    fs::path script = work / "tour.txt";
    if (tour->tourFile)
        script = fs::path(UMBRA_SOURCE_DIR) / "tours" / tour->tourFile;
    else
        std::ofstream(script) << tour->script;

    // The share sheet's copy goes to a stand-in clipboard program of the test's (first on PATH).
    kit::test::FakeDesktop desktop;
    desktop.program("xclip", 0);
    std::vector<std::string> environment = {
        "PATH=" + std::string(std::getenv("PATH")),
        "HOME=" + userHome.string(),
        "TMPDIR=" + tmp.string(),
        "LC_ALL=C.UTF-8",
        "UMBRASCOPE_AUDIO=null",
        "SDL_VIDEODRIVER=dummy",
        "UMBRASCOPE_MICROPHONE_PERMISSION=granted",
        "UMBRASCOPE_SPEECH_RECOGNITION_PERMISSION=authorized",
        "UMBRASCOPE_HANDOFF=desktop",
    };
    // The sanitizer builds' options go with the program; LeakSanitizer cannot work under a
    // tracer, so leaks are looked for in the other rows of those builds, not here.
    for (const char* name : {"TSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + (asanOptions ? std::string(asanOptions) + ":" : std::string()) +
                          "detect_leaks=0");
    std::vector<std::string> program = {UMBRASCOPE_BIN, "--headless",   "--clock",  "manual",
                                        "--audio",      "null",         "--home",   home.string(),
                                        "--shots",      shots.string(), "--script", script.string()};
    if (tour->microphone) {
        auto speech = kit::test::spokenSentences({"is anyone here", "show us a sign"}, 1.0, 44100);
        speech.append(kit::test::silence(2, 44100));
        ASSERT_TRUE(kit::test::writeWav(work / "speech.wav", speech));
        environment.push_back("UMBRASCOPE_SPEECH_GRAMMAR=" + kit::test::writeGrammar(work).string());
        program.insert(program.end(), {"--microphone", (work / "speech.wav").string()});
    }
    // Extra arguments, one word each (quotes only group).
    std::stringstream extra(replaced(tour->args, "{work}", work.string()));
    for (std::string word; extra >> std::quoted(word, '\'');) program.push_back(word);

    const fs::path traceFile = work / "trace.txt", outputFile = work / "output.txt";
    std::vector<std::string> argv = {
        strace, "-f", "-qq", "-y", "--seccomp-bpf", "-e", "trace=%file,chdir,fchdir", "-o", traceFile.string(), "--"};
    argv.insert(argv.end(), program.begin(), program.end());
    int status;
    {
        FifoReleaser dotUnderscore(started / "._");
        status = runIn(started, argv, environment, outputFile);
    }
    const std::string output = fileText(outputFile);
    ASSERT_TRUE(fs::exists(traceFile)) << output;

    TraceRules rules;
    // The program: the launcher and the program it runs (libexec/ beside it).
    rules.program = {fs::canonical(UMBRASCOPE_BIN),
                     fs::weakly_canonical(fs::path(UMBRASCOPE_BIN).parent_path() / "libexec" / "umbrascope")};
    rules.started = started;
    if (other) rules.otherUsersHome = home;
    // A write may go to the home (the user's own only), $HOME, the shots, the temporary folder and,
    // of the system's, the bit bucket (where the programs it starts send their standard streams).
    rules.writable = {shots, tmp, userHome, "/dev/null"};
    const auto calls = readTrace(traceFile);
    const auto violations = forbiddenCalls(calls, rules);
    const std::string setupName = setup == Setup::OtherUsersHome ? "root on another user's home" : "own home";
    // The trace is read: it holds the program opening its script.
    const auto scriptFile = fs::canonical(script).string();
    EXPECT_TRUE(
        std::any_of(calls.begin(), calls.end(),
                    [&](const TracedCall& c) { return c.name == "openat" && descriptorPath(c.result) == scriptFile; }))
        << "the trace does not show the program reading " << scriptFile << ":\n"
        << fileText(traceFile).substr(0, 2000);
    std::string list;
    for (const auto& v : violations)
        list += "  " + v.why + (v.count > 1 ? " (" + std::to_string(v.count) + " like it)" : "") + ":\n    " + v.first +
                "\n";
    EXPECT_TRUE(violations.empty()) << "the " << tour->name << " tour (" << setupName << ") made forbidden calls:\n"
                                    << list << "the program said:\n"
                                    << output.substr(0, 4000);
    if (setup == Setup::OwnHomeFromFifoFolder) {
        EXPECT_EQ(status, 0) << output.substr(0, 4000);
    }
}

// The reading of the trace, on lines as strace prints them: each row's calls are judged as the
// rules say (the program /b/prog started in /s, on the other user's home /o, writing in /w).
TEST(SyscallTraceReading, JudgesEachCallByWhereItsPathLeads) {
    struct Row {
        const char* what;
        std::vector<const char*> lines;
        std::vector<std::string> reasons;  // the why of each forbidden call, in order
    };
    const std::string cwd = "a path taken from the current folder", read = "opened under the other user's home",
                      changed = "changed under the other user's home",
                      outside = "a write outside the home, $HOME, the shots and the temporary folder";
    const std::vector<Row> rows = {
        {"a side file opened from the current folder", {R"(7 openat(AT_FDCWD</s>, "._", O_RDONLY) = 5</s/._>)"}, {cwd}},
        {"the same, split around another thread's call",
         {R"(7 openat(AT_FDCWD</s>, ".AppleDouble/", O_RDONLY <unfinished ...>)",
          R"(8 newfstatat(AT_FDCWD</s>, "/w/a", {st_mode=S_IFREG|0644, st_size=0, ...}, 0) = 0)",
          R"(7 <... openat resumed>) = -1 ENOTDIR (Not a directory))"},
         {cwd}},
        {"a relative name without a folder argument", {R"(7 unlink("notes.txt") = 0)"}, {cwd, outside}},
        {"a file of the other user's home read",
         {R"(7 openat(AT_FDCWD</s>, "/o/config/x.json", O_RDONLY|O_CLOEXEC) = 3</o/config/x.json>)"},
         {read}},
        {"a folder of it listed from its descriptor",
         {R"(7 openat(3</o/data>, "Documents", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = 4</o/data/Documents>)"},
         {read}},
        {"its parts looked at: kinds and owners only",
         {R"(7 openat(AT_FDCWD</s>, "/o", O_RDONLY|O_PATH|O_NOFOLLOW|O_CLOEXEC) = 3</o>)",
          R"(7 newfstatat(3</o>, "", {st_mode=S_IFDIR|0755, st_size=4096, ...}, AT_EMPTY_PATH) = 0)",
          R"(7 readlinkat(3</o>, "data", "/r", 4096) = 2)"},
         {}},
        {"a folder made in it", {R"(7 mkdir("/o/data/Documents/recordings", 0777) = 0)"}, {changed}},
        {"a recording written through its link to root's folder",
         {R"(7 openat(AT_FDCWD</s>, "/o/data/Documents/recording.wav", O_RDWR|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = 9</r/recording.wav>)"},
         {changed}},
        {"a write the user's own home takes, under a name with a comma, a quote and a letter",
         {R"(7 openat(5</w/home/data>, "a, \"b\" \303\274.m4a", O_WRONLY|O_CREAT|O_EXCL, 0600) = 6</w/home/data/a, "b" \303\274.m4a>)"},
         {}},
        {"a write that a link in the user's own home leads out of it",
         {R"(7 openat(AT_FDCWD</s>, "/w/home/defaults.json", O_WRONLY|O_TRUNC) = 6</etc/defaults.json>)"},
         {outside}},
        {"a rename out of the temporary folder",
         {R"(7 renameat2(AT_FDCWD</s>, "/w/tmp/x", AT_FDCWD</s>, "/etc/x", RENAME_NOREPLACE) = 0)"},
         {outside}},
        {"a file made with no name in the temporary folder",
         {R"(7 openat(AT_FDCWD</s>, "/w/tmp", O_RDWR|O_EXCL|O_TMPFILE, 0600) = 4</w/tmp/#123>(deleted))",
          R"(7 linkat(AT_FDCWD</s>, "/proc/self/fd/4", 3</w/tmp>, ".x.7-0.tmp", AT_SYMLINK_FOLLOW) = 0)"},
         {}},
        {"the same in a folder a link in the home leads to, then named in the other user's home",
         {R"(7 openat(3</w/home/data>, ".", O_WRONLY|O_TMPFILE, 0600) = 4</etc/#123>(deleted))",
          R"(7 linkat(AT_FDCWD</s>, "/proc/self/fd/4", 5</o/config>, ".x.7-0.tmp", AT_SYMLINK_FOLLOW) = 0)"},
         {changed, outside}},
        {"the bit bucket, and a file read anywhere",
         {R"(7 openat(AT_FDCWD</s>, "/dev/null", O_WRONLY) = 1</dev/null>)",
          R"(7 openat(AT_FDCWD</s>, "/usr/share/fonts/a.ttf", O_RDONLY) = 3</usr/share/fonts/a.ttf>)"},
         {}},
        {"a child once it is another program",
         {R"(9 execve("/usr/bin/xclip", ["xclip"], 0x7ffd /* 9 vars */) = 0)",
          R"(9 openat(AT_FDCWD</s>, "out", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3</s/out>)"},
         {}},
        {"a child that starts the program again",
         {R"(9 execve("/b/prog", ["prog"], 0x7ffd /* 9 vars */) = 0)",
          R"(9 openat(AT_FDCWD</s>, "out", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3</s/out>)"},
         {cwd, outside}},
    };
    TraceRules rules;
    rules.program = {"/b/prog"};
    rules.started = "/s";
    rules.otherUsersHome = fs::path("/o");
    rules.writable = {"/w/home", "/w/tmp", "/dev/null"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kit::test::TempDir dir;
        {
            std::ofstream out(dir.path() / "trace.txt");
            for (const auto* line : row.lines) out << line << "\n";
        }
        std::vector<std::string> reasons;
        for (const auto& v : forbiddenCalls(readTrace(dir.path() / "trace.txt"), rules)) reasons.push_back(v.why);
        auto expected = row.reasons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reasons, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Tours, SyscallTrace, testing::ValuesIn(allCases()), caseName);

}  // namespace
