/*
 * Walks the take in sixteenth steps of 240 ticks and lets the role decide which events each step
 * adds, so density and pattern follow from remainders of the step number. Nothing is random or
 * kept between calls, so a role gives the same take each time and timings can be compared. Events
 * are appended in order of start tick, then the whole score passes through Score::finish before it
 * is returned.
 */
#pragma once
// A dense 32-bar take for each role, shared by the render benchmarks:
// sixteenth-note hats and kick/snare, eighth-note bass, six-string strums on
// every eighth, six-note keyboard chords on every eighth with pedalling.

#include <cstdint>

#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"

namespace qz::bench {

using namespace qz::player;

inline constexpr std::uint64_t kBars = 32;

// Takes an absolute end tick, not a length. Fields not set here keep their ScoreEvent defaults.
inline ScoreEvent hit(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity,
                      std::uint8_t lane, std::uint8_t variant) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = velocity;
  e.lane = lane;
  e.variant = variant;
  return e;
}

inline Score dense_take(InstrumentRole role) {
  Score s;
  s.role = static_cast<std::uint8_t>(role);
  s.ticks_per_quarter = 960;
  s.loop_length = kBars * 3840;
  s.tempo = 120.0F;
  for (std::uint64_t step = 0; step < kBars * 16; ++step) {
    const std::uint64_t t = step * 240;
    // Cycles 0 to 3 over the steps. Bass and guitar play on even steps only, where v is 0 or 2, so
    // their v % 3 gives variants 0 and 2.
    const auto v = static_cast<std::uint8_t>(step % 4);
    switch (role) {
      case InstrumentRole::keys:
        if (step % 2 == 0) {
          for (std::uint8_t k : {std::uint8_t{48}, std::uint8_t{55}, std::uint8_t{60}, std::uint8_t{64},
                                 std::uint8_t{67}, std::uint8_t{71}}) {
            // Notes last 900 ticks but chords come every 480, so neighbouring chords overlap. The
            // lane is chosen from the unshifted key: 48 and 55 go to lane 0, the rest to lane 1.
            s.events.push_back(hit(t, t + 900, static_cast<std::uint8_t>(k + step % 5), 96,
                                   k < 60 ? std::uint8_t{0} : std::uint8_t{1}, 0));
          }
        }
        if (step % 16 == 0) s.timeline.push_back({kPedalDown, 0, t + 20});
        // Step 15 starts at tick 3600 of the bar, so the pedal rises at 3700 and goes down again
        // 160 ticks later, at 20 in the next bar.
        if (step % 16 == 15) s.timeline.push_back({kPedalUp, 0, t + 100});
        break;
      case InstrumentRole::bass:
        if (step % 2 == 0)
          s.events.push_back(hit(t, t + 420, static_cast<std::uint8_t>(33 + step % 12), 100, 0, v % 3));
        break;
      case InstrumentRole::drums:
        s.events.push_back(hit(t, t + 120, 42, static_cast<std::uint8_t>(70 + 10 * v), 42, v));
        if (step % 4 == 0) s.events.push_back(hit(t, t + 240, 36, 110, 36, v));
        if (step % 8 == 4) s.events.push_back(hit(t, t + 240, 38, 115, 38, v));
        if (step % 32 == 0) s.events.push_back(hit(t, t + 3000, 49, 110, 49, v));
        // Step 12 also meets the hat, kick and snare conditions, so four strikes share that tick.
        if (step % 16 == 12) s.events.push_back(hit(t, t + 240, 45, 100, 45, v));
        break;
      case InstrumentRole::guitar:
        if (step % 2 == 0) {
          for (std::uint8_t str = 0; str < kGuitarStrings; ++str) {
            // Each string starts 12 ticks after the one before, but all end at 460, which is 20
            // ticks before the next strum.
            ScoreEvent e =
                hit(t + str * 12, t + 460, static_cast<std::uint8_t>(40 + 5 * str + step % 3), 90, str, v % 3);
            e.lift = step % 8 == 6 ? 1 : 0;
            e.lift_variant = 3;
            s.events.push_back(e);
          }
        }
        break;
    }
  }
  return *Score::finish(std::move(s));
}

}  // namespace qz::bench
