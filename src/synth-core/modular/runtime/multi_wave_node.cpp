#include "synth-core/modular/runtime/multi_wave_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/check.hpp"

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
  out[0] = c[3] * static_cast<float>(w.filtered);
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

SyncOscillatorNode sync::new_sync_adapter(float sample_rate, std::uint8_t waveform, bool source_filter,
                                          std::span<const float> c, bool external_sync_connected) noexcept {
  return SyncOscillatorNode::make(sample_rate, waveform, source_filter, c, external_sync_connected);
}

void sync::render_sync_adapter(SyncOscillatorNode& state, std::span<const float> in, std::span<const float> c,
                               std::span<float> out) noexcept {
  SyncOscillatorNode::process(state, in, c, out);
}

}  // namespace qz::synth
