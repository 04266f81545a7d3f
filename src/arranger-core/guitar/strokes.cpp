/*
 * Plans which guitar strokes fall on which ticks and returns one stroke list per sounding chord. A
 * bar walk splits each bar into beat groups, picks pattern or fill cells, varies them with seeded
 * draws and places them through the half- or double-time mapping. The collected strokes are sorted
 * and thinned to one per tick, then cut up by chord, with silenced spans removed and a full stroke
 * at the head of a list where there is room. A later step replaces strokes under instruction spans
 * with single strikes; it pairs lists with chords by position, so both steps must skip the same
 * no-chord entries.
 */
#include "arranger-core/guitar/strokes.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/guitar/phrasing.hpp"
#include "arranger-core/style/assembly/strum_cells.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "base/try.hpp"
#include "rhythm-core/timing/chart_meter.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

// Fixed seed tags of the phrase variation and the fill decision.
constexpr std::uint64_t kPhraseVariationTag = base::tag_rotated(base::tag("SSPV"));
constexpr std::uint64_t kFillDecisionTag = base::tag_rotated(base::tag("SSFD"));

constexpr std::uint8_t kNoMode = GuitarConfig::kNoPlayingMode;
constexpr std::uint8_t kHalfTime = 1;
constexpr std::uint8_t kDoubleTime = 2;

std::unexpected<GuitarError> song_error(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Song{std::move(text)}});
}

Tick chord_end(const sequencer::SongChord& c) { return base::ticks_add_sat(c.start_tick, c.length_ticks); }

// Takes a normalised mode; a raw 7 has to become 5 first.
bool picked(std::uint8_t n) { return n == 1 || n == 3 || n == 5; }

// Stable order by tick, a full stroke first at equal ticks, then one stroke
// per tick.
void order_strokes(StrokeList& list) {
  base::stable_sort(list, [](const ScoreStroke& a, const ScoreStroke& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.full > b.full;
  });
  // std::unique keeps the first of equal neighbours, so the sort order above decides that the full
  // stroke survives.
  list.erase(std::unique(list.begin(), list.end(),
                         [](const ScoreStroke& a, const ScoreStroke& b) { return a.tick == b.tick; }),
             list.end());
}

// The part's own feel wins over the groove feel of the manifest, and straight is the fallback.
rhythm::Feel source_feel(const SourceSettings& settings) {
  if (settings.config.feel) return *settings.config.feel;
  if (settings.manifest.engine.grooveFeel) return *settings.manifest.engine.grooveFeel;
  return rhythm::Feel::straight();
}

// Beat groups of one native-pulse bar, in units of the bar's beat unit.
std::vector<std::uint8_t> native_groups(const rhythm::BarPosition& position) {
  const std::uint8_t n = position.meter.numerator;
  std::vector<std::uint8_t> groups;
  // With a denominator of 8 or more, written groups win. Otherwise 6, 9 and 12 split into threes,
  // while other counts split into twos with a closing three if odd: 7 gives 2, 2, 3 and 5 gives 2,
  // 3. Below 8 each beat is its own group.
  if (position.meter.denominator > 7) {
    if (!position.groups.empty()) return {position.groups.begin(), position.groups.end()};
    if (n < 6 || n % 3 != 0) {
      std::uint8_t rest = n;
      while (rest > 0) {
        if (rest == 3 || rest == 1) {
          groups.push_back(rest);
          break;
        }
        groups.push_back(2);
        rest = static_cast<std::uint8_t>(rest - 2);
      }
    } else {
      groups.assign(n / 3, 3);
    }
  } else {
    groups.assign(n, 1);
  }
  return groups;
}

}  // namespace

