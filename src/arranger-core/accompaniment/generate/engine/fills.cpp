/*
 * Places drum fills in a song and writes their notes into a shared event list. Fill points come
 * first: song_fill_points() lists ticks section by section, and fill_points() hands each one to
 * plan_fills(). The planner chooses a four-slot figure, keeps as many of its last slots as density
 * and level allow, times them against the point, removes clashing groove hits and appends the
 * result. Seeded choices hash the base seed, mostly with a tag and the point's tick, so equal
 * inputs give equal fills. Points are planned one after another on the same list, so a later fill
 * sees what earlier ones left.
 */
#include "arranger-core/accompaniment/generate/engine/fills.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::arranger {

namespace {

constexpr std::uint8_t K = 0;   // kick
constexpr std::uint8_t S = 1;   // snare
constexpr std::uint8_t CH = 2;  // closed hi-hat
constexpr std::uint8_t OH = 3;  // open hi-hat
constexpr std::uint8_t PH = 4;  // pedal hi-hat
constexpr std::uint8_t RD = 5;  // ride
constexpr std::uint8_t LT = 7;
constexpr std::uint8_t MT = 8;
constexpr std::uint8_t HT = 9;

// The three builders fill FillSlot by position as level, piece, accent, ghost, reserved, so
// reordering that struct's fields would silently change every table below. This one makes a plain
// hit, g a ghost note and a an accent.
constexpr FillSlot n(std::uint8_t piece, float level) { return {level, piece, 0, 0, 0}; }
constexpr FillSlot g(std::uint8_t piece, float level) { return {level, piece, 0, 1, 0}; }
constexpr FillSlot a(std::uint8_t piece, float level) { return {level, piece, 1, 0, 0}; }

// Pattern road without a phrase recipe, by drum pattern 2..=8.
constexpr std::array<FillFigure, 7> kPatternFigures{{
    {g(S, 0.24f), n(CH, 0.42f), g(S, 0.30f), a(S, 0.80f)},
    {g(S, 0.20f), n(S, 0.50f), n(HT, 0.48f), a(S, 0.66f)},
    {a(S, 0.80f), n(HT, 0.74f), n(MT, 0.78f), a(LT, 0.90f)},
    {n(CH, 0.46f), n(S, 0.58f), n(MT, 0.62f), a(S, 0.80f)},
    {n(HT, 0.54f), n(MT, 0.60f), n(LT, 0.66f), a(LT, 0.82f)},
    {a(S, 0.78f), n(S, 0.68f), n(LT, 0.72f), a(S, 0.88f)},
    {g(S, 0.24f), n(S, 0.46f), g(S, 0.28f), a(S, 0.74f)},
}};
// The jazz swing figures are played on three triplet positions, which map to slots 1 to 3, so
// their first slot is not heard.
constexpr FillFigure kJazzSwingA{n(S, 0.54f), n(HT, 0.56f), a(S, 0.66f), a(S, 0.66f)};
constexpr FillFigure kJazzSwingB{n(S, 0.52f), n(MT, 0.55f), a(LT, 0.62f), a(LT, 0.62f)};
constexpr FillFigure kOtherA{a(S, 0.70f), n(HT, 0.60f), n(MT, 0.64f), a(LT, 0.84f)};
constexpr FillFigure kOtherB{a(S, 0.70f), n(S, 0.58f), n(MT, 0.64f), a(S, 0.84f)};

// The enumerators are used as row indices into kCatalogFigures, so their order must match its
// rows.
enum class FillTable : std::uint8_t { Soul, Jazz, FolkAndCountry, Latin, HipHopAndElectronic, Cinematic, Default };

// One row per FillTable value, four variants in each. Every figure closes on an accented slot, so
// even a fill cut down to one note lands on an accent.
constexpr std::array<std::array<FillFigure, 4>, 7> kCatalogFigures{{
    {{{g(S, 0.22f), n(CH, 0.40f), g(S, 0.28f), a(S, 0.78f)},
      {n(CH, 0.42f), g(S, 0.24f), n(S, 0.52f), a(OH, 0.62f)},
      {g(S, 0.24f), g(S, 0.28f), n(CH, 0.46f), a(S, 0.80f)},
      {n(S, 0.54f), g(S, 0.20f), n(MT, 0.50f), a(S, 0.76f)}}},
    {{{g(S, 0.20f), n(S, 0.40f), n(HT, 0.44f), a(S, 0.62f)},
      {g(S, 0.22f), n(HT, 0.38f), n(MT, 0.44f), a(LT, 0.58f)},
      {n(HT, 0.38f), g(S, 0.20f), n(S, 0.46f), a(S, 0.60f)},
      {g(S, 0.20f), n(S, 0.42f), g(S, 0.24f), a(S, 0.62f)}}},
    {{{g(S, 0.22f), n(S, 0.42f), g(S, 0.26f), a(S, 0.68f)},
      {n(S, 0.42f), g(S, 0.20f), g(S, 0.24f), a(S, 0.66f)},
      {g(S, 0.20f), g(S, 0.24f), n(S, 0.48f), a(S, 0.70f)},
      {n(S, 0.44f), n(S, 0.48f), g(S, 0.22f), a(S, 0.68f)}}},
    {{{n(HT, 0.44f), n(MT, 0.50f), n(LT, 0.58f), a(S, 0.70f)},
      {g(S, 0.24f), n(HT, 0.48f), n(MT, 0.54f), a(LT, 0.68f)},
      {n(S, 0.48f), g(S, 0.24f), n(LT, 0.56f), a(S, 0.72f)},
      {n(HT, 0.46f), n(HT, 0.50f), n(LT, 0.60f), a(LT, 0.72f)}}},
    {{{g(S, 0.26f), n(S, 0.48f), n(S, 0.60f), a(S, 0.80f)},
      {n(CH, 0.40f), n(CH, 0.46f), n(S, 0.58f), a(S, 0.78f)},
      {g(S, 0.24f), g(S, 0.30f), n(CH, 0.48f), a(S, 0.76f)},
      {n(S, 0.48f), n(CH, 0.40f), g(S, 0.28f), a(OH, 0.66f)}}},
    {{{n(HT, 0.32f), n(MT, 0.40f), n(LT, 0.48f), a(LT, 0.60f)},
      {n(LT, 0.30f), n(LT, 0.36f), n(MT, 0.42f), a(LT, 0.58f)},
      {n(HT, 0.32f), n(HT, 0.38f), n(MT, 0.46f), a(LT, 0.62f)},
      {n(MT, 0.32f), n(MT, 0.40f), n(LT, 0.48f), a(LT, 0.58f)}}},
    {{{n(S, 0.60f), n(HT, 0.64f), n(MT, 0.70f), a(LT, 0.84f)},
      {n(S, 0.60f), n(S, 0.56f), n(MT, 0.66f), a(LT, 0.82f)},
      {n(HT, 0.56f), n(HT, 0.62f), n(MT, 0.70f), a(LT, 0.84f)},
      {n(S, 0.58f), n(MT, 0.62f), n(LT, 0.72f), a(S, 0.86f)}}},
}};

// Single subgenres are matched before their menu group, so JazzFusion gets the Soul figures and
// LatinJazz the Latin ones whatever group they sit in. A recipe not named here is placed by its
// group.
FillTable table_of(Subgenre recipe) {
  switch (recipe) {
    case Subgenre::Soul:
    case Subgenre::Funk:
    case Subgenre::Motown:
    case Subgenre::JazzFusion:
    case Subgenre::ContemporaryRnb:
    case Subgenre::NeoSoul: return FillTable::Soul;
    case Subgenre::Jazz:
    case Subgenre::Bebop:
    case Subgenre::CoolJazz:
    case Subgenre::SmoothJazz: return FillTable::Jazz;
    case Subgenre::LatinJazz: return FillTable::Latin;
    default: break;
  }
  switch (menu_group(recipe)) {
    case StyleMenuGroup::FolkAndCountry: return FillTable::FolkAndCountry;
    case StyleMenuGroup::LatinAndReggae: return FillTable::Latin;
    case StyleMenuGroup::HipHopAndRnb:
    case StyleMenuGroup::Electronic: return FillTable::HipHopAndElectronic;
    case StyleMenuGroup::CinematicAndTraditional: return FillTable::Cinematic;
    case StyleMenuGroup::Rock:
    case StyleMenuGroup::Pop:
    case StyleMenuGroup::Jazz:
    case StyleMenuGroup::Blues:
    case StyleMenuGroup::Funk:
    case StyleMenuGroup::Metal:
    case StyleMenuGroup::Country:
    case StyleMenuGroup::BluesAndSoul:
    case StyleMenuGroup::OtherStyles: return FillTable::Default;
  }
  return FillTable::Default;
}

// The tag keeps this draw apart from others made with the same seed and tick.
double point_draw(std::uint64_t base_seed, std::uint64_t tag, Tick point) {
  return base::unit(base_seed ^ tag ^ base::spread(point));
}

// Tries the sources in a fixed order: a phrase recipe wins over the drum pattern, then come the
// table for patterns 2 to 8, the jazz swing pair, and a seeded choice between two general figures.
FillFigure pattern_figure(const StyleManifest& style, const GenerationOptions& options, Tick point) {
  const std::uint8_t pattern = style.engine.drum_pattern;
  if (style.phraseRecipe) {
    // Brushed patterns play the opening and closing slots softer, 0.38 for 0.48 and 0.66 for 0.78;
    // the middle slots keep their level.
    const bool brushed = pattern == 8 || pattern == 9;
    const std::uint64_t key = options.base_seed ^ base::spread(point);
    constexpr std::array<std::uint8_t, 2> first{S, HT};
    constexpr std::array<std::uint8_t, 3> second{S, HT, MT};
    constexpr std::array<std::uint8_t, 3> third{S, MT, LT};
    constexpr std::array<std::uint8_t, 2> fourth{S, LT};
    const auto pick = [&](std::size_t count, std::size_t slot) {
      // Each slot has its own tag, so the four pieces are drawn separately from one key.
      return base::choose(count, key ^ fill_tags::kPhrasePiece[slot]);
    };
    return {n(first[pick(2, 0)], brushed ? 0.38f : 0.48f), n(second[pick(3, 1)], 0.52f), n(third[pick(3, 2)], 0.60f),
            a(fourth[pick(2, 3)], brushed ? 0.66f : 0.78f)};
  }
  // Pattern 2 reads entry 0 and pattern 8 entry 6.
  if (pattern >= 2 && pattern <= 8) return kPatternFigures[pattern - 2];
  if (pattern == drums::kJazzSwing) {
    // Only the seed counts here, not the point, so all jazz swing fills of a song share one
    // figure. The default seed gives remainder 0 and so B; one above it gives A.
    return (options.base_seed - GenerationOptions::kDefaultBaseSeed) % 3 == 1 ? kJazzSwingA : kJazzSwingB;
  }
  return point_draw(options.base_seed, fill_tags::kPatternVariant, point) < 0.5 ? kOtherA : kOtherB;
}

float table_level(std::uint8_t pattern) {
  for (const CatalogDrumPattern& row : drums::drum_pattern_table()) {
    if (row.pattern_number == pattern) return row.level;
  }
  // A pattern that has no row in the table gets this level.
  return 0.76f;
}

// Returns the tick unchanged when the style has no groove feel or the feel yields no swung
// position.
Tick swing_in_unit(const sequencer::Song& song, const StyleEngine& engine, Tick tick, Tick unit) {
  if (!engine.grooveFeel) return tick;
  const rhythm::Meter meter{song.time_signature.numerator, song.time_signature.denominator};
  const auto swung = rhythm::Feel::swing_ticks_in_meter(*engine.grooveFeel, tick, unit, meter);
  return swung ? *swung : tick;
}

// Hits played by the feet stay in the groove under a fill, for catalog and pattern styles alike.
bool is_foot(std::uint8_t piece) { return piece == K || piece == PH; }
bool is_cymbal_keeper(std::uint8_t piece) { return piece == CH || piece == OH || piece == RD; }

}  // namespace

