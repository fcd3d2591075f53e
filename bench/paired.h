// Timing two sides in turn within each iteration, so that the machine's
// drift falls on both: a ratio of two separate benchmarks inherits that
// drift. Each iteration times a short batch of the subject, then one of the
// baseline; the ratio is a counter of its own. `to_subject` and
// `to_baseline`, when given, switch between the two outside the timed
// batches.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace vlcr::bench {

// Requests a paired benchmark sends per iteration and side.
inline constexpr int paired_batch = 32;

struct Nothing {
    void operator()() const {}
};

template <class Subject, class Baseline, class ToSubject = Nothing, class ToBaseline = Nothing>
void paired(benchmark::State& state, Subject subject, Baseline baseline, ToSubject to_subject = {},
            ToBaseline to_baseline = {}) {
    using clock = std::chrono::steady_clock;
    constexpr int batch = paired_batch;
    clock::duration subject_time{}, baseline_time{};
    for (auto _ : state) {
        to_subject();
        const auto t0 = clock::now();
        for (int i = 0; i < batch; ++i) subject();
        const auto t1 = clock::now();
        to_baseline();
        const auto t2 = clock::now();
        for (int i = 0; i < batch; ++i) baseline();
        const auto t3 = clock::now();
        subject_time += t1 - t0;
        baseline_time += t3 - t2;
    }
    state.counters["ratio"] = std::chrono::duration<double>(subject_time).count() /
                              std::chrono::duration<double>(baseline_time).count();
    state.counters["subject_ns"] = std::chrono::duration<double, std::nano>(subject_time).count() /
                                   static_cast<double>(state.iterations() * batch);
    state.counters["baseline_ns"] = std::chrono::duration<double, std::nano>(baseline_time).count() /
                                    static_cast<double>(state.iterations() * batch);
}

} // namespace vlcr::bench
