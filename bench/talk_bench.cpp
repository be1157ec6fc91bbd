// Revealing the whole scrambled word table into a talker's word list (goal: well under 1 ms).
#include <benchmark/benchmark.h>

#include "talk/WordTable.h"

static void BM_RevealWordTable(benchmark::State& state) {
    const auto& table = scrambledWordTable();  // made once, as in the program
    for (auto _ : state) {
        std::vector<std::string> words;
        WordTable::buildWordList(words, table);
        benchmark::DoNotOptimize(words.data());
    }
    state.counters["words"] = static_cast<double>(table.size());
}
BENCHMARK(BM_RevealWordTable)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
