#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/kernels/slew/slew.hpp"

namespace qz::synth {

namespace {

std::uint8_t high(double x) noexcept { return x >= 0.5 ? 1 : 0; }

// out[2..4]: rising, falling, moving (a NaN change counts as moving).
template <class T>
void write_motion(double change, std::span<T> out) noexcept {
  out[2] = change > 0.0 ? T{1} : T{0};
  out[3] = change < 0.0 ? T{1} : T{0};
  out[4] = change != 0.0 ? T{1} : T{0};
}

template <class C>
void check_ports(std::size_t inputs, std::span<const C> c, std::size_t outputs) noexcept {
  QZ_CHECK(inputs >= 6 && c.size() >= 6 && outputs >= 5, "slew node ports");
}

template <class C>
SlewTimes offset_times(std::span<const C> c, double rise_offset, double fall_offset) noexcept {
  return {static_cast<float>(static_cast<double>(c[0]) + rise_offset),
          static_cast<float>(static_cast<double>(c[1]) + fall_offset), static_cast<float>(c[2])};
}

template <class C>
void wide(SlewAdapter& state, std::span<const double> in, std::span<const C> c, std::span<double> out) noexcept {
  check_ports(in.size(), c, out.size());
  state.slew.set_times(offset_times(c, in[4], in[5]));
  const SlewStep s = state.slew.step({in[0], high(in[1]), high(in[3]), high(in[2])});
  out[0] = static_cast<double>(c[4]) * s.value + static_cast<double>(c[5]);
  out[1] = s.value;
  write_motion(s.change, out);
}

template <class C>
double restart_with(SlewAdapter& state, std::span<const C> c) noexcept {
  QZ_CHECK(c.size() >= 3, "slew node controls");
  state.slew.set_times({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
  state.slew.value = static_cast<double>(state.slew.initial_value);
  state.slew.compensation = 0.0;
  state.slew.gate_memory = 0;
  return state.slew.value;
}

}  // namespace

SlewAdapter SlewAdapter::make(float sample_rate, std::uint8_t law, std::span<const float> c) noexcept {
  QZ_CHECK(c.size() >= 3, "slew node controls");
  return {Slew::prepare(sample_rate, law, {c[0], c[1], c[2]})};
}

void SlewAdapter::process(SlewAdapter& state, std::span<const float> in, std::span<const float> c,
                          std::span<float> out) noexcept {
  check_ports(in.size(), c, out.size());
  state.slew.set_times({c[0] + in[4], c[1] + in[5], c[2]});
  const SlewAdapterStep s = state.step(packed_input(in.data()));
  out[0] = c[4] * s.value + c[5];
  out[1] = s.value;
  write_motion(s.change, out);
}

void SlewAdapter::process_wide(SlewAdapter& state, std::span<const double> in, std::span<const float> c,
                               std::span<double> out) noexcept {
  wide(state, in, c, out);
}

void SlewAdapter::process_wide_controls(SlewAdapter& state, std::span<const double> in, std::span<const double> c,
                                        std::span<double> out) noexcept {
  wide(state, in, c, out);
}

double SlewAdapter::restart(SlewAdapter& state, std::span<const float> c) noexcept { return restart_with(state, c); }

double SlewAdapter::restart_wide(SlewAdapter& state, std::span<const double> c) noexcept {
  return restart_with(state, c);
}

}  // namespace qz::synth
