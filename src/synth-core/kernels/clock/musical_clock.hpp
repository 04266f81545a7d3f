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

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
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

// The phase offset as wrap_phase reads it: held to 0..1, 0 when not finite.
inline double held_offset(float offset) noexcept {
  return static_cast<double>(std::isfinite(offset) ? std::clamp(offset, 0.0f, 1.0f) : 0.0f);
}

// The gate width as the gate reads it: held to 0..1, 0.5 when not finite.
inline double held_gate_width(float width) noexcept {
  return static_cast<double>(std::isfinite(width) ? std::clamp(width, 0.0f, 1.0f) : 0.5f);
}

// std::fmod(x, 1) bit for bit, then moved into [0, 1). Past 2 in magnitude
// the remainder is x minus its truncation (exact, as the two lie within a
// factor of 2), with the sign of x as fmod gives it; x from 2^52 on is whole.
// Only a non-finite x takes the library call.
inline double unit_fraction(double x) noexcept {
  double r;
  if (x > -1.0 && x < 1.0) {
    r = x;
  } else if (x >= 1.0 && x < 2.0) {
    r = x - 1.0;
  } else if (std::abs(x) < 0x1p52) {
    r = std::copysign(x - static_cast<double>(static_cast<std::int64_t>(x)), x);
  } else if (std::isfinite(x)) {
    r = std::copysign(0.0, x);
  } else {
    r = std::fmod(x, 1.0);
  }
  if (r < 0.0) r += 1.0;
  return r;
}

// wrap_phase with the offset already held.
inline double wrap_held(double frames, double tempo, double sample_rate, double origin, double rate,
                        double offset) noexcept {
  const double x = ((frames * tempo) * rate) / (sample_rate * 60.0);
  const double y = unit_fraction(x);
  double r = unit_fraction(offset + (origin + y));
  if (r == 1.0) r = 0.0;
  return r;
}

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

  // process over `epochs` epochs of still controls, bit for bit epoch by
  // epoch: epoch e reads the transport transport_at(e) gives and writes its
  // outputs at out[e x width] (the sine and cosine only with the quadrature
  // flag). The rate, offset and gate width are read from the controls once.
  template <class TransportAt>
  void process_run(TransportAt&& transport_at, std::span<const float> controls, std::size_t epochs, float* out,
                   std::size_t width) noexcept {
    QZ_CHECK(controls.size() >= 3, "musical clock: %zu controls", controls.size());
    if (epochs == 0) return;
    const float r = musical_clock::sanitise_rate(controls[0]);
    const double rate = static_cast<double>(r);
    const double offset = musical_clock::held_offset(controls[1]);
    const double gate_width = musical_clock::held_gate_width(controls[2]);
    double phase = 0.0;
    for (std::size_t e = 0; e < epochs; ++e) {
      const auto& transport = transport_at(e);
      const double position = static_cast<double>(transport.beat_origin);
      if (cache.valid == 0 ||
          std::bit_cast<std::uint64_t>(position) != std::bit_cast<std::uint64_t>(cache.beat_position) ||
          std::bit_cast<std::uint32_t>(r) != std::bit_cast<std::uint32_t>(cache.rate)) {
        cache = {1, position, musical_clock::origin_fraction(position, r), r};
      }
      const double tempo = static_cast<double>(transport.tempo);
      phase = musical_clock::wrap_held(static_cast<double>(transport.frames), tempo,
                                       static_cast<double>(transport.sample_rate), cache.phase, rate, offset);
      const bool playing = static_cast<bool>(transport.playing);
      float* o = out + e * width;
      o[0] = static_cast<float>(phase);
      o[1] = playing && phase < gate_width ? 1.0f : 0.0f;
      if (quadrature != 0) write_quadrature(phase, o);
      o[4] = static_cast<float>(tempo / 60.0);
      o[5] = playing ? 1.0f : 0.0f;
    }
    last_phase = phase;
  }

  friend bool operator==(const MusicalClock&, const MusicalClock&) = default;

 private:
  void write_outputs(double phase, bool playing, double tempo, float gate_width,
                     std::span<float> outputs) const noexcept;
  static void write_quadrature(double phase, float* outputs) noexcept;
};

}  // namespace qz::synth
