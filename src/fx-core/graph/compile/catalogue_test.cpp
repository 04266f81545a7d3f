/*
 * Tests the parameter lists that catalogue_for builds for effect kinds. kind_of turns a bare code
 * into a configured kind, which lets three tests sweep the whole enumeration for entry counts,
 * domain rules and resolution at several sample rates. The other tests pin single catalogues by
 * position: the order of names, the echo's capacity-dependent delay and a few literal entries.
 * Lists are built afresh for each check, so the tests share no state and can run in any order.
 */
#include "fx-core/graph/compile/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace qz::fx::compile {
namespace {

// One kind of each code, configured where the kind has a configuration.
EffectKind kind_of(std::size_t code) {
  // The configurations matter to the tests that use them. A peak equalizer lists three entries
  // where a lowpass one lists two, and an echo capacity of 5000 ms leaves the delay default at 350
  // ms instead of pulling it down to the capacity. A kind that needs a configuration must get its
  // own case, since the default branch gives it none.
  const auto c = static_cast<EffectKindCode>(code);
  switch (c) {
    case EffectKindCode::equalizer: return EffectKind::equalizer(EqMode::peak);
    case EffectKindCode::echo: return EffectKind::echo(5000.0f);
    case EffectKindCode::soft_clipper: return EffectKind::soft_clipper(ClipMode::cubic);
    case EffectKindCode::phaser: return EffectKind::phaser(4);
    case EffectKindCode::expander: return EffectKind::expander(LookaheadMode::short_);
    default: return EffectKind::plain(c);
  }
}

TEST(Catalogue, EveryKindHasItsEntryCount) {
  // Indexed by kind code, so the numbers must stay in enumeration order. Initializers left out at
  // the end would become zero, so a kind added without its count fails here as soon as it has an
  // entry.
  constexpr std::array<std::size_t, kEffectKinds> kCounts = {0,  2,  1,  3,  10, 9,  8,  9,  16, 2,  7,  4,
                                                             15, 13, 13, 8,  7,  7,  8,  8,  15, 8,  13, 32,
                                                             16, 18, 16, 18, 38, 21, 11, 15, 17, 17, 18};
  for (std::size_t code = 0; code < kEffectKinds; ++code) {
    EXPECT_EQ(catalogue_for(kind_of(code)).size(), kCounts[code]) << kind_of(code).name();
  }
  // The first code past the enumeration gives an empty list, not an error. The 35 is a literal and
  // has to move when a kind is added.
  EXPECT_TRUE(catalogue_for(EffectKind::plain(static_cast<EffectKindCode>(35))).empty());
}

// The rules every entry keeps: closed domains holding their default, whole
// bounds and defaults on integer entries, one entry per name, a label, and
// a unit from the catalogue's set.
TEST(Catalogue, EveryEntryIsAWellFormedDomain) {
  const std::set<std::string_view> units = {"linear",    "ms",      "Hz",      "dB",   "dBFS", "dBTP",    "s",
                                            "m",         "ratio",   "boolean", "Q",    "cent", "beats",   "voices",
                                            "count",     "index",   "choice",  "band", "mode", "octaves", "oct",
                                            "semitones", "degrees", "°",       "×",    ""};
  // The rule runs one way: an integer entry must use one of these units, but a unit such as
  // "count" does not oblige its entry to be an integer. Only "boolean" is barred from the other
  // entries.
  const std::set<std::string_view> integer_units = {"boolean", "choice", "index",  "count",
                                                    "band",    "mode",   "voices", ""};
  // Names are unique within a catalogue, so each kind adds at most one to a name's tally. The
  // tally is therefore the number of kinds that accept the name.
  std::array<std::size_t, ParameterName::kCount> kinds_using{};
  std::size_t integer_without_unit = 0;
  for (std::size_t code = 0; code < kEffectKinds; ++code) {
    const std::vector<ParameterDomain> catalogue = catalogue_for(kind_of(code));
    std::set<ParameterName> names;
    for (const ParameterDomain& d : catalogue) {
      const std::string where = std::string(kind_of(code).name()) + "." + std::string(d.name.name());
      // The second member of insert's result is false when the name was already in the set, which
      // is how a duplicate shows.
      EXPECT_TRUE(names.insert(d.name).second) << where;
      ++kinds_using[d.name.index()];
      EXPECT_FALSE(d.label.empty()) << where;
      EXPECT_TRUE(units.contains(d.unit)) << where << " " << d.unit;
      // The two order checks below would accept an infinite bound, because minus infinity is below
      // any default, so finiteness needs its own check.
      EXPECT_TRUE(std::isfinite(d.minimum) && std::isfinite(d.maximum)) << where;
      EXPECT_LE(d.minimum, d.default_value) << where;
      EXPECT_LE(d.default_value, d.maximum) << where;
      EXPECT_GE(d.smoothing_ms, 0.0) << where;
      if (d.integer) {
        EXPECT_TRUE(integer_units.contains(d.unit)) << where;
        if (d.unit.empty()) ++integer_without_unit;
        // Truncation leaves only whole numbers unchanged: 3 stays 3, while 0.5 becomes 0 and
        // fails.
        EXPECT_EQ(std::trunc(d.minimum), d.minimum) << where;
        EXPECT_EQ(std::trunc(d.maximum), d.maximum) << where;
        EXPECT_EQ(std::trunc(d.default_value), d.default_value) << where;
      } else {
        EXPECT_NE(d.unit, "boolean") << where;
      }
    }
  }
  EXPECT_EQ(integer_without_unit, 2u);
  // Catches a name that exists in the enumeration but that no kind accepts.
  for (std::size_t i = 0; i < ParameterName::kCount; ++i) {
    EXPECT_GT(kinds_using[i], 0u) << ParameterName::at(i).name();
  }
  EXPECT_EQ(kinds_using[ParameterName::mix], 24u);
  EXPECT_EQ(kinds_using[ParameterName::low_cut_hz], 14u);
}

TEST(Catalogue, EntriesKeepTheirCatalogueOrder) {
  // Keeps only the names, in list order, so a comparison fails on a missing, extra or moved entry
  // alike.
  const auto names = [](const EffectKind& kind) {
    std::vector<ParameterName> out;
    for (const ParameterDomain& d : catalogue_for(kind)) out.push_back(d.name);
    return out;
  };
  using P = ParameterName;
  // Processors receive their values by position. Swapping the first two entries here would hand
  // the damping value to decay with no type error to reveal it.
  EXPECT_EQ(names(EffectKind::plain(EffectKindCode::reverb)),
            (std::vector<ParameterName>{P::decay, P::damping, P::mix, P::predelay_ms, P::diffusion, P::tank_diffusion,
                                        P::low_cut_hz, P::high_cut_hz, P::width}));
  EXPECT_EQ(names(EffectKind::plain(EffectKindCode::true_peak_limiter)),
            (std::vector<ParameterName>{P::input_trim_db, P::ceiling_dbtp, P::release_ms, P::hold_ms,
                                        P::program_release, P::gain_contour, P::stereo_link, P::release_link}));
  EXPECT_EQ(names(EffectKind::equalizer(EqMode::peak)), (std::vector<ParameterName>{P::frequency, P::gain_db, P::q}));
  EXPECT_EQ(names(EffectKind::equalizer(EqMode::high_shelf)),
            (std::vector<ParameterName>{P::frequency, P::gain_db, P::q}));
  // Without the gain entry, q moves from index 2 to index 1.
  EXPECT_EQ(names(EffectKind::equalizer(EqMode::lowpass)), (std::vector<ParameterName>{P::frequency, P::q}));
  EXPECT_EQ(names(EffectKind::equalizer(EqMode::highpass)), (std::vector<ParameterName>{P::frequency, P::q}));
}

TEST(Catalogue, TheEchoDelayFollowsTheCapacity) {
  // Returns the first entry by value, since the list it comes from ends with the call. It relies
  // on the delay being the echo's first entry, which the name check below confirms.
  const auto delay = [](float capacity) {
    const std::vector<ParameterDomain> catalogue = catalogue_for(EffectKind::echo(capacity));
    return catalogue.front();
  };
  EXPECT_EQ(delay(200.0f).name, ParameterName::delay_ms);
  EXPECT_EQ(delay(200.0f).maximum, 200.0);
  // The default is min(capacity, 350): 200 for a capacity of 200, and 350 for one of 5000.
  EXPECT_EQ(delay(200.0f).default_value, 200.0);
  EXPECT_EQ(delay(5000.0f).maximum, 5000.0);
  EXPECT_EQ(delay(5000.0f).default_value, 350.0);
  EXPECT_EQ(delay(0.1f).maximum, static_cast<double>(0.1f));  // the binary32 capacity, widened
}

TEST(Catalogue, FullyListedEntriesCarryTheirLabelsAndTimes) {
  const std::vector<ParameterDomain> bus = catalogue_for(EffectKind::plain(EffectKindCode::linked_bus_dynamics));
  // The literals give label, unit, minimum, maximum, default, smoothing time, name and integer
  // flag, in that order.
  EXPECT_EQ(bus[0], (ParameterDomain{"Compressor", "boolean", 0, 1, 0, 0, ParameterName::compressor_enabled, true}));
  EXPECT_EQ(bus[8],
            (ParameterDomain{"Peak-guard release", "ms", 1, 5000, 60, 0, ParameterName::peak_release_ms, false}));
  const std::vector<ParameterDomain> gain = catalogue_for(EffectKind::plain(EffectKindCode::gain));
  EXPECT_EQ(gain[1], (ParameterDomain{"Stereo balance", "linear", -1, 1, 0, 10, ParameterName::pan, false}));
  const std::vector<ParameterDomain> phaser = catalogue_for(EffectKind::plain(EffectKindCode::stereo_phaser));
  EXPECT_EQ(phaser[4], (ParameterDomain{"Stages", "count", 0, 3, 1, 0, ParameterName::phaser_stages, true}));
  const std::vector<ParameterDomain> echo = catalogue_for(EffectKind::echo(5000.0f));
  EXPECT_EQ(echo[3],
            (ParameterDomain{"Feedback lowpass", "Hz", 200, 172800, 4500, 5, ParameterName::damping_hz, false}));
  const std::vector<ParameterDomain> compressor = catalogue_for(EffectKind::plain(EffectKindCode::compressor));
  EXPECT_EQ(compressor[11].label, "Reduction limit (0 = off)");
  const std::vector<ParameterDomain> delay = catalogue_for(EffectKind::plain(EffectKindCode::stereo_delay));
  EXPECT_EQ(delay[13].label, "Left time in beats (0 = ms)");
  EXPECT_EQ(delay[14].label, "Right time in beats (0 = ms)");
  const std::vector<ParameterDomain> chorus = catalogue_for(EffectKind::plain(EffectKindCode::stereo_chorus));
  EXPECT_EQ(chorus[14],
            (ParameterDomain{"Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0, ParameterName::cycle_beats, false}));
}

// Every entry resolves at the common rates and at both ends of the graph's
// range (no capped maximum falls below its minimum); defaults resolve to the
// adapted default, and a compressor without parameters takes exactly its
// catalogue defaults.
TEST(Catalogue, EveryKindResolvesAtCommonRates) {
  for (float rate : {44100.0f, 48000.0f, 192000.0f, 8000.0f, 384000.0f}) {
    for (std::size_t code = 0; code < kEffectKinds; ++code) {
      for (const ParameterDomain& d : catalogue_for(kind_of(code))) {
        // The assertions end the test on failure, because the lines after them dereference the
        // result.
        auto adapted = d.for_sample_rate(rate);
        ASSERT_TRUE(adapted.has_value()) << kind_of(code).name() << "." << d.name.name() << " at " << rate;
        // The requests come from the domain before adaptation, so a maximum can lie above what the
        // rate allows. Resolving must bring it inside the adapted domain and not refuse it.
        for (double requested : {d.default_value, d.minimum, d.maximum}) {
          auto resolved = d.resolve(7, d.name, requested, rate);
          ASSERT_TRUE(resolved.has_value()) << kind_of(code).name() << "." << d.name.name() << " at " << rate;
          EXPECT_GE(resolved->value, adapted->minimum);
          EXPECT_LE(resolved->value, adapted->maximum);
        }
        // Dereferenced without a check because the loop above has already resolved this same
        // default at this rate.
        EXPECT_EQ(d.resolve(7, d.name, d.default_value, rate)->value, adapted->default_value)
            << kind_of(code).name() << "." << d.name.name();
        if (rate == 48000.0f && d.name != ParameterName::delay_ms) {
          EXPECT_EQ(adapted->minimum, d.minimum);  // only cutoffs above 21.6 kHz narrow at 48 kHz
        }
      }
    }
  }
  std::vector<double> values;
  for (const ParameterDomain& d : catalogue_for(EffectKind::plain(EffectKindCode::compressor))) {
    values.push_back(d.resolve(1, d.name, d.default_value, 48000.0f)->value);
  }
  // One value per entry in catalogue order. The twelfth, 0, is the reduction limit whose label
  // reads 0 as off.
  EXPECT_EQ(values, (std::vector<double>{-20, 4, 10, 120, 6, 0, 1, 0, 0, 12, 0, 0, 0, 0, 1, 0}));
  // Cutoffs above the rate's cap are narrowed: the saturation's high cut at 32 kHz.
  const ParameterDomain high_cut = catalogue_for(EffectKind::plain(EffectKindCode::saturation))[4];
  // Guards the index 4 used above: if the entries move, this fails before the value below can
  // mislead.
  EXPECT_EQ(high_cut.name, ParameterName::high_cut_hz);
  // 14400 is 0.45 x 32000, the same share of the rate as 21.6 kHz at 48 kHz.
  EXPECT_EQ(high_cut.resolve(1, high_cut.name, high_cut.default_value, 32000.0f)->value, 14400.0);
}

}  // namespace
}  // namespace qz::fx::compile
