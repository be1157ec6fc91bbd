#pragma once
// Ours against a peer in one benchmark program: both sides run in turns, warmed first, the side
// that goes first alternating, so that a busy moment of the machine falls on both. Each turn
// gives its wall time and CPU time; the rows report medians.
//
// A pair is two rows (ours and the peer's) naming the same `key`. The first of them to run takes
// every turn of both sides and keeps the peer's (or our) figures for the other row, which then
// only reports them: the turns are taken once for the pair.
//
// Counters of both rows: "median_ms" and "cpu_ms" (the median wall and CPU time of the row's own
// side, what scripts/bench-ratios reads; no "cpu_ms" for a side without one), "ours_median_ms", "peer_median_ms" and
// "ratio_ours_to_peer". Each iteration's manual time is the row's side in that turn.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"

namespace bench {

// One side's figures for one turn, in ms.
struct Turn {
    double ms = 0;
    double cpuMs = 0;  // below 0 when the side's CPU time cannot be told apart
};

// The CPU time this process has used (every thread), in ms.
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The CPU time of this process's children that have ended and been waited for, in ms.
inline double childrenCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Times `work` run in this process: wall and CPU time; nothing when it failed.
template <typename Work>
std::optional<Turn> timeInProcess(Work&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = processCpuMs();
    if (!work()) return std::nullopt;
    Turn t;
    t.cpuMs = processCpuMs() - c0;
    t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return t;
}

// Times `work` run `n` times in a row in this process; the figures are one run's mean. Nothing
// when a run failed (returned false).
template <typename Work>
std::optional<Turn> timeEachInProcess(int n, Work&& work) {
    auto turn = timeInProcess([&] {
        for (int i = 0; i < n; ++i)
            if (!work()) return false;
        return true;
    });
    if (turn) {
        turn->ms /= n;
        turn->cpuMs /= n;
    }
    return turn;
}

// FFmpeg's own figures for its work, without its start, the opening and probing of its inputs:
// `ffmpeg -benchmark ARGS...` (ARGS without the program's name), whose last line on its errors
// reads "bench: utime=Us stime=Ss rtime=Rs"; its messages go to `log`.
inline std::optional<Turn> ffmpegBenchTurn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostats", "-benchmark"};
    all.insert(all.end(), args.begin(), args.end());
    if (!runCommand(all, "/dev/null", log.c_str())) return std::nullopt;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.rfind("bench: utime=");
    if (at == std::string::npos) return std::nullopt;
    auto figure = [&](const std::string& key) -> double {
        const auto k = text.find(key, at);
        return k == std::string::npos ? -1 : std::atof(text.c_str() + k + key.size()) * 1000;
    };
    const double user = figure("utime="), sys = figure("stime="), real = figure("rtime=");
    if (user < 0 || sys < 0 || real < 0) return std::nullopt;
    Turn t;
    t.ms = real;
    t.cpuMs = user + sys;
    return t;
}

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A side's turns, summed up.
struct SideFigures {
    std::vector<double> ms, cpuMs;
    void add(const Turn& t) {
        ms.push_back(t.ms);
        cpuMs.push_back(t.cpuMs);
    }
    double medianMs() const { return medianOf(ms); }
    double medianCpuMs() const { return medianOf(cpuMs); }
};

namespace detail {
struct PairFigures {
    SideFigures ours, peer;
};
inline std::map<std::string, PairFigures>& keptPairs() {
    static std::map<std::string, PairFigures> kept;
    return kept;
}
}  // namespace detail

using Side = std::function<std::optional<Turn>()>;

// The row of `key` for our side (`oursRow`) or the peer's; `warm` turns of each side go first,
// not counted. The row takes as many turns as it has iterations (a fixed count: Iterations(N)).
inline void pairRow(benchmark::State& state, const std::string& key, bool oursRow, const Side& ours, const Side& peer,
                    int warm = 1) {
    auto& kept = detail::keptPairs();
    const auto n = static_cast<std::size_t>(state.max_iterations);
    detail::PairFigures figures;
    if (auto it = kept.find(key); it != kept.end() && it->second.ours.ms.size() == n) {
        figures = std::move(it->second);
        kept.erase(it);
    } else {
        for (int i = 0; i < warm; ++i)
            if (!ours() || !peer()) {
                state.SkipWithError("a side failed (see the row's description)");
                return;
            }
        bool oursFirst = true;
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<Turn> a, b;
            if (oursFirst) {
                a = ours();
                b = a ? peer() : std::nullopt;
            } else {
                b = peer();
                a = b ? ours() : std::nullopt;
            }
            oursFirst = !oursFirst;
            if (!a || !b) {
                state.SkipWithError("a side failed (see the row's description)");
                return;
            }
            figures.ours.add(*a);
            figures.peer.add(*b);
        }
        kept[key] = figures;
    }
    const SideFigures& own = oursRow ? figures.ours : figures.peer;
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(own.ms[i++] / 1000);
    const double oursMs = figures.ours.medianMs(), peerMs = figures.peer.medianMs();
    state.counters["median_ms"] = own.medianMs();
    if (std::none_of(own.cpuMs.begin(), own.cpuMs.end(), [](double c) { return c < 0; }))
        state.counters["cpu_ms"] = own.medianCpuMs();
    state.counters["ours_median_ms"] = oursMs;
    state.counters["peer_median_ms"] = peerMs;
    state.counters["ratio_ours_to_peer"] = peerMs > 0 ? oursMs / peerMs : 0;
}

}  // namespace bench
