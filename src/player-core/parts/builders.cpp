/*
 * Turns an arrangement plan into the finished Score of one role. expression::build_parts checks
 * the clocks, fills in the header and chords, calls the builder for the role, then drops some
 * pedal presses and applies the accent and length dials before Score::finish. The builders append
 * to that Score and some read its tempo, resolution or loop length, so these are set first.
 * Choices between takes come from hashes of seed, tag, position and tick, so they can be repeated.
 * The bass and drum choosers also remember earlier picks, which makes event order matter.
 */
#include "player-core/parts/builders.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::player {
namespace {

using arranger::Accompaniment;
using arranger::GenerationOptions;

constexpr const char* kClocksDiffer = "Score and chart clocks do not match";
// Compared with length_level: a dial of 137 gives 137 / 255 = 0.537 and loses its pedal presses,
// while 138 gives 0.541 and keeps them.
constexpr float kPedalLengthFloor = 0.54F;

// Keeps no state: equal arguments give an equal word. Tag and index are added first, so two uses
// whose sums coincide share a word for the same seed and identity.
std::uint64_t hash_word(std::uint64_t seed, std::uint64_t tag, std::uint64_t index, std::uint64_t identity) {
  return seed ^ base::tag_shifted(tag + index) ^ base::spread(identity);
}

// The first occurrence whose end lies after the tick.
const sequencer::SectionOccurrence* occurrence_at(const Accompaniment& plan, std::uint64_t tick) {
  // Ends are exclusive, so a tick equal to performance_end is passed on to a later occurrence. The
  // start is not tested: for a tick in a gap the result may not have begun yet, and a caller that
  // cares must compare performance_start itself.
  for (const auto& o : plan.occurrences) {
    if (o.performance_end > tick) return &o;
  }
  return nullptr;
}

// Falls back to the plan-wide options when there is no occurrence or its section has no settings.
// The reference points into the plan and lasts only as long as the plan is alive and unchanged.
const GenerationOptions& options_at(const Accompaniment& plan, std::uint64_t tick) {
  if (const auto* o = occurrence_at(plan, tick)) {
    if (auto it = plan.section_settings.find(o->section_id); it != plan.section_settings.end()) {
      return it->second.generation_options;
    }
  }
  return plan.generation_options;
}

std::uint64_t section_seed(const Accompaniment& plan, std::uint64_t tick, std::size_t which) {
  // With no occurrence the seeds are those of an empty section id. Bass reads index 0, drums index
  // 1.
  const auto* o = occurrence_at(plan, tick);
  return Accompaniment::section_seeds(plan, o != nullptr ? std::string_view(o->section_id) : std::string_view())[which];
}

float accent_level(const GenerationOptions& o, std::uint8_t role) {
  const auto& b = o.player_controls[player_of(role_of(role))].dial_a;
  return b ? static_cast<float>(*b) / 255.0F : 0.5F;
}
float length_level(const GenerationOptions& o, std::uint8_t role) {
  const auto& b = o.player_controls[player_of(role_of(role))].dial_b;
  return b ? static_cast<float>(*b) / 255.0F : 1.0F;
}

// Converts milliseconds to ticks, with the tempo in quarter notes per minute: 35 ms at 480 ticks
// and tempo 100 is 35 * 480 * 100 / 60000 = 28. The floor of 1 keeps a note capped to this length
// from vanishing.
std::uint64_t tempo_ticks(double ms, std::uint16_t tpq, float tempo) {
  return std::max<std::uint64_t>(1,
                                 base::round_saturate<std::uint64_t>(ms * tpq * static_cast<double>(tempo) / 60000.0));
}

// The keys a choke on a piece cuts.
std::span<const std::uint8_t> piece_keys(sequencer::DrumPiece piece) {
  static constexpr std::uint8_t kKick[] = {36};
  static constexpr std::uint8_t kSnare[] = {38, 37};
  static constexpr std::uint8_t kClosed[] = {42};
  static constexpr std::uint8_t kOpen[] = {46};
  static constexpr std::uint8_t kPedal[] = {44};
  static constexpr std::uint8_t kRide[] = {51, 53};
  static constexpr std::uint8_t kCrash[] = {49};
  // The three tom pieces share this list, so a choke on one tom cuts notes on all three keys.
  static constexpr std::uint8_t kToms[] = {45, 47, 50};
  switch (piece) {
    case sequencer::DrumPiece::Kick: return kKick;
    case sequencer::DrumPiece::Snare: return kSnare;
    case sequencer::DrumPiece::ClosedHiHat: return kClosed;
    case sequencer::DrumPiece::OpenHiHat: return kOpen;
    case sequencer::DrumPiece::PedalHiHat: return kPedal;
    case sequencer::DrumPiece::Ride: return kRide;
    case sequencer::DrumPiece::Crash: return kCrash;
    case sequencer::DrumPiece::LowTom:
    case sequencer::DrumPiece::MidTom:
    case sequencer::DrumPiece::HighTom: return kToms;
  }
  return kKick;
}

// A hit with this articulation is a choke only if plays_chokes agrees; otherwise build_drum_part
// plays it as an ordinary note.
constexpr std::uint8_t kChokeTechnique = 6;

// An entry for the section settles the question alone: 3 allows chokes even when the drum kind
// does not, and another value forbids them even when it does. Without an entry the kind must allow
// them, and then the section's settings, if it has some, must agree.
bool plays_chokes(const Accompaniment& plan, const DrumChokeRule& rule, std::uint64_t tick) {
  const bool by_kind = rule.drum_kind == 3 && rule.drum_kind_flag;
  const auto* o = occurrence_at(plan, tick);
  // A tick before the occurrence's start lies in no section, so the drum kind alone decides.
  if (o == nullptr || o->performance_start > tick) return by_kind;
  if (auto it = rule.by_section.find(o->section_id); it != rule.by_section.end()) return it->second == 3;
  if (!by_kind) return false;
  const auto settings = plan.section_settings.find(o->section_id);
  if (settings == plan.section_settings.end()) return true;
  // A section with settings chokes only when its style is a sub-genre with
  // the choking drum kit.
  constexpr std::uint8_t kChokingKit = 4;
  const auto style = arranger::section_plan::resolve_section_style(settings->second);
  return style && style->catalogRecipe.has_value() && style->timbre.drums.variant == kChokingKit;
}

}  // namespace

