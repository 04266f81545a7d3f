// The patch document. A patch the full load (reading and the load-time
// rules) admits is written, admitted again as the same patch, and written to
// the same bytes a second time; a patch only read (no load rules) that
// writes reads back the same. A refusal is one of the admission texts, the
// JSON ones with their position.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "synth-core/patch/patch.hpp"

namespace {

using namespace qz;

// Checks that a refusal's text fits its kind. It serves both readings, the plain one and the full
// load, and has no default case: the kinds are listed one by one.
void check_refusal(const synth::AdmissionError& e) {
  const std::string text = synth::message(e);
  switch (e.kind) {
    case synth::AdmissionError::Kind::json:
      // Of the JSON errors, only an oversized input is excused from having a position.
      QZ_CHECK(e.json_error.kind == json::ErrorKind::input_too_large ||
                   fuzz::is_positioned_message(json::message(e.json_error)),
               "a JSON refusal has no position");
      QZ_CHECK(text.starts_with("modular patch JSON: "), "a JSON refusal without its prefix");
      return;
    case synth::AdmissionError::Kind::message:
      // The prefix alone would satisfy starts_with, so the detail behind it is checked on its own.
      QZ_CHECK(text.starts_with("invalid modular patch: ") && !e.text.empty(), "a refusal without its text");
      return;
    case synth::AdmissionError::Kind::tuning:
    case synth::AdmissionError::Kind::sampled_source:
    case synth::AdmissionError::Kind::spectral_frame: QZ_CHECK(text.size() > 16, "a refusal without its text"); return;
    case synth::AdmissionError::Kind::parameter_f32:
    case synth::AdmissionError::Kind::parameter_f64:
      QZ_CHECK(text.starts_with("invalid parameter "), "a parameter refusal without its text");
      return;
    // Neither parsing nor the load rules may give these kinds, so meeting one counts as a failure
    // and not as a refusal.
    case synth::AdmissionError::Kind::storage_layout:
    case synth::AdmissionError::Kind::budget:
    case synth::AdmissionError::Kind::source_transport:
    case synth::AdmissionError::Kind::no_storage_layout:
    case synth::AdmissionError::Kind::no_source_payloads:
    case synth::AdmissionError::Kind::not_admitted: QZ_UNREACHABLE("reading a document raised a compile-time error");
  }
}

std::string written(const synth::Patch& patch, const char* what) {
  auto text = patch.to_json();
  if (!text) fuzz::show("write error", synth::message(text.error()));
  // The text goes through "%s" because the check takes a format string; a percent sign in it is
  // then printed as it stands.
  QZ_CHECK(text.has_value(), "%s", what);
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  Result<synth::Patch, synth::AdmissionError> read = std::unexpected(synth::AdmissionError{});
  Result<synth::Patch, synth::AdmissionError> admitted = std::unexpected(synth::AdmissionError{});
  {
    // The cap ends with this block, so the writing and rereading below are not held to it. Both
    // results are declared outside and start as errors that the two reads replace.
    fuzz::AllocationCap cap(synth::kPatchMaxBytes);
    read = synth::Patch::parse_json(input);
    admitted = synth::Patch::from_json(input);
  }
  if (!read) check_refusal(read.error());
  if (!admitted) check_refusal(admitted.error());
  // One way only: the full load may refuse a patch that reads, but must not admit one that does
  // not.
  QZ_CHECK(read.has_value() || !admitted.has_value(), "a patch admitted that does not read");

  if (admitted) {
    fuzz::accepted();
    const std::string text = written(*admitted, "an admitted patch cannot be written");
    auto again = synth::Patch::from_json(text);
    if (!again) {
      fuzz::show("written", text);
      fuzz::show("refusal", synth::message(again.error()));
    }
    QZ_CHECK(again.has_value(), "an admitted patch, written, is refused");
    QZ_CHECK(*again == *admitted, "an admitted patch, written, is admitted as another patch");
    QZ_FUZZ_SAME_TEXT(written(*again, "a readmitted patch cannot be written"), text,
                      "an admitted patch writes other bytes a second time");
  }
  if (read) {
    // Calls to_json directly, since written() would turn a failed write into a failed check, and
    // here one is allowed.
    auto text = read->to_json();
    if (!text) return 0;  // values the load rules refuse may not write either
    // Read with parse_json again, because from_json could refuse the text for a load rule the
    // patch already broke.
    auto again = synth::Patch::parse_json(*text);
    if (!again) {
      fuzz::show("written", *text);
      fuzz::show("refusal", synth::message(again.error()));
    }
    QZ_CHECK(again.has_value(), "a read patch, written, does not read");
    QZ_CHECK(*again == *read, "a read patch, written, reads as another patch");
  }
  return 0;
}
