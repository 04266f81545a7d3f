/*
 * Builds small, repeatable scores and ready voices so that stream tests need no input files.
 * Single events are gathered into a vector, which is then finished into a looped score; the dense
 * variant generates its events by role and goes through the same finishing step. Setup failures
 * are recorded as gtest expectations inside the helpers. Everything is inline because the header
 * defines its functions itself.
 */
#pragma once
// Small scores and voices for the stream tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player-core/parts/score.hpp"
#include "player-core/stream/voice.hpp"

namespace qz::player::test {

inline ScoreEvent note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity = 100,
                       std::uint8_t lane = 0) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = velocity;
  e.lane = lane;
  return e;
}

// A finished score of `bars` 4/4 bars at 960 ticks per quarter.
inline Score score(std::uint8_t role, std::vector<ScoreEvent> events, std::vector<TimelineEntry> pedals = {},
                   float tempo = 120.0F, std::uint64_t bars = 1) {
  Score s;
  s.role = role;
  s.loop_length = 3840 * bars;
  s.ticks_per_quarter = 960;
  s.tempo = tempo;
  s.events = std::move(events);
  s.timeline = std::move(pedals);
  auto finished = Score::finish(std::move(s));
  EXPECT_TRUE(finished.has_value()) << finished.error();
  // EXPECT does not stop the test, and ASSERT cannot be used in a function that returns a value,
  // so a rejected score is reported above and an empty one is returned.
  return finished.value_or(Score{});
}

inline InstrumentVoice voice(InstrumentRole role, std::uint32_t rate = 48000) {
  auto v = InstrumentVoice::make(role, rate, Sound{});
  EXPECT_TRUE(v.has_value()) << v.error();
  return std::move(*v);
}

// A dense part of `bars` bars for the role: eighth notes on a few keys (the
// guitar on all six strings), with pedal changes for the keys.
inline Score dense_score(InstrumentRole role, std::uint64_t bars, float tempo = 120.0F) {
  std::vector<ScoreEvent> events;
  std::vector<TimelineEntry> pedals;
  const auto r = role_code(role);
  // Eight steps of 480 ticks make 3840, the bar length score() uses for the loop.
  for (std::uint64_t step = 0; step < bars * 8; ++step) {
    const std::uint64_t start = step * 480;
    switch (role) {
      case InstrumentRole::keys:
        for (int k : {48, 55, 60, 64, 67, 71}) {
          // Notes of 900 ticks overlap the next step, but a key returns only after three steps
          // (1440 ticks), so it never overlaps itself. The last step's notes end 420 ticks past
          // the loop length.
          events.push_back(note(start, start + 900, static_cast<std::uint8_t>(static_cast<std::uint64_t>(k) + step % 3),
                                90, k < 60 ? std::uint8_t{0} : std::uint8_t{1}));
        }
        // In each bar the pedal goes down at tick 10 and up at 7 * 480 + 400 = 3760, before the
        // bar ends.
        if (step % 8 == 0) pedals.push_back({kPedalDown, 0, start + 10});
        if (step % 8 == 7) pedals.push_back({kPedalUp, 0, start + 400});
        break;
      case InstrumentRole::bass:
        events.push_back(note(start, start + 400, static_cast<std::uint8_t>(36 + step % 12), 100, 0));
        break;
      case InstrumentRole::drums:
        for (std::uint8_t k : {std::uint8_t{36}, std::uint8_t{42}, std::uint8_t{38}, std::uint8_t{49}}) {
          if (k == 38 && step % 2 == 0) continue;
          if (k == 49 && step % 8 != 0) continue;
          ScoreEvent e = note(start, start + 240, k, 110, k);
          e.variant = static_cast<std::uint8_t>(step % 4);
          events.push_back(e);
        }
        break;
      case InstrumentRole::guitar:
        for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
          // String s starts s * 10 ticks late, like a strum, yet all strings end together 10 ticks
          // before the next step.
          ScoreEvent e = note(start + s * 10, start + 470, static_cast<std::uint8_t>(40 + 5 * s + step % 2), 90, s);
          e.lift = step % 4 == 3 ? 1 : 0;
          e.lift_variant = 3;
          events.push_back(e);
        }
        break;
    }
  }
  return score(r, std::move(events), std::move(pedals), tempo, bars);
}

}  // namespace qz::player::test
