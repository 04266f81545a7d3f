#include "synth-core/modular/runtime/multi_wave_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <variant>

#include <immintrin.h>  // SSE2 (the x86-64 baseline); AVX2 and FMA for the group step chosen at run time

#include "base/check.hpp"
#include "filter-core/elementary/library_double.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/sync/wave_block_body.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"

namespace qz::synth {

MultiWaveNode MultiWaveNode::make(float sample_rate, bool source_filter, std::span<const float> c,
                                  bool external_sync_connected) noexcept {
  QZ_CHECK(c.size() >= 15, "multi-wave node controls");
  const float rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  MultiWaveNode s;
  s.block = MultiWaveBlock::make(rate, source_filter ? SyncFilterKind::Cubic : SyncFilterKind::Triangle,
                                 static_cast<double>(c[10]), static_cast<double>(c[5]));
  MultiWavePhase::reset(s.block, static_cast<double>(c[10]), static_cast<double>(c[5]));
  s.external_sync_connected = external_sync_connected;
  return s;
}

void MultiWaveNode::process(MultiWaveNode& s, std::span<const float> in, std::span<const float> c,
                            std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 12 && c.size() >= 15 && out.size() >= 11, "multi-wave node ports");
  bool external_edge = false;
  if (s.external_sync_connected) {
    const bool high = in[8] >= 0.5f;
    external_edge = high && !s.external_sync_high;
    s.external_sync_high = high;
  }
  const bool reset = in[11] >= 0.5f;
  const bool reset_edge = reset && !s.reset_high;
  s.reset_high = reset;
  std::uint8_t mode = 0;
  if (reset_edge) {
    MultiWavePhase::reset(s.block, static_cast<double>(c[10]), static_cast<double>(c[5]));
    s.sync_suppressed = false;
  } else if (s.sync_suppressed) {
    s.sync_suppressed = false;
  } else {
    const float m = std::isfinite(c[11]) ? std::clamp(c[11], 0.0f, 255.0f) : 0.0f;
    mode = static_cast<std::uint8_t>(std::min(static_cast<unsigned>(m), 3u));
  }
  WaveControls controls;
  controls.pulse_width = static_cast<double>(in[3]) + static_cast<double>(c[4]);
  controls.phase_offset = static_cast<double>(c[14]) * static_cast<double>(in[10]) / (2.0 * std::numbers::pi);
  controls.law = SyncLaw{static_cast<double>(in[6]) + static_cast<double>(c[12]),
                         static_cast<double>(in[7]) + static_cast<double>(c[13]), mode};
  SyncDrive drive;
  drive.following_hz = static_cast<double>(tuning::key_frequency(s.tuning, in, c));
  const std::array<float, 3> clock_in = {in[0], in[4], in[5]};
  const std::array<float, 3> clock_c = {c[7], c[8], c[9]};
  drive.leading_hz = static_cast<double>(tuning::key_frequency(s.clock_tuning, clock_in, clock_c));
  if (s.external_sync_connected) {
    drive.source = external_edge ? 1 : 0;
    drive.external_fraction = static_cast<double>(in[9]);
  } else {
    drive.source = 2;
  }
  const MultiWaveSample w = MultiWaveAdapter::render_wave(s.block, controls, drive);
  for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<float>(w.filtered[k]) * c[3];
  const PhaseLawStep& step = w.step;
  out[4] = static_cast<float>(step.leading_after);
  const bool at_zero = step.sync != 0 && step.sync_fraction == 0.0;
  out[5] = static_cast<float>(at_zero ? step.following_after_event : step.following_after);
  out[6] = step.cycle != 0 ? 1.0f : 0.0f;
  out[7] = step.cycle != 0 ? static_cast<float>(step.cycle_fraction) : 0.0f;
  out[8] = step.sync != 0 && mode != 0 ? 1.0f : 0.0f;
  out[9] = (step.sync & 1u) != 0 ? static_cast<float>(step.sync_fraction) : 0.0f;
  out[10] = static_cast<float>(step.polarity_after);
}

namespace {

// sync_bodies::tent_pair of the saw, pulse or triangle (W 1, 2 or 3) over
// a path of one segment whose phase rises, p0 its wrapped start phase with
// the offset. Of the break point candidates
// only the edges at 1, x and x + 1 lie ahead of a phase in [0, 1) (x the
// pulse width or 0.5, both below 1; the saw has only the one at 1), and
// their times, computed as segment_breakpoints computes them, come in the
// order x, 1, x + 1: the sorted break points without the search and the
// sort, and the same pieces.
// sync_phase_law::wrap with its first test inline: most phases lie in
// [0, 1) already.
[[gnu::always_inline]] inline double wrap_phase(double phase) noexcept {
  return phase >= 0.0 && phase < 1.0 ? phase : sync_phase_law::wrap(phase);
}

// One piece [u, v] of shape W's weighted integrals, m its midpoint and
// `phase` the wrapped phase there, added to the sums as tent_pair adds it.
template <std::uint8_t W>
[[gnu::always_inline]] inline void add_piece(double u, double v, double m, double phase, double width, double rate,
                                             sine_segment::TentPair& sums) noexcept {
  const double f = sync_bodies::value_of(W, phase, width);
  const double g = sync_bodies::slope(W, phase, rate);
  // The slope terms of the two weights, g x -1 and g x 1 times the same
  // finite factors, differ only in sign (the slope is finite: the rate
  // is): one division gives both.
  const double bend = g * -1.0 * (v - u) * (v - u) / 12.0;
  sums.falling += (bend + (1.0 + -1.0 * m) * f) * (v - u);
  sums.rising += (-bend + (0.0 + 1.0 * m) * f) * (v - u);
}

template <std::uint8_t W>
[[gnu::always_inline]] inline sine_segment::TentPair rising_tent_pair(double width, double p0,
                                                                      const PhaseSegment& seg) noexcept {
  const double x = W == 2 ? width : 0.5;
  // On a segment of the whole sample an edge at least the rate away has a
  // time of 1 or more (the division rounds no quotient of 1 or more below
  // 1), which the test below drops: its division is skipped.
  const bool whole = seg.start == 0.0 && seg.end == 1.0;
  std::array<double, 5> times;
  std::size_t count = 0;
  times[count++] = seg.start;
  const auto edge = [&](double distance) {
    if (!(distance > 0.0)) return;
    if (whole && !(distance < seg.rate)) return;
    const double time = distance / seg.rate + seg.start;
    if (time > seg.start && time < seg.end) times[count++] = time;
  };
  if constexpr (W != 1) edge(x - p0);
  edge(1.0 - p0);
  if constexpr (W != 1) edge(x + 1.0 - p0);
  times[count++] = seg.end;
  sine_segment::TentPair sums{-0.0, -0.0};
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const double u = times[k];
    const double v = times[k + 1];
    const double m = (u + v) / 2.0;
    add_piece<W>(u, v, m, wrap_phase((m - seg.start) * seg.rate + p0), width, seg.rate, sums);
  }
  return sums;
}

// The sine arcs' factors of a run, kept while the arc's bits stay: a still
// frequency gives every full-sample segment the same arc.
struct ArcFactors {
  std::uint64_t arc = 0;
  bool known = false;
  sync_bodies::SineFactors factors{};

  [[gnu::always_inline]] sync_bodies::SineFactors operator()(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if (!known || bits != arc) {
      factors = sync_bodies::sine_factors(x);
      arc = bits;
      known = true;
    }
    return factors;
  }
};

// sync_bodies::sine_tent through the library's sine and cosine.
struct LibrarySines {
  [[gnu::always_inline]] sine_segment::TentPair operator()(double a, double b, double phase_mid, double rate,
                                                           ArcFactors& arcs) noexcept {
    return sync_bodies::sine_tent(a, b, phase_mid, rate, arcs);
  }
};

// sync_bodies::sine_tent with the sine and cosine of the arc's centre angle
// taken ahead for a chunk of epochs (arc_angles' angles in order): the
// angle the tent computes is the next one taken, or the library gives it.
struct ChunkSines {
  const double* angle = nullptr;
  const double* sine = nullptr;
  const double* cosine = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;

