#include "synth-core/modular/runtime/wavetable_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/check.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/modular/compile/wavetable_bank.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"

namespace qz::synth {

WavetableSource::WavetableSource() noexcept = default;
WavetableSource::WavetableSource(WavetableSource&&) noexcept = default;
WavetableSource& WavetableSource::operator=(WavetableSource&&) noexcept = default;
WavetableSource::~WavetableSource() = default;

WavetableSource& WavetableSource::operator=(const WavetableSource& source) noexcept {
  if (this != &source) MomentSource::copy_checkpoint(*this, source);
  return *this;
}

WavetableSource WavetableSource::make(float start_phase) noexcept {
  WavetableSource s;
  start_note(s, static_cast<double>(start_phase));
  return s;
}

void WavetableSource::start_note(WavetableSource& s, double start_phase) noexcept {
  s.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  if (s.phase >= 1.0) s.phase = 0.0;  // a tiny negative remainder rounds up to 1
  if (s.moment) MomentSource::start_note(s.moment->state, start_phase);
}

namespace {

struct Step {
  double read_phase = 0.0;
  float frequency = 0.0f;
  float position = 0.0f;
};

// One sample's tuning and phase advance.
Step advance(WavetableSource& s, std::span<const float> in, std::span<const float> c, float sample_rate) noexcept {
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "wavetable frequency bounds");
  const float f = std::clamp(tuning::key_frequency(s.tuning, in, c), lo, hi);
  const double phi = s.phase;
  double next = phase::wrap(phi + static_cast<double>(f) / static_cast<double>(sample_rate));
  if (!(next < 1.0) || !(next >= 0.0)) next = 0.0;  // a NaN frequency or a remainder rounding up to 1
  s.phase = next;
  const double read_phase = phi + static_cast<double>(c[7]) * static_cast<double>(in[3]) / (2.0 * std::numbers::pi);
  return {read_phase, f, c[4] + in[4]};
}

void check_ports(const WavetableSource& s, std::size_t inputs, std::size_t controls) noexcept {
  QZ_CHECK(inputs >= 5 && controls >= 8, "wavetable node ports");
  QZ_CHECK(s.moment == nullptr, "Moment20 uses checked graph rendering");
  QZ_CHECK(s.bank != nullptr, "wavetable node bound to its bank");
}

}  // namespace

float WavetableSource::process(WavetableSource& s, std::span<const float> in, std::span<const float> c,
                               float sample_rate) noexcept {
  check_ports(s, in.size(), c.size());
  const Step step = advance(s, in, c, sample_rate);
  return s.bank->read(step.read_phase, step.position, step.frequency, sample_rate) * c[3];
}

void WavetableSource::process_run(WavetableSource& s, std::span<const float> in, std::size_t stride,
                                  std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  check_ports(s, stride, c.size());
  QZ_CHECK(in.size() >= out.size() * stride, "wavetable run inputs");
  // The bits each half of the choice was made for: the same bits choose
  // the same tables.
  WavetableLevelChoice level;
  WavetableSelection chosen;
  std::uint32_t frequency_bits = 0;
  std::uint32_t position_bits = 0;
  for (std::size_t e = 0; e < out.size(); ++e) {
    const Step step = advance(s, in.subspan(e * stride, stride), c, sample_rate);
    const auto f = std::bit_cast<std::uint32_t>(step.frequency);
    const auto p = std::bit_cast<std::uint32_t>(step.position);
    const bool retuned = e == 0 || f != frequency_bits;
    if (retuned) {
      level = s.bank->choose_level(step.frequency, sample_rate);
      frequency_bits = f;
    }
    if (retuned) {
      chosen = WavetableBank::select_frames(level, step.position);
    } else if (p != position_bits) {
      WavetableBank::move_frames(level, step.position, chosen);
    }
    position_bits = p;
    out[e] = WavetableBank::read_selected(chosen, step.read_phase) * c[3];
  }
}

}  // namespace qz::synth
