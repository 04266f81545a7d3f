#include "synth-core/modular/runtime/wavetable_node.hpp"

#include <algorithm>
#include <array>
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

// What a sample's step takes from the controls and the rate.
struct StepLaw {
  float lo = 0.0f;  // the frequency bounds, +/-0.45 x rate
  float hi = 0.0f;
  double rate = 0.0;
  double index = 0.0;  // of the phase modulation
  float position = 0.0f;

  StepLaw(std::span<const float> c, float sample_rate) noexcept
      : lo(-0.45f * sample_rate),
        hi(0.45f * sample_rate),
        rate(static_cast<double>(sample_rate)),
        index(static_cast<double>(c[7])),
        position(c[4]) {
    QZ_CHECK(lo <= hi, "wavetable frequency bounds");
  }
};

struct Step {
  double read_phase = 0.0;
  float frequency = 0.0f;
  float position = 0.0f;
};

// One sample's phase advance at the key-tuned frequency `key`.
inline Step advance(WavetableSource& s, const StepLaw& law, float key, const float* in) noexcept {
  const float f = std::clamp(key, law.lo, law.hi);
  const double phi = s.phase;
  double next = phi + static_cast<double>(f) / law.rate;
  if (!(next >= 0.0 && next < 1.0)) next = phase::wrap(next);  // which keeps a phase in [0, 1)
  if (!(next < 1.0) || !(next >= 0.0)) next = 0.0;             // a NaN frequency or a remainder rounding up to 1
  s.phase = next;
  const double read_phase = phi + law.index * static_cast<double>(in[3]) / (2.0 * std::numbers::pi);
  return {read_phase, f, law.position + in[4]};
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
  const Step step = advance(s, StepLaw(c, sample_rate), tuning::key_frequency(s.tuning, in, c), in.data());
  return s.bank->read(step.read_phase, step.position, step.frequency, sample_rate) * c[3];
}

void WavetableSource::process_run(WavetableSource& s, std::span<const float> in, std::size_t stride,
                                  std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  check_ports(s, stride, c.size());
  QZ_CHECK(in.size() >= out.size() * stride, "wavetable run inputs");
  const StepLaw law(c, sample_rate);
  const float gain = c[3];
  // The bits each half of the choice was made for: the same bits choose
  // the same tables.
  WavetableLevelChoice level;
  WavetableSelection chosen;
  std::uint32_t frequency_bits = 0;
  std::uint32_t position_bits = 0;
  // Per part of the run the key frequencies, then the phases in turn; the
  // reads wait while they go through the same tables and are read together.
  constexpr std::size_t kPart = 32;
  std::array<float, kPart> keys;
  std::array<double, kPart> phases;
  std::array<float, kPart> frequencies;
  std::array<float, kPart> positions;
  std::array<float, kPart> frame_mixes;
  std::array<float, kPart> level_mixes;
  WavetableSelection batch;
  for (std::size_t from = 0; from < out.size(); from += kPart) {
    const std::size_t n = std::min(kPart, out.size() - from);
    tuning::key_frequencies(s.tuning, in.subspan(from * stride, n * stride), stride, c, std::span(keys).first(n));
    for (std::size_t e = 0; e < n; ++e) {
      const Step step = advance(s, law, keys[e], in.data() + (from + e) * stride);
      phases[e] = step.read_phase;
      frequencies[e] = step.frequency;
      positions[e] = step.position;
    }
    const auto read = [&](const WavetableSelection& tables, std::size_t first, std::size_t count) {
      WavetableBank::read_run(tables,
                              {std::span(phases).subspan(first, count), std::span(frame_mixes).subspan(first, count),
                               std::span(level_mixes).subspan(first, count)},
                              gain, out.subspan(from + first, count));
    };
    // Sample e's choice, made again only when its bits move; true when the
    // tables may have changed.
    const auto choose = [&](std::size_t e) {
      const auto f = std::bit_cast<std::uint32_t>(frequencies[e]);
      const auto p = std::bit_cast<std::uint32_t>(positions[e]);
      bool moved = false;
      if (from + e == 0 || f != frequency_bits) {
        level = s.bank->choose_level(frequencies[e], sample_rate);
        frequency_bits = f;
        chosen = WavetableBank::select_frames(level, positions[e]);
        moved = true;
      } else if (p != position_bits) {
        moved = WavetableBank::move_frames(level, positions[e], chosen);
      }
      position_bits = p;
      frame_mixes[e] = chosen.frame_mix;
      level_mixes[e] = chosen.level_mix;
      return moved;
    };
    std::size_t begin = 0;
    if (from == 0) {
      choose(0);
      batch = chosen;
      begin = 1;
    }
    if (level.level != nullptr && begin < n) {
      // A part that keeps the frequency's bits keeps the levels, and one
      // whose every position keeps the pair of frames keeps the tables: each
      // read weighs the frames as a move to its position would.
      bool steady = true;
      for (std::size_t e = begin; e < n; ++e) {
        steady = steady && std::bit_cast<std::uint32_t>(frequencies[e]) == frequency_bits;
      }
      const std::size_t frames = level.level->frames.size();
      for (std::size_t e = begin; steady && e < n; ++e) {
        const WavetableFramePick pick = pick_wavetable_frames(frames, positions[e]);
        frame_mixes[e] = pick.mix;
        level_mixes[e] = chosen.level_mix;
        steady = pick.i == chosen.frame_i && pick.j == chosen.frame_j;
      }
      if (steady) {
        chosen.frame_mix = frame_mixes[n - 1];
        position_bits = std::bit_cast<std::uint32_t>(positions[n - 1]);
        read(chosen, 0, n);
        continue;
      }
    }
    std::size_t first = 0;
    for (std::size_t e = begin; e < n; ++e) {
      if (choose(e) && e > first &&
          (chosen.tables != batch.tables || chosen.length != batch.length || chosen.fades != batch.fades)) {
        read(batch, first, e - first);
        first = e;
      }
      if (e == first) batch = chosen;
    }
    read(batch, first, n - first);
  }
}

}  // namespace qz::synth