  [[gnu::always_inline]] sine_segment::TentPair operator()(double a, double b, double phase_mid, double rate,
                                                           ArcFactors& arcs) noexcept {
    const double h = (b - a) / 2.0;
    const double m = (a + b) / 2.0;
    const double x = sync_bodies::kTwoPi * rate * h;
    const double theta = sync_bodies::kTwoPi * phase_mid;
    const sync_bodies::SineFactors f = arcs(x);
    double st;
    double ct;
    if (next < count && std::bit_cast<std::uint64_t>(angle[next]) == std::bit_cast<std::uint64_t>(theta)) [[likely]] {
      st = sine[next];
      ct = cosine[next];
      ++next;
    } else {
      st = std::sin(theta);
      ct = std::cos(theta);
    }
    // sine_tent's two terms.
    const double falling = (1.0 + -1.0 * m) * 2.0 * h * st * f.even + -1.0 * 2.0 * h * h * ct * f.odd;
    const double rising = (0.0 + 1.0 * m) * 2.0 * h * st * f.even + 1.0 * 2.0 * h * h * ct * f.odd;
    return {falling, rising};
  }
};

// sync_bodies::tent_pair of the sine, its arcs' factors from `arcs`.
template <class Sines>
[[gnu::always_inline]] inline sine_segment::TentPair sine_tent_pair(double offset, const PhaseLawStep& step,
                                                                    ArcFactors& arcs, Sines& sines) noexcept {
  double falling = -0.0;
  double rising = -0.0;
  for (std::size_t i = 0; i < step.segment_count; ++i) {
    const PhaseSegment& seg = step.path[i];
    if (!(seg.start < seg.end)) continue;
    const double p0 = sync_phase_law::wrap(seg.start_phase + offset);
    const double mid = (seg.start + seg.end) / 2.0;
    const sine_segment::TentPair piece = sines(seg.start, seg.end, p0 + (mid - seg.start) * seg.rate, seg.rate, arcs);
    falling += piece.falling;
    rising += piece.rising;
  }
  return {falling, rising};
}

// The four shapes' integrals of a step (sine, saw, pulse, triangle). A
// path of one rising segment wraps its start phase once for all four.
template <class Sines>
[[gnu::always_inline]] inline std::array<sine_segment::TentPair, 4> tent_pairs(const wave_block_body::Prepared& p,
                                                                               ArcFactors& arcs,
                                                                               Sines& sines) noexcept {
  const PhaseSegment& only = p.step.path[0];
  if (p.step.segment_count == 1 && only.rate > 0.0 && only.start < only.end) {
    const double p0 = wrap_phase(only.start_phase + p.offset);
    const double rate = only.rate;
    const double x = p.width;
    // A segment of the whole sample with no edge of the saw, pulse or
    // triangle less than the rate ahead (rising_tent_pair's test, on the
    // same distances) is one piece [0, 1] for each: its midpoint 0.5 and
    // the phase there, which the sine's arc is centred on too, are shared.
    if (only.start == 0.0 && only.end == 1.0 && !(1.0 - p0 < rate) && !(x - p0 > 0.0 && x - p0 < rate) &&
        !(x + 1.0 - p0 < rate) && !(0.5 - p0 > 0.0 && 0.5 - p0 < rate) && !(0.5 + 1.0 - p0 < rate)) {
      const double phase = wrap_phase((0.5 - 0.0) * rate + p0);
      std::array<sine_segment::TentPair, 4> now{
          sines(0.0, 1.0, p0 + (0.5 - 0.0) * rate, rate, arcs), {-0.0, -0.0}, {-0.0, -0.0}, {-0.0, -0.0}};
      add_piece<1>(0.0, 1.0, 0.5, phase, x, rate, now[1]);
      add_piece<2>(0.0, 1.0, 0.5, phase, x, rate, now[2]);
      add_piece<3>(0.0, 1.0, 0.5, phase, x, rate, now[3]);
      return now;
    }
    // sine_tent_pair's one segment (its sums from -0 give the piece's own
    // values).
    const double mid = (only.start + only.end) / 2.0;
    return {sines(only.start, only.end, p0 + (mid - only.start) * only.rate, only.rate, arcs),
            rising_tent_pair<1>(p.width, p0, only), rising_tent_pair<2>(p.width, p0, only),
            rising_tent_pair<3>(p.width, p0, only)};
  }
  return {sine_tent_pair(p.offset, p.step, arcs, sines), sync_bodies::tent_pair(p.width, p.offset, 1, p.step),
          sync_bodies::tent_pair(p.width, p.offset, 2, p.step), sync_bodies::tent_pair(p.width, p.offset, 3, p.step)};
}

// The centre angles 2 pi phase_mid of the sine arcs tent_pairs takes for a
// step, in its order, into `angle` (two at most); their count.
[[gnu::always_inline]] inline std::size_t arc_angles(const wave_block_body::Prepared& p, double* angle) noexcept {
  const PhaseSegment& only = p.step.path[0];
  if (p.step.segment_count == 1 && only.rate > 0.0 && only.start < only.end) {
    // Both of tent_pairs' forms: on the whole sample (0.5 - 0.0) is the
    // midpoint less the start.
    const double p0 = wrap_phase(only.start_phase + p.offset);
    const double mid = (only.start + only.end) / 2.0;
    angle[0] = sync_bodies::kTwoPi * (p0 + (mid - only.start) * only.rate);
    return 1;
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < p.step.segment_count; ++i) {
    const PhaseSegment& seg = p.step.path[i];
    if (!(seg.start < seg.end)) continue;
    const double p0 = sync_phase_law::wrap(seg.start_phase + p.offset);
    const double mid = (seg.start + seg.end) / 2.0;
    angle[count++] = sync_bodies::kTwoPi * (p0 + (mid - seg.start) * seg.rate);
  }
  return count;
}

// Shape W's filtered output of a step: the previous step's rising integral
// (or the primed value) and this step's falling one.
template <std::uint8_t W>
[[gnu::always_inline]] inline void tent_shape(SyncTentFilter<4>& tent, const wave_block_body::Prepared& p, bool primed,
                                              float level, const sine_segment::TentPair& now, float* out) noexcept {
  const double rising =
      primed ? tent.rising[W]
             : 0.5 * sync_bodies::value_of(W, sync_phase_law::wrap(p.offset + p.step.following_before), p.width);
  tent.rising[W] = now.rising;
  out[W] = static_cast<float>(std::clamp(rising + now.falling, -1.0, 1.0)) * level;
}

// process's epoch up to its step, with the tent law inline: the step (from
// the following phase the epoch before left, when nothing has moved the
// pair since) built in `slot`, the wave's width and offset, and the
// epoch's mode.
template <bool Fused>
[[gnu::always_inline]] inline std::uint8_t multi_wave_step(MultiWaveNode& s, const float* in, std::span<const float> c,
                                                           std::uint8_t still_mode, double& following, bool& known,
                                                           PhaseLawStep* slot, double& width, double& offset) noexcept {
  bool external_edge = false;
  if (s.external_sync_connected) {
    const bool high = in[8] >= 0.5f;
    external_edge = high && !s.external_sync_high;
    s.external_sync_high = high;
  }
  const bool reset = in[11] >= 0.5f;
  const bool reset_edge = reset && !s.reset_high;
  s.reset_high = reset;
  std::uint8_t mode = 0;
  if (reset_edge) {
    MultiWavePhase::reset(s.block, static_cast<double>(c[10]), static_cast<double>(c[5]));
    s.sync_suppressed = false;
    known = false;
  } else if (s.sync_suppressed) {
    s.sync_suppressed = false;
  } else {
    mode = still_mode;
  }
  WaveControls controls;
  controls.pulse_width = static_cast<double>(in[3]) + static_cast<double>(c[4]);
  controls.phase_offset = static_cast<double>(c[14]) * static_cast<double>(in[10]) / (2.0 * std::numbers::pi);
  controls.law = SyncLaw{static_cast<double>(in[6]) + static_cast<double>(c[12]),
                         static_cast<double>(in[7]) + static_cast<double>(c[13]), mode};
  SyncDrive drive;
  drive.following_hz = static_cast<double>(tuning::key_frequency(s.tuning, std::span<const float>(in, 12), c));
  const std::array<float, 3> clock_in = {in[0], in[4], in[5]};
  const std::array<float, 3> clock_c = {c[7], c[8], c[9]};
  drive.leading_hz = static_cast<double>(tuning::key_frequency(s.clock_tuning, clock_in, clock_c));
  if (s.external_sync_connected) {
    drive.source = external_edge ? 1 : 0;
    drive.external_fraction = static_cast<double>(in[9]);
  } else {
    drive.source = 2;
  }
  const PhaseLawStep& step = *std::construct_at(
      slot, sync_bodies::step<Fused>(s.block.pair, controls.law, drive, known ? &following : nullptr));
  following = step.following_after;
  known = true;
  const wave_block_body::Prepared p = wave_block_body::prepare(step, controls);
  width = p.width;
  offset = p.offset;
  return mode;
}