namespace strokes {

// Folds modes with both bits 2 and 4 set onto 4 and 5, keeping the low bit: 6 becomes 4 and 7
// becomes 5. The no-mode value counts as 0.
std::uint8_t normalised_mode(std::uint8_t playing_mode) {
  if (playing_mode == kNoMode) return 0;
  if ((playing_mode & 6) == 6) return static_cast<std::uint8_t>(4 + (playing_mode & 1));
  return playing_mode;
}

// Sizes 2, 2, 3 with a pulse of 240 become 480, 480, 720.
std::vector<Tick> group_lengths_in_ticks(std::vector<std::uint8_t> sizes, Tick pulse) {
  std::vector<Tick> lengths;
  lengths.reserve(sizes.size());
  for (const std::uint8_t size : sizes) lengths.push_back(size * pulse);
  return lengths;
}

namespace {

// The map must reach the song's end, and the number of bar pieces is capped. Stroke planning walks
// the same range, so this cap bounds its bar loop too.
Result<void, GuitarError> check_physical_meter(const rhythm::MeterMap& map, const sequencer::Song& song) {
  if (map.length_ticks() < song.length_ticks) {
    return song_error(rhythm::message(
        rhythm::TimelineError{rhythm::timeline_error::InvalidRange{0, song.length_ticks, map.length_ticks()}}));
  }
  rhythm::BarPositions bars(map, 0, song.length_ticks);
  std::uint64_t count = 0;
  while (bars.next()) {
    if (++count > StrokeLimits::kMaxBars) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"physical meter fragments"}});
    }
  }
  return {};
}

}  // namespace

// Returns the map it checked, so the caller can go on with it instead of building a second one.
Result<rhythm::MeterMap, GuitarError> check_physical_meter(const sequencer::Song& song) {
  auto map = sequencer::Song::meter_map(song);
  if (!map) return song_error(map.error().text);
  QZ_TRY(check_physical_meter(*map, song));
  return std::move(*map);
}

Result<void, GuitarError> check_physical_meter(const MeteredSong& song) {
  return check_physical_meter(song.meter_map(), song.song());
}

// Rewrites a pattern's stroke code for the playing mode; without a mode, code and string pass
// through. In a picked mode codes 0, 1 and 3 all come out as 3. In other modes a code 3 that names
// a string turns into 1 for strings above 2 and into 0 for strings 1 and 2.
MappedStroke map_stroke_code(const SourceSettings& settings, std::uint8_t code, std::uint8_t string) {
  if (settings.config.playing_mode == kNoMode) return {code, string};
  const std::uint8_t n = normalised_mode(settings.config.playing_mode);
  const bool pick = picked(n);
  switch (code) {
    case 0: return pick ? MappedStroke{3, 0} : MappedStroke{0, string};
    case 1: return pick ? MappedStroke{3, 5} : MappedStroke{1, string};
    case 2: return n == 5 ? MappedStroke{3, 2} : MappedStroke{2, string};
    case 3: {
      if (string != 0) {
        if (pick) return {3, string};
        return {static_cast<std::uint8_t>(string > 2 ? 1 : 0), string};
      }
      if (pick) return {3, 0};
      // Code 3 without a string stays 3 in modes 2 and 4 if the role or the subgenre asks for it;
      // otherwise it falls back to code 0.
      if (n == 2 || n == 4) {
        constexpr std::uint8_t kPickedRoles[] = {2, 5, 7, 14, 16, 17, 18, 26};
        const bool role_picks =
            std::find(std::begin(kPickedRoles), std::end(kPickedRoles), settings.role) != std::end(kPickedRoles);
        const auto sub = settings.manifest.catalogRecipe;
        const bool genre_picks =
            sub && (*sub == Subgenre::GarageRock || *sub == Subgenre::BluesRock || *sub == Subgenre::FolkRock);
        return (role_picks || genre_picks) ? MappedStroke{3, 0} : MappedStroke{0, 0};
      }
      return {0, 0};
    }
    default: return {code, string};
  }
}

// Places quarter-step 0 to 3 within a beat group. A dotted group has three slots, so integer
// division maps the steps to slots 0, 0, 1, 2: a group of 720 gives 0, 0, 240, 480, with no swing.
// Otherwise step 2 of a 480 group is 240 before the feel is applied.
Result<Tick, std::string> cell_offset(Tick group, std::uint8_t position, bool dotted, rhythm::Feel feel) {
  if (dotted) return group * ((3u * position) / 4u) / 3u;
  auto swung = rhythm::Feel::swing_ticks(feel, group * position / 4u, group);
  if (!swung) return std::unexpected(std::string(rhythm::message(swung.error())));
  return *swung;
}

