#pragma once
// The contour envelope: delay, attack (to 1), hold, decay (to the sustain),
// sustain, release (to 0), with a curvature for each moving stage. The state
// and its stage rules serve the contour node and the per-partial contours of
// the additive and spectral sources, which share one sanitised settings memo
// and an 8-entry coefficient cache per node. The per-sample step and the gate
// rules are the adapter's. Allocation-free.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace qz::synth {

struct ContourSettings {
  float delay = 0.0f;
  float attack = 5.0f;
  float hold = 0.0f;
  float decay = 150.0f;
  float sustain = 0.7f;
  float release = 250.0f;
  float attack_curve = 0.0f;
  float decay_curve = 0.0f;
  float release_curve = 0.0f;

  // Times in ms (release up to 30000, the others up to 20000), the sustain
  // 0..1 and curvatures -8..8; non-finite values take the defaults.
  [[nodiscard]] static ContourSettings sanitise(const ContourSettings& raw) noexcept;
  static ContourSettings from_controls(std::span<const float> nine) noexcept;
  friend bool operator==(const ContourSettings&, const ContourSettings&) = default;
};

enum class ContourStage : std::uint8_t {
  Idle = 0,
  Delay = 1,
  Attack = 2,
  Hold = 3,
  Decay = 4,
  Sustain = 5,
  Release = 6
};

struct ContourCurveEntry {
  double c1 = 0.0;
  double c2 = 0.0;
  std::uint64_t n = 0;  // 0: empty
  std::uint32_t curvature_bits = 0;
  friend bool operator==(const ContourCurveEntry&, const ContourCurveEntry&) = default;
};

struct ContourCurveCache {
  bool valid = false;
  ContourSettings raw{};
  ContourSettings sanitised{};
  std::uint8_t last_used = 0;
  std::array<ContourCurveEntry, 8> entries{};
};

struct ContourState {
  double sample_rate = 48000.0;
  double level = 0.0;
  std::uint64_t elapsed = 0;
  std::uint64_t length = 0;
  double start_level = 0.0;
  double target = 0.0;
  double accumulator = 0.0;
  double compensation = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  ContourSettings settings{};
  ContourStage stage = ContourStage::Idle;

  // Idle at level 0, the settings sanitised; a non-finite rate is 48000 and
  // rates are held to 8000..1536000.
  static ContourState make(float sample_rate, const ContourSettings& raw) noexcept;
  // ceil(ms x rate / 1000) samples, at most 2^32.
  [[nodiscard]] std::uint64_t samples_for(float ms) const noexcept;

  void advance_stage() noexcept;
  void configure(const ContourSettings& raw) noexcept;
  void configure_shared(ContourCurveCache* cache, const ContourSettings& raw) noexcept;
  void retime_shared(ContourCurveCache* cache) noexcept;
  // The adapter's rising-gate start: the delay stage from the given level.
  void start_delay(double from_level) noexcept;
  // The adapter's falling gate: release from the level, or idle at level 0.
  void start_release() noexcept;
  // One sample's curve step with its stage changes (inline: it runs for
  // every partial of the additive and spectral sources every sample).
  void step_curve() noexcept {
    if (!moving()) return;
    if (elapsed >= length) {
      // Zero-length stages pass within the sample, at most five of them.
      for (int i = 0; i < 5 && elapsed >= length && moving(); ++i) advance_stage();
      if (!moving()) return;
    }
    ++elapsed;
    if (curved()) {
      const double y = c1 * accumulator + c2 - compensation;
      const double t = accumulator + y;
      compensation = (t - accumulator) - y;
      accumulator = t;
      level = std::clamp(t, 0.0, 1.0) * (target - start_level) + start_level;
    }
    if (elapsed == length) advance_stage();
  }
  // Idle with everything cleared.
  void clear() noexcept;

  friend bool operator==(const ContourState&, const ContourState&) = default;

 private:
  // Stage tests as one mask each (the stages are small numbers).
  static constexpr unsigned bit(ContourStage st) noexcept {
    const auto n = static_cast<unsigned>(st);
    return n < 32u ? 1u << n : 0u;
  }
  bool moving() const noexcept { return ((bit(ContourStage::Idle) | bit(ContourStage::Sustain)) & bit(stage)) == 0; }
  // The stages that follow a curve: attack, decay and release.
  bool curved() const noexcept {
    return ((bit(ContourStage::Attack) | bit(ContourStage::Decay) | bit(ContourStage::Release)) & bit(stage)) != 0;
  }
  void start_stage(ContourStage next, float ms, double to, float curvature) noexcept;
  void configure_sanitised(const ContourSettings& s, ContourCurveCache* cache) noexcept;
};

// The contour node: the state and the gate latch.
struct ContourAdapter {
  ContourState state{};
  bool gate_latch = false;

  static ContourAdapter make(float sample_rate, const ContourSettings& raw) noexcept;
  // One sample; c holds the 11 controls (nine settings, "Reset envelope level
  // on gate", "Contour level"); program asks for the reload comparison.
  float process(float gate, std::span<const float> c, bool program) noexcept;
};

}  // namespace qz::synth