// process's epoch from its step: each shape's integrals, the previous
// step's rising ones kept, and the outputs.
template <class Sines>
[[gnu::always_inline]] inline void multi_wave_output(SyncTentFilter<4>& tent, const wave_block_body::Prepared& p,
                                                     std::uint8_t mode, std::span<const float> c, float* out,
                                                     ArcFactors& arcs, Sines& sines) noexcept {
  const PhaseLawStep& step = p.step;
  const bool primed = tent.primed == 1;
  const float level = c[3];
  const std::array<sine_segment::TentPair, 4> now = tent_pairs(p, arcs, sines);
  tent_shape<0>(tent, p, primed, level, now[0], out);
  tent_shape<1>(tent, p, primed, level, now[1], out);
  tent_shape<2>(tent, p, primed, level, now[2], out);
  tent_shape<3>(tent, p, primed, level, now[3], out);
  tent.primed = 1;
  out[4] = static_cast<float>(step.leading_after);
  const bool at_zero = step.sync != 0 && step.sync_fraction == 0.0;
  out[5] = static_cast<float>(at_zero ? step.following_after_event : step.following_after);
  out[6] = step.cycle != 0 ? 1.0f : 0.0f;
  out[7] = step.cycle != 0 ? static_cast<float>(step.cycle_fraction) : 0.0f;
  out[8] = step.sync != 0 && mode != 0 ? 1.0f : 0.0f;
  out[9] = (step.sync & 1u) != 0 ? static_cast<float>(step.sync_fraction) : 0.0f;
  out[10] = static_cast<float>(step.polarity_after);
}

[[gnu::always_inline]] inline std::uint8_t still_mode_of(std::span<const float> c) noexcept {
  const float m = std::isfinite(c[11]) ? std::clamp(c[11], 0.0f, 255.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::min(static_cast<unsigned>(m), 3u));
}

// Epochs whose steps are taken before their outputs: the arcs' sines and
// cosines of a chunk come from one run of the library's lanes.
constexpr std::size_t kSineChunk = 32;

// Room for a step, left unset until one is built in it (a chunk's steps
// are each built before they are read).
union StepSlot {
  PhaseLawStep step;
  StepSlot() noexcept {}
};

// The steps of a chunk of epochs come first, then one run of the arcs'
// sines and cosines, then the outputs. Nothing the outputs change feeds a
// step, but a reset clears the tent filter: a chunk ends before an epoch
// with a reset edge, so the reset comes after the outputs before it.
[[gnu::target("fma")]] void multi_wave_run_fused(MultiWaveNode& s, const float* in, std::size_t stride,
                                                 std::span<const float> c, std::size_t epochs, float* out,
                                                 std::size_t width) noexcept {
  auto& tent = *std::get_if<SyncTentFilter<4>>(&s.block.filter);
  const std::uint8_t mode = still_mode_of(c);
  double following = 0.0;
  bool known = false;
  ArcFactors arcs;
  std::array<StepSlot, kSineChunk> steps;
  std::array<double, kSineChunk> widths;
  std::array<double, kSineChunk> offsets;
  std::array<std::uint8_t, kSineChunk> modes;
  std::array<double, 2 * kSineChunk> angles;
  std::array<double, 2 * kSineChunk> sines;
  std::array<double, 2 * kSineChunk> cosines;
  for (std::size_t first = 0; first < epochs;) {
    const std::size_t most = std::min(kSineChunk, epochs - first);
    std::size_t n = 0;
    std::size_t count = 0;
    for (; n < most; ++n) {
      const float* at = in + (first + n) * stride;
      if (n != 0 && at[11] >= 0.5f && !s.reset_high) break;
      modes[n] = multi_wave_step<true>(s, at, c, mode, following, known, &steps[n].step, widths[n], offsets[n]);
      count += arc_angles({steps[n].step, widths[n], offsets[n]}, angles.data() + count);
    }
    filter::elementary::library_sincos_run(std::span(angles).first(count), std::span(sines).first(count),
                                           std::span(cosines).first(count));
    ChunkSines chunk{angles.data(), sines.data(), cosines.data(), count, 0};
    for (std::size_t j = 0; j < n; ++j) {
      multi_wave_output(tent, {steps[j].step, widths[j], offsets[j]}, modes[j], c, out + (first + j) * width, arcs,
                        chunk);
    }
    first += n;
  }
}

void multi_wave_run_plain(MultiWaveNode& s, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width) noexcept {
  auto& tent = *std::get_if<SyncTentFilter<4>>(&s.block.filter);
  const std::uint8_t mode = still_mode_of(c);
  double following = 0.0;
  bool known = false;
  ArcFactors arcs;
  LibrarySines library;
  for (std::size_t e = 0; e < epochs; ++e) {
    StepSlot slot;
    double wave_width = 0.0;
    double offset = 0.0;
    const std::uint8_t m =
        multi_wave_step<false>(s, in + e * stride, c, mode, following, known, &slot.step, wave_width, offset);
    multi_wave_output(tent, {slot.step, wave_width, offset}, m, c, out + e * width, arcs, library);
  }
}

const bool kMultiFused = cpu::features().fma;

}  // namespace

void MultiWaveNode::process_run(MultiWaveNode& s, const float* in, std::size_t stride, std::span<const float> c,
                                std::size_t epochs, float* out, std::size_t width) noexcept {
  QZ_CHECK(stride >= 12 && c.size() >= 15 && width >= 11, "multi-wave node ports");
  if (!std::holds_alternative<SyncTentFilter<4>>(s.block.filter)) {
    for (std::size_t e = 0; e < epochs; ++e) {
      process(s, std::span<const float>(in + e * stride, stride), c, std::span<float>(out + e * width, 11));
    }
    return;
  }
  (kMultiFused ? multi_wave_run_fused : multi_wave_run_plain)(s, in, stride, c, epochs, out, width);
}

namespace {

// 2^(t / 12) for the clamped t, computed again only when t's bits change.
float cached_ratio(std::uint32_t& key, float& ratio, float t) noexcept {
  const float clamped = std::clamp(t, -192.0f, 192.0f);
  const auto bits = std::bit_cast<std::uint32_t>(clamped);
  if (bits != key) {
    key = bits;
    ratio = std::exp2(clamped / 12.0f);
  }
  return ratio;
}

// The rising-edge rule of the sync and reset inputs: NaN clears the flag.
bool rising(bool& high, float x) noexcept {
  if (!std::isfinite(x)) {
    high = false;
    return false;
  }
  if (high) {
    if (x < 0.5f) high = false;
    return false;
  }
  if (x >= 0.5f) {
    high = true;
    return true;
  }
  return false;
}

// The controls a run's sample reads, with process's operations on the
// control row: read from the row where the sample reads them (RowControls),
// or computed once for a run of still controls (SyncControls).
[[gnu::always_inline]] inline std::uint8_t sync_mode(float c11) noexcept {
  const float m = std::isfinite(c11) ? std::clamp(c11, 0.0f, 255.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::min(static_cast<unsigned>(m), 3u));
}

struct RowControls {
  const float* c;
  float ratio() const noexcept { return c[0]; }
  float lead_transpose() const noexcept { return c[2] / 100.0f + c[1]; }
  float level() const noexcept { return c[3]; }
  float width() const noexcept { return c[4]; }
  float start() const noexcept { return c[5]; }
  float follow_ratio() const noexcept { return c[7]; }
  float follow_transpose() const noexcept { return c[9] / 100.0f + c[8]; }
  float clock_start() const noexcept { return c[10]; }
  std::uint8_t mode() const noexcept { return sync_mode(c[11]); }
  float target() const noexcept { return c[12]; }
  float strength() const noexcept { return c[13]; }
  float depth() const noexcept { return c[14]; }
};

struct SyncControls {
  float ratio_, lead_transpose_, level_, width_, start_, follow_ratio_, follow_transpose_, clock_start_, target_,
      strength_, depth_;
  std::uint8_t mode_;