namespace catalog_fills {

FillFigure catalog_fill(Subgenre recipe, std::uint64_t base_seed, Tick point) {
  const std::size_t variant = base::choose(4, base_seed ^ fill_tags::kCatalogFill ^ base::spread(point));
  return kCatalogFigures[static_cast<std::size_t>(table_of(recipe))][variant];
}

}  // namespace catalog_fills

namespace policy {

// The point must name an existing section and lie after its start. Events may be in any order; the
// new notes go at the back.
void plan_fills(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                std::vector<PartEvent>& events, FillPoint point, const CatalogClock* clock) {
  const StyleEngine& engine = style.engine;
  const sequencer::SongSection& section = song.sections.at(point.section);
  const Tick p = point.tick;
  // This guarantees a span of at least one tick, and so at least one position to divide by below.
  QZ_CHECK(p > section.start_tick && point.unit > 0, "fill points lie after their section start");
  const bool catalog = style.catalogRecipe.has_value();
  const drums::RatePair rates = drums::drum_pattern_rates(engine.drum_pattern);
  const float base_level = table_level(engine.drum_pattern) * engine.drumIntensity;
  const float intensity = options.intensity;

  // Near the section start the window shrinks, so a fill does not reach back into the previous
  // section.
  const Tick span = std::min(p - section.start_tick, point.unit);
  const bool triplet_feel = engine.grooveFeel && engine.grooveFeel->kind == rhythm::FeelKind::Triplet;
  // Catalog styles stay on four positions even with a triplet feel. The ride swing pattern counts
  // as triplet only while no groove feel is set.
  const bool triplet = !catalog && (engine.drum_pattern == drums::kJazzSwing || triplet_feel ||
                                    (!engine.grooveFeel && engine.drum_pattern == drums::kJazzRideSwing));
  const Tick slots = triplet ? 3 : 4;
  const Tick positions = std::min(span, slots);
  // Density 0 asks for two notes, 0.5 for three and 1 for four, before the fill level scales the
  // count. Density 1 at level 0.5 gives round(4 * 0.5) = 2.
  const float sized = std::round(std::min(static_cast<float>(positions), std::round(2.0f + 2.0f * engine.fillDensity)) *
                                 options.fill_level);
  // A tiny level can round the count to zero, yet a planned point still gets one note.
  const Tick notes = std::min<Tick>(span, std::max<Tick>(1, base::trunc_saturate<Tick>(std::max(sized, 0.0f))));
  const FillFigure figure = catalog ? catalog_fills::catalog_fill(*style.catalogRecipe, options.base_seed, p)
                                    : pattern_figure(style, options, p);
  // Triplet positions already carry the swing, and a window cut short by the section start stays
  // straight.
  const bool swung = !triplet && p - section.start_tick >= point.unit;
  const Tick window = p - span;
  // Zero at intensity 0.5. With an accent spread of 0.4 and intensity 1 it is 0.2, which scales
  // accents by 1.2 and the other notes by 0.9.
  const double spread = static_cast<double>(rates.accent_spread) * (static_cast<double>(intensity) - 0.5);

  // Notes are gathered apart from the events so that the erase below cannot remove them.
  std::vector<PartEvent> fill;
  // Dropping notes takes them from the front, so a shorter fill starts later but still leads into
  // the point. Two notes on four positions play k = 2 and 3.
  const Tick first_note = positions - std::min(notes, positions);
  for (Tick k = first_note; k < positions; ++k) {
    // Aligns the last position with the last slot: with three positions, k = 0 reads slot 1.
    const FillSlot& slot = figure[static_cast<std::size_t>(k + 4 - positions)];
    const Tick offset = k * span / positions;
    Tick start = window + offset;
    // A note fills three quarters of its step. With a span of 480 and four positions the step is
    // 120 and the raw length 90.
    Tick end = start + 3 * ((k + 1) * span / positions - offset) / 4;
    if (swung) {
      if (clock != nullptr) {
        // Swing may push a start out of the window; the clamp leaves at least one tick before the
        // point.
        start = std::clamp(clock::swing_tick(*clock, song, engine, start), window, p - 1);
        end = std::min(p, clock::swing_tick(*clock, song, engine, end));
      } else {
        start = std::clamp(swing_in_unit(song, engine, start, point.unit), window, p - 1);
        end = std::min(p, swing_in_unit(song, engine, end, point.unit));
      }
    }
    const double raw = static_cast<double>(end > start ? end - start : 0);
    // Lower intensity shortens notes. A raw 90 with shortening 0.2 at intensity 0.5 becomes 90 *
    // 0.9 = 81.
    const double shaped = std::round(raw * (1.0 - static_cast<double>(rates.shortening) * (1.0 - intensity)));
    // One tick is the minimum, and no note rings past the point.
    const Tick length = std::min(p - start, std::max<Tick>(1, base::trunc_saturate<Tick>(shaped)));
    const float level = slot.level * base_level;
    // A slot of 0.84 on a base level of 0.76 gives 0.6384, or 81 of 127. A level that is not
    // finite becomes 0.
    const auto byte =
        static_cast<std::uint32_t>(std::isfinite(level) ? std::round(std::clamp(level, 0.0f, 1.0f) * 127.0f) : 0.0f);
    // The square root lifts low intensities: 0 gives a factor of 0.4, 0.25 gives 0.7 and 1 gives
    // 1.
    const double scaled = static_cast<double>(policy::scale_velocity(byte, section.kind)) *
                          (0.4 + 0.6 * std::sqrt(static_cast<double>(intensity))) *
                          (1.0 + (slot.accent != 0 ? spread : -0.5 * spread));
    PartEvent event;
    if (const sequencer::SongChord* chord = clock::chord_at(song, start)) event.chord_id = chord->id;
    event.section_id = section.id;
    event.start = start;
    event.length = length;
    event.accent = slot.accent;
    event.fill = 1;
    event.articulation = slot.ghost != 0 ? kDrumGhost : (slot.accent != 0 ? kDrumAccented : kDrumPlain);
    event.role = slot.piece;
    event.section_kind = section.kind;
    // The lower limit of 1 keeps a very soft note from rounding to zero.
    event.velocity = static_cast<std::uint8_t>(std::clamp(std::round(scaled), 1.0, 127.0));
    fill.push_back(std::move(event));
  }
  if (fill.empty()) return;
  // Clearing begins at the first note actually played, not at the window, so the groove runs on
  // until a short fill enters.
  const Tick from = fill.front().start;
  std::erase_if(events, [&](const PartEvent& e) {
    if (e.start < from || e.start >= p || is_foot(e.role)) return false;
    // Pattern styles lose every hit in the range that is not a foot, including notes of an earlier
    // fill.
    if (!catalog) return true;
    // Catalog styles lose only plain hi-hat or ride hits that start on the same tick as a fill
    // note; snares, toms, accents, silent hits and earlier fill notes remain.
    if (!is_cymbal_keeper(e.role) || e.fill != 0 || e.accent != 0 || e.articulation == kDrumAccented ||
        e.articulation == kDrumSilent) {
      return false;
    }
    return std::any_of(fill.begin(), fill.end(), [&](const PartEvent& f) { return f.start == e.start; });
  });
  for (PartEvent& e : fill) events.push_back(std::move(e));
}

}  // namespace policy

