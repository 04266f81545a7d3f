// The headless acceptance check from start to written files: the session
// and its worker start, the opening chart is composed and prepared with the
// program's band composer, four seconds are rendered offline and both files
// are written. One iteration is one whole check, as `quen-zarvo
// --acceptance-smoke` runs it (the report also goes to standard output).
// Timed by the wall clock: the session worker composes and prepares on its own
// thread, which the main thread's CPU time leaves out.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "app/proof/proof.hpp"

namespace {

using namespace qz;

void BM_AcceptanceCheck(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qz-bench-acceptance";
  for (auto _ : state) {
    auto done = app::proof::run_acceptance_smoke(app::AppIdentity::program(), dir);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AcceptanceCheck)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