std::size_t player_of(InstrumentRole role) noexcept {
  switch (role) {
    case InstrumentRole::keys: return arranger::kKeysPlayer;
    case InstrumentRole::bass: return arranger::kBassPlayer;
    case InstrumentRole::drums: return arranger::kDrumsPlayer;
    case InstrumentRole::guitar: return arranger::kGuitarPlayer;
  }
  return arranger::kKeysPlayer;
}

double variant_unit(std::uint64_t word) noexcept { return base::unit(word); }

namespace bass_takes {

// Picks a take other than the last one at this position. With 3 variants and take 1 played last,
// the candidates are 0 and 2; u = 0.7 gives 0.7 * 2 = 1.4, index 1, so take 2. A position out of
// range or zero variants returns 0 and leaves the memory as it was.
std::uint8_t Chooser::choose(std::size_t position, std::uint8_t variants, std::uint64_t tick,
                             std::uint64_t seed) noexcept {
  if (position >= kPositions || variants == 0) return 0;
  std::array<std::uint8_t, 4> candidates{};
  std::size_t n = 0;
  for (std::uint8_t v = 0; v < variants && n < candidates.size(); ++v) {
    if (last[position] != v) candidates[n++] = v;
  }
  const double u = variant_unit(hash_word(seed, kBassTakeTag, position, tick));
  // With a single variant that was also played last, n is 0 and n - 1 wraps to the largest size.
  // The minimum is then 0, and the zero-filled array gives take 0 again.
  const std::size_t pick = std::min(n - 1, static_cast<std::size_t>(u * static_cast<double>(n)));
  last[position] = candidates[pick];
  return candidates[pick];
}

}  // namespace bass_takes

