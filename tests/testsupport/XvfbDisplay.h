#pragma once
// A private X display for a test or a benchmark: Xvfb started on a free display number (it
// reports the number it took on a pipe, so parallel runs never collide), stopped at the end.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kit::test {

class XvfbDisplay {
public:
    // `screen` is the size and depth of its one screen, "WIDTHxHEIGHTxDEPTH".
    explicit XvfbDisplay(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);  // (no allocation after the fork)
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number once it takes connections; one that has not within a minute is
        // taken for stuck (and ended below).
        std::string number;
        char c;
        pollfd ready{fds[0], POLLIN, 0};
        while (poll(&ready, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XvfbDisplay() {
        if (m_pid <= 0) return;
        // Ends on SIGTERM; one that has not within half a minute is killed.
        kill(m_pid, SIGTERM);
        const int fd = int(syscall(SYS_pidfd_open, m_pid, 0));
        pollfd ended{fd, POLLIN, 0};
        if (fd < 0 || poll(&ended, 1, 30000) != 1) kill(m_pid, SIGKILL);
        if (fd >= 0) close(fd);
        waitpid(m_pid, nullptr, 0);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", or empty when Xvfb could not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace kit::test
