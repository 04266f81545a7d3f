#pragma once
// The musical clock node: the transport's beat position times the clock's
// rate, reduced to the fraction of the current cycle exactly (a fused
// multiply-add carries the product's rounding error), cached while the beat
// position and rate stay bit-equal, plus the frames rendered since the beat
// origin; then a gate, a quadrature pair, the beats per second and a running
// flag. One call per sample, allocation-free.
//
// The clock reads the instrument's transport through the members it names:
// frames (frames since the beat origin, an unsigned integer of up to 128
// bits), beat_origin, tempo (BPM), sample_rate and playing.

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/check.hpp"

namespace qz::synth {

template <class T>
concept ClockTransport = requires(const T& t) {
  static_cast<double>(t.frames);
  static_cast<double>(t.beat_origin);
  static_cast<double>(t.tempo);
  static_cast<double>(t.sample_rate);
  static_cast<bool>(t.playing);
};

struct MusicalClockCache {
  std::uint64_t valid = 0;
  double beat_position = 0.0;
  double phase = 0.0;  // the cached fraction of the cycle
  float rate = 0.0f;
  friend bool operator==(const MusicalClockCache&, const MusicalClockCache&) = default;
};

namespace musical_clock {

// A non-finite rate is 1; rates are held to 1/64..64.
float sanitise_rate(float rate) noexcept;
// The fraction of beat_position x rate within its cycle, in [0, 1).
double origin_fraction(double beat_position, float rate) noexcept;
// origin fraction + the frames' advance + the offset, wrapped into [0, 1).
double wrap_phase(double frames, double tempo, double sample_rate, double origin_fraction, double rate,
                  float offset) noexcept;

}  // namespace musical_clock

struct MusicalClock {
  MusicalClockCache cache{};
  double last_phase = 0.0;
  std::uint8_t quadrature = 0;

  // The clock phase at the transport's position, in [0, 1).
  template <ClockTransport Transport>
  static double phase_at(MusicalClockCache& cache, const Transport& transport, float rate, float offset) noexcept {
    const float r = musical_clock::sanitise_rate(rate);
    const double position = static_cast<double>(transport.beat_origin);
    if (cache.valid == 0 ||
        std::bit_cast<std::uint64_t>(position) != std::bit_cast<std::uint64_t>(cache.beat_position) ||
        std::bit_cast<std::uint32_t>(r) != std::bit_cast<std::uint32_t>(cache.rate)) {
      cache = {1, position, musical_clock::origin_fraction(position, r), r};
    }
    return wrapped_phase(transport, cache.phase, static_cast<double>(r), offset);
  }

  template <ClockTransport Transport>
  static double wrapped_phase(const Transport& transport, double origin_fraction, double rate, float offset) noexcept {
    return musical_clock::wrap_phase(static_cast<double>(transport.frames), static_cast<double>(transport.tempo),
                                     static_cast<double>(transport.sample_rate), origin_fraction, rate, offset);
  }

  // Controls: rate (cycles per beat), phase offset (cycles), gate width
  // (fraction of the cycle). Outputs: phase, gate, sine, cosine (written
  // only with the quadrature flag), beats per second, running.
  template <ClockTransport Transport>
  void process(const Transport& transport, std::span<const float> controls, std::span<float> outputs) noexcept {
    QZ_CHECK(controls.size() >= 3 && outputs.size() >= 6, "musical clock: %zu controls and %zu outputs",
             controls.size(), outputs.size());
    const double phase = phase_at(cache, transport, controls[0], controls[1]);
    last_phase = phase;
    const bool playing = static_cast<bool>(transport.playing);
    write_outputs(phase, playing, static_cast<double>(transport.tempo), controls[2], outputs);
  }

  friend bool operator==(const MusicalClock&, const MusicalClock&) = default;

 private:
  void write_outputs(double phase, bool playing, double tempo, float gate_width,
                     std::span<float> outputs) const noexcept;
};

}  // namespace qz::synth
