#pragma once
// The musical clock of a modular instrument: a count of rendered frames, a
// tempo and a beat base, from which the beat position of any frame
// follows. The count is 128 bits wide so that it never wraps in practice;
// when it would, the counted beats move into the base. The instrument
// advances its clock by each rendered block; each voice carries a copy in
// graph frames (the oversampling factor times more). Render thread; plain
// value, nothing allocates.

#include <cstdint>

namespace qz::synth {

__extension__ typedef unsigned __int128 FrameCount;

inline constexpr FrameCount kLargestFrameCount = ~FrameCount{0};

struct TransportClock {
  FrameCount frames = 0;
  double beat_base = 0;
  double tempo_bpm = 120.0;
  double clock_rate = 48000.0;
  bool running = true;

  // 48000 for a rate that is not finite; else the rate held to
  // 8000 ..= 384000 and rounded to a whole number in binary32.
  static double rate_of(float sample_rate) noexcept;
  static TransportClock make(float sample_rate) noexcept;

  // n more frames; a count that would pass 128 bits is folded into the
  // beat base first and restarts at n. Nothing while not running.
  void advance(std::uint64_t n) noexcept;
  double beat_position() const noexcept;

  // The voices' copy: frames and clock rate times the oversampling factor
  // (1, 2 or 4); a count that would overflow is folded and restarts at 0.
  static TransportClock voice_copy(const TransportClock& clock, std::uint64_t factor) noexcept;

  friend bool operator==(const TransportClock&, const TransportClock&) = default;
};

}  // namespace qz::synth
