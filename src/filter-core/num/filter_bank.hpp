#pragma once
// The filter state behind the filter-bank node: fourteen fourth-order
// sections hearing the same input, a low-pass, twelve band-passes and a
// high-pass, each two binary32 state-variable stages in series. Seventeen
// controls place them: twelve centres, a pitch offset that shifts all of
// them, a width that sets the bands' Q, a spacing exponent that spreads them
// around 1000 Hz, and the low and high cutoffs. Updating with unchanged
// controls is free, retuning never touches a section's states, and outputs
// are finite and bounded by 1e6. One bank belongs to one voice.
//
// The sections hold the tuning; the per-sample step runs on a copy of their
// coefficients laid out as lanes (written whenever the bank tunes a
// section) and on the states, which live only in the lanes: tune through
// update(), read the states through states().

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "filter-core/num/svf.hpp"

namespace qz::filter {

enum class BankSectionMode : std::uint8_t { Lowpass = 0, Bandpass = 1, Highpass = 2 };

struct BankSection {
  float band_gain = 1.0f;
  SvfCoefficientsF32 stage1{48000.0f};
  SvfCoefficientsF32 stage2{48000.0f};
  BankSectionMode mode = BankSectionMode::Bandpass;
};

// The fourteen sections as sixteen lanes, so four sections step together
// with no gathering: bands 1..12 in lanes 0..11, the low-pass in lane 12,
// the high-pass in lane 13, two silent lanes (zero coefficients and states).
struct BankLanes {
  static constexpr std::size_t kLanes = 16;
  struct Stage {
    alignas(16) std::array<float, kLanes> a1{};
    alignas(16) std::array<float, kLanes> a2{};
    alignas(16) std::array<float, kLanes> a3{};
    alignas(16) std::array<float, kLanes> k{};
    alignas(16) std::array<float, kLanes> ic1{};
    alignas(16) std::array<float, kLanes> ic2{};
  };
  std::array<Stage, 2> stages{};
  alignas(16) std::array<float, kLanes> band_gain{};

  static constexpr std::size_t lane_of(std::size_t section) noexcept {
    return section == 0 ? 12 : section == 13 ? 13 : section - 1;
  }
};

// The integrator states of one section: {ic1, ic2} of each stage.
struct BankSectionStates {
  std::array<float, 2> stage1{};
  std::array<float, 2> stage2{};
  friend bool operator==(const BankSectionStates&, const BankSectionStates&) = default;
};

namespace bank_detail {
// The input as the step takes it: 0 when not finite, held to +/-1e6.
inline float held_input(float x) noexcept {
  if (!std::isfinite(x)) x = 0.0f;
  return std::clamp(x, -1e6f, 1e6f);
}
// The AVX member of the step: fourteen outputs in section order into out.
void step_avx(BankLanes& lanes, float input, float* out) noexcept;
// The AVX member of the run: step_avx for each of the n inputs in order,
// sample i's sixteen lanes (BankLanes order) into out + 16 i.
void run_avx(BankLanes& lanes, const float* input, std::size_t n, float* out) noexcept;
}  // namespace bank_detail

// The members of the per-sample step: each gives the same bits.
enum class BankKernel : std::uint8_t { sse2, avx };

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
  // One sample on the best kernel (chosen once per process).
  Outputs process(float input) noexcept;
  // One sample on the given kernel (avx only where best_kernel() is avx).
  Outputs process_on(BankKernel kernel, float input) noexcept;
  static BankKernel best_kernel() noexcept;
  // process() for each input in order on the tuning as it stands, sample
  // i's outputs in lane order (bands 1..12, low-pass, high-pass, two zeros:
  // BankLanes) into lanes[16 i .. 16 i + 15]; lanes holds 16 per input.
  void process_lanes(std::span<const float> input, std::span<float> lanes) noexcept;
  void process_lanes_on(BankKernel kernel, std::span<const float> input, std::span<float> lanes) noexcept;
  // The tuning core of construction and update, on clamped controls.
  void retune(const Controls& clamped, bool forced);
  void reset_states() noexcept;
  void copy_state(const FilterBank& source) noexcept { *this = source; }
  [[nodiscard]] BankSectionStates states(std::size_t section) const noexcept;

  std::array<BankSection, kSections> sections;
  float sample_rate = 48000.0f;
  Controls controls{};
  std::array<float, kSections> effective_cutoffs{};

 private:
  Controls clamp_controls(const Controls& values) const noexcept;
  void tune_section(std::size_t i, float q_band, float band_gain);
  void copy_lane(std::size_t i) noexcept;

  BankLanes lanes_{};
};

}  // namespace qz::filter
