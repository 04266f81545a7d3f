#include "synth-core/modular/runtime/wavetable_node.hpp"

#include <algorithm>
#include <cmath>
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

float WavetableSource::process(WavetableSource& s, std::span<const float> in, std::span<const float> c,
                               float sample_rate) noexcept {
  QZ_CHECK(in.size() >= 5 && c.size() >= 8, "wavetable node ports");
  QZ_CHECK(s.moment == nullptr, "Moment20 uses checked graph rendering");
  QZ_CHECK(s.bank != nullptr, "wavetable node bound to its bank");
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "wavetable frequency bounds");
  const float f = std::clamp(tuning::key_frequency(s.tuning, in, c), lo, hi);
  const double phi = s.phase;
  double next = phase::wrap(phi + static_cast<double>(f) / static_cast<double>(sample_rate));
  if (!(next < 1.0) || !(next >= 0.0)) next = 0.0;  // a NaN frequency or a remainder rounding up to 1
  s.phase = next;
  const double read_phase = phi + static_cast<double>(c[7]) * static_cast<double>(in[3]) / (2.0 * std::numbers::pi);
  const float position = c[4] + in[4];
  return s.bank->read(read_phase, position, f, sample_rate) * c[3];
}

}  // namespace qz::synth