  explicit SyncControls(const RowControls& r) noexcept
      : ratio_(r.ratio()),
        lead_transpose_(r.lead_transpose()),
        level_(r.level()),
        width_(r.width()),
        start_(r.start()),
        follow_ratio_(r.follow_ratio()),
        follow_transpose_(r.follow_transpose()),
        clock_start_(r.clock_start()),
        target_(r.target()),
        strength_(r.strength()),
        depth_(r.depth()),
        mode_(r.mode()) {}
  float ratio() const noexcept { return ratio_; }
  float lead_transpose() const noexcept { return lead_transpose_; }
  float level() const noexcept { return level_; }
  float width() const noexcept { return width_; }
  float start() const noexcept { return start_; }
  float follow_ratio() const noexcept { return follow_ratio_; }
  float follow_transpose() const noexcept { return follow_transpose_; }
  float clock_start() const noexcept { return clock_start_; }
  std::uint8_t mode() const noexcept { return mode_; }
  float target() const noexcept { return target_; }
  float strength() const noexcept { return strength_; }
  float depth() const noexcept { return depth_; }
};

// The node's nine outputs from one sample of the oscillator.
[[gnu::always_inline]] inline void put_sync_outputs(float* out, float level, const SyncWaveOutputs& w,
                                                    std::uint8_t mode) noexcept {
  out[0] = level * static_cast<float>(w.filtered);
  out[1] = static_cast<float>(w.naive);
  out[2] = static_cast<float>(w.leading_after);
  const bool at_zero = w.sync != 0 && w.sync_fraction == 0.0;
  out[3] = static_cast<float>(at_zero ? w.following_after_event : w.following_after);
  out[4] = w.cycle != 0 ? 1.0f : 0.0f;
  out[5] = w.cycle != 0 ? static_cast<float>(w.cycle_fraction) : 0.0f;
  out[6] = w.sync != 0 && mode != 0 ? 1.0f : 0.0f;
  out[7] = out[6] != 0.0f ? static_cast<float>(w.sync_fraction) : 0.0f;
  out[8] = static_cast<float>(w.polarity_after);
}

// The tent body's form a run takes: fused or plain.
enum class SyncForm : std::uint8_t { tent_fused, tent_plain };

// process's sample for a block of the tent law, the tent body inline.
template <SyncForm Form, class Controls>
[[gnu::always_inline]] inline void sync_sample(SyncOscillatorNode& s, const float* in, const Controls& k,
                                               float* out) noexcept {
  const bool external_edge = s.external_sync_connected && rising(s.external_sync_high, in[8]);
  std::uint8_t mode = 0;
  if (rising(s.reset_high, in[11])) {
    s.reset_pending = true;
    OscillatorPhase::reset(s.block, static_cast<double>(k.start()), static_cast<double>(k.clock_start()));
  } else if (s.reset_pending) {
    s.reset_pending = false;
  } else {
    mode = k.mode();
  }
  WaveControls controls;
  controls.pulse_width = static_cast<double>(k.width() + in[3]);
  controls.phase_offset = static_cast<double>(in[10] * k.depth()) / 6.283185307179586;
  controls.law = SyncLaw{static_cast<double>(k.target() + in[6]), static_cast<double>(k.strength() + in[7]), mode};
  SyncDrive drive;
  const float lead = cached_ratio(s.leading_key, s.leading_ratio, k.lead_transpose() + in[1]);
  drive.leading_hz = static_cast<double>(lead * k.ratio() * in[0] + in[2]);
  const float follow = cached_ratio(s.following_key, s.following_ratio, k.follow_transpose() + in[4]);
  drive.following_hz = static_cast<double>(in[5] + in[0] * k.follow_ratio() * follow);
  if (external_edge) {
    drive.source = 1;
    drive.external_fraction = static_cast<double>(in[9]);
  } else {
    drive.source = s.external_sync_connected ? 0 : 2;
  }
  // A reset keeps the law, so the tent filter stays where it was.
  auto& tent = *std::get_if<SyncTentFilter<1>>(&s.block.filter);
  const SyncWaveOutputs w =
      wave_block_body::tent_body<Form == SyncForm::tent_fused, SyncWaveOutputs>(s.block, tent, controls, drive);
  put_sync_outputs(out, k.level(), w, mode);
}

// A run of a tent-law block, its epochs' inputs stride apart, controls
// c_stride apart (one row for all at 0) and outputs `outputs` apart.
template <SyncForm Form>
[[gnu::always_inline]] inline void sync_run(SyncOscillatorNode& s, const float* in, std::size_t stride, const float* c,
                                            std::size_t c_stride, float* out, std::size_t outputs,
                                            std::size_t count) noexcept {
  if (c_stride == 0) {
    const SyncControls k(RowControls{c});
    for (std::size_t e = 0; e < count; ++e) sync_sample<Form>(s, in + e * stride, k, out + e * outputs);
    return;
  }
  for (std::size_t e = 0; e < count; ++e) {
    sync_sample<Form>(s, in + e * stride, RowControls{c + e * c_stride}, out + e * outputs);
  }
}

[[gnu::target("fma")]] void sync_run_fused(SyncOscillatorNode& s, const float* in, std::size_t stride, const float* c,
                                           std::size_t c_stride, float* out, std::size_t outputs,
                                           std::size_t count) noexcept {
  sync_run<SyncForm::tent_fused>(s, in, stride, c, c_stride, out, outputs, count);
}

void sync_run_plain(SyncOscillatorNode& s, const float* in, std::size_t stride, const float* c, std::size_t c_stride,
                    float* out, std::size_t outputs, std::size_t count) noexcept {
  sync_run<SyncForm::tent_plain>(s, in, stride, c, c_stride, out, outputs, count);
}

const bool kFused = cpu::features().fma;

// The group step's lanes, and whether the processor can step them.
constexpr std::size_t kSyncLanes = 4;
const bool kSyncLanesRun = cpu::features().avx2 && cpu::features().fma;

// What a lane carries from sample to sample, as its node holds it: the
// phases, the filter history, the polarity, the transposition caches and
// the reset input's flag; with the leading phase read from the position
// (the next sample's phase before) and whether the node has a history and
// no reset pending (ready).
struct SyncLanes {
  std::array<double, kSyncLanes> lead_hi{}, lead_lo{}, follow_hi{}, follow_lo{}, following{}, rising{}, polarity{},
      lead_phase{};
  std::array<std::uint32_t, kSyncLanes> lead_key{}, follow_key{};
  std::array<float, kSyncLanes> lead_ratio{}, follow_ratio{};
  std::array<std::int32_t, kSyncLanes> reset_high{}, ready{};
};

void load_lane(SyncLanes& t, std::size_t j, const SyncOscillatorNode& s) noexcept {
  const SyncPhasePair& pair = s.block.pair;
  const auto& tent = *std::get_if<SyncTentFilter<1>>(&s.block.filter);
  t.lead_hi[j] = pair.leading.position_hi;
  t.lead_lo[j] = pair.leading.position_lo;
  t.follow_hi[j] = pair.following.position_hi;
  t.follow_lo[j] = pair.following.position_lo;
  t.following[j] = tent.following;
  t.rising[j] = tent.rising[0];
  t.polarity[j] = static_cast<double>(pair.polarity);
  t.lead_phase[j] =
      std::clamp(phase_body::divide_pair(pair.leading.position_hi, pair.leading.position_lo, pair.leading.cycle_length),
                 0.0, kPhaseBelowOne);
  t.lead_key[j] = s.leading_key;
  t.follow_key[j] = s.following_key;
  t.lead_ratio[j] = s.leading_ratio;
  t.follow_ratio[j] = s.following_ratio;
  t.reset_high[j] = s.reset_high ? -1 : 0;
  t.ready[j] = tent.primed == 1 && !s.reset_pending ? -1 : 0;
}

void store_lane(const SyncLanes& t, std::size_t j, SyncOscillatorNode& s) noexcept {
  SyncPhasePair& pair = s.block.pair;
  auto& tent = *std::get_if<SyncTentFilter<1>>(&s.block.filter);
  pair.leading.position_hi = t.lead_hi[j];
  pair.leading.position_lo = t.lead_lo[j];
  pair.following.position_hi = t.follow_hi[j];
  pair.following.position_lo = t.follow_lo[j];
  tent.following = t.following[j];
  tent.rising[0] = t.rising[j];
  pair.polarity = static_cast<std::int8_t>(t.polarity[j]);
  s.leading_key = t.lead_key[j];
  s.following_key = t.follow_key[j];
  s.leading_ratio = t.lead_ratio[j];
  s.following_ratio = t.follow_ratio[j];
  s.reset_high = t.reset_high[j] != 0;
}

// The lanes' input ports a plain sample reads, each lane's row loaded four
// ports at a time and turned into a vector for each port.
struct PortLanes {
  __m128 p0, p1, p2, p4, p5, p10, p11;
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PortLanes port_lanes(
    const std::array<const float*, kSyncLanes>& x) noexcept {
  PortLanes p;
  {
    const __m128 a = _mm_loadu_ps(x[0]), b = _mm_loadu_ps(x[1]), c = _mm_loadu_ps(x[2]), d = _mm_loadu_ps(x[3]);
    const __m128 ab = _mm_unpacklo_ps(a, b), cd = _mm_unpacklo_ps(c, d);
    p.p0 = _mm_movelh_ps(ab, cd);
    p.p1 = _mm_movehl_ps(cd, ab);
    p.p2 = _mm_movelh_ps(_mm_unpackhi_ps(a, b), _mm_unpackhi_ps(c, d));
  }
  {
    const __m128 a = _mm_loadu_ps(x[0] + 4), b = _mm_loadu_ps(x[1] + 4), c = _mm_loadu_ps(x[2] + 4),
                 d = _mm_loadu_ps(x[3] + 4);
    const __m128 ab = _mm_unpacklo_ps(a, b), cd = _mm_unpacklo_ps(c, d);
    p.p4 = _mm_movelh_ps(ab, cd);
    p.p5 = _mm_movehl_ps(cd, ab);
  }
  {
    const __m128 a = _mm_loadu_ps(x[0] + 8), b = _mm_loadu_ps(x[1] + 8), c = _mm_loadu_ps(x[2] + 8),
                 d = _mm_loadu_ps(x[3] + 8);
    const __m128 ab = _mm_unpackhi_ps(a, b), cd = _mm_unpackhi_ps(c, d);
    p.p10 = _mm_movelh_ps(ab, cd);
    p.p11 = _mm_movehl_ps(cd, ab);
  }
  return p;
}

// std::clamp(v, lo, hi) lane by lane, with its comparisons (a NaN stays).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 clamp_lanes(__m128 v, float lo, float hi) noexcept {
  const __m128 l = _mm_set1_ps(lo);
  const __m128 h = _mm_set1_ps(hi);
  const __m128 r = _mm_blendv_ps(v, l, _mm_cmplt_ps(v, l));
  return _mm_blendv_ps(r, h, _mm_cmplt_ps(h, v));
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d clamp_lanes(__m256d v, __m256d lo, __m256d hi) noexcept {
  const __m256d r = _mm256_blendv_pd(v, lo, _mm256_cmp_pd(v, lo, _CMP_LT_OQ));
  return _mm256_blendv_pd(r, hi, _mm256_cmp_pd(hi, v, _CMP_LT_OQ));
}

// phase_body::divide_pair lane by lane.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d divide_lanes(__m256d hi, __m256d lo,
                                                                            __m256d d) noexcept {
  const __m256d q = _mm256_div_pd(hi, d);
  const __m256d r = _mm256_fnmadd_pd(q, d, hi);
  return _mm256_add_pd(_mm256_div_pd(_mm256_add_pd(r, lo), d), q);
}

// sync_phase_law::wrap lane by lane for a phase in (-1, 2); a lane outside
// clears `plain`.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d wrap_lanes(__m256d x, __m256d& plain) noexcept {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d in_unit = _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LT_OQ));
  const __m256d in_next =
      _mm256_and_pd(_mm256_cmp_pd(x, one, _CMP_GE_OQ), _mm256_cmp_pd(x, _mm256_set1_pd(2.0), _CMP_LT_OQ));
  const __m256d in_before =
      _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-1.0), _CMP_GT_OQ), _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
  // Below 0 the remainder is x itself, and 1 is added (a sum that rounds
  // to 1 is 0); from 1 to 2 it is x - 1.
  const __m256d up = _mm256_add_pd(x, one);
  const __m256d below = _mm256_blendv_pd(up, zero, _mm256_cmp_pd(up, one, _CMP_GE_OQ));
  plain = _mm256_and_pd(plain, _mm256_or_pd(_mm256_or_pd(in_unit, in_next), in_before));
  return _mm256_blendv_pd(_mm256_blendv_pd(below, _mm256_sub_pd(x, one), in_next), x, in_unit);
}

