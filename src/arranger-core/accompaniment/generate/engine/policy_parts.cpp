/*
 * Builds the drum part of a song section and pairs it with the bass. lock_with_previous_plan
 * copies locked tracks, composes the others and then runs touch over the drums. A drum composition
 * first passes check_section_inputs, then takes either the catalog score or pattern_road, adds
 * fills and humanises the result; catalog parts are also normalised and, last, go through recovery
 * at the tempo ceiling. That order matters because recovery edits the events in place, so the copy
 * kept for another tempo is taken just before it. Spare event buffers are the one state that
 * outlives a call, and they are per thread.
 */
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"
#include "arranger-core/accompaniment/generate/engine/fills.hpp"
#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/accompaniment/generate/engine/measures.hpp"
#include "arranger-core/accompaniment/performance/embellish.hpp"
#include "arranger-core/accompaniment/phrase/motif.hpp"
#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "base/try.hpp"

namespace qz::arranger {

namespace {

// The position in this table is the piece number found in PartEvent::role, so the order is part of
// the result: swapping two entries swaps the words their velocity offsets are mixed with.
constexpr std::array<std::uint64_t, 10> kPieceTags{
    base::tag("KICK"), base::tag("SNAR"), base::tag("CHAT"), base::tag("OHAT"), base::tag("PHAT"),
    base::tag("RIDE"), base::tag("CRSH"), base::tag("LTOM"), base::tag("MTOM"), base::tag("HTOM")};

// Zero fails this test, as do values such as 3 or 64; tuned_drum_spec then falls back to a
// denominator of 4.
bool power_of_two_denominator(std::uint8_t d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32; }

// With 4 subdivisions the steps 0, 1 and 2 give 2, 4 and 8; with 3 they give 1, 3 and 6, since
// halving starts above 3. The top step is held at 8, so 6 subdivisions give 8 and not 12. The
// result is at least 1 even for 0 subdivisions.
std::uint8_t beat_density(std::uint8_t subdivisions, std::uint8_t step) {
  switch (step) {
    case 0: return subdivisions > 3 ? static_cast<std::uint8_t>(subdivisions / 2) : std::uint8_t{1};
    case 1: return std::max<std::uint8_t>(1, subdivisions);
    default: return std::clamp<std::uint8_t>(static_cast<std::uint8_t>(2 * subdivisions), 1, 8);
  }
}

// Finishing steps shared by both roads and by the meter composition.
template <class StartOf>
void humanize_events(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                     std::vector<PartEvent>& events, StartOf start_of) {
  // The callers differ in start_of alone, which maps an old tick to a humanised one on the
  // caller's own clock; length, velocity and order are then settled the same way for them all.
  const rhythm::Humanizer humanizer = embellish::section_humanizer(song, style.engine, options);
  for (PartEvent& e : events) {
    // The tick from before the move stays the key for the section lookup and the velocity offset,
    // so neither depends on how far the timing shifts this event.
    const Tick old_start = e.start;
    const Tick start = start_of(humanizer, old_start);
    Tick bound = song.length_ticks;
    // A fill has to stop at the end of the section it was written in, while other events may ring
    // on to the end of the song. Looking the section up by the moved start could pick the next
    // section for a fill pushed late.
    if (e.fill != 0) {
      if (const sequencer::SongSection* section = clock::section_at(song, old_start)) bound = section->end_tick;
    }
    e.start = start;
    // The length shrinks just enough to stay within the bound and is never stretched. A fill at
    // 1800 with length 120 in a section ending at 1920, moved to 1805, keeps 115 ticks; moved to
    // 1795, it keeps 120. A start at or past the bound leaves a difference of 0, which becomes 1.
    e.length = std::max<Tick>(1, std::min(base::ticks_sub_sat(bound, start), e.length));
    e.velocity =
        rhythm::Humanizer::velocity_offset(humanizer, e.velocity, style.engine.drum_velocity_variation, old_start,
                                           drums::piece_velocity_tag(e.role), e.articulation == kDrumGhost);
  }
  // Humanising can push neighbours past each other, so order is restored by start and then piece.
  // Events equal in both keep their earlier relative order, which is why the sort has to be
  // stable.
  const auto less = [](const PartEvent& a, const PartEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.role < b.role;
  };
  // Mostly still in order: a stable sort would move nothing then.
  if (!std::is_sorted(events.begin(), events.end(), less)) base::stable_sort_moving_once(events, less);
}

// Groups the chord spans by section, lets check_drum_part clock the groove over them in seconds,
// then converts the hits to tick events with shaped length and velocity. Embellishment and motif
// work on the finished list.
Result<std::vector<PartEvent>, AccompanimentError> pattern_road(const sequencer::Song& song,
                                                                std::span<const std::uint64_t> chord_indices,
                                                                const StyleManifest& style,
                                                                const GenerationOptions& options) {
  const StyleEngine& engine = style.engine;
  // The chord symbols are moved out of this grouping in the two loops below, so its spans must not
  // be read for their symbols afterwards.
  GroupedChordSpans grouped = measures::chord_spans_by_section(song, chord_indices);
  std::vector<SectionReference> references;
  for (SectionChordSpans& group : grouped.sections) {
    SectionReference reference{group.section, {}};
    for (ChordSpanSeconds& span : group.spans)
      reference.chords.push_back({std::move(span.symbol), span.start, span.end});
    references.push_back(std::move(reference));
  }
  std::vector<SectionChords> chart;
  drums::collect_drum_hits(std::move(references), song, chart);
  std::vector<TimedChord> loose;
  for (ChordSpanSeconds& span : grouped.ungrouped) loose.push_back({std::move(span.symbol), span.start, span.end});

  const GrooveSpec spec = drums::tuned_drum_spec(song, engine, options);
  auto line = drums::check_drum_part(chart, loose, spec);
  if (!line) return std::unexpected(AccompanimentError(line.error()));

  std::vector<PartEvent> events;
  // The room beyond the hit count, four events a section, is a guess at what later steps add; it
  // affects reallocation and not the result.
  events.reserve(line->hits.size() + 4 * song.sections.size());
  const drums::RatePair rates = drums::drum_pattern_rates(engine.drum_pattern);
  const double intensity = options.intensity;
  // Holding starts to the last tick leaves at least one tick up to the end of the song. The clamp
  // of the end just below relies on it, as its lower limit of start + 1 must not exceed the song
  // length.
  const Tick last = song.length_ticks - 1;
  const clock::ChordIndex chords(song);
  for (const GrooveHit& hit : line->hits) {
    const Tick start = std::min(ticks_at_seconds(song, hit.start), last);
    const Tick end = std::clamp(ticks_at_seconds(song, hit.end), start + 1, song.length_ticks);
    // Lower intensity plays shorter notes: at intensity 1 the length stays whole, at 0 it loses
    // the full shortening share. With a shortening of 0.2 and intensity 0.5, 100 ticks become 90.
    const double shaped = std::round(static_cast<double>(end - start) *
                                     (1.0 - static_cast<double>(rates.shortening) * (1.0 - intensity)));
    const Tick length =
        std::clamp<Tick>(base::trunc_saturate<Tick>(shaped), 1, std::max<Tick>(1, song.length_ticks - start));
    // Maps the level to 0 to 127, so 0.5 gives 63.5 and rounds to 64. A level that is not finite
    // has to be caught first, because converting NaN to an integer is undefined; it counts as 0.
    const auto byte = static_cast<std::uint32_t>(
        std::isfinite(hit.level) ? std::round(std::clamp(hit.level, 0.0f, 1.0f) * 127.0f) : 0.0f);
    const sequencer::SongSection* section = clock::section_at(song, start);
    const std::uint8_t kind = section != nullptr ? section->kind : kOutsideSections;
    const double v = policy::scale_velocity(byte, kind);
    // The spread changes sign at intensity 0.5: above it accents gain and other hits lose half as
    // much, below it the contrast turns round, and at exactly 0.5 accents make no difference here.
    const double spread = static_cast<double>(rates.accent_spread) * (intensity - 0.5);
    const bool accented = hit.main != 0;
    // The overall factor rises from 0.4 at intensity 0 through 0.7 at 0.25 to 1.0 at 1; the square
    // root makes it climb fastest at the quiet end.
    const double velocity =
        std::round(v * (0.4 + 0.6 * std::sqrt(intensity)) * (1.0 + (accented ? spread : -0.5 * spread)));
    PartEvent event;
    // A hit that falls outside the chords keeps an empty chord id, and one outside the sections
    // keeps its default section id with the kind set to kOutsideSections.
    if (const sequencer::SongChord* chord = chords.at(start)) event.chord_id = chord->id;
    if (section != nullptr) event.section_id = section->id;
    event.start = start;
    event.length = length;
    event.accent = accented ? 1 : 0;
    event.articulation = hit.hit_class == 1 ? kDrumGhost : kDrumPlain;
    event.role = hit.piece;
    event.section_kind = kind;
    // The floor of 1 keeps a very soft hit audible as a note, since a MIDI note-on with velocity 0
    // means note-off.
    event.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 1.0, 127.0));
    events.push_back(std::move(event));
  }
  // A style with a phrase recipe skips this embellishment, while the motif step runs for both
  // sorts of style and sees the embellished events where there are any.
  if (!style.phraseRecipe) embellish::embellish_performance(song, engine, options, events);
  motif::place_motif(song, style, options, events);
  return events;
}

}  // namespace