namespace drum_takes {

// Numbers the recording for a key, a velocity layer and a take c. l4 starts new layers at 32, 64
// and 96, l3 at 43 and 86. Key 36 at velocity 100 has l4 = 3, so take 2 is slot 2 + 4 * 3 = 14.
std::uint8_t slot(std::uint8_t key, std::uint8_t velocity, std::uint8_t c) noexcept {
  const int l4 = velocity < 32 ? 0 : velocity < 64 ? 1 : velocity <= 95 ? 2 : 3;
  const int l3 = velocity < 43 ? 0 : velocity > 85 ? 2 : 1;
  int s = 0;
  switch (key) {
    case 38: s = c + std::array{4, 13, 22, 31}[static_cast<std::size_t>(l4)]; break;
    case 44:
    case 49:
    case 51: s = c + 4 * l3; break;
    // Layers have three slots here, so take 3 borrows the first slot of the layer above, or of the
    // layer below when already at the top: layer 0 gives slot 3, layer 3 gives slot 6. Key 53 does
    // the same with three layers.
    case 46: s = c == 3 ? (l4 < 3 ? 3 * l4 + 3 : 3 * l4 - 3) : 3 * l4 + c; break;
    case 53: s = c == 3 ? (l3 < 2 ? 3 * l3 + 3 : 3 * l3 - 3) : 3 * l3 + c; break;
    default: s = c + 4 * l4; break;
  }
  return static_cast<std::uint8_t>(s);
}

std::uint8_t Chooser::choose(std::uint8_t key, std::uint8_t technique, std::uint8_t velocity, std::uint64_t tick,
                             std::uint64_t seed) noexcept {
  static constexpr std::array<std::size_t, 7> kGroup{0, 1, 2, 3, 3, 4, 5};
  key = std::min<std::uint8_t>(key, 127);
  // Techniques 3 and 4 share a group and numbers above 6 count as 6. With the key clamped, row
  // stays within 0 to 127 * 6 + 5 = 767.
  const std::size_t row = std::size_t{key} * 6 + kGroup[std::min<std::size_t>(technique, 6)];
  std::array<std::uint8_t, 4> candidates{};
  std::size_t n = 0;
  for (std::uint8_t c = 0; c < 4; ++c) {
    const std::uint8_t s = slot(key, velocity, c);
    // Slots are compared as well as takes, because layers can share a slot: on key 46, take 3 at
    // velocity 20 and take 0 at velocity 40 are both slot 3.
    if (row_slot[row] != s && key_slot[key] != s && key_variant[key] != c) candidates[n++] = c;
  }
  if (n == 0) {
    candidates = {0, 1, 2, 3};
    n = 4;
  }
  const double u = variant_unit(hash_word(seed, kDrumTakeTag, row, tick));
  const std::uint8_t pick = candidates[std::min(n - 1, static_cast<std::size_t>(u * static_cast<double>(n)))];
  // The key's memory is updated along with the row's, so that the next hit avoids this recording
  // even when it uses another technique.
  row_slot[row] = key_slot[key] = slot(key, velocity, pick);
  key_variant[key] = pick;
  return pick;
}

}  // namespace drum_takes

namespace bass {

void build_bass_part(const Accompaniment& plan, Score& score) {
  const std::uint64_t short_ticks = tempo_ticks(35.0, score.ticks_per_quarter, score.tempo);
  const std::uint64_t muted_ticks = tempo_ticks(180.0, score.ticks_per_quarter, score.tempo);
  bass_takes::Chooser chooser;
  for (const arranger::PartEvent& e : plan.bass_events) {
    // Skipped before choosing, so a silent event does not change which takes follow.
    if (!e.pitch || e.velocity == 0) continue;
    std::uint64_t length = e.length;
    std::uint8_t velocity = e.velocity;
    if (e.articulation == 2) length = std::min(length, muted_ticks);
    if (e.articulation == 5) {
      length = std::min(length, short_ticks);
      velocity = std::min<std::uint8_t>(velocity, 46);
    }
    ScoreEvent out;
    out.start = e.start;
    out.end = base::ticks_add_sat(e.start, length);
    out.key = *e.pitch;
    out.velocity = velocity;
    // Three semitones share a position: 28 to 30 give 0 and 40 gives (40 - 28) / 3 = 4. Lower
    // pitches are handled first because the unsigned subtraction would wrap.
    const std::size_t position = *e.pitch < 28 ? 0 : (*e.pitch - 28u) / 3u;
    out.variant = chooser.choose(position, 3, e.start, section_seed(plan, e.start, 0));
    score.events.push_back(out);
  }
}

}  // namespace bass