// wrap_lanes for the sum of two phases, which lies in [0, 2) where both do:
// a lane outside (a NaN among them) clears `plain`.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d wrap_sum_lanes(__m256d x, __m256d& plain) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(2.0), _CMP_LT_OQ));
  plain = _mm256_and_pd(plain, in_range);
  return _mm256_blendv_pd(x, _mm256_sub_pd(x, one), _mm256_cmp_pd(x, one, _CMP_GE_OQ));
}

// wrap_lanes for a phase known to lie in (-1, 2).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d wrap_near_lanes(__m256d x) noexcept {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d up = _mm256_add_pd(x, one);
  const __m256d below = _mm256_blendv_pd(up, zero, _mm256_cmp_pd(up, one, _CMP_GE_OQ));
  const __m256d wrapped = _mm256_blendv_pd(x, _mm256_sub_pd(x, one), _mm256_cmp_pd(x, one, _CMP_GE_OQ));
  return _mm256_blendv_pd(wrapped, below, _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
}

// The sync law's frequency: a finite one held to the ceiling, 440 for the rest.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d frequency_lanes(__m256d hz, __m256d ceiling) noexcept {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d finite =
      _mm256_cmp_pd(_mm256_and_pd(hz, magnitude), _mm256_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
  const __m256d v = _mm256_blendv_pd(_mm256_set1_pd(440.0), hz, finite);
  return clamp_lanes(v, _mm256_sub_pd(_mm256_setzero_pd(), ceiling), ceiling);
}

// sync_bodies::step_sum lane by lane: the phase steps of one sample.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void step_lanes(__m256d hi, __m256d lo, __m256d rate,
                                                                       __m256d& next_hi, __m256d& next_lo) noexcept {
  const __m256d zero = _mm256_setzero_pd();
  // two_sum(hi, rate)
  const __m256d s = _mm256_add_pd(hi, rate);
  const __m256d bb = _mm256_sub_pd(s, hi);
  const __m256d e = _mm256_add_pd(_mm256_sub_pd(hi, _mm256_sub_pd(s, bb)), _mm256_sub_pd(rate, bb));
  // fast_two_sum(s, e + (lo + 0))
  const __m256d t = _mm256_add_pd(e, _mm256_add_pd(lo, zero));
  const __m256d r_hi = _mm256_add_pd(s, t);
  const __m256d r_lo = _mm256_sub_pd(t, _mm256_sub_pd(r_hi, s));
  // fast_two_sum(r_hi, r_lo + 0)
  const __m256d u = _mm256_add_pd(r_lo, zero);
  next_hi = _mm256_add_pd(r_hi, u);
  next_lo = _mm256_sub_pd(u, _mm256_sub_pd(next_hi, r_hi));
}

