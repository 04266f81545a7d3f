/*
 * Turns a flat array of controls into settings and segments for the multi-segment engine, and the
 * engine's step back into nine outputs. The templates in the unnamed namespace hold the reading
 * and writing code, so the float and double entry points share one control layout and one output
 * layout. A state comes from make or make_wide; the process functions then check the port sizes,
 * reconfigure the state's engine from the controls and step it with the gate bits.
 */
#include "synth-core/modular/runtime/function_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

// Truncates after clamping: 2.9 gives 2, -1 gives 0 and 300 gives 255. NaN is caught first because
// std::clamp would pass it through, and converting it to an integer is undefined.
template <class T>
std::uint8_t byte_of(T x) noexcept {
  return std::isnan(x) ? std::uint8_t{0} : static_cast<std::uint8_t>(std::clamp(x, T{0}, T{255}));
}

template <class T>
MsegSettingsOf<T> settings_of(std::span<const T> c, T time_scale) noexcept {
  QZ_CHECK(c.size() >= 10, "function generator controls");
  MsegSettingsOf<T> s;
  s.initial_value = c[0];
  s.time_multiplier = c[1] + time_scale;
  s.loop_mode = std::min<std::uint8_t>(byte_of(c[2]), 2);
  s.first_loop = byte_of(c[3]);
  s.last_loop = byte_of(c[4]);
  const std::uint8_t h = byte_of(c[5]);
  s.hold_enabled = h != 0;
  // The control counts segments from 1, with 0 for no hold, so 2 gives index 1. At 0 the
  // subtraction wraps to 255, so the index has a meaning only while hold_enabled is set.
  s.hold_segment = static_cast<std::uint8_t>(h - 1);
  s.release_segment = byte_of(c[6]);
  s.restart_from_initial = c[7] >= T{0.5};
  return s;
}

template <class T>
MsegSegmentOf<T> segment_of(std::span<const T> c, std::size_t k) noexcept {
  // Segments are triples starting at control 10: segment 1 takes controls 13 to 15 and so needs at
  // least 16 values.
  QZ_CHECK(12 + 3 * k < c.size(), "function generator segment %zu", k);
  return {c[10 + 3 * k], c[11 + 3 * k], c[12 + 3 * k]};
}

void check_ports(std::size_t inputs, std::size_t controls, std::size_t outputs, std::uint64_t n) noexcept {
  QZ_CHECK(inputs >= 5 && controls >= 10 + 3 * n && outputs >= 9, "function generator ports");
}

template <class T>
void write_step(const MsegStep& r, T raw, std::span<const T> c, std::span<T> out) noexcept {
  out[0] = c[8] * raw + c[9];
  out[1] = raw;
  out[2] = static_cast<T>(r.phase);
  // Segment index 0 is reported as 1, which leaves 0 to mean that no segment is active.
  out[3] = r.active ? static_cast<T>(r.segment) + T{1} : T{0};
  out[4] = r.active ? T{1} : T{0};
  out[5] = r.segment_end ? T{1} : T{0};
  out[6] = r.cycle ? T{1} : T{0};
  out[7] = r.complete ? T{1} : T{0};
  out[8] = r.blocked_loop ? T{1} : T{0};
}

}  // namespace

MsegSettings MsegNode::settings(std::span<const float> c, float time_scale) noexcept {
  return settings_of(c, time_scale);
}

MsegSettingsWide MsegNode::settings_wide(std::span<const double> c, double time_scale) noexcept {
  return settings_of(c, time_scale);
}

MsegSegmentWide MsegNode::segment_at(std::span<const double> c, std::size_t k) noexcept { return segment_of(c, k); }

// The time scale is 0 here because there is no input yet; configure adds the one from input 4. The
// stored segment count later bounds the loops in configure, so the controls passed then must still
// hold that many triples.
FunctionGeneratorState MsegNode::make(double sample_rate, bool gated, std::uint64_t segments,
                                      std::span<const float> c) noexcept {
  QZ_CHECK(segments >= 1 && segments <= kMaxMsegSegments, "function generator segments");
  std::array<MsegSegment, kMaxMsegSegments> s{};
  for (std::size_t k = 0; k < segments; ++k) s[k] = segment_of(c, k);
  return {segments, MsegEngine::make(sample_rate, gated, std::span(s).first(segments), settings_of(c, 0.0f))};
}

