/*
 * Converts a frame count to beats and keeps that count from wrapping. Advancing and copying share
 * one conversion with the position query, so folding counted frames into the base does not itself
 * move the beat.
 */
#include "synth-core/engine/transport_clock.hpp"

#include <algorithm>
#include <cmath>

namespace qz::synth {
namespace {

// 48000 frames at 120 bpm and 48 kHz give 2 beats.
double beats(FrameCount frames, double tempo_bpm, double clock_rate) noexcept {
  return static_cast<double>(frames) * tempo_bpm / (clock_rate * 60.0);
}

}  // namespace

double TransportClock::rate_of(float sample_rate) noexcept {
  if (!std::isfinite(sample_rate)) return 48000.0;
  return static_cast<double>(std::round(std::clamp(sample_rate, 8000.0f, 384000.0f)));
}

TransportClock TransportClock::make(float sample_rate) noexcept {
  TransportClock c;
  c.clock_rate = rate_of(sample_rate);
  return c;
}

void TransportClock::advance(std::uint64_t n) noexcept {
  if (!running) return;
  // Compares by subtraction, since frames + n could itself wrap.
  if (kLargestFrameCount - frames >= n) {
    frames += n;
    return;
  }
  beat_base += beats(frames, tempo_bpm, clock_rate);
  frames = n;
}

double TransportClock::beat_position() const noexcept { return beat_base + beats(frames, tempo_bpm, clock_rate); }

TransportClock TransportClock::voice_copy(const TransportClock& clock, std::uint64_t factor) noexcept {
  TransportClock c = clock;
  c.clock_rate = clock.clock_rate * static_cast<double>(factor);
  // Dividing the limit avoids an overflowing product; the zero test guards that division.
  if (factor != 0 && clock.frames > kLargestFrameCount / factor) {
    c.beat_base += beats(clock.frames, clock.tempo_bpm, clock.clock_rate);
    c.frames = 0;
  } else {
    c.frames = clock.frames * factor;
  }
  return c;
}

}  // namespace qz::synth