// The lanes' rates of one sample, which only the frequencies and the
// polarity set: the leading phase's step, the following phase's step, its
// rate per sample (old_rate), half that rate and the tent's slope term, and
// the polarity output. A run keeps them while the frequencies keep their bits.
// With them: the saw's edge ahead of the phase (1 going up, 0 otherwise)
// and the lanes whose half rate lies below 1/2 in magnitude, so that the
// tent's midpoint phase lies in (-1, 2).
struct SyncRates {
  __m256d lead_hz, follow_step, old_rate, half_rate, q, edge_ahead, narrow;
  __m128 polarity32;
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline SyncRates rates_lanes(__m128 lead32, __m128 follow32,
                                                                             __m256d polarity, __m256d rate,
                                                                             __m256d ceiling) noexcept {
  SyncRates r;
  r.lead_hz = frequency_lanes(_mm256_cvtps_pd(lead32), ceiling);
  const __m256d follow_hz = frequency_lanes(_mm256_cvtps_pd(follow32), ceiling);
  r.old_rate = _mm256_mul_pd(_mm256_div_pd(follow_hz, rate), polarity);
  r.follow_step = _mm256_mul_pd(follow_hz, polarity);
  r.half_rate = _mm256_mul_pd(_mm256_set1_pd(0.5), r.old_rate);
  r.q = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), r.old_rate), _mm256_set1_pd(12.0));
  r.polarity32 = _mm256_cvtpd_ps(polarity);
  const __m256d zero = _mm256_setzero_pd();
  r.edge_ahead = _mm256_and_pd(_mm256_cmp_pd(r.old_rate, zero, _CMP_GT_OQ), _mm256_set1_pd(1.0));
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  r.narrow = _mm256_cmp_pd(_mm256_and_pd(r.half_rate, magnitude), _mm256_set1_pd(0.5), _CMP_LT_OQ);
  return r;
}

// `limited` cleared in the lanes where v lies outside the limit (or is not
// finite).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 within_lanes(__m128 limited, __m128 v, __m128 magnitude,
                                                                           __m128 limit) noexcept {
  return _mm_and_ps(limited, _mm_cmple_ps(_mm_and_ps(v, magnitude), limit));
}

