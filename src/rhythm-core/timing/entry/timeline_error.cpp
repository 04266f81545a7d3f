/*
 * Turns a clock error into text in two forms, a sentence for display and a debug form that names
 * the alternative and its fields. Both visit the variant with one lambda per alternative and no
 * catch-all, so a new alternative does not compile until each function handles it.
 */
#include "rhythm-core/timing/entry/timeline_error.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::rhythm {
namespace {

// Widens the various integer fields to 64 bits, so ticks, indexes and the 16-bit resolution print
// the same way.
std::string num(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// `std::visit` needs the same return type from every lambda, which is why the fixed texts are
// wrapped in `std::string` rather than returned as literals.
std::string message(const TimelineError& error) {
  using namespace timeline_error;
  return std::visit(
      base::Overloaded{
          [](const InvalidMeter& e) { return "invalid time signature " + debug_value(e.meter); },
          [](const ZeroResolution&) { return std::string("quarter-note resolution must be nonzero"); },
          [](const InexactResolution& e) {
            return "meter " + debug_value(e.meter) + " has fractional denominator-unit ticks at resolution " +
                   num(e.ticks_per_quarter);
          },
          [](const ZeroLength&) { return std::string("timeline length must be nonzero"); },
          [](const TooManyMeterPoints&) { return std::string("meter-point count exceeds 65536"); },
          [](const PointOutOfRange& e) {
            // Indexes in these messages count from 0 in the caller's list, so the first point is
            // "meter point 0".
            return "meter point " + num(e.index) + " must start before timeline end " + num(e.length_ticks);
          },
          [](const UnorderedPoints& e) {
            return "meter points must have strictly increasing start ticks (point " + num(e.index) + ")";
          },
          [](const InvalidBeatGroups& e) {
            return "meter point " + num(e.index) + " groups must be positive and sum to the numerator";
          },
          [](const InvalidPhase& e) {
            // The bar length is an exclusive bound: phase 2880 in a 2880-tick bar gives "phase
            // 2880 must be less than bar length 2880".
            return "meter point " + num(e.index) + " phase " + num(e.phase_ticks) + " must be less than bar length " +
                   num(e.bar_ticks);
          },
          [](const InvalidRange& e) {
            // Both ends are printed as given, even when reversed, as in "range 200..100 is outside
            // timeline 0..20000".
            return "range " + num(e.start) + ".." + num(e.end) + " is outside timeline 0.." + num(e.length_ticks);
          },
          [](const InvalidSpanCount&) { return std::string("remapping needs 1..=65536 spans"); },
          [](const InvalidSpan& e) { return "remapping span " + num(e.index) + ": " + std::string(e.reason); },
          [](const ArithmeticOverflow&) { return std::string("bar ordinal exceeds the integer timeline range"); },
      },
      error.value);
}

// Fields appear in the order they are added, and the tests compare the whole string, so names and
// order are part of the result. An alternative without data prints only its name.
std::string debug_value(const TimelineError& error) {
  using namespace timeline_error;
  using base::DebugStruct;
  return std::visit(
      base::Overloaded{
          [](const InvalidMeter& e) { return DebugStruct("InvalidMeter").field("meter", e.meter).finish(); },
          [](const ZeroResolution&) { return DebugStruct("ZeroResolution").finish(); },
          [](const InexactResolution& e) {
            return DebugStruct("InexactResolution")
                .field("meter", e.meter)
                .field("ticks_per_quarter", e.ticks_per_quarter)
                .finish();
          },
          [](const ZeroLength&) { return DebugStruct("ZeroLength").finish(); },
          [](const TooManyMeterPoints&) { return DebugStruct("TooManyMeterPoints").finish(); },
          [](const PointOutOfRange& e) {
            return DebugStruct("PointOutOfRange")
                .field("index", e.index)
                .field("length_ticks", e.length_ticks)
                .finish();
          },
          [](const UnorderedPoints& e) { return DebugStruct("UnorderedPoints").field("index", e.index).finish(); },
          [](const InvalidBeatGroups& e) { return DebugStruct("InvalidBeatGroups").field("index", e.index).finish(); },
          [](const InvalidPhase& e) {
            return DebugStruct("InvalidPhase")
                .field("index", e.index)
                .field("phase_ticks", e.phase_ticks)
                .field("bar_ticks", e.bar_ticks)
                .finish();
          },
          [](const InvalidRange& e) {
            return DebugStruct("InvalidRange")
                .field("start", e.start)
                .field("end", e.end)
                .field("length_ticks", e.length_ticks)
                .finish();
          },
          [](const InvalidSpanCount&) { return DebugStruct("InvalidSpanCount").finish(); },
          [](const InvalidSpan& e) {
            // The reason is text and appears in quotes, unlike the index.
            return DebugStruct("InvalidSpan").field("index", e.index).field("reason", e.reason).finish();
          },
          [](const ArithmeticOverflow&) { return DebugStruct("ArithmeticOverflow").finish(); },
      },
      error.value);
}

}  // namespace qz::rhythm