namespace drums {

void build_drum_part(const Accompaniment& plan, const DrumChokeRule& chokes, Score& score) {
  struct Hit {
    const arranger::PartEvent* event;
    bool choke;
    std::uint8_t key;
  };
  std::vector<Hit> hits;
  hits.reserve(plan.drum_events.size());
  for (const arranger::PartEvent& e : plan.drum_events) {
    const auto piece = arranger::drum_piece(e.role);
    hits.push_back({&e, e.articulation == kChokeTechnique && plays_chokes(plan, chokes, e.start),
                    sequencer::gm_note(piece, e.articulation)});
  }
  // Chokes go before notes at the same tick, so a choke cuts what is already ringing and not a
  // note that starts with it. The chooser and latest rely on the time order as well.
  base::stable_sort(hits, [](const Hit& a, const Hit& b) {
    if (a.event->start != b.event->start) return a.event->start < b.event->start;
    if (a.choke != b.choke) return a.choke;
    return a.key < b.key;
  });
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // For each key, the index in score.events of its last note not yet choked. Indexes survive the
  // vector's growth but not an erase, so empty notes are removed only after the loop. Keys must be
  // below 128.
  std::array<std::size_t, 128> latest;
  latest.fill(kNone);
  drum_takes::Chooser chooser;
  for (const Hit& h : hits) {
    const arranger::PartEvent& e = *h.event;
    if (h.choke) {
      for (std::uint8_t k : piece_keys(arranger::drum_piece(e.role))) {
        if (latest[k] == kNone) continue;
        ScoreEvent& cut = score.events[latest[k]];
        cut.end = std::min(cut.end, e.start);
        latest[k] = kNone;
      }
      continue;
    }
    // Tested after the choke branch, so a choke works whatever its velocity.
    if (e.velocity == 0) continue;
    ScoreEvent out;
    out.start = e.start;
    out.end = base::ticks_add_sat(e.start, e.length);
    out.key = out.lane = h.key;
    out.velocity = e.velocity;
    out.variant = chooser.choose(h.key, e.articulation, e.velocity, e.start, section_seed(plan, e.start, 1));
    latest[h.key] = score.events.size();
    score.events.push_back(out);
  }
  // A choke at a note's own start leaves nothing to play.
  std::erase_if(score.events, [](const ScoreEvent& e) { return e.end <= e.start; });
}

}  // namespace drums

namespace keys {

Result<void, std::string> build_keys_part(const std::optional<KeyboardEvents>& keyboard, Score& score) {
  if (!keyboard) return std::unexpected("No keyboard in this performance");
  for (const KeyboardEvents::Note& n : keyboard->notes) {
    ScoreEvent e;
    e.start = n.start;
    e.end = n.end;
    e.key = n.key;
    e.velocity = n.velocity;
    e.lane = n.hand;
    score.events.push_back(e);
  }
  // A span becomes two separate entries; build_parts may later remove the press but leaves the
  // release.
  for (const KeyboardEvents::PedalSpan& p : keyboard->pedals) {
    score.timeline.push_back({kPedalDown, 0, p.down});
    score.timeline.push_back({kPedalUp, 0, p.up});
  }
  for (std::uint64_t tick : keyboard->releases) score.timeline.push_back({kAllSoundOff, 0, tick});
  return {};
}

}  // namespace keys

namespace guitar {

Result<void, std::string> build_guitar_part(const Accompaniment& plan, const std::optional<GuitarPlay>& play,
                                            Score& score) {
  if (!play) return std::unexpected("No guitar in this performance");
  for (const GuitarPlay::Placement& p : play->placements) {
    if (p.shape >= play->shapes.size()) return std::unexpected("Unknown grip setup");
    const GuitarPlay::Shape& shape = play->shapes[p.shape];
    ScoreGrip grip;
    grip.start = p.start;
    grip.end = p.end;
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      const GuitarPlay::ShapeEntry& entry = shape.strings[s];
      grip.strings[s] =
          entry.kind == arranger::FingeringSlot::kFretted ? GripString{1, entry.value} : GripString{entry.kind, 0};
      // Summed as unsigned so that the result can pass 255: 250 + 10 = 260 becomes kNoFret instead
      // of wrapping to 4.
      const unsigned fret = unsigned{shape.base_fret} + shape.offsets[s];
      grip.frets[s] = fret > 255 ? kNoFret : static_cast<std::uint8_t>(fret);
    }
    score.grips.push_back(grip);
  }
  base::stable_sort(score.grips, [](const ScoreGrip& a, const ScoreGrip& b) { return a.start < b.start; });