// Up to four tent-law saw runs of still controls side by side over their
// first `epochs` epochs: each lane steps sync_sample's plain path (no
// cycle, sync, wrap or reset, its transpositions cached), its arithmetic
// the sample's own in the same order; a lane whose sample leaves that path
// takes the sample through sync_run instead, its state handed over and
// back.
template <bool Full>
[[gnu::target("avx2,fma")]] void sync_lanes_of(std::span<const SyncOscillatorNode::Rows> runs, std::size_t epochs,
                                               std::span<bool> within) noexcept {
  // A full batch's lane count is known to the compiler, its rows' loops
  // unrolled without a test for each lane.
  const std::size_t n = Full ? kSyncLanes : runs.size();
  SyncLanes t;
  std::array<float, kSyncLanes> ratio{}, lead_transpose{}, level{}, follow_ratio{}, follow_transpose{}, depth{};
  std::array<double, kSyncLanes> lead_length{}, follow_length{}, rate{}, ceiling{};
  std::array<const float*, kSyncLanes> in{};
  std::array<std::size_t, kSyncLanes> stride{};
  for (std::size_t j = 0; j < kSyncLanes; ++j) {
    // Spare lanes repeat the first run; nothing of theirs is kept.
    const SyncOscillatorNode::Rows& r = runs[j < n ? j : 0];
    const SyncControls k(RowControls{r.c.data()});
    ratio[j] = k.ratio();
    lead_transpose[j] = k.lead_transpose();
    level[j] = k.level();
    follow_ratio[j] = k.follow_ratio();
    follow_transpose[j] = k.follow_transpose();
    depth[j] = k.depth();
    const SyncPhasePair& pair = r.state->block.pair;
    lead_length[j] = pair.leading.cycle_length;
    follow_length[j] = pair.following.cycle_length;
    rate[j] = static_cast<double>(pair.sample_rate);
    ceiling[j] = rate[j] * 0.45;
    in[j] = r.in.data();
    stride[j] = r.stride;
    load_lane(t, j, *r.state);
  }
  const __m128 ratio_v = _mm_loadu_ps(ratio.data());
  const __m128 lead_transpose_v = _mm_loadu_ps(lead_transpose.data());
  const __m128 level_v = _mm_loadu_ps(level.data());
  const __m128 follow_ratio_v = _mm_loadu_ps(follow_ratio.data());
  const __m128 follow_transpose_v = _mm_loadu_ps(follow_transpose.data());
  const __m128 depth_v = _mm_loadu_ps(depth.data());
  const __m256d lead_length_v = _mm256_loadu_pd(lead_length.data());
  const __m256d follow_length_v = _mm256_loadu_pd(follow_length.data());
  const __m256d rate_v = _mm256_loadu_pd(rate.data());
  const __m256d ceiling_v = _mm256_loadu_pd(ceiling.data());
  const __m128 magnitude32 = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinity32 = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 half32 = _mm_set1_ps(0.5f);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d below_one = _mm256_set1_pd(kPhaseBelowOne);
  const int all = (1 << n) - 1;
  // The lanes whose every output so far lies within the node output limit.
  const __m128 limit32 = _mm_set1_ps(kNodeOutputLimit);
  __m128 limited = _mm_castsi128_ps(_mm_set1_epi32(-1));
  // The rates of the frequencies' bits last seen (none until `held`); a
  // lane off the path may change its polarity, so it lets them go.
  SyncRates rates{};
  __m128i held_lead = _mm_setzero_si128();
  __m128i held_follow = _mm_setzero_si128();
  bool held = false;
  // The phase offsets of the phase modulation inputs' bits last seen and
  // the lanes their wrap leaves on the path (none until `offset_held`):
  // they depend on nothing else. Kept only when each lane's input has the
  // same bits in the run's first and last epochs (else it moves, most
  // likely all through).
  bool reuse_offsets = true;
  for (std::size_t j = 0; j < kSyncLanes; ++j) {
    reuse_offsets = reuse_offsets && std::bit_cast<std::uint32_t>(in[j][10]) ==
                                         std::bit_cast<std::uint32_t>(in[j][(epochs - 1) * stride[j] + 10]);
  }
  __m256d held_offset = _mm256_setzero_pd();
  __m256d offset_range = _mm256_setzero_pd();
  __m128i held_modulation = _mm_setzero_si128();
  bool offset_held = false;

  // The lanes' state between the epochs, written back to `t` only for the
  // lanes that leave the path.
  const auto load_i = [](const auto& a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data())); };
  __m256d lead_hi = _mm256_loadu_pd(t.lead_hi.data());
  __m256d lead_lo = _mm256_loadu_pd(t.lead_lo.data());
  __m256d lead_phase = _mm256_loadu_pd(t.lead_phase.data());
  __m256d follow_hi = _mm256_loadu_pd(t.follow_hi.data());
  __m256d follow_lo = _mm256_loadu_pd(t.follow_lo.data());
  __m256d following = _mm256_loadu_pd(t.following.data());
  __m256d rising_state = _mm256_loadu_pd(t.rising.data());
  __m128 high = _mm_castsi128_ps(load_i(t.reset_high));
  __m128i lead_key = load_i(t.lead_key);
  __m128i follow_key = load_i(t.follow_key);
  __m128i ready = load_i(t.ready);
  // The cached leading ratio times the control's, the first product of the
  // leading frequency.
  __m128 lead_scale = _mm_mul_ps(_mm_loadu_ps(t.lead_ratio.data()), ratio_v);
  __m128 follow_ratio_state = _mm_loadu_ps(t.follow_ratio.data());
  const auto store_state = [&]() __attribute__((target("avx2,fma"))) {
    _mm256_storeu_pd(t.lead_hi.data(), lead_hi);
    _mm256_storeu_pd(t.lead_lo.data(), lead_lo);
    _mm256_storeu_pd(t.lead_phase.data(), lead_phase);
    _mm256_storeu_pd(t.follow_hi.data(), follow_hi);
    _mm256_storeu_pd(t.follow_lo.data(), follow_lo);
    _mm256_storeu_pd(t.following.data(), following);
    _mm256_storeu_pd(t.rising.data(), rising_state);
  };
  // A lane off the path may change any of its state, the caches and flags
  // among it.
  const auto load_state = [&]() __attribute__((target("avx2,fma"))) {
    lead_hi = _mm256_loadu_pd(t.lead_hi.data());
    lead_lo = _mm256_loadu_pd(t.lead_lo.data());
    lead_phase = _mm256_loadu_pd(t.lead_phase.data());
    follow_hi = _mm256_loadu_pd(t.follow_hi.data());
    follow_lo = _mm256_loadu_pd(t.follow_lo.data());
    following = _mm256_loadu_pd(t.following.data());
    rising_state = _mm256_loadu_pd(t.rising.data());
    high = _mm_castsi128_ps(load_i(t.reset_high));
    lead_key = load_i(t.lead_key);
    follow_key = load_i(t.follow_key);
    ready = load_i(t.ready);
    lead_scale = _mm_mul_ps(_mm_loadu_ps(t.lead_ratio.data()), ratio_v);
    follow_ratio_state = _mm_loadu_ps(t.follow_ratio.data());
  };
  std::array<const float*, kSyncLanes> x = in;
  std::array<float*, kSyncLanes> rows{};
  std::array<std::size_t, kSyncLanes> width{};
  for (std::size_t j = 0; j < n; ++j) {
    rows[j] = runs[j].out.data();
    width[j] = runs[j].width;
  }

  for (std::size_t e = 0; e < epochs; ++e) {
    if (e > 0) {
      for (std::size_t j = 0; j < kSyncLanes; ++j) x[j] += stride[j];
      for (std::size_t j = 0; j < n; ++j) rows[j] += width[j];
    }
    const PortLanes ports = port_lanes(x);
    const __m128 x0 = ports.p0;
    const __m128 x11 = ports.p11;
    // The reset input keeps its flag and gives no edge; the ratios are the
    // cached ones.
    const __m128 finite11 = _mm_cmplt_ps(_mm_and_ps(x11, magnitude32), infinity32);
    const __m128 keeps =
        _mm_and_ps(finite11, _mm_blendv_ps(_mm_cmplt_ps(x11, half32), _mm_cmpge_ps(x11, half32), high));
    const __m128i lead_clamped = _mm_castps_si128(clamp_lanes(_mm_add_ps(lead_transpose_v, ports.p1), -192.0f, 192.0f));
    const __m128i follow_clamped =
        _mm_castps_si128(clamp_lanes(_mm_add_ps(follow_transpose_v, ports.p4), -192.0f, 192.0f));
    const __m128i same_lead = _mm_cmpeq_epi32(lead_clamped, lead_key);
    const __m128i same_follow = _mm_cmpeq_epi32(follow_clamped, follow_key);
    const __m128i plain32 =
        _mm_and_si128(_mm_and_si128(_mm_castps_si128(keeps), ready), _mm_and_si128(same_lead, same_follow));
    __m256d plain = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(plain32));
    const __m128 lead32 = _mm_add_ps(_mm_mul_ps(lead_scale, x0), ports.p2);
    const __m128 follow32 = _mm_add_ps(ports.p5, _mm_mul_ps(_mm_mul_ps(x0, follow_ratio_v), follow_ratio_state));
    const auto offset_of = [&](__m256d & keeps_plain) __attribute__((target("avx2,fma"))) {
      return wrap_lanes(
          _mm256_div_pd(_mm256_cvtps_pd(_mm_mul_ps(ports.p10, depth_v)), _mm256_set1_pd(6.283185307179586)),
          keeps_plain);
    };
    __m256d offset;
    if (reuse_offsets) {
      const __m128i modulation = _mm_castps_si128(ports.p10);
      if (!offset_held || _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(modulation, held_modulation))) != 0xf) {
        offset_range = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        held_offset = offset_of(offset_range);
        held_modulation = modulation;
        offset_held = true;
      }
      offset = held_offset;
      plain = _mm256_and_pd(plain, offset_range);
    } else {
      offset = offset_of(plain);
    }
    const __m128i lead_bits = _mm_castps_si128(lead32);
    const __m128i follow_bits = _mm_castps_si128(follow32);
    const __m128i same_rates =
        _mm_and_si128(_mm_cmpeq_epi32(lead_bits, held_lead), _mm_cmpeq_epi32(follow_bits, held_follow));
    if (!held || _mm_movemask_ps(_mm_castsi128_ps(same_rates)) != 0xf) {
      rates = rates_lanes(lead32, follow32, _mm256_loadu_pd(t.polarity.data()), rate_v, ceiling_v);
      held_lead = lead_bits;
      held_follow = follow_bits;
      held = true;
    }
    const __m256d lead_hz = rates.lead_hz;

    // The leading phase: no cycle, nothing NaN.
    __m256d next_hi, next_lo;
    step_lanes(lead_hi, lead_lo, lead_hz, next_hi, next_lo);
    const __m256d phase_before = lead_phase;
    const __m256d phase_after = clamp_lanes(divide_lanes(next_hi, next_lo, lead_length_v), zero, below_one);
    // The sample's sum starts from 0; only whether it is NaN is asked, which
    // a zero's sign, all that adding 0 can change, never decides.
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(phase_before, phase_after), next_hi), next_lo);
    plain = _mm256_and_pd(plain, _mm256_and_pd(_mm256_cmp_pd(next_hi, zero, _CMP_GT_OQ),
                                               _mm256_cmp_pd(next_hi, lead_length_v, _CMP_LT_OQ)));
    plain = _mm256_and_pd(plain, _mm256_cmp_pd(sum, sum, _CMP_ORD_Q));

    // The following phase, stepped without an event: a finite sum inside
    // the cycle.
    const __m256d old_rate = rates.old_rate;
    __m256d next_follow_hi, next_follow_lo;
    step_lanes(follow_hi, follow_lo, rates.follow_step, next_follow_hi, next_follow_lo);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    plain = _mm256_and_pd(plain, _mm256_cmp_pd(_mm256_and_pd(_mm256_add_pd(next_follow_hi, next_follow_lo), magnitude),
                                               _mm256_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ));
    plain = _mm256_and_pd(plain, _mm256_and_pd(_mm256_cmp_pd(next_follow_hi, zero, _CMP_GT_OQ),
                                               _mm256_cmp_pd(next_follow_hi, follow_length_v, _CMP_LT_OQ)));
    const __m256d following_after =
        clamp_lanes(divide_lanes(next_follow_hi, next_follow_lo, follow_length_v), zero, below_one);

    // The tent integrals of the one segment [0, 1] from the phase before:
    // the saw's edge not inside it, the piece's midpoint phase in range.
    const __m256d p0 = wrap_sum_lanes(_mm256_add_pd(following, offset), plain);
    // On the path p0 lies in [0, 1), so the edge's time is positive going
    // up (1 - p0 > 0); going down the edge lies behind only from a phase of
    // 0, whose time +0 is not inside, and with a rate of 0 the time is not
    // finite: the time inside (0, 1) alone marks an edge.
    const __m256d distance = _mm256_sub_pd(rates.edge_ahead, p0);
    // The segment's start of 0 is not added to the time: the sum differs
    // from the quotient only at -0, which lies inside (0, 1) no more than
    // its +0 does.
    const __m256d time = _mm256_div_pd(distance, old_rate);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(time, zero, _CMP_GT_OQ), _mm256_cmp_pd(time, one, _CMP_LT_OQ));
    plain = _mm256_and_pd(_mm256_andnot_pd(inside, plain), rates.narrow);
    const __m256d mid = wrap_near_lanes(_mm256_add_pd(rates.half_rate, p0));
    const __m256d value = _mm256_sub_pd(_mm256_add_pd(mid, mid), one);
    const __m256d q = rates.q;
    const __m256d h = _mm256_mul_pd(_mm256_set1_pd(0.5), value);
    const __m256d falling = _mm256_sub_pd(h, q);
    const __m256d rising = _mm256_add_pd(q, h);
    const __m256d naive = _mm256_sub_pd(_mm256_add_pd(p0, p0), one);
    const __m256d filtered = clamp_lanes(_mm256_add_pd(rising_state, falling), _mm256_set1_pd(-1.0), one);

    // The plain lanes keep their step.
    lead_hi = _mm256_blendv_pd(lead_hi, next_hi, plain);
    lead_lo = _mm256_blendv_pd(lead_lo, next_lo, plain);
    lead_phase = _mm256_blendv_pd(lead_phase, phase_after, plain);
    follow_hi = _mm256_blendv_pd(follow_hi, next_follow_hi, plain);
    follow_lo = _mm256_blendv_pd(follow_lo, next_follow_lo, plain);
    following = _mm256_blendv_pd(following, following_after, plain);
    rising_state = _mm256_blendv_pd(rising_state, rising, plain);

    // put_sync_outputs with no cycle and no sync: each lane's first four
    // outputs in one store, then its zeros and polarity.
    __m128 o0 = _mm_mul_ps(level_v, _mm256_cvtpd_ps(filtered));
    __m128 o1 = _mm256_cvtpd_ps(naive);
    __m128 o2 = _mm256_cvtpd_ps(phase_after);
    __m128 o3 = _mm256_cvtpd_ps(following_after);
    const __m128 polarity32 = rates.polarity32;
    // Only the level's product can leave the limit on the plain path: the
    // raw value lies in [-1, 1), the phases in [0, 1) and the polarity is
    // a byte's whole number. A lane off the path has its outputs written
    // and tested again below.
    limited = within_lanes(limited, o0, magnitude32, limit32);
    _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
    const __m128 heads[kSyncLanes] = {o0, o1, o2, o3};
    alignas(16) std::array<float, kSyncLanes> polarities;
    _mm_store_ps(polarities.data(), polarity32);
    for (std::size_t j = 0; j < n; ++j) {
      float* row = rows[j];
      _mm_storeu_ps(row, heads[j]);
      _mm_storeu_ps(row + 4, _mm_setzero_ps());
      row[8] = polarities[j];
    }

    const int taken = _mm256_movemask_pd(plain) & all;
    if (taken == all) continue;
    store_state();
    for (std::size_t j = 0; j < n; ++j) {
      if ((taken >> j & 1) != 0) continue;
      SyncOscillatorNode& s = *runs[j].state;
      store_lane(t, j, s);
      float* row = rows[j];
      sync_run_fused(s, in[j] + e * stride[j], stride[j], runs[j].c.data(), 0, row, 9, 1);
      load_lane(t, j, s);
      if (!output_limit::within(std::span<const float>(row, 9))) within[j] = false;
    }
    load_state();
    held = false;
  }
  store_state();
  const int kept = _mm_movemask_ps(limited);
  for (std::size_t j = 0; j < n; ++j) {
    store_lane(t, j, *runs[j].state);
    if ((kept >> j & 1) == 0) within[j] = false;
  }
}

