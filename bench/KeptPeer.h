#pragma once
// A peer program kept running beside the benchmark and sent one line a turn: it does the turn's
// work and answers with one line. Its start, its loading and its warm-up come once, before the
// first turn, as ours are done once in this process; so both sides of a pair can run in turns
// (bench/Pair.h) with their figures taken the same way.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Pair.h"

extern char** environ;

namespace bench {

class KeptPeer {
public:
    // Starts `args` (the program found on PATH, or a path), its input and output ours, its errors
    // going to `stderrPath`.
    explicit KeptPeer(const std::vector<std::string>& args, const char* stderrPath = "/dev/null") {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawn, not fork: a fork would mark every page of this (large, threaded) process
        // copied-on-write, a cost of the benchmark that ours would pay in its turns.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        if (m_pid < 0) {
            close(in[1]);
            close(out[0]);
            return;
        }
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    KeptPeer(const KeptPeer&) = delete;
    KeptPeer& operator=(const KeptPeer&) = delete;
    ~KeptPeer() {
        if (m_to) std::fclose(m_to);  // its input ends: it quits
        if (m_from) std::fclose(m_from);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }

    // Sends `request` (one line, without its end) and reads the answer's line; nothing when the
    // peer is gone. `meanwhile`, when given, runs while no answer has come (at most every 5 ms).
    std::optional<std::string> ask(const std::string& request, const std::function<void()>& meanwhile = {}) {
        if (!m_to || !m_from || std::fputs((request + "\n").c_str(), m_to) < 0 || std::fflush(m_to) != 0)
            return std::nullopt;
        if (meanwhile) {
            pollfd answer{fileno(m_from), POLLIN, 0};
            while (poll(&answer, 1, 0) == 0) meanwhile();
        }
        std::string line;
        for (int c; (c = std::fgetc(m_from)) != EOF && c != '\n';) line += static_cast<char>(c);
        if (line.empty()) return std::nullopt;
        return line;
    }

    // A turn of the peer whose answer is "WALL_MS CPU_MS" (the turn's own figures); nothing when
    // it answered anything else.
    std::optional<Turn> turn(const std::string& request) {
        auto line = ask(request);
        if (!line) return std::nullopt;
        std::istringstream in(*line);
        Turn t;
        if (!(in >> t.ms >> t.cpuMs)) return std::nullopt;
        return t;
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

}  // namespace bench
