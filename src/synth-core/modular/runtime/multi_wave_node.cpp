#include "synth-core/modular/runtime/multi_wave_node.hpp"

#include <algorithm>
#include <array>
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

}  // namespace qz::synth