void sync_lanes(std::span<const SyncOscillatorNode::Rows> runs, std::size_t epochs, std::span<bool> within) noexcept {
  (runs.size() == kSyncLanes ? sync_lanes_of<true> : sync_lanes_of<false>)(runs, epochs, within);
}

}  // namespace

SyncOscillatorNode SyncOscillatorNode::make(float sample_rate, std::uint8_t waveform, bool source_filter,
                                            std::span<const float> c, bool external_sync_connected) noexcept {
  QZ_CHECK(c.size() >= 15, "sync oscillator node controls");
  const float rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  SyncOscillatorNode s;
  s.block = SyncWaveBlock::make(rate, source_filter ? SyncFilterKind::Cubic : SyncFilterKind::Triangle, waveform,
                                static_cast<double>(c[5]), static_cast<double>(c[10]));
  OscillatorPhase::reset(s.block, static_cast<double>(c[5]), static_cast<double>(c[10]));
  s.external_sync_connected = external_sync_connected;
  return s;
}

void SyncOscillatorNode::process(SyncOscillatorNode& s, std::span<const float> in, std::span<const float> c,
                                 std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 12 && c.size() >= 15 && out.size() >= 9, "sync oscillator node ports");
  const bool external_edge = s.external_sync_connected && rising(s.external_sync_high, in[8]);
  std::uint8_t mode = 0;
  if (rising(s.reset_high, in[11])) {
    s.reset_pending = true;
    OscillatorPhase::reset(s.block, static_cast<double>(c[5]), static_cast<double>(c[10]));
  } else if (s.reset_pending) {
    s.reset_pending = false;
  } else {
    const float m = std::isfinite(c[11]) ? std::clamp(c[11], 0.0f, 255.0f) : 0.0f;
    mode = static_cast<std::uint8_t>(std::min(static_cast<unsigned>(m), 3u));
  }
  WaveControls controls;
  controls.pulse_width = static_cast<double>(c[4] + in[3]);
  controls.phase_offset = static_cast<double>(in[10] * c[14]) / 6.283185307179586;
  controls.law = SyncLaw{static_cast<double>(c[12] + in[6]), static_cast<double>(c[13] + in[7]), mode};
  SyncDrive drive;
  const float lead = cached_ratio(s.leading_key, s.leading_ratio, c[2] / 100.0f + c[1] + in[1]);
  drive.leading_hz = static_cast<double>(lead * c[0] * in[0] + in[2]);
  const float follow = cached_ratio(s.following_key, s.following_ratio, c[9] / 100.0f + c[8] + in[4]);
  drive.following_hz = static_cast<double>(in[5] + in[0] * c[7] * follow);
  if (external_edge) {
    drive.source = 1;
    drive.external_fraction = static_cast<double>(in[9]);
  } else {
    drive.source = s.external_sync_connected ? 0 : 2;
  }
  const SyncWaveOutputs w = SyncAdapter::render_outputs(s.block, controls, drive);
  put_sync_outputs(out.data(), c[3], w, mode);
}

void SyncOscillatorNode::process_run(SyncOscillatorNode& s, std::span<const float> in, std::size_t stride,
                                     std::span<const float> c, std::size_t c_stride, std::span<float> out,
                                     std::size_t outputs) noexcept {
  QZ_CHECK(outputs > 0 && out.size() % outputs == 0, "sync oscillator run outputs");
  const std::size_t count = out.size() / outputs;
  QZ_CHECK(stride >= 12 && in.size() >= count * stride && outputs >= 9, "sync oscillator node ports");
  QZ_CHECK(c_stride == 0 ? c.size() >= 15 : c_stride >= 15 && c.size() >= count * c_stride,
           "sync oscillator node controls");
  if (count == 0) return;
  if (!std::holds_alternative<SyncTentFilter<1>>(s.block.filter)) {
    for (std::size_t e = 0; e < count; ++e) {
      process(s, in.subspan(e * stride, stride), c_stride == 0 ? c : c.subspan(e * c_stride, c_stride),
              out.subspan(e * outputs, outputs));
    }
    return;
  }
  (kFused ? sync_run_fused : sync_run_plain)(s, in.data(), stride, c.data(), c_stride, out.data(), outputs, count);
}

bool SyncOscillatorNode::groups(const SyncOscillatorNode& s) noexcept {
  return kSyncLanesRun && std::holds_alternative<SyncTentFilter<1>>(s.block.filter) && s.block.waveform == 1 &&
         !s.external_sync_connected;
}

void SyncOscillatorNode::process_group(std::span<const Rows> runs, std::span<bool> within) noexcept {
  constexpr std::size_t kOutputs = 9;
  QZ_CHECK(within.size() >= runs.size(), "sync oscillator group limits");
  std::fill_n(within.begin(), runs.size(), true);
  for (std::size_t at = 0; at < runs.size(); at += kSyncLanes) {
    const std::span<const Rows> batch = runs.subspan(at, std::min(kSyncLanes, runs.size() - at));
    const std::span<bool> batch_within = within.subspan(at, batch.size());
    std::size_t epochs = batch[0].epochs;
    for (const Rows& r : batch) {
      QZ_CHECK(r.state != nullptr && groups(*r.state), "sync oscillator group lanes");
      QZ_CHECK(r.stride >= 12 && r.c.size() >= 15 &&
                   (r.epochs == 0 || ((r.epochs - 1) * r.stride + r.stride <= r.in.size() &&
                                      (r.epochs - 1) * r.width + kOutputs <= r.out.size())),
               "sync oscillator group rows");
      epochs = std::min(epochs, r.epochs);
    }
    if (epochs > 0) sync_lanes(batch, epochs, batch_within);
    // The epochs past the shortest run's, each run by itself (their
    // outputs not tested).
    for (std::size_t j = 0; j < batch.size(); ++j) {
      const Rows& r = batch[j];
      if (r.epochs == epochs) continue;
      sync_run_fused(*r.state, r.in.data() + epochs * r.stride, r.stride, r.c.data(), 0,
                     r.out.data() + epochs * r.width, r.width, r.epochs - epochs);
      batch_within[j] = false;
    }
  }
}

SyncOscillatorNode sync::new_sync_adapter(float sample_rate, std::uint8_t waveform, bool source_filter,
                                          std::span<const float> c, bool external_sync_connected) noexcept {
  return SyncOscillatorNode::make(sample_rate, waveform, source_filter, c, external_sync_connected);
}

void sync::render_sync_adapter(SyncOscillatorNode& state, std::span<const float> in, std::span<const float> c,
                               std::span<float> out) noexcept {
  SyncOscillatorNode::process(state, in, c, out);
}

}  // namespace qz::synth