FunctionGeneratorState MsegNode::make_wide(double sample_rate, bool gated, std::uint64_t segments,
                                           std::span<const double> c) noexcept {
  QZ_CHECK(segments >= 1 && segments <= kMaxMsegSegments, "function generator segments");
  std::array<MsegSegmentWide, kMaxMsegSegments> s{};
  for (std::size_t k = 0; k < segments; ++k) s[k] = segment_of(c, k);
  return {segments, MsegEngine::make_wide(sample_rate, gated, std::span(s).first(segments), settings_of(c, 0.0))};
}

void MsegNode::configure(FunctionGeneratorState& state, std::span<const float> in, std::span<const float> c) noexcept {
  state.engine.configure(settings_of(c, in[4]));
  for (std::size_t k = 0; k < state.segment_count; ++k) state.engine.set_segment(k, segment_of(c, k));
}

void MsegNode::configure_wide(FunctionGeneratorState& state, std::span<const double> in,
                              std::span<const double> c) noexcept {
  state.engine.configure_wide(settings_of(c, in[4]));
  for (std::size_t k = 0; k < state.segment_count; ++k) state.engine.set_segment_wide(k, segment_of(c, k));
}

void MsegNode::process(FunctionGeneratorState& state, std::span<const float> in, std::span<const float> c,
                       std::span<float> out) noexcept {
  // Must come before configure, which reads in[4] without a check of its own.
  check_ports(in.size(), c.size(), out.size(), state.segment_count);
  configure(state, in, c);
  const MsegStep r = state.engine.step(mseg_gate_bits(in));
  write_step(r, static_cast<float>(r.level), c, out);
}

void MsegNode::process_run(FunctionGeneratorState& state, const float* in, std::size_t stride, std::span<const float> c,
                           std::size_t epochs, float* out, std::size_t width) noexcept {
  check_ports(stride, c.size(), 9, state.segment_count);
  // Stretches of one time scale: configured once, then stepped together.
  constexpr std::size_t kStretch = 32;
  std::array<std::uint32_t, kStretch> words;
  std::array<MsegStep, kStretch> steps;
  // With 40 epochs and a time scale that changes at epoch 10, the stretches are 0 to 9 and 10 to
  // 39; an unchanged scale gives 32 epochs, then 8.
  for (std::size_t e = 0; e < epochs;) {
    const std::span<const float> x(in + e * stride, stride);
    configure(state, x, c);
    const auto scale = std::bit_cast<std::uint32_t>(x[4]);
    std::size_t end = e;
    for (; end < epochs && end - e < kStretch; ++end) {
      const std::span<const float> y(in + end * stride, stride);
      // Compared as bits so that a NaN scale equals itself. The first epoch of a stretch then
      // matches, end moves past e and the outer loop advances; a float comparison would stay on a
      // NaN epoch for ever.
      if (std::bit_cast<std::uint32_t>(y[4]) != scale) break;
      words[end - e] = mseg_gate_bits(y);
    }
    state.engine.step_run(words.data(), end - e, steps.data());
    for (std::size_t i = e; i < end; ++i) {
      const MsegStep& r = steps[i - e];
      write_step(r, static_cast<float>(r.level), c, std::span<float>(out + i * width, 9));
    }
    e = end;
  }
}

void MsegNode::process_wide(FunctionGeneratorState& state, std::span<const double> in, std::span<const double> c,
                            std::span<double> out) noexcept {
  check_ports(in.size(), c.size(), out.size(), state.segment_count);
  configure_wide(state, in, c);
  const MsegStep r = state.engine.step_wide(mseg_gate_bits(in));
  // The level stays a double here, where process narrows it to float first.
  write_step(r, r.level, c, out);
}

}  // namespace qz::synth
