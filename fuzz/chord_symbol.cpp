// Chord symbols: a parsed symbol's canonical spelling parses back to the same
// chord (and spells the same a second time), in both grammars; a refusal is
// one of the chord errors with its text.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "harmony-core/chord/chord_error.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace {

using namespace qz;

bool is_parse_refusal(const harmony::ChordError& e) {
  switch (e.kind) {
    case harmony::ChordErrorKind::InvalidRoot:
    case harmony::ChordErrorKind::InvalidChordName:
    case harmony::ChordErrorKind::UnsupportedChordQuality: return true;
    case harmony::ChordErrorKind::InvalidDegree:
    case harmony::ChordErrorKind::InvalidScale:
    case harmony::ChordErrorKind::InvalidPitch:
    case harmony::ChordErrorKind::InvalidMelodyTargets: return false;
  }
  return false;
}

void check_refusal(const harmony::ChordError& e) {
  QZ_CHECK(is_parse_refusal(e), "a chord refusal of another kind");
  const std::string text = harmony::message(e);
  QZ_CHECK(text.size() > e.text.size() && text.ends_with(e.text), "a chord refusal without its carried text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The symbol holds a copy of at most the input and its tones; a refusal
  // carries the input.
  const std::size_t cap = 2 * size + 64;
  Result<harmony::ChordSymbol, harmony::ChordError> parsed = std::unexpected(harmony::ChordError{});
  {
    fuzz::AllocationCap counted(cap);
    parsed = harmony::ChordSymbol::parse(text);
  }
  if (parsed) {
    auto again = harmony::ChordSymbol::parse(parsed->text);
    if (!again) fuzz::show("canonical", parsed->text);
    QZ_CHECK(again.has_value(), "a canonical spelling is refused");
    QZ_CHECK(*again == *parsed, "a canonical spelling parses to another chord");
  } else {
    check_refusal(parsed.error());
  }
  Result<harmony::CanonicalChord, harmony::ChordError> canonical = std::unexpected(harmony::ChordError{});
  {
    fuzz::AllocationCap counted(cap);
    canonical = harmony::ChordSymbol::canonical(text);
  }
  if (parsed || canonical) fuzz::accepted();
  if (canonical) {
    auto again = harmony::ChordSymbol::canonical(canonical->text);
    if (!again) fuzz::show("canonical", canonical->text);
    QZ_CHECK(again.has_value(), "a canonical spelling is refused by the canonical grammar");
    QZ_FUZZ_SAME_TEXT(again->text, canonical->text, "a canonical spelling spells differently a second time");
    QZ_CHECK(again->entry == canonical->entry && again->root == canonical->root && again->bass == canonical->bass,
             "a canonical spelling reads as another chord");
  } else {
    check_refusal(canonical.error());
  }
  return 0;
}
