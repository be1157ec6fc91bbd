#pragma once
// Where the threads of this process run while a pair takes its turns: the same placement for both
// sides, so that neither gains from a wake that stays on its processor while the other's crosses
// to another. A wake across processors (a reply handed from a server's thread to a client's) costs
// some 100 us more than one on the same processor, and the scheduler picks either from run to run.
//
// A placement puts the calling thread (the benchmark's) on one processor and every other thread of
// the process (a loopback server's, and any thread they start, which takes its starter's
// placement) on one processor, the same or another. unplace() gives every thread back the
// processors the process could use when it was first asked.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Placement {
    std::string name;  // "one_core" or "two_cores", as the rows say it
    int benchCpu = 0;  // the calling thread's processor
    int otherCpu = 0;  // every other thread's
};

namespace detail {
inline const cpu_set_t& startMask() {
    static const cpu_set_t mask = [] {
        cpu_set_t m;
        CPU_ZERO(&m);
        if (sched_getaffinity(0, sizeof m, &m) != 0) CPU_SET(0, &m);
        return m;
    }();
    return mask;
}

// Sets `mask` on every thread of the process, `own` on the calling one; false when one could not
// take it (a thread that ended meanwhile is no fault).
inline bool setEveryThread(const cpu_set_t& own, const cpu_set_t& others) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        const cpu_set_t& mask = tid == self ? own : others;
        if (sched_setaffinity(tid, sizeof mask, &mask) != 0 && errno != ESRCH) return false;
    }
    return !ec;
}
}  // namespace detail

// The processors this process could use when first asked, in order.
inline std::vector<int> allowedCpus() {
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &detail::startMask())) cpus.push_back(c);
    return cpus;
}

// Everything on one processor, or the calling thread on one and the rest on another: the first
// allowed processor and the one after it. Nothing for "two_cores" when the process may use only one.
inline std::optional<Placement> placementNamed(const std::string& name) {
    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty()) return std::nullopt;
    if (name == "one_core") return Placement{name, cpus[0], cpus[0]};
    if (name == "two_cores" && cpus.size() > 1) return Placement{name, cpus[0], cpus[1]};
    return std::nullopt;
}

// Puts the process's threads where `p` says; false when a thread could not be moved.
inline bool place(const Placement& p) {
    (void)detail::startMask();
    cpu_set_t own, others;
    CPU_ZERO(&own);
    CPU_ZERO(&others);
    CPU_SET(p.benchCpu, &own);
    CPU_SET(p.otherCpu, &others);
    return detail::setEveryThread(own, others);
}

// Every thread back on the processors the process started with.
inline void unplace() {
    detail::setEveryThread(detail::startMask(), detail::startMask());
}

// The processor set of thread `tid` (0: the calling one), as a list.
inline std::vector<int> cpusOfThread(pid_t tid) {
    cpu_set_t m;
    CPU_ZERO(&m);
    std::vector<int> cpus;
    if (sched_getaffinity(tid, sizeof m, &m) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &m)) cpus.push_back(c);
    return cpus;
}

}  // namespace bench
