// Built-in sound packs: load time and peak memory of each pack, the memory
// a six-synthesizer drum kit costs on one shared bank, and the kit's render
// cost per 256-frame block.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "player-core/library/sound_packs.hpp"
#include "synth-core/soundfont/instrument.hpp"

namespace {

using qz::player::SoundPack;
namespace library = qz::player::library;
namespace sf = qz::synth::soundfont;

// Resident and peak resident set in bytes, from /proc/self/status.
std::int64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size())) * 1024;
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double kMiB = 1024.0 * 1024.0;

// Peak resident memory a load adds, measured in a child process so that
// pages freed by earlier loads do not hide it.
double load_peak_bytes(SoundPack pack, const std::vector<std::uint8_t>& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    reset_peak();
    const std::int64_t before = status_bytes("VmRSS:");
    const auto bank = library::load_sound_pack(pack, bytes);
    const double peak = static_cast<double>(status_bytes("VmHWM:") - before);
    [[maybe_unused]] const auto written = write(fds[1], &peak, sizeof peak);
    _exit(bank ? 0 : 1);
  }
  close(fds[1]);
  double peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return peak;
}

// Heap bytes in use (small blocks and mapped ones).
double heap_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Measured for all packs before this process loads anything: FluidSynth
// starts OpenMP threads when it loads, and a child forked after that hangs.
const std::array<double, 3>& load_peaks() {
  static const std::array<double, 3> peaks = [] {
    std::array<double, 3> out{-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
      const auto pack = static_cast<SoundPack>(i);
      if (const auto bytes = library::read_pack_file(pack))
        out[static_cast<std::size_t>(i)] = load_peak_bytes(pack, *bytes);
    }
    return out;
  }();
  return peaks;
}

void BM_LoadPack(benchmark::State& state) {
  const auto pack = static_cast<SoundPack>(state.range(0));
  const double peak = load_peaks()[static_cast<std::size_t>(state.range(0))];
  const auto bytes = library::read_pack_file(pack);
  if (!bytes) {
    state.SkipWithError("pack not built");
    return;
  }
  for (auto _ : state) {
    auto bank = library::load_sound_pack(pack, *bytes);
    if (!bank) state.SkipWithError(bank.error().c_str());
    benchmark::DoNotOptimize(bank);
  }
  state.counters["packed_MiB"] = static_cast<double>(bytes->size()) / kMiB;
  state.counters["rebuilt_MiB"] = static_cast<double>(library::pack_row(pack).expected.rebuilt_length) / kMiB;
  state.counters["peak_extra_MiB"] = peak / kMiB;
  const double before = heap_bytes();
  auto kept = library::load_sound_pack(pack, *bytes);
  state.counters["bank_kept_MiB"] = (heap_bytes() - before) / kMiB;
  state.SetLabel(std::string(qz::player::pack_name(pack)));
}
// Wall time: the synthesizer loads samples on threads of its own, which the
// main thread's CPU time would leave out.
BENCHMARK(BM_LoadPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Memory of six synthesizers on the drums bank against the bank's own size:
// the sample data is held once, so each synthesizer adds only its preset
// tables and voices.
void BM_KitMemory(benchmark::State& state) {
  const auto bank = library::sound_pack_bank(SoundPack::Drums);
  if (!bank) {
    state.SkipWithError(bank.error().c_str());
    return;
  }
  double per_synth = 0;
  for (auto _ : state) {
    const double before = heap_bytes();
    std::vector<qz::synth::SoundFontInstrument> kit;
    for (int i = 0; i < 6; ++i) kit.push_back(std::move(*sf::new_synthesizer(*bank, 48000, 16)));
    per_synth = (heap_bytes() - before) / 6.0;
    benchmark::DoNotOptimize(kit);
  }
  state.counters["sample_data_MiB"] = static_cast<double>((*bank)->sample_points() * 2) / kMiB;
  state.counters["per_synth_MiB"] = per_synth / kMiB;
}
BENCHMARK(BM_KitMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One 256-frame block of the kit: six synthesizers, one hit each (kick,
// snare, hats, tom, ride, crash), re-struck every 48000 frames. The single
// synthesizer gets the six synthesizers' voices together, so both play the
// same notes; ringing cymbals keep adding voices for several seconds, so
// both run ten seconds of the pattern before the timed blocks.
void BM_KitRender(benchmark::State& state) {
  const auto bank = library::sound_pack_bank(SoundPack::Drums);
  if (!bank) {
    state.SkipWithError(bank.error().c_str());
    return;
  }
  constexpr int kPolyphonyPerSynth = 16;
  const int synths = static_cast<int>(state.range(0));
  std::vector<qz::synth::SoundFontInstrument> kit;
  for (int i = 0; i < synths; ++i) {
    kit.push_back(std::move(*sf::new_synthesizer(*bank, 48000, kPolyphonyPerSynth * 6 / synths)));
  }
  constexpr std::uint8_t kKeys[] = {36, 38, 42, 45, 51, 49};
  std::vector<float> left(256), right(256), mix_l(256), mix_r(256);
  std::int64_t frames = 0;
  const auto block = [&] {
    if (frames % 48000 < 256) {
      for (int piece = 0; piece < 6; ++piece) {
        sf::program_and_note_on(kit[static_cast<std::size_t>(piece % synths)], 9, 0, kKeys[piece], 100);
      }
    }
    std::fill(mix_l.begin(), mix_l.end(), 0.0f);
    std::fill(mix_r.begin(), mix_r.end(), 0.0f);
    for (auto& synth : kit) {
      sf::render_stereo(synth, left, right);
      for (std::size_t i = 0; i < 256; ++i) mix_l[i] += left[i], mix_r[i] += right[i];
    }
    benchmark::DoNotOptimize(mix_l.data());
    frames += 256;
  };
  while (frames < 10 * 48000) block();
  for (auto _ : state) block();
  state.SetItemsProcessed(state.iterations() * 256);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256.0 / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KitRender)->Arg(6)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
