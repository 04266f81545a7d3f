#pragma once
// Two takes for the tests of a take switch on the output renderer.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "player-core/library/synth_pool.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/worker/arrange.hpp"
#include "player-core/stream/renderer.hpp"
#include "player-core/stream/voice.hpp"

namespace qz::player::test {

// The opening chart as the program's composer arranges it for the role:
// take 0, and take 0 with beats 2..6 played by take 1, which is what a region
// edit publishes. Both play the same notes up to beat 2, so a renderer that
// switches before beat 2 must go on exactly like one that played the second
// take alone from the loop start: any dropped, repeated or silent frame, or
// notes struck again or cut at the switch, shows as a difference.
constexpr std::uint16_t kRegionFirst = 2;
constexpr std::uint16_t kRegionEnd = 6;

struct TwoTakes {
  SharedScore first;
  SharedScore varied;
  std::uint64_t region_frame = 0;  // the frame of beat 2 at 48000 Hz
};

inline TwoTakes two_takes(InstrumentRole role) {
  ChartRequest request = ChartRequest::program();
  request.role = role;
  const Settings settings = Settings::from_request(request);
  auto first = worker::arrange_take(settings, request, 0);
  auto next = worker::arrange_take(settings, request, 1);
  EXPECT_TRUE(first.has_value() && next.has_value());
  if (!first || !next) return {};
  auto varied = region::apply_variations(*first, kRegionFirst, kRegionEnd, *next);
  EXPECT_TRUE(varied.has_value()) << varied.error();
  if (!varied) return {};
  const double frames_per_tick = 48000.0 * 60.0 / static_cast<double>(first->tempo) / first->ticks_per_quarter;
  TwoTakes takes;
  takes.region_frame = to_frames(static_cast<double>(kRegionFirst) * first->ticks_per_quarter * frames_per_tick);
  takes.first = std::make_shared<const Score>(std::move(*first));
  takes.varied = std::make_shared<const Score>(std::move(*varied));
  return takes;
}

// Outputs compared frame for frame must find their SoundFont synthesizers
// in the same state. They come from a shared shelf, and a synthesizer that
// has never sounded a note renders the first 64-frame block of its first
// notes a little differently (by up to a few thousandths) from one that has.
// This takes every idle synthesizer of the role's bank off the shelf (until
// new ones have to be made, and enough for `at_once` instruments), sounds a
// run of notes on each, and puts them back. The piano is no synthesizer.
inline void season_synthesizers(InstrumentRole role, std::size_t at_once = 3) {
  if (role == InstrumentRole::keys) return;
  std::vector<InstrumentBundle> held;
  for (bool shelf_empty = false; !shelf_empty || held.size() < at_once;) {
    const std::size_t made = library::PooledSynthesizer::made_count();
    auto bundle = InstrumentBundle::make(role, 48000, Sound{});
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    held.push_back(std::move(*bundle));
    shelf_empty = shelf_empty || library::PooledSynthesizer::made_count() > made;
  }
  // Drums: a key of every kit piece; else keys in every role's range.
  const std::vector<std::uint8_t> keys = role == InstrumentRole::drums
                                             ? std::vector<std::uint8_t>{36, 38, 42, 45, 51, 49}
                                             : std::vector<std::uint8_t>{40, 45, 52, 57, 64};
  std::vector<float> left(256), right(256);
  for (InstrumentBundle& bundle : held) {
    for (InstrumentVoice* voice : {&bundle.cursor, &bundle.audition.voice()}) {
      for (int strike = 0; strike < 8; ++strike) {
        for (std::uint8_t key : keys) {
          ScoreEvent note;
          note.start = 0;
          note.end = 1;
          note.key = key;
          note.velocity = 100;
          note.lane = key;
          if (role == InstrumentRole::guitar) note.lane = static_cast<std::uint8_t>(strike % 6);
          voice->play_note(note, true);
        }
        voice->render(std::span(left).first(64), std::span(right).first(64));
      }
      voice->all_notes_off(true);
      voice->render(left, right);
    }
  }
}

// The first frame in [from, to) where the two differ, or `to`.
inline std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                                    std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (a[i] != b[i]) return i;
  }
  return to;
}

}  // namespace qz::player::test
