#pragma once
// Memory figures of a process as the kernel reports them in /proc/PID/status.
#include <fstream>
#include <string>

namespace bench {

// A figure of /proc/`pid`/status, in kB (0 when the process or the figure is missing): "VmRSS"
// (all resident memory), "RssAnon" (the program's own memory) or "RssFile" (pages of mapped
// files: libraries' code as it is first run).
inline long statusKb(const std::string& key, const std::string& pid = "self") {
    std::ifstream in("/proc/" + pid + "/status");
    const std::string prefix = key + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// This process's resident memory, in kB.
inline long residentKb() {
    return statusKb("VmRSS");
}

}  // namespace bench
