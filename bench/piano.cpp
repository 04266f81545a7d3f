// Real-time factor of the piano: seconds of 48 kHz audio rendered per second
// of CPU time with 24 voices sounding, in device-sized blocks; beside it, in
// the same process, reference kernels doing only the rotator arithmetic
// those voices need (two rotators per partial with their magnitude
// correction, 20 partials a voice) on the piano's layout: partial i of eight
// voices side by side, as two vectors of four per rotator component, eight
// voices at a time through the block, compiled for the piano's variant
// (with the piano's rotator step, fused where the variant has FMA).
// The arithmetic runs in three arrangements, each every block: frame by
// frame over the partials with the rotators in memory ("partial_major"),
// and partial by partial through the block with the rotators in registers,
// one partial at a time as the piano renders ("one_partial") or two side by
// side ("two_partials"). "fraction" is the piano's real-time factor over
// that of the fastest arrangement in the run; "fraction_<arrangement>" over
// each. For comparison, "partial_fraction" is over the same arithmetic on
// the per-voice layout (four partials of one voice per vector, voice by
// voice).
#include "synth-core/instruments/piano/instrument.hpp"
#include "synth-core/instruments/piano/modal.hpp"
#include "synth-core/instruments/piano/rotator.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qz::synth::ModalVoice;
using qz::synth::PianoInstrument;

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kVoices = PianoInstrument::kKeysRolePolyphony;

// Keys 36 to 82: every voice keeps all 20 partials at 48 kHz.
void strike_all(PianoInstrument& piano) {
  for (std::uint32_t i = 0; i < kVoices; ++i) {
    piano.note(static_cast<std::uint8_t>(36 + 2 * i), 0.0f, 0.8f);
  }
}

using qz::synth::rotator::D4;

// The rotator advance of the piano, four partials per vector, the voice's
// ten rotator groups (five of four partials, two strings each) interleaved
// frame by frame so that their dependency chains overlap.
template <bool Fused>
[[gnu::always_inline]] inline void rotate_voice(ModalVoice& v, std::size_t frames) noexcept {
  constexpr std::size_t kGroups = ModalVoice::kMaxPartials / 4;
  double* sines[2] = {v.a_sin.data(), v.b_sin.data()};
  double* cosines[2] = {v.a_cos.data(), v.b_cos.data()};
  const double* rot_sines[2] = {v.a_rot_sin.data(), v.b_rot_sin.data()};
  const double* rot_cosines[2] = {v.a_rot_cos.data(), v.b_rot_cos.data()};
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t bank = 0; bank < 2; ++bank) {
      for (std::size_t g = 0; g < kGroups; ++g) {
        D4 s, c, rs, rc;
        std::memcpy(&s, sines[bank] + 4 * g, sizeof s);
        std::memcpy(&c, cosines[bank] + 4 * g, sizeof c);
        std::memcpy(&rs, rot_sines[bank] + 4 * g, sizeof rs);
        std::memcpy(&rc, rot_cosines[bank] + 4 * g, sizeof rc);
        qz::synth::rotator::advance<Fused>(s, c, rs, rc);
        std::memcpy(sines[bank] + 4 * g, &s, sizeof s);
        std::memcpy(cosines[bank] + 4 * g, &c, sizeof c);
      }
    }
  }
}

template <bool Fused>
[[gnu::always_inline]] inline void rotate_voices(std::vector<ModalVoice>& voices, std::size_t frames) noexcept {
  for (ModalVoice& v : voices) rotate_voice<Fused>(v, frames);
}

void rotate_sse2(std::vector<ModalVoice>& voices, std::size_t frames) noexcept { rotate_voices<false>(voices, frames); }

[[gnu::target("avx2,fma")]] void rotate_avx2(std::vector<ModalVoice>& voices, std::size_t frames) noexcept {
  rotate_voices<true>(voices, frames);
}

[[gnu::target("avx2,fma,avx512f,avx512vl,prefer-vector-width=256")]] void rotate_avx512(std::vector<ModalVoice>& voices,
                                                                                        std::size_t frames) noexcept {
  rotate_voices<true>(voices, frames);
}

void rotate_voices(qz::synth::PartialKernel kernel, std::vector<ModalVoice>& voices, std::size_t frames) noexcept {
  switch (kernel) {
    case qz::synth::PartialKernel::Avx512: rotate_avx512(voices, frames); return;
    case qz::synth::PartialKernel::Avx2: rotate_avx2(voices, frames); return;
    case qz::synth::PartialKernel::Scalar:
    case qz::synth::PartialKernel::Sse2: rotate_sse2(voices, frames); return;
  }
}

// The voices' rotators on the piano's side-by-side layout.
constexpr std::size_t kLanes = ModalVoice::kLaneVoices;
constexpr std::size_t kPartials = ModalVoice::kMaxPartials;
constexpr std::size_t kLaneGroups = (kVoices + kLanes - 1) / kLanes;

struct LaneRotators {
  // [group][bank][partial][lane]
  alignas(64) double sines[kLaneGroups][2][kPartials][kLanes];
  alignas(64) double cosines[kLaneGroups][2][kPartials][kLanes];
  alignas(64) double rot_sines[kLaneGroups][2][kPartials][kLanes];
  alignas(64) double rot_cosines[kLaneGroups][2][kPartials][kLanes];

