// The harmonic tremolo (studio variant 14). Its processor takes the tempo
// division as a length in beats; the catalogue holds the division's index.
#include "fx-core/delay/pattern_delay.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/tremolo/harmonic.hpp"

namespace qz::fx::kinds {

namespace {

// The order fixes the index of each value; moving the tempo division away from the fifth row also
// requires a new kDivision.
constexpr ParameterDomain kRows[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.05, 24, 3.2, 16),
    entry(P::tremolo_low_depth, "Low band depth", "linear", 0, 1, 0.64, 14),
    entry(P::tremolo_high_depth, "High band depth", "linear", 0, 1, 0.76, 14),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 14),
    whole(P::tremolo_division, "Tempo division (0 = Hz)", "index", 0, 7, 0, 0),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0.18, 18),
    entry(P::pulse_width, "Wave symmetry", "linear", 0.15, 0.85, 0.5, 18),
    entry(P::tremolo_lamp_ms, "Lamp response", "ms", 0, 45, 4, 18),
    entry(P::tremolo_band_phase, "Band phase", "°", 0, 360, 180, 18),
    entry(P::stereo_phase, "Stereo phase", "degrees", -180, 180, 52, 18),
    entry(P::low_crossover_hz, "Low crossover", "Hz", 180, 3200, 630, 22),
    entry(P::tremolo_low_trim_db, "Low band trim", "dB", -12, 6, 0, 18),
    entry(P::tremolo_high_trim_db, "High band trim", "dB", -12, 6, 0, 18),
    entry(P::gain_db, "Output gain", "dB", -12, 9, 0, 18),
    entry(P::tremolo_protection, "Pick protection", "linear", 0, 1, 0.35, 18),
    entry(P::threshold_db, "Protection threshold", "dBFS", -60, -8, -40, 18),
    entry(P::release_ms, "Protection release", "ms", 12, 320, 95, 18),
};

// Position of tremolo_division in kRows, counted from zero. Nothing ties the two together at
// compile time.
constexpr std::size_t kDivision = 4;

// The values with the division index turned into its length in beats.
std::array<double, HarmonicTremolo::kValues> with_beats(std::span<const double> v) noexcept {
  std::array<double, HarmonicTremolo::kValues> out{};
  // The copy stops at the shorter of the two lengths, so a short input leaves zeros at the end and
  // a long one is cut.
  for (std::size_t i = 0; i < out.size() && i < v.size(); ++i) out[i] = v[i];
  const double index = out[kDivision];
  // The range test has to come before the cast, as converting a negative or too large double to an
  // unsigned index is undefined. Index 3 gives kDivisions[3].beats; -1 gives 0.0, and so does a
  // NaN, which fails both comparisons.
  constexpr double last = static_cast<double>(PatternDelay::kDivisions.size() - 1);
  // The catalogue holds whole indices 0..7; anything else counts as free time.
  out[kDivision] =
      index >= 0.0 && index <= last ? PatternDelay::kDivisions[static_cast<std::size_t>(index)].beats : 0.0;
  return out;
}

ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::harmonic_tremolo);
  // The count is checked on the raw values, because with_beats returns an array of fixed length
  // that would hide a wrong one.
  check_studio_shape(ProcessorTag::harmonic_tremolo, v.size());
  const auto values = with_beats(v);
  return std::make_unique<HarmonicTremolo>(rate, values);
}

// Updates need the same conversion as the build; passed straight through, division index 3 would
// be taken as three beats.
void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  const auto values = with_beats(v);
  held<HarmonicTremolo>(node.state).update(values);
}

// Starts from the common studio row and replaces just the two hooks that hand values to the
// processor. Frame, block and clear never see the values, so the shared templates still fit.
constexpr KindDescriptor row() noexcept {
  KindDescriptor r = studio_row<HarmonicTremolo, ProcessorTag::harmonic_tremolo>("harmonic_tremolo", kRows);
  r.build = build;
  r.apply = apply;
  return r;
}

}  // namespace

constexpr KindDescriptor kHarmonicTremolo = row();

}  // namespace qz::fx::kinds