namespace drums {

// Piece numbers past the table share its last word, so the index stays in range for the whole byte
// range.
std::uint64_t piece_velocity_tag(std::uint8_t piece) {
  return kPieceTags[std::min<std::size_t>(piece, kPieceTags.size() - 1)];
}

Result<GrooveLine, DrumPartError> check_drum_part(const std::vector<SectionChords>& sections,
                                                  const std::vector<TimedChord>& loose, const GrooveSpec& spec) {
  GrooveLine out;
  out.pieces = spec.pieces;
  out.pattern_number = spec.pattern_number;
  // Clocks one chord span and appends its hits. The first failure ends the whole check, so a
  // caller never receives a partly filled line. The length is the greatest one returned by the
  // spans, not their sum.
  const auto run = [&](const TimedChord& chord, const std::optional<std::string>& label, std::uint8_t kind, bool first,
                       std::pair<float, float> window) -> Result<void, DrumPartError> {
    auto line = clocking::generate_groove_hits(chord, spec, label, kind, first, window);
    if (!line) return std::unexpected(line.error());
    for (GrooveHit& hit : line->hits) out.hits.push_back(std::move(hit));
    out.length = std::max(out.length, line->length);
    return {};
  };
  for (const SectionChords& section : sections) {
    const std::optional<std::string> label = section.label;
    for (std::size_t i = 0; i < section.chords.size(); ++i) {
      // The flag marks the first chord of its section, and the window is that of the whole
      // section, not of the single chord.
      if (auto done = run(section.chords[i], label, section.kind, i == 0, {section.start, section.end}); !done) {
        return std::unexpected(done.error());
      }
    }
  }
  if (!loose.empty()) {
    // Loose spans need not be in time order, so both ends are searched for: spans 8 to 10 and 2 to
    // 4 give the window 2 to 10, including the gap between them.
    float low = loose.front().start;
    float high = loose.front().end;
    for (const TimedChord& chord : loose) {
      low = std::min(low, chord.start);
      high = std::max(high, chord.end);
    }
    for (std::size_t i = 0; i < loose.size(); ++i) {
      if (auto done = run(loose[i], std::nullopt, kOutsideSections, i == 0, {low, high}); !done) {
        return std::unexpected(done.error());
      }
    }
  }
  // Hits were appended section by section with the loose ones last, so a loose span from early in
  // the song would otherwise come after later section hits.
  clocking::sort_groove_hits(out.hits);
  if (out.hits.empty()) out.warnings.push_back("drum part contains no hits");
  return out;
}

GrooveSpec tuned_drum_spec(const sequencer::Song& song, const StyleEngine& engine, const GenerationOptions& options) {
  // Starts from the catalog's pattern and overwrites what the song and style decide. Level and
  // ghost level are scaled from the pattern's own values, so a pattern's balance carries through
  // until a clamp is reached.
  GrooveSpec spec = catalog_drum_pattern(engine.drum_pattern);
  spec.clock_kind = 1;
  spec.tempo = song.tempo_bpm;
  spec.meter_numerator = std::clamp<std::uint8_t>(song.time_signature.numerator, 1, 32);
  spec.meter_denominator =
      power_of_two_denominator(song.time_signature.denominator) ? song.time_signature.denominator : std::uint8_t{4};
  // Scenes above 2 act as 2, which also keeps the index into kDensityFactors below within the
  // three steps.
  const std::uint8_t step = std::min<std::uint8_t>(options.drum_scene, 2);
  spec.beat_density = beat_density(engine.drum_subdivisions, step);
  spec.shuffle_amount = std::clamp(engine.swing, 0.0f, GrooveSpec::kMaxShuffle);
  spec.feel = engine.grooveFeel;
  spec.level = std::clamp(spec.level * engine.drumIntensity, 0.0f, 1.25f);
  spec.ghost_level = std::clamp(spec.ghost_level * kDensityFactors[step], 0.0f, 0.85f);
  return spec;
}

}  // namespace drums

