#include "synth-core/modular/runtime/multi_wave_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <variant>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/sync/wave_block_body.hpp"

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

// sync_bodies::tent_pair of the pulse or triangle (W 2 or 3) over a path of
// one segment whose phase rises. Of the break point candidates only the
// edges at 1, x and x + 1 lie ahead of a phase in [0, 1) (x the pulse width
// or 0.5, both below 1), and their times, computed as segment_breakpoints
// computes them, come in the order x, 1, x + 1: the sorted break points
// without the search and the sort, and the same pieces.
template <std::uint8_t W>
[[gnu::always_inline]] inline sine_segment::TentPair rising_tent_pair(double width, double offset,
                                                                      const PhaseSegment& seg) noexcept {
  const double p0 = sync_phase_law::wrap(seg.start_phase + offset);
  const double x = W == 2 ? width : 0.5;
  std::array<double, 5> times;
  std::size_t count = 0;
  times[count++] = seg.start;
  const auto edge = [&](double distance) {
    if (!(distance > 0.0)) return;
    const double time = distance / seg.rate + seg.start;
    if (time > seg.start && time < seg.end) times[count++] = time;
  };
  edge(x - p0);
  edge(1.0 - p0);
  edge(x + 1.0 - p0);
  times[count++] = seg.end;
  double falling = -0.0;
  double rising = -0.0;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const double u = times[k];
    const double v = times[k + 1];
    const double m = (u + v) / 2.0;
    const double phase = sync_phase_law::wrap((m - seg.start) * seg.rate + p0);
    const double f = sync_bodies::value_of(W, phase, width);
    const double g = sync_bodies::slope(W, phase, seg.rate);
    falling += (g * -1.0 * (v - u) * (v - u) / 12.0 + (1.0 + -1.0 * m) * f) * (v - u);
    rising += (g * 1.0 * (v - u) * (v - u) / 12.0 + (0.0 + 1.0 * m) * f) * (v - u);
  }
  return {falling, rising};
}

// Shape W's filtered output of a step: the previous step's rising integral
// (or the primed value) and this step's falling one.
template <std::uint8_t W>
[[gnu::always_inline]] inline void tent_shape(SyncTentFilter<4>& tent, const wave_block_body::Prepared& p, bool primed,
                                              float level, float* out) noexcept {
  const PhaseSegment& only = p.step.path[0];
  const sine_segment::TentPair now =
      (W == 2 || W == 3) && p.step.segment_count == 1 && only.rate > 0.0 && only.start < only.end
          ? rising_tent_pair<W>(p.width, p.offset, only)
          : sync_bodies::tent_pair(p.width, p.offset, W, p.step);
  const double rising =
      primed ? tent.rising[W]
             : 0.5 * sync_bodies::value_of(W, sync_phase_law::wrap(p.offset + p.step.following_before), p.width);
  tent.rising[W] = now.rising;
  out[W] = static_cast<float>(std::clamp(rising + now.falling, -1.0, 1.0)) * level;
}

// process's epoch with the tent law inline: the step (from the following
// phase the epoch before left, when nothing has moved the pair since) and
// each shape's integrals, the previous step's rising ones kept.
template <bool Fused>
[[gnu::always_inline]] inline void multi_wave_epoch(MultiWaveNode& s, SyncTentFilter<4>& tent, const float* in,
                                                    std::span<const float> c, std::uint8_t still_mode, float* out,
                                                    double& following, bool& known) noexcept {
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
  const PhaseLawStep step = sync_bodies::step<Fused>(s.block.pair, controls.law, drive, known ? &following : nullptr);
  following = step.following_after;
  known = true;
  const wave_block_body::Prepared p = wave_block_body::prepare(step, controls);
  const bool primed = tent.primed == 1;
  const float level = c[3];
  tent_shape<0>(tent, p, primed, level, out);
  tent_shape<1>(tent, p, primed, level, out);
  tent_shape<2>(tent, p, primed, level, out);
  tent_shape<3>(tent, p, primed, level, out);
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

template <bool Fused>
[[gnu::always_inline]] inline void multi_wave_run(MultiWaveNode& s, const float* in, std::size_t stride,
                                                  std::span<const float> c, std::size_t epochs, float* out,
                                                  std::size_t width) noexcept {
  auto& tent = *std::get_if<SyncTentFilter<4>>(&s.block.filter);
  const float m = std::isfinite(c[11]) ? std::clamp(c[11], 0.0f, 255.0f) : 0.0f;
  const auto mode = static_cast<std::uint8_t>(std::min(static_cast<unsigned>(m), 3u));
  double following = 0.0;
  bool known = false;
  for (std::size_t e = 0; e < epochs; ++e) {
    multi_wave_epoch<Fused>(s, tent, in + e * stride, c, mode, out + e * width, following, known);
  }
}

[[gnu::target("fma")]] void multi_wave_run_fused(MultiWaveNode& s, const float* in, std::size_t stride,
                                                 std::span<const float> c, std::size_t epochs, float* out,
                                                 std::size_t width) noexcept {
  multi_wave_run<true>(s, in, stride, c, epochs, out, width);
}

void multi_wave_run_plain(MultiWaveNode& s, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width) noexcept {
  multi_wave_run<false>(s, in, stride, c, epochs, out, width);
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

SyncOscillatorNode sync::new_sync_adapter(float sample_rate, std::uint8_t waveform, bool source_filter,
                                          std::span<const float> c, bool external_sync_connected) noexcept {
  return SyncOscillatorNode::make(sample_rate, waveform, source_filter, c, external_sync_connected);
}

void sync::render_sync_adapter(SyncOscillatorNode& state, std::span<const float> in, std::span<const float> c,
                               std::span<float> out) noexcept {
  SyncOscillatorNode::process(state, in, c, out);
}

}  // namespace qz::synth