  explicit LaneRotators(const std::vector<ModalVoice>& voices) {
    for (std::size_t g = 0; g < kLaneGroups; ++g) {
      for (std::size_t i = 0; i < kPartials; ++i) {
        for (std::size_t k = 0; k < kLanes; ++k) {
          const std::size_t j = g * kLanes + k;
          const bool real = j < voices.size();
          sines[g][0][i][k] = real ? voices[j].a_sin[i] : 0.0;
          cosines[g][0][i][k] = real ? voices[j].a_cos[i] : 1.0;
          rot_sines[g][0][i][k] = real ? voices[j].a_rot_sin[i] : 0.0;
          rot_cosines[g][0][i][k] = real ? voices[j].a_rot_cos[i] : 1.0;
          sines[g][1][i][k] = real ? voices[j].b_sin[i] : 0.0;
          cosines[g][1][i][k] = real ? voices[j].b_cos[i] : 1.0;
          rot_sines[g][1][i][k] = real ? voices[j].b_rot_sin[i] : 0.0;
          rot_cosines[g][1][i][k] = real ? voices[j].b_rot_cos[i] : 1.0;
        }
      }
    }
  }
};

// Group by group, frame by frame through the block, per frame every
// partial's two banks of eight lanes, the rotators in memory.
template <bool Fused>
[[gnu::always_inline]] inline void rotate_partial_major(LaneRotators& r, std::size_t frames) noexcept {
  for (std::size_t g = 0; g < kLaneGroups; ++g) {
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t i = 0; i < kPartials; ++i) {
        for (std::size_t bank = 0; bank < 2; ++bank) {
          for (std::size_t h = 0; h < kLanes; h += 4) {
            D4 s, c, rs, rc;
            std::memcpy(&s, &r.sines[g][bank][i][h], sizeof s);
            std::memcpy(&c, &r.cosines[g][bank][i][h], sizeof c);
            std::memcpy(&rs, &r.rot_sines[g][bank][i][h], sizeof rs);
            std::memcpy(&rc, &r.rot_cosines[g][bank][i][h], sizeof rc);
            qz::synth::rotator::advance<Fused>(s, c, rs, rc);
            std::memcpy(&r.sines[g][bank][i][h], &s, sizeof s);
            std::memcpy(&r.cosines[g][bank][i][h], &c, sizeof c);
          }
        }
      }
    }
  }
}

// Group by group, K partials at a time through the whole block with their
// phasors in registers; the rotations read from the layout.
template <std::size_t K, bool Fused>
[[gnu::always_inline]] inline void rotate_partials(LaneRotators& r, std::size_t frames) noexcept {
  static_assert(kPartials % K == 0);
  for (std::size_t g = 0; g < kLaneGroups; ++g) {
    for (std::size_t i = 0; i < kPartials; i += K) {
      D4 s[K][2][2], c[K][2][2];
      for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t bank = 0; bank < 2; ++bank) {
          for (std::size_t h = 0; h < 2; ++h) {
            std::memcpy(&s[k][bank][h], &r.sines[g][bank][i + k][4 * h], sizeof(D4));
            std::memcpy(&c[k][bank][h], &r.cosines[g][bank][i + k][4 * h], sizeof(D4));
          }
        }
      }
      for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t k = 0; k < K; ++k) {
          for (std::size_t bank = 0; bank < 2; ++bank) {
            for (std::size_t h = 0; h < 2; ++h) {
              D4 rs, rc;
              std::memcpy(&rs, &r.rot_sines[g][bank][i + k][4 * h], sizeof rs);
              std::memcpy(&rc, &r.rot_cosines[g][bank][i + k][4 * h], sizeof rc);
              qz::synth::rotator::advance<Fused>(s[k][bank][h], c[k][bank][h], rs, rc);
            }
          }
        }
      }
      for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t bank = 0; bank < 2; ++bank) {
          for (std::size_t h = 0; h < 2; ++h) {
            std::memcpy(&r.sines[g][bank][i + k][4 * h], &s[k][bank][h], sizeof(D4));
            std::memcpy(&r.cosines[g][bank][i + k][4 * h], &c[k][bank][h], sizeof(D4));
          }
        }
      }
    }
  }
}

constexpr std::size_t kArrangements = 3;
constexpr const char* kArrangementNames[kArrangements] = {"partial_major", "one_partial", "two_partials"};

template <bool Fused>
[[gnu::always_inline]] inline void rotate_arrangement(std::size_t a, LaneRotators& r, std::size_t frames) noexcept {
  switch (a) {
    case 0: rotate_partial_major<Fused>(r, frames); return;
    case 1: rotate_partials<1, Fused>(r, frames); return;
    default: rotate_partials<2, Fused>(r, frames); return;
  }
}

// The reference compiled for each of the piano's vector variants.
void rotate_lanes_sse2(std::size_t a, LaneRotators& r, std::size_t frames) noexcept {
  rotate_arrangement<false>(a, r, frames);
}