  std::array<std::optional<std::uint8_t>, kGuitarStrings> previous{};
  for (const GuitarPlay::Note& n : play->notes) {
    // Must come before the string is used as an index into previous.
    if (n.string >= kGuitarStrings) return std::unexpected("Invalid guitar string");
    const GenerationOptions& o = options_at(plan, n.start);
    // A guitar request in the section's options wins over the plan's. With neither, the seed is
    // the base seed of the options in force.
    const auto& request = o.guitar ? o.guitar : plan.generation_options.guitar;
    const std::uint64_t seed = request ? request->seed : o.base_seed;
    ScoreEvent e;
    e.start = n.start;
    e.end = n.end;
    e.key = n.key;
    e.velocity = n.velocity;
    e.lane = n.string;
    e.fretted = 1;
    e.detail = n.gesture;
    e.variant = static_cast<std::uint8_t>(
        std::min(2.0, std::floor(variant_unit(hash_word(seed, kGuitarTakeTag, n.string, n.start)) * 3.0)));
    // On a repeat, a draw under a second tag picks between the two other takes: after take 1 these
    // are 0 and 2, and a draw of 0.5 or more gives the higher one.
    if (previous[n.string] == e.variant) {
      const bool second = variant_unit(hash_word(seed, kGuitarPickTag, n.string, n.start)) * 2.0 >= 1.0;
      const std::uint8_t others[2] = {static_cast<std::uint8_t>((e.variant + 1) % 3),
                                      static_cast<std::uint8_t>((e.variant + 2) % 3)};
      e.variant = std::min(others[0], others[1]);
      if (second) e.variant = std::max(others[0], others[1]);
    }
    previous[n.string] = e.variant;
    // A note that lasts to the loop's end or beyond gets no lift sound.
    if (request && request->playing_mode == 2 && n.end < score.loop_length) {
      e.lift = 1;
      // Lift takes are numbered after the three note takes: a draw of 0.6 gives 0.6 * 4 = 2.4, so
      // 3 + 2 = 5, and the cap keeps the result within 3 to 6.
      e.lift_variant = static_cast<std::uint8_t>(
          3 + std::min(3.0, std::floor(variant_unit(hash_word(seed, kGuitarLiftTag, n.string, n.start)) * 4.0)));
    }
    score.events.push_back(e);
  }
  return {};
}

}  // namespace guitar

namespace expression {

Result<Score, std::string> build_parts(const sequencer::Song* song, const Accompaniment& plan, std::uint8_t role,
                                       bool /*full_check*/, const BandExtras& extras) {
  // Without a song there is no second clock to compare, and the score gets no chords.
  if (song != nullptr &&
      (song->length_ticks != plan.timeline_length || song->ticks_per_quarter != plan.ticks_per_quarter)) {
    return std::unexpected(kClocksDiffer);
  }
  if (plan.timeline_length == 0 || plan.ticks_per_quarter == 0 || !std::isfinite(plan.tempo) || !(plan.tempo > 0.0F)) {
    return std::unexpected(kClocksDiffer);
  }
  Score score;
  score.loop_length = plan.timeline_length;
  score.tempo = plan.tempo;
  score.ticks_per_quarter = plan.ticks_per_quarter;
  score.role = role;
  if (song != nullptr) {
    for (const sequencer::SongChord& c : song->chords) {
      score.chords.push_back({c.symbol, c.start_tick, base::ticks_add_sat(c.start_tick, c.length_ticks)});
    }
  }
  switch (role) {
    case kBassRole: bass::build_bass_part(plan, score); break;
    case kDrumsRole: drums::build_drum_part(plan, extras.chokes, score); break;
    case kGuitarRole:
      if (auto built = guitar::build_guitar_part(plan, extras.guitar, score); !built)
        return std::unexpected(built.error());
      break;
    default:
      if (auto built = keys::build_keys_part(extras.keyboard, score); !built) return std::unexpected(built.error());
      break;
  }
  // The section in which the pedal goes down decides.
  std::erase_if(score.timeline, [&](const TimelineEntry& e) {
    return e.kind == kPedalDown && length_level(options_at(plan, e.tick), role) < kPedalLengthFloor;
  });
  // Runs after the builders, when chokes and length caps have settled the note ends. The dials
  // come from the section where a note starts, even if it rings on into the next.
  for (ScoreEvent& e : score.events) {
    const GenerationOptions& o = options_at(plan, e.start);
    apply_expression(role, score.ticks_per_quarter, accent_level(o, role), length_level(o, role), e);
  }
  return Score::finish(std::move(score));
}

}  // namespace expression

}  // namespace qz::player
