#pragma once
// ChorusEngine: the modulated-delay engine of the chorus node, one per
// channel. Each engine reads its own history ring with one to four voices
// whose delays one sine LFO sweeps at evenly spread phases, averages them
// and mixes them with the dry signal. The ring is planned with the graph
// (ring_length) and handed in when the node is built; settings change on
// refresh; process runs on the audio thread and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fx-core/history/ring.hpp"

namespace qz::fx {

struct ChorusSettings {
  std::uint64_t voices = 3;
  float rate = 0.8f;
  float depth = 0.5f;
  float spread = 0.7f;
  float mix = 0.35f;
  float base_delay = 14.0f;
  float max_excursion = 6.0f;

  // voices 1..4 (0 counts as 1), rate 0.01..16 Hz, depth, spread and mix
  // 0..1, base delay 1..30 ms, excursion 0..12 ms; non-finite values take
  // 0.8, 0.5, 0.7, 0.35, 14 and 6.
  [[nodiscard]] ChorusSettings sanitise() const noexcept;
};

class ChorusEngine {
 public:
  // The ring spans 60 ms and 8 samples; the longest voice reaches past it
  // and is held at its end.
  static constexpr float kRingMs = 60.0f;
  static constexpr std::uint64_t kRingExtra = 8;
  // The delay clamp 2 .. N - 4 needs at least this many samples.
  static constexpr std::uint64_t kMinimumRing = 6;
  static constexpr float kVoiceStagger = 0.27f;

  // ceil(60 x rate / 1000) + 8 samples (rate as the node was compiled for).
  [[nodiscard]] static std::uint64_t ring_length(float sample_rate) noexcept;

  ChorusEngine(HistoryRing ring, float sample_rate, const ChorusSettings& settings) noexcept;

  // New settings; depth and mix glide to them.
  void update(const ChorusSettings& settings) noexcept;
  // New settings, depth and mix taken at once (the runtime's settle).
  void update_now(const ChorusSettings& settings) noexcept;
  void reset() noexcept;
  // In place, one sample after the other.
  void process(std::span<float> samples) noexcept;
  // Two engines (a stereo pair) over their channels of one length, stepped
  // side by side: the bits of process on each.
  static void process_pair(ChorusEngine& a, std::span<float> a_samples, ChorusEngine& b,
                           std::span<float> b_samples) noexcept;

  [[nodiscard]] const ChorusSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] const HistoryRing& ring() const noexcept { return ring_; }
  [[nodiscard]] float depth() const noexcept { return depth_.current; }
  [[nodiscard]] float mix() const noexcept { return mix_.current; }

 private:
  struct Glide {
    float current;
    float target;
    float coefficient;
  };
  static float glide_coefficient(float seconds, float sample_rate) noexcept;
  // The glide's value after each of n steps (a glide at rest, which a step
  // leaves bit for bit, is not stepped).
  static void glide_run(Glide& glide, float* values, std::size_t n) noexcept;
  [[nodiscard]] float process_sample(float x) noexcept;

  HistoryRing ring_;
  ChorusSettings settings_;
  float phase_ = 0.0f;
  float sample_rate_;
  Glide depth_;
  Glide mix_;
};

}  // namespace qz::fx