std::vector<FillPoint> song_fill_points(const sequencer::Song& song, const StyleEngine& engine,
                                        const GenerationOptions& options) {
  std::vector<FillPoint> points;
  // Written as a negation so that a NaN level also yields no points.
  if (!(options.fill_level > 0.0f)) return points;
  // A bar in ticks: at 480 per quarter, 4/4 gives 1920 and 6/8 gives 1440. The max avoids division
  // by a zero denominator.
  const std::uint32_t bar = static_cast<std::uint32_t>(song.time_signature.numerator) * song.ticks_per_quarter * 4u /
                            std::max<std::uint32_t>(1, song.time_signature.denominator);
  const Tick step = std::max<Tick>(1, static_cast<std::uint32_t>(4u * bar));
  for (std::size_t s = 0; s < song.sections.size(); ++s) {
    const sequencer::SongSection& section = song.sections[s];
    // Sections of one tick or less get no point at all, not even at their end.
    if (!(base::ticks_add_sat(section.start_tick, 1) < section.end_tick)) continue;
    if (engine.fillProbability > 0.0f) {
      for (Tick o = base::ticks_add_sat(section.start_tick, step); o < section.end_tick;) {
        // The draw depends on the tick and the seed alone, so a candidate's value does not change
        // with the sections around it.
        const double u = base::unit(base::spread(o) ^ (options.base_seed ^ fill_tags::kFillPoint));
        // With probability 1 and u = 0.5 the threshold is 0.5; with probability 0.4 it rises to
        // 0.8, so a higher fill level is needed.
        const double threshold = 1.0 - (0.25 + 0.5 * u) * static_cast<double>(engine.fillProbability);
        if (static_cast<double>(options.fill_level) >= threshold) {
          // The unit is a quarter note, the longest stretch a fill may cover.
          points.push_back({s, o, song.ticks_per_quarter});
        }
        const Tick next = base::ticks_add_sat(o, step);
        // At the top of the tick range the saturated sum stops growing, and without this exit the
        // loop would not end.
        if (next == o) break;
        o = next;
      }
    }
    // The loop stops short of the section end, so this tick is not listed twice.
    points.push_back({s, section.end_tick, song.ticks_per_quarter});
  }
  return points;
}

void fill_points(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::vector<PartEvent>& events) {
  fill_points(song, style, options, song_fill_points(song, style.engine, options), events);
}

void fill_points(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::span<const FillPoint> points, std::vector<PartEvent>& events) {
  // Room for every point's notes at once, where growing the part as they
  // come would double it.
  events.reserve(events.size() + kMostFillNotes * points.size());
  // With no chart clock given, swing comes from the style's own groove feel. Section indices in
  // the points must refer to this same song.
  for (const FillPoint& point : points) policy::plan_fills(song, style, options, events, point, nullptr);
}

}  // namespace qz::arranger
