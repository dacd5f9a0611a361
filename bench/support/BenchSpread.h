#pragma once

// Header only: the programs that include it link Google Benchmark.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

// The spread of single runs beside the mean Google Benchmark reports: the fastest, the middle and
// the slowest run, in milliseconds (counters min_ms, median_ms, max_ms).
inline void reportSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