AltPosition alt_position(const rhythm::BarPiece& bar, std::uint8_t alt_mode, std::uint8_t pass, Tick x) {
  const Tick length = bar.position.bar_ticks;
  switch (alt_mode) {
    // Half time spreads one pattern bar over two real bars. With a length of 1920, x 480 lands on
    // 960 of an even bar, while x 1440 doubles to 2880 and lands on 960 of the next, odd bar. Each
    // x belongs to one of the two bars and is reported as outside the other.
    case kHalfTime: {
      const Tick e = (bar.position.bar % 2 == 1) ? length : 0;
      const Tick twice = base::ticks_mul_sat(x, 2);
      if (e <= twice && twice < base::ticks_add_sat(length, e)) return {true, twice - e};
      return {false, 0};
    }
    // Double time squeezes two passes into one bar: x 480 lands on 240 in pass 0 and on 1200 in
    // pass 1 of a 1920 bar. Subtracting the half rounds odd values up.
    case kDoubleTime: {
      const Tick y = base::ticks_add_sat(x, base::ticks_mul_sat(pass, length));
      return {true, y - y / 2};
    }
    default: return {true, x};
  }
}

Result<std::vector<StrokeList>, GuitarError> build_score_strokes(const sequencer::Song& song,
                                                                 const SourceSettings& settings) {
  QZ_TRY_ASSIGN(const rhythm::MeterMap map, check_physical_meter(song));
  return build_score_strokes(map, song, settings);
}