[[gnu::target("avx2,fma")]] void rotate_lanes_avx2(std::size_t a, LaneRotators& r, std::size_t frames) noexcept {
  rotate_arrangement<true>(a, r, frames);
}

[[gnu::target("avx2,fma,avx512f,avx512vl,prefer-vector-width=256")]] void rotate_lanes_avx512(
    std::size_t a, LaneRotators& r, std::size_t frames) noexcept {
  rotate_arrangement<true>(a, r, frames);
}

void rotate_lanes(qz::synth::PartialKernel kernel, std::size_t a, LaneRotators& r, std::size_t frames) noexcept {
  switch (kernel) {
    case qz::synth::PartialKernel::Avx512: rotate_lanes_avx512(a, r, frames); return;
    case qz::synth::PartialKernel::Avx2: rotate_lanes_avx2(a, r, frames); return;
    case qz::synth::PartialKernel::Scalar:
    case qz::synth::PartialKernel::Sse2: rotate_lanes_sse2(a, r, frames); return;
  }
}

void BM_PianoRealTimeFactor(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  auto piano = PianoInstrument::build(kRate, kVoices);
  piano.set_sustain(true);
  strike_all(piano);

  // The reference's voices: the same keys struck on the same layout.
  std::vector<ModalVoice> reference;
  for (std::uint32_t i = 0; i < kVoices; ++i) {
    reference.push_back(ModalVoice::at_rest(kRate, piano.model()));
    reference.back().strike(static_cast<std::uint8_t>(36 + 2 * i), 0.0f, 0.8f);
  }
  const qz::synth::PartialKernel kernel = qz::synth::best_partial_kernel();
  auto lanes = std::make_unique<LaneRotators>(reference);

  std::vector<float> left(block, 0.0f), right(block, 0.0f);
  std::size_t since_strike = 0;
  bool all_sounding = true;
  using Clock = std::chrono::steady_clock;
  Clock::duration piano_time{}, partial_reference_time{};
  Clock::duration arrangement_time[kArrangements]{};
  for (auto _ : state) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const auto t0 = Clock::now();
    piano.render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    rotate_voices(kernel, reference, block);
    benchmark::DoNotOptimize(reference.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    piano_time += t1 - t0;
    partial_reference_time += t2 - t1;
    for (std::size_t a = 0; a < kArrangements; ++a) {
      const auto start = Clock::now();
      rotate_lanes(kernel, a, *lanes, block);
      benchmark::DoNotOptimize(lanes.get());
      benchmark::ClobberMemory();
      arrangement_time[a] += Clock::now() - start;
    }
    // Re-strike twice a second so that no voice decays away mid-run.
    since_strike += block;
    if (since_strike >= 24000) {
      all_sounding = all_sounding && piano.pool().sounding_count() == kVoices;
      strike_all(piano);
      since_strike = 0;
    }
  }
  if (!all_sounding || piano.pool().sounding_count() != kVoices) {
    state.SkipWithError("not every voice was sounding");
  }
  const double audio_seconds =
      static_cast<double>(state.iterations()) * static_cast<double>(block) / static_cast<double>(kRate);
  const auto factor = [audio_seconds](Clock::duration time) {
    return audio_seconds / std::chrono::duration<double>(time).count();
  };
  const double piano_factor = factor(piano_time);
  double reference_factor = 0.0;
  for (std::size_t a = 0; a < kArrangements; ++a) {
    const double f = factor(arrangement_time[a]);
    reference_factor = std::max(reference_factor, f);
    state.counters[std::string("fraction_") + kArrangementNames[a]] = piano_factor / f;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block));
  state.counters["realtime_factor"] = piano_factor;
  state.counters["reference_factor"] = reference_factor;
  state.counters["fraction"] = piano_factor / reference_factor;
  const double partial_factor = factor(partial_reference_time);
  state.counters["partial_reference_factor"] = partial_factor;
  state.counters["partial_fraction"] = piano_factor / partial_factor;
}

BENCHMARK(BM_PianoRealTimeFactor)->Arg(256)->Arg(1024);

// The piano's real-time factor with fewer voices sounding, 256-frame blocks:
// where rendering voices side by side starts to pay.
void BM_PianoVoiceCount(benchmark::State& state) {
  const auto voices = static_cast<std::uint32_t>(state.range(0));
  constexpr std::size_t kBlock = 256;
  auto piano = PianoInstrument::build(kRate, kVoices);
  piano.set_sustain(true);
  const auto strike = [&] {
    for (std::uint32_t i = 0; i < voices; ++i) piano.note(static_cast<std::uint8_t>(36 + 2 * i), 0.0f, 0.8f);
  };
  strike();
  std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
  std::size_t since_strike = 0;
  for (auto _ : state) {
    piano.render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    since_strike += kBlock;
    if (since_strike >= 24000) {
      strike();
      since_strike = 0;
    }
  }
  if (piano.pool().sounding_count() != voices) state.SkipWithError("not every voice was sounding");
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kBlock) / static_cast<double>(kRate),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PianoVoiceCount)->DenseRange(1, 8)->Arg(12)->Arg(16);

}  // namespace
