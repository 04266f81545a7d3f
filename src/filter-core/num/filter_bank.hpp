#pragma once
// The filter state behind the filter-bank node: fourteen fourth-order
// sections hearing the same input, a low-pass, twelve band-passes and a
// high-pass, each two binary32 state-variable stages in series. Seventeen
// controls place them: twelve centres, a pitch offset that shifts all of
// them, a width that sets the bands' Q, a spacing exponent that spreads them
// around 1000 Hz, and the low and high cutoffs. Updating with unchanged
// controls is free, retuning never touches a section's states, and outputs
// are finite and bounded by 1e6. One bank belongs to one voice.

#include <array>
#include <cstdint>

#include "filter-core/num/svf.hpp"

namespace qz::filter {

enum class BankSectionMode : std::uint8_t { Lowpass = 0, Bandpass = 1, Highpass = 2 };

struct BankSection {
  float band_gain = 1.0f;
  SvfCoefficientsF32 stage1{48000.0f};
  SvfCoefficientsF32 stage2{48000.0f};
  BankSectionMode mode = BankSectionMode::Bandpass;
};

class FilterBank {
 public:
  static constexpr std::size_t kSections = 14;
  static constexpr std::size_t kControls = 17;
  static constexpr std::size_t kPitchOffset = 12;
  static constexpr std::size_t kWidth = 13;
  static constexpr std::size_t kSpacing = 14;
  static constexpr std::size_t kLowCutoff = 15;
  static constexpr std::size_t kHighCutoff = 16;
  // The defaults (also the controls of a new bank): twelve centres in Hz,
  // offset in semitones, width, spacing exponent, low and high cutoff in Hz.
  static constexpr std::array<float, kControls> kDefaults = {125,  175,  250,  350, 500, 700, 1000, 1400, 2000,
                                                             2800, 4000, 5600, 0,   7,   1,   100,  7500};

  using Controls = std::array<float, kControls>;
  using Outputs = std::array<float, kSections>;

  explicit FilterBank(float sample_rate);

  void update(const Controls& values);
  Outputs process(float input) noexcept;
  // The tuning core of construction and update, on clamped controls.
  void retune(const Controls& clamped, bool forced);
  void reset_states() noexcept;
  void copy_state(const FilterBank& source) noexcept { *this = source; }

  std::array<BankSection, kSections> sections;
  float sample_rate = 48000.0f;
  Controls controls{};
  std::array<float, kSections> effective_cutoffs{};

 private:
  Controls clamp_controls(const Controls& values) const noexcept;
  void tune_section(std::size_t i, float q_band, float band_gain);
};

}  // namespace qz::filter