// Does not repeat the coverage and bar-count checks, so the map should be one that has passed
// check_physical_meter for this song.
Result<std::vector<StrokeList>, GuitarError> build_score_strokes(const rhythm::MeterMap& map,
                                                                 const sequencer::Song& song,
                                                                 const SourceSettings& settings) {
  // Refused before any planning: silences are the one kind of guitar instruction this function can
  // carry out, by leaving strokes out.
  for (const auto& i : song.playback_instructions) {
    if (i.part == sequencer::InstructionPart::Comping && i.kind != sequencer::instruction_kind::kSilence) {
      return std::unexpected(GuitarError{
          GuitarError::Control{"guitar Hold/Shot/SuppressAttacks requires an explicit performed instruction adapter"}});
    }
  }

  const GuitarConfig& config = settings.config;
  const rhythm::Feel feel = source_feel(settings);
  const std::uint8_t mode = config.playing_mode;
  // The three fill styles exclude each other: modes above 3 swap in fill cells, modes 2 and 3
  // alter existing strokes, and modes 0, 1 or no mode add one turnaround stroke.
  const bool section_fills = mode > 3 && mode != kNoMode;
  const bool turnaround_allowed = !(mode > 1 && mode != kNoMode);
  const bool grace = mode == 2 || mode == 3;
  // True for modes 4 to 7 and false for 8 to 15, so it is narrower than the test for section
  // fills.
  const bool figures = (mode & 12) == 4;
  const bool native = settings.pulse_policy == SourceSettings::kNativePulse;
  const std::uint8_t passes = settings.alt_mode == kDoubleTime ? 2 : 1;
  // Both draws start from the same configured seed; the different tags keep the fill decision from
  // following the phrase variation.
  const std::uint64_t phrase_seed = config.seed ^ kPhraseVariationTag;
  const std::uint64_t fill_seed = config.seed ^ kFillDecisionTag;
  const std::uint8_t turnaround_code = mode == 1 ? 3 : 1;
  const std::vector<StrumCell> resolved = StrumPattern::resolve(settings);

  StrokeList all;
  std::uint64_t group_count = 0;
  rhythm::BarPositions bars(map, 0, song.length_ticks);
  while (const auto piece = bars.next()) {
    const rhythm::BarPosition& position = piece->position;
    const Tick bar_length = position.bar_ticks;
    const Tick phase = position.offset_ticks;

    // a. Beat groups as lengths in ticks.
    std::vector<Tick> groups;
    std::uint64_t offset_index = 0;
    if (native) {
      // A 4/4 bar of 1920 ticks has a unit of 480. The zero test guards the division.
      const Tick unit = position.meter.numerator == 0 ? 0 : bar_length / position.meter.numerator;
      for (const std::uint8_t count : native_groups(position)) groups.push_back(count * unit);
    } else {
      const bool last = piece->end_tick >= song.length_ticks;
      // Chart pulses are laid out from the barline, so a piece must begin on a downbeat and be
      // complete. The last piece may be cut short by the end of the song.
      if (phase != 0 || (!last && piece->end_tick - piece->start_tick != bar_length)) {
        return song_error(
            "new chart-pulse source planning needs a downbeat start and complete internal bars; captured "
            "partial occurrences must use source composition");
      }
      const auto meter = rhythm::ChartMeter::from_written(
          position.meter.numerator, position.meter.denominator, song.ticks_per_quarter, position.groups,
          static_cast<std::uint32_t>(settings.chart_meter_revision),
          settings.pulse_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths);
      if (!meter) return song_error(rhythm::message(meter.error()));
      // A pulse group of n pulses is n groups of one pulse each.
      for (const rhythm::ChartPulse& pulse : meter->pulses) {
        const std::uint8_t n = std::max<std::uint8_t>(pulse.numerator, 1);
        const auto lengths =
            group_lengths_in_ticks(std::vector<std::uint8_t>(n, 1), (pulse.end_tick - pulse.start_tick) / n);
        groups.insert(groups.end(), lengths.begin(), lengths.end());
      }
      // Lets the four-beat pattern run on across barlines: after a bar of three groups the next
      // bar starts at beat index 3. Native bars leave it at 0 and restart the pattern.
      offset_index = group_count;
    }

    // b. Section flag.
    const Tick bar_end = base::ticks_add_sat(piece->start_tick - phase, bar_length);
    bool section_end = bar_end >= song.length_ticks;
    for (const auto& s : song.sections) section_end = section_end || s.end_tick == bar_end;
    const bool s_flag = section_end && section_fills;

    // c. Bar number.
    std::uint64_t bar_number = position.bar;
    // Numbers pattern bars, not written ones. In half time bars 4 and 5 share number 2; in double
    // time bar 4 becomes 8 and its two passes use 8 and 9.
    if (settings.alt_mode == kHalfTime) bar_number /= 2;
    if (settings.alt_mode == kDoubleTime) bar_number *= 2;

    auto place = [&](std::uint8_t pass, Tick x, ScoreStroke stroke) {
      const AltPosition at = alt_position(*piece, settings.alt_mode, pass, x);
      // Drops strokes that the mapping puts in another bar, before the start of a partial piece or
      // past its end. For a piece that begins 480 ticks into its bar, position 960 lands 480 ticks
      // after the piece's start.
      if (!at.in_bar || at.position < phase || at.position >= bar_length) return;
      const Tick tick = piece->start_tick + (at.position - phase);
      if (tick >= piece->end_tick) return;
      stroke.tick = tick;
      all.push_back(stroke);
    };

    for (std::uint8_t p = 0; p < passes; ++p) {
      const std::uint64_t h = bar_number + p;
      std::optional<std::vector<StrumCell>> bar_figure;
      std::vector<StrumCell> fill_figure;
      if (figures) {
        bar_figure = phrasing::bar_figure(settings, h);
        fill_figure = phrasing::fill_figure(settings, h);
      }
      // A bar without a figure of its own falls back to the resolved pattern.
      const std::vector<StrumCell>& cells = bar_figure ? *bar_figure : resolved;
      // Dividing by 4 gives all bars of a four-bar phrase the same draw. The bits of the result
      // act separately: 1 delays a step, 2 swaps strings and 4 flips the direction, so a value of
      // 5 delays and flips.
      const double draw = 8.0 * base::unit(base::spread(h / 4) ^ phrase_seed);
      const auto variation = static_cast<std::uint8_t>(std::clamp(std::floor(draw), 0.0, 255.0));
      const bool phrase_end = h % 4 == 3;
      bool fill_bit = false;
      // A fill is considered in the fourth bar of a phrase or at a section's end. In double time
      // the section case waits for the second pass, which is the one that reaches the barline.
      if (config.fill > 0.0f && (phrase_end || ((passes == 1 || p == 1) && s_flag))) {
        fill_bit = static_cast<double>(config.fill) > base::unit(base::spread(h) ^ fill_seed);
      }
      const bool fill_zone = fill_bit && section_fills;
      // Fills take the last two groups, or start at the first when there are fewer than two. In a
      // bar of four groups they start at group 2, which reads fill cells from step 0 again.
      const std::size_t first_fill = groups.size() >= 2 ? groups.size() - 2 : 0;
      const bool last_step_shift = phrase_end && (variation & 1) != 0;

      Tick group_start = 0;
      for (std::size_t w = 0; w < groups.size(); ++w) {
        const Tick n = groups[w];
        const bool in_zone = fill_zone && w >= first_fill;
        const std::vector<StrumCell>& source_cells = in_zone ? fill_figure : cells;
        // Each group reads the four steps that share its index, so step 14 belongs to index 3 at
        // quarter-step 2. A fifth group in a native bar reads index 0 again.
        const std::uint64_t index = in_zone ? w - first_fill : (w + offset_index) % 4;
        for (const StrumCell& cell : source_cells) {
          if (cell.step / 4u != index) continue;
          std::uint8_t q = cell.step % 4;
          if (cell.full == 0 && !figures && q == 2 && last_step_shift) q = 3;
          // Dotted means three beat units in a native bar with a denominator of 8 or more: in 6/8
          // with 1440 ticks the unit is 240 and the group 720.
          const bool dotted = position.meter.denominator > 7 && native &&
                              n == 3 * (bar_length / std::max<Tick>(position.meter.numerator, 1));
          const auto offset = cell_offset(n, q, dotted, feel);
          if (!offset) return song_error(offset.error());
          std::uint8_t code = cell.stroke;
          std::uint8_t string = cell.string;
          if (cell.full == 0 && !figures && (variation & 2) != 0 && code == 3) {
            if (string == 3) {
              string = 5;
            } else if (string == 5) {
              string = 3;
            }
          }
          std::uint8_t fill = 0;
          if (in_zone) {
            fill = 1;
          } else if (fill_bit && grace && cell.full == 0 && w >= first_fill) {
            fill = 1;
            if (mode == 2) {
              code = 1;
            } else if (code == 3 && string != 0) {
              constexpr std::uint8_t kGraceStrings[] = {0, 4, 3, 2, 1, 3};
              string = kGraceStrings[std::min<std::uint8_t>(string, 5)];
            }
          }
          // Mapping comes last because the variation and grace steps above test the pattern's own
          // codes.
          const MappedStroke mapped = map_stroke_code(settings, code, string);
          std::uint8_t direction = cell.direction;
          if (cell.full == 0 && !figures && (variation & 4) != 0) direction ^= 1;
          place(p, base::ticks_add_sat(group_start, *offset),
                ScoreStroke{0, mapped.stroke, mapped.string, direction, cell.emphasis, cell.full, fill});
        }
        group_start = base::ticks_add_sat(group_start, n);
      }

      if (fill_bit && turnaround_allowed && !groups.empty()) {
        Tick x = 0;
        if (native) {
          // Seven eighths of the bar: tick 1680 of 1920.
          x = bar_length * 7 / 8;
        } else {
          const Tick last = groups.back();
          const auto offset = cell_offset(last, 2, false, feel);
          if (!offset) return song_error(offset.error());
          // Half-way through the last group, after swing. A straight last group of 480 in a 1920
          // bar gives 240 + 1440 = 1680. The minimum keeps the subtraction from going below zero.
          x = base::ticks_add_sat(*offset, bar_length - std::min(last, bar_length));
        }
        place(p, x, ScoreStroke{0, turnaround_code, 5, 1, 0, 0, 1});
      }
    }
    group_count += groups.size();
  }

  // Strokes were appended cell by cell and pass by pass, so they are not yet in tick order, which
  // the binary search per chord depends on.
  order_strokes(all);

  auto instructions = sequencer::PlaybackInstructions::make(song.playback_instructions, song.length_ticks);
  if (!instructions) return song_error(sequencer::message(instructions.error()));
  std::vector<std::pair<Tick, Tick>> guitar_spans;
  for (const auto& i : instructions->items) {
    if (i.part == sequencer::InstructionPart::Comping) guitar_spans.emplace_back(i.start_tick, i.end_tick);
  }
  auto inside_span = [&](Tick tick) {
    return std::any_of(guitar_spans.begin(), guitar_spans.end(),
                       [&](const auto& s) { return s.first <= tick && tick < s.second; });
  };

  auto ticks = [&](std::uint64_t ms) {
    return admission::ms_to_ceiling_ticks(ms, admission::source_ceiling_tempo(settings, GuitarConfig::kCatalogRevision),
                                          song.ticks_per_quarter);
  };
  // Time a full stroke needs before the chord ends. Modes with the low bit clear also count five
  // string sweeps: a gate of 60 ms and a sweep of 8 ms make 100 ms, against 60 ms for the others.
  const Tick strum_time = (mode & 1) == 0 ? ticks(std::uint64_t{config.min_gate_ms} + 5u * config.sweep_ms_per_string)
                                          : ticks(config.min_gate_ms);
  const std::uint8_t harmonic_code = picked(normalised_mode(mode)) ? 3 : 0;

  std::vector<StrokeList> lists;
  for (const auto& chord : song.chords) {
    // No-chord entries get no list, while a sounding chord gets one even if it is empty. List k
    // therefore belongs to the k-th sounding chord.
    if (chord::is_no_chord(chord)) continue;
    const Tick end = chord_end(chord);
    StrokeList list;
    const auto first = std::lower_bound(all.begin(), all.end(), chord.start_tick,
                                        [](const ScoreStroke& s, Tick t) { return s.tick < t; });
    for (auto it = first; it != all.end() && it->tick < end; ++it) {
      if (!inside_span(it->tick)) list.push_back(*it);
    }
    // The first stroke becomes the chord's full downstroke if it leaves enough time, and it keeps
    // its tick. If strum_time is 200, a first stroke at 1800 in a chord ending at 1920 is too
    // late, so a full stroke is inserted at the chord's start instead, unless that tick is
    // silenced.
    if (!list.empty() && end >= base::ticks_add_sat(list.front().tick, strum_time)) {
      ScoreStroke& head = list.front();
      // Figures keep the stroke and string they were written with; other patterns switch to the
      // mode's default code over the whole chord.
      if (figures) {
        head.fill = 0;
      } else {
        head.stroke = harmonic_code;
        head.string = 0;
      }
      head.direction = 0;
      head.emphasis = 1;
      head.full = 1;
    } else if (!inside_span(chord.start_tick)) {
      list.insert(list.begin(), ScoreStroke{chord.start_tick, harmonic_code, 0, 0, 1, 1, 0});
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

}  // namespace strokes

namespace lane {

// Expects the lists in the order build_score_strokes returns them. Without a lane the strokes come
// back unchanged.
std::vector<StrokeList> apply_instruction_anchors(const HarmonyLane* lane, const std::vector<StrokeList>& strokes,
                                                  const sequencer::Song& song) {
  if (lane == nullptr) return strokes;
  std::vector<StrokeList> groups;
  std::size_t k = 0;
  for (const auto& chord : song.chords) {
    if (chord::is_no_chord(chord)) continue;
    if (k >= strokes.size()) break;
    const Tick end = chord_end(chord);
    StrokeList list;
    // Strokes under any span are removed first, so the strike added below replaces them. A Hold
    // from 960 to 1920 drops strokes at 960 and 1440 and leaves one at 960.
    for (const ScoreStroke& s : strokes[k]) {
      const bool covered = std::any_of(lane->spans.begin(), lane->spans.end(), [&](const LaneSpan& span) {
        return span.start_tick <= s.tick && s.tick < span.end_tick;
      });
      if (!covered) list.push_back(s);
    }
    for (const LaneSpan& span : lane->spans) {
      // Every instruction strike (Hold, Shot, Restrike) is one complete
      // strike exactly at its start.
      if ((span.kind == sequencer::instruction_kind::kHold || span.kind == sequencer::instruction_kind::kShot ||
           span.kind == sequencer::instruction_kind::kRestrike) &&
          chord.start_tick <= span.start_tick && span.start_tick < end) {
        list.push_back(ScoreStroke{span.start_tick, 0, 0, 0, 1, 1, 0});
      }
    }
    base::stable_sort(list, [](const ScoreStroke& a, const ScoreStroke& b) { return a.tick < b.tick; });
    // Spans that start on the same tick collapse to one strike, the first in lane order, because
    // the sort is stable.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const ScoreStroke& a, const ScoreStroke& b) { return a.tick == b.tick; }),
               list.end());
    groups.push_back(std::move(list));
    ++k;
  }
  return groups;
}

}  // namespace lane

}  // namespace qz::arranger
