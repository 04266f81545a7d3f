#pragma once
// How a composer's cost per bar grows with the chart's length, measured so
// that a busy machine does not decide it. Every round composes the long
// chart once and the short chart as many times as make the same bars, the
// two in turn first, so that a machine whose speed drifts moves both alike;
// a round a neighbour slowed is outvoted by the median over the rounds.
//
// Counters: "per_bar_us_32" and "per_bar_us_256" (named by the bars), the
// median cost per bar of each chart; "growth", the long chart's median over
// the short one's; "faults_256", the median of the page faults one long
// composition takes from the system (memory it takes again at every
// composition shows there). `measure_median` reports one chart's median
// "per_bar_us" and "ms" (a whole composition) the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace qz::bench {

// Page faults this thread has taken so far (0 where they are not counted).
inline double thread_page_faults() {
#if defined(__linux__)
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) == 0) return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
#endif
  return 0.0;
}

inline double median_of(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

// `compose(bars)` composes the chart of `bars` bars (short_bars or
// long_bars, the long a multiple of the short) and returns an empty text,
// or the error that ends the benchmark.
template <class Compose>
void measure_growth(benchmark::State& state, std::uint64_t short_bars, std::uint64_t long_bars, Compose&& compose) {
  using Clock = std::chrono::steady_clock;
  const std::uint64_t repeats = long_bars / short_bars;
  std::vector<double> short_per_bar;
  std::vector<double> long_per_bar;
  std::vector<double> long_faults;
  std::string error;
  const auto run_short = [&] {
    const auto from = Clock::now();
    for (std::uint64_t k = 0; k < repeats && error.empty(); ++k) error = compose(short_bars);
    const std::chrono::duration<double, std::micro> took = Clock::now() - from;
    short_per_bar.push_back(took.count() / static_cast<double>(repeats * short_bars));
  };
  const auto run_long = [&] {
    const double faults = thread_page_faults();
    const auto from = Clock::now();
    error = compose(long_bars);
    const std::chrono::duration<double, std::micro> took = Clock::now() - from;
    long_faults.push_back(thread_page_faults() - faults);
    long_per_bar.push_back(took.count() / static_cast<double>(long_bars));
  };
  bool short_first = true;
  for (auto _ : state) {
    if (short_first) {
      run_short();
      if (error.empty()) run_long();
    } else {
      run_long();
      if (error.empty()) run_short();
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    short_first = !short_first;
  }
  const double short_median = median_of(short_per_bar);
  const double long_median = median_of(long_per_bar);
  state.counters["per_bar_us_" + std::to_string(short_bars)] = short_median;
  state.counters["per_bar_us_" + std::to_string(long_bars)] = long_median;
  state.counters["growth"] = short_median > 0.0 ? long_median / short_median : 0.0;
  state.counters["faults_" + std::to_string(long_bars)] = median_of(long_faults);
}

// `compose()` composes one chart of `bars` bars, as above.
template <class Compose>
void measure_median(benchmark::State& state, std::uint64_t bars, Compose&& compose) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> took_us;
  for (auto _ : state) {
    const auto from = Clock::now();
    const std::string error = compose();
    const std::chrono::duration<double, std::micro> took = Clock::now() - from;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    took_us.push_back(took.count());
  }
  const double median = median_of(std::move(took_us));
  state.counters["per_bar_us"] = median / static_cast<double>(bars);
  state.counters["ms"] = median / 1000.0;
}

}  // namespace qz::bench
