#pragma once
// RotarySpeaker: the processor of the `rotary_speaker` node, a physical
// model of a rotating-speaker cabinet. Each channel is split into a drum
// (low) and a horn (high) band; two microphones sit at a distance and an
// angle around the rotors, and for every sample the distance from each
// rotor's mouth to each microphone (solved with the propagation delay)
// gives a Doppler-shifted delay, a distance law and a directivity gain.
// Rotor speeds glide between slow, fast and stop. Built with its eight
// rings; per frame or per block (same bits) without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "filter-core/num/svf.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct Rotor {
  double phase = 0.0;
  double speed = 0.0;
  double target = 0.0;
  double acceleration = 1.0;
  double deceleration = 1.0;
  double radius = 0.0;
  double floor = 0.0;
  double factor = 0.0;
  double offset = 0.0;
};

namespace rotary {

struct Geometry {
  double delay;  // samples
  double gain;   // directivity, floor..1
};

// The delay from a rotor's mouth to a microphone at `distance` metres in
// direction (mx, my), the rotor's angle taken when the sound now arriving
// left it; `cosines` and `sines` hold the rotor's angle history.
[[nodiscard]] Geometry mic_geometry(const HistoryRing& cosines, const HistoryRing& sines, double radius, double floor,
                                    double mx, double my, double distance, double samples_per_metre) noexcept;

}  // namespace rotary

class RotarySpeaker {
 public:
  // rotary_mode, rotor_balance, rotary_doppler, mix, horn_slow_hz,
  // horn_fast_hz, horn_acceleration_ms, horn_deceleration_ms,
  // drum_slow_hz, drum_fast_hz, drum_acceleration_ms,
  // drum_deceleration_ms, low_crossover_hz, mic_distance_m,
  // mic_angle_degrees, rotary_directivity, high_cut_hz, gain_db.
  static constexpr std::size_t kValues = 18;
  // 2.57 m of travel (the farthest microphone plus the larger radius) at
  // 343 m/s.
  static constexpr double kRingMs = 7.49271137026239;
  static constexpr double kSpeedOfSound = 343.0;
  static constexpr double kButterworthQ = 0.7071067811865476;
  static constexpr std::size_t kDrum = 0;
  static constexpr std::size_t kHorn = 1;

  [[nodiscard]] static Result<HistoryLayout<8>, dsp::StorageLayoutError> layout(double rate) noexcept;

  RotarySpeaker(const HistoryLayout<8>& layout, std::span<const double> values, float rate);
  RotarySpeaker(float rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  [[nodiscard]] const Rotor& rotor(std::size_t r) const noexcept { return rotors_[r]; }
  [[nodiscard]] double direct_delay() const noexcept;

 private:
  [[nodiscard]] float mic_channel(std::size_t c, float x) noexcept;

  // Rings: drum cosines, drum sines, horn cosines, horn sines, then the
  // drum and horn audio of the left and of the right microphone.
  std::array<HistoryRing, 8> rings_;
  std::array<Rotor, 2> rotors_{};
  std::array<std::array<filter::SvfCoefficients, 2>, 2> crossover_;
  std::array<float, 2> cabinet_{};
  std::array<std::array<double, 2>, 2> mic_{};
  float cabinet_coefficient_ = 1.0f;
  float trim_ = 1.0f;
  float rate_;
  std::array<double, kValues> v_{};
};

}  // namespace qz::fx
