// The device callback's cost per 256-frame buffer at 48,000 Hz over a
// minute of playing a dense 32-bar take, for each role: the data callback
// of a device stream (claim, chunked rendering through the output renderer,
// output level, conversion to the device's binary32 interleaved stereo),
// driven here without a device so that only our own work is timed.
// Reported as fractions of the buffer's deadline (5.33 ms): "median" and
// "worst" of the minute's 11,250 buffers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "audio-output/output/stream.hpp"
#include "dense_take.hpp"

namespace {

using namespace qz;
using namespace qz::player;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBuffer = 256;
constexpr std::size_t kMinuteOfBuffers = 60 * kRate / kBuffer;

void callback_role(benchmark::State& state, InstrumentRole role) {
  auto bundle = InstrumentBundle::make(role, kRate, Sound{});
  if (!bundle) {
    state.SkipWithError(bundle.error().c_str());
    return;
  }
  std::vector<double> seconds(kMinuteOfBuffers);
  std::vector<double> medians;
  double worst = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto made = OutputRenderer::make(role, kRate);
    auto level = sync::OutputLevel::create();
    level->playing.store(1);
    auto insert = sync::Mailbox<InsertHandoff>::create(4);
    made.renderer.attach_device(DeviceSetup{std::move(insert.consumer), level, nullptr});
    auto copy = InstrumentBundle::make(role, kRate, Sound{});
    (void)made.link.instruments.publish(std::make_unique<InstrumentBundle>(std::move(*copy)));
    (void)made.link.render_states.publish(
        std::make_unique<RenderState>(RenderState{{}, std::make_shared<const Score>(bench::dense_take(role)), 1}));
    auto cell = std::make_shared<audio_output::RendererCell>();
    cell->state = std::make_unique<audio_output::buffer::DeviceRenderState>(audio_output::buffer::DeviceRenderState{
        std::move(made.renderer),
        audio_output::buffer::DeviceFields{std::vector<float>(kBuffer), std::vector<float>(kBuffer), 2, kBuffer, 0,
                                           kBuffer, kRate}});
    audio_output::output::DataCallback callback(cell);
    std::vector<float> device(kBuffer * 2);
    state.ResumeTiming();
    for (std::size_t i = 0; i < kMinuteOfBuffers; ++i) {
      const auto start = std::chrono::steady_clock::now();
      callback(device);
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(device.data());
    }
    state.PauseTiming();
    std::vector<double> sorted = seconds;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    medians.push_back(sorted[sorted.size() / 2]);
    const auto worst_at = std::max_element(seconds.begin(), seconds.end());
    worst = std::max(worst, *worst_at);
    state.counters["worst_buffer"] = static_cast<double>(worst_at - seconds.begin());
    // The worst once the first buffer (which takes the render state and its
    // first instrument) is left out.
    state.counters["worst_after_first"] =
        *std::max_element(seconds.begin() + 1, seconds.end()) / (static_cast<double>(kBuffer) / kRate);
    state.ResumeTiming();
  }
  const double deadline = static_cast<double>(kBuffer) / kRate;
  std::sort(medians.begin(), medians.end());
  state.counters["median"] = medians[medians.size() / 2] / deadline;
  state.counters["worst"] = worst / deadline;
}

void BM_DeviceCallbackKeys(benchmark::State& s) { callback_role(s, InstrumentRole::keys); }
void BM_DeviceCallbackBass(benchmark::State& s) { callback_role(s, InstrumentRole::bass); }
void BM_DeviceCallbackDrums(benchmark::State& s) { callback_role(s, InstrumentRole::drums); }
void BM_DeviceCallbackGuitar(benchmark::State& s) { callback_role(s, InstrumentRole::guitar); }

BENCHMARK(BM_DeviceCallbackKeys)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceCallbackBass)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceCallbackDrums)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceCallbackGuitar)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