namespace policy_parts {

Result<void, AccompanimentError> check_section_inputs(const sequencer::Song& song,
                                                      std::span<const std::uint64_t> chord_indices,
                                                      const StyleManifest& style, const GenerationOptions& options,
                                                      float tempo_ceiling) {
  // A song that fails its own check returns here, before options or style are looked at, so its
  // error wins when several inputs are bad.
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return check_section_inputs(checked, chord_indices, style, options, tempo_ceiling);
}

Result<void, AccompanimentError> check_section_inputs(const limits::CheckedSong& checked,
                                                      std::span<const std::uint64_t> chord_indices,
                                                      const StyleManifest& style, const GenerationOptions& options,
                                                      float tempo_ceiling) {
  const sequencer::Song& song = checked.song();
  // Validation is handed a copy, so the caller's options stay untouched whatever it does to its
  // argument.
  GenerationOptions copy = options;
  if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
  if (auto valid = StyleManifest::validate(style); !valid) return std::unexpected(AccompanimentError(valid.error()));
  if (auto valid = limits::check_tempo_ceiling(song, tempo_ceiling); !valid) return valid;
  for (std::uint64_t index : chord_indices) {
    // An index equal to the chord count is refused too: with 3 chords, 0 to 2 pass and 3 does not.
    // An empty index list passes.
    if (index >= song.chords.size()) {
      return std::unexpected(
          AccompanimentError::invalid_generation_options("section chord index lies outside the song's chords"));
    }
  }
  return {};
}

Result<std::vector<PartEvent>, AccompanimentError> compose_section_parts(const sequencer::Song& song,
                                                                         std::span<const std::uint64_t> chord_indices,
                                                                         const StyleManifest& style,
                                                                         const GenerationOptions& options,
                                                                         float tempo_ceiling, ComposedPart* composed) {
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return compose_section_parts(checked, chord_indices, style, options, tempo_ceiling, composed);
}

namespace {

// The storage of the last held part of each kind this thread's
// compositions gave back, for the next one to hold: a long part's copy
// would otherwise take the same memory from the system again, page by page.
// One of each, and none that grew very large. A spare keeps its events:
// the next copy writes over them, which spares a pass that would only
// destroy them first.
constexpr std::size_t kMostSpareBytes = std::size_t{8} << 20;

// Handing out a reference to thread-local storage needs no lock, but the buffer belongs to the
// calling thread and the reference must not be passed to another.
std::vector<PartEvent>& spare_part(HeldPart kind) {
  thread_local std::array<std::vector<PartEvent>, 2> spares;
  return spares[kind == HeldPart::Bass ? 0 : 1];
}

// The drum part before the drummer's recovery, which alone of these steps
// reads the tempo on the catalog road.
Result<std::vector<PartEvent>, AccompanimentError> compose_before_recovery(const sequencer::Song& song,
                                                                           std::span<const std::uint64_t> chord_indices,
                                                                           const StyleManifest& style,
                                                                           const GenerationOptions& options) {
  std::vector<PartEvent> events;
  // The fills join the part after it is composed: the catalog part comes
  // with room for their notes.
  const std::vector<FillPoint> points = song_fill_points(song, style.engine, options);
  if (style.catalogRecipe) {
    auto bar_clock = clock::catalog_bar_clock(song);
    if (!bar_clock) return std::unexpected(bar_clock.error());
    auto score =
        catalog_composition::compose_catalog_score(song, style, options, *bar_clock, kMostFillNotes * points.size());
    if (!score) return std::unexpected(score.error());
    events = std::move(*score);
  } else {
    auto pattern = pattern_road(song, chord_indices, style, options);
    if (!pattern) return std::unexpected(pattern.error());
    events = std::move(*pattern);
  }
  // Fills have to join before humanising so that they get the same timing and velocity treatment
  // and are sorted in with the rest; the catalog finishing step sees them as well.
  fill_points(song, style, options, points, events);
  if (style.catalogRecipe) {
    catalog_composition::finish_catalog_drums(static_cast<std::uint8_t>(*style.catalogRecipe), events);
  }
  const clock::ChordIndex chords(song);
  humanize_events(song, style, options, events, [&](const rhythm::Humanizer& humanizer, Tick tick) {
    return embellish::humanized_start(song, chords, humanizer, tick);
  });
  // Normalising comes after humanising because it has to see the final starts and lengths; pattern
  // parts are returned as the sort left them.
  if (style.catalogRecipe) drum_events::normalize(events);
  return events;
}

}  // namespace

Result<std::vector<PartEvent>, AccompanimentError> compose_section_parts(const limits::CheckedSong& checked,
                                                                         std::span<const std::uint64_t> chord_indices,
                                                                         const StyleManifest& style,
                                                                         const GenerationOptions& options,
                                                                         float tempo_ceiling, ComposedPart* composed) {
  if (auto valid = check_section_inputs(checked, chord_indices, style, options, tempo_ceiling); !valid) {
    return std::unexpected(valid.error());
  }
  const sequencer::Song& song = checked.song();
  std::vector<PartEvent> events;
  // A held part is used as it stands, with no comparison of inputs outside the assertion below, so
  // the caller must pass the same song, chords, style and options that filled the holder. Pattern
  // styles neither read nor fill it.
  if (style.catalogRecipe && composed != nullptr && *composed) {
    // Taken, not copied: a later composition finds the holder empty and
    // fills it again.
    events = std::move(**composed);
    composed->reset();
    // With assertions on, the part is composed afresh and compared, so compose_before_recovery has
    // to give equal events for equal inputs and must not depend on the tempo ceiling. Under NDEBUG
    // the whole expression disappears, with its cost.
    assert(compose_before_recovery(song, chord_indices, style, options) == events);
  } else {
    auto made = compose_before_recovery(song, chord_indices, style, options);
    if (!made) return std::unexpected(made.error());
    events = std::move(*made);
    // The copy must be taken before recovery runs: afterwards the events are already mended for
    // this ceiling and would be wrong for another.
    if (style.catalogRecipe && composed != nullptr) *composed = held_copy(HeldPart::Drums, events);
  }
  if (style.catalogRecipe) {
    // Recovery mends the part for the tempo in place.
    auto recovery =
        limits::drummer_recovery(limits::kHandRecoveryMs, limits::kFootRecoveryMs, checked, events, tempo_ceiling);
    if (!recovery) return std::unexpected(recovery.error());
  }
  return events;
}

std::vector<PartEvent> held_copy(HeldPart kind, const std::vector<PartEvent>& part) {
  // Moving the buffer out gives the copy sole ownership. A second copy of the same kind made
  // before anything is given back finds no spare and allocates its own.
  std::vector<PartEvent> held = std::move(spare_part(kind));
  spare_part(kind) = {};
  held.assign(part.begin(), part.end());
  return held;
}

void give_back(HeldPart kind, std::vector<PartEvent>&& part) {
  std::vector<PartEvent>& spare = spare_part(kind);
  // A refused part is not moved from and stays with the caller. With a spare of capacity 500, a
  // part of 400 or 500 is refused and one of 600 replaces it, unless it exceeds the byte limit,
  // which is turned into a number of events here.
  if (part.capacity() <= spare.capacity() || part.capacity() > kMostSpareBytes / sizeof(PartEvent)) return;
  spare = std::move(part);
}

void humanize_meter_events(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                           std::vector<PartEvent>& events, const CatalogClock& meter_clock) {
  // The chord index and the clock are captured by reference in the callback, which is sound
  // because humanize_events calls it during this call and does not store it.
  const clock::ChordIndex chords(song);
  humanize_events(song, style, options, events, [&](const rhythm::Humanizer& humanizer, Tick tick) {
    return clock::humanize_start(meter_clock, song, chords, humanizer, tick);
  });
}

namespace {

constexpr std::uint8_t kOpenSubgenre = 54;
constexpr std::uint32_t kCatalogRecipeRevision = 4;
constexpr std::uint32_t kSampledRevision = 3;
constexpr std::uint32_t kDrumsOnlyLockedRevision = 1;

// A style without a recipe gets the open code, so callers compare one number and need not look
// into the optional.
std::uint8_t subgenre_code(const StyleManifest& style) {
  return style.catalogRecipe ? static_cast<std::uint8_t>(*style.catalogRecipe) : kOpenSubgenre;
}

// Seed offset, touch mode and controls are looked up by player number, so bass and drums draw on
// their own settings from one shared set of options.
GenerationOptions player_options(const GenerationOptions& options, std::size_t player) {
  return GenerationOptions::for_section(options, options.seed_offsets[player], options.touch_modes[player],
                                        options.player_controls[player]);
}

// Returns a reference into the caller's plan; the tracks are copied at the call site, which leaves
// the previous plan unchanged.
const Accompaniment& locked_source(const std::optional<Accompaniment>& previous) {
  QZ_CHECK(previous.has_value(), "lock checked with previous plan");
  return *previous;
}

}  // namespace

namespace {

// Written once for a song the parts check and for one checked already.
template <class SongArgument>
Result<SectionParts, AccompanimentError> lock_with_previous_plan(
    const SongArgument& song_argument, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous, const SectionRequest& request, float tempo, ComposedParts* composed) {
  const sequencer::Song& song = limits::song_of(song_argument);
  SectionParts parts;
  // A lock takes precedence over no_bass: a locked bass is copied even when the request asks for
  // none.
  if (options.locked(kBassPlayer)) {
    parts.bass = locked_source(previous).bass_events;
  } else if (request.no_bass == 0) {
    auto bass =
        bass_score::score_bass(song_argument, request.chord_indices, style, player_options(options, kBassPlayer), tempo,
                               composed != nullptr ? &composed->bass : nullptr);
    if (!bass) return std::unexpected(bass.error());
    parts.bass = std::move(*bass);
  }
  if (options.locked(kDrumsPlayer)) {
    // With no_bass set, an open style ends up with neither part, whereas a catalog style still
    // gets its drums.
    parts.drums = locked_source(previous).drum_events;
  } else if (request.no_bass == 0 || subgenre_code(style) != kOpenSubgenre) {
    auto drums =
        compose_section_parts(song_argument, request.chord_indices, style, player_options(options, kDrumsPlayer), tempo,
                              composed != nullptr ? &composed->drums : nullptr);
    if (!drums) return std::unexpected(drums.error());
    parts.drums = std::move(*drums);
  }
  // Touch is planned with the full options, not the player's derived ones, and covers locked drums
  // as well as new ones.
  touch::plan_touch(song, options, parts.drums);
  return parts;
}

}  // namespace

Result<SectionParts, AccompanimentError> check_lock_with_previous_plan(const sequencer::Song& song,
                                                                       const StyleManifest& style,
                                                                       const GenerationOptions& options,
                                                                       const std::optional<Accompaniment>& previous,
                                                                       const SectionRequest& request, float tempo) {
  // No holder is passed on this path, so nothing is kept for another tempo, and
  // compose_section_parts makes the song check itself.
  return lock_with_previous_plan(song, style, options, previous, request, tempo, nullptr);
}

Result<SectionParts, AccompanimentError> check_lock_with_previous_plan(
    const limits::CheckedSong& song, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous, const SectionRequest& request, float tempo, ComposedParts* composed) {
  return lock_with_previous_plan(song, style, options, previous, request, tempo, composed);
}

std::optional<std::uint32_t> sampled_performance_revision(const std::optional<StyleManifest>& manifest,
                                                          const std::optional<Accompaniment>& previous,
                                                          const GenerationOptions& options) {
  if (!manifest) return std::nullopt;
  // Both conditions are needed: a style on another recipe revision counts as not catalog here even
  // if it names a sub-genre.
  const bool catalog = manifest->recipeRevision == kCatalogRecipeRevision && subgenre_code(*manifest) != kOpenSubgenre;
  if (!catalog || !previous) {
    if (catalog) return kSampledRevision;
    return std::nullopt;
  }
  // A locked bass decides first, whatever the drums do, and passes on the previous value even when
  // that is empty. With neither track locked the plan counts as new and gets 3. With the drums
  // alone locked, the previous value is kept and an empty one becomes 1.
  if (options.locked(kBassPlayer)) return previous->sampled_performance_revision;
  if (!options.locked(kDrumsPlayer)) return kSampledRevision;
  return previous->sampled_performance_revision.value_or(kDrumsOnlyLockedRevision);
}

}  // namespace policy_parts

}  // namespace qz::arranger
