/*
 * Turns a seed and a bar group into repeatable choices of steps, and varies off-beat hits bar by
 * bar. The two step draws mix the seed with the group and then with a key of their own, so equal
 * arguments give equal steps. The variation functions build on one another: the chord-aware one
 * first lets chord starts through, then asks catalog_phrase, and takes a moved tick only if it
 * stays under the same chord.
 */
#include "arranger-core/accompaniment/generate/engine/catalog_composition/phrasing.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "base/convert.hpp"
#include "base/seeded.hpp"

namespace qz::arranger {

namespace {

constexpr std::uint64_t kCallKey = base::tag_shifted(base::tag("CALL"));
constexpr std::uint64_t kAnswerKey = base::tag_shifted(base::tag("ANSW"));
constexpr std::uint64_t kPhraseKey = base::tag_shifted(base::tag("PHRA"));

constexpr std::uint8_t kModernHipHop = 29;
constexpr std::uint8_t kCoolJazz = 23;

// Styles whose hits are never varied.
constexpr std::array<std::uint8_t, 15> kSteadySubgenres{21, 22, 23, 26, 29, 32, 33, 34, 35, 40, 43, 44, 45, 46, 47};

}  // namespace

namespace catalog_composition {

std::pair<std::uint64_t, std::uint64_t> pick_variant_by_hash(std::uint8_t subgenre, std::uint64_t seed,
                                                             std::uint64_t group, std::uint8_t level,
                                                             std::uint8_t scene) {
  static constexpr std::uint64_t kCalls[] = {4, 8, 12};
  static constexpr std::uint64_t kAnswers[] = {20, 24, 28};
  static constexpr std::uint64_t kHipHopCalls[] = {2, 4, 6, 8, 10, 14};
  static constexpr std::uint64_t kHipHopAnswers[] = {18, 22, 24, 26, 30};
  const bool hip_hop = subgenre == kModernHipHop;
  const std::span<const std::uint64_t> calls = hip_hop ? std::span<const std::uint64_t>(kHipHopCalls) : kCalls;
  const std::span<const std::uint64_t> answers = hip_hop ? std::span<const std::uint64_t>(kHipHopAnswers) : kAnswers;
  const std::uint64_t x = seed ^ base::spread(group);
  const std::size_t i = base::choose(calls.size(), x ^ kCallKey);
  // The level turns the drawn index onward, so two levels of one group get different steps: index
  // 2 of three calls at level 1 wraps to step 4.
  const auto call = calls[static_cast<std::uint8_t>(i + level) % calls.size()];
  std::size_t j = base::choose(answers.size(), x ^ kAnswerKey) + level;
  if (j >= answers.size()) j -= answers.size();
  const auto answer = answers[j % answers.size()];
  // A caller that takes only the first step gets the answer at scene 0, except in subgenre 23,
  // which leads with the call at scene 2 alone.
  const bool call_first = subgenre == kCoolJazz ? scene == 2 : scene != 0;
  return call_first ? std::pair{call, answer} : std::pair{answer, call};
}

std::pair<std::uint64_t, std::uint64_t> draw_note_range(std::uint64_t seed, std::uint64_t group, std::uint8_t level) {
  static constexpr std::uint64_t kCalls[] = {3, 5, 7, 10, 13, 15};
  static constexpr std::uint64_t kAnswers[] = {19, 21, 23, 26, 29, 31};
  const std::uint64_t x = seed ^ base::spread(group);
  const std::uint64_t lift = 2 * std::uint64_t{level};
  // The caps keep the lifted steps in their own halves of 32: call 15 at level 1 would be 17 and
  // stays 15.
  const auto call = std::min<std::uint64_t>(15, kCalls[base::choose(6, x ^ kCallKey)] + lift);
  const auto answer = std::min<std::uint64_t>(31, kAnswers[base::choose(6, x ^ kAnswerKey)] + lift);
  return {call, answer};
}

}  // namespace catalog_composition

namespace phrasing {

PhraseDecision catalog_phrase(std::uint8_t subgenre, std::uint64_t seed, const CatalogBar& bar, Tick tick) {
  if (std::find(kSteadySubgenres.begin(), kSteadySubgenres.end(), subgenre) != kSteadySubgenres.end()) {
    return {true, tick};
  }
  const Tick b = bar.start;
  const Tick d = bar.pulse;
  const Tick into = base::ticks_sub_sat(tick, b);
  // Pulse hits leave before the draw, and this test also guards the division below against a zero
  // pulse.
  if (d == 0 || into % d == 0) return {true, tick};
  const std::size_t v = base::choose(6, seed ^ kPhraseKey ^ base::spread(bar.index >> 2));
  const std::uint64_t g = into * 8 / d;
  const bool half = (g & 16) != 0;
  const bool odd = (bar.index & 2) != 0;
  // The first two bars of a group favour the first 16 steps of each 32, the last two the other 16.
  const bool favoured = half == odd;
  std::int64_t shift = 0;
  switch (v) {
    case 5:
      if (!favoured) return {false, tick};
      break;
    case 1:
      if ((g & 8) != 0) return {false, tick};
      break;
    case 2: shift = -2; break;
    case 3: shift = 2; break;
    case 4: shift = favoured ? -2 : 2; break;
    default: break;
  }
  // With a pulse of 480, a hit 720 ticks in has step 12; shift -2 makes it 10, or 600 ticks. The
  // limits 2 and 30 hold even without a shift and keep hits off the edges of the 32 steps.
  std::int64_t step = shift + static_cast<std::int64_t>(g & 31);
  if (step < 3) step = 2;
  if (step > 30) step = 30;
  const Tick offset = d * (static_cast<std::uint64_t>(step) | (g & ~std::uint64_t{31})) / 8;
  return {true, offset < bar.length ? b + offset : tick};
}

PhraseDecision catalog_phrase_in_span(const sequencer::Song& song, std::uint8_t subgenre, std::uint64_t seed,
                                      const CatalogBar& bar, Tick tick) {
  return catalog_phrase_in_span(clock::ChordIndex(song), subgenre, seed, bar, tick);
}

PhraseDecision catalog_phrase_in_span(const clock::ChordIndex& chords, std::uint8_t subgenre, std::uint64_t seed,
                                      const CatalogBar& bar, Tick tick) {
  const sequencer::SongChord* chord = chords.at(tick);
  if (chord != nullptr && tick == chord->start_tick) return {true, tick};
  const PhraseDecision phrased = catalog_phrase(subgenre, seed, bar, tick);
  // A dropped hit stays dropped even where no chord sounds; without a chord, only moving is ruled
  // out.
  if (!phrased.keep) return phrased;
  if (chord == nullptr) return {true, tick};
  const Tick end = base::ticks_add_sat(chord->start_tick, chord->length_ticks);
  if (phrased.tick >= chord->start_tick && phrased.tick < end) return phrased;
  return {true, tick};
}

}  // namespace phrasing

}  // namespace qz::arranger
