// The effect graph document (presets). An accepted document writes its
// canonical text, which reads back as the same document and is the same
// bytes when written again; a refusal is one of the graph's own errors.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "fx-core/graph/document/document.hpp"
#include "fx-core/graph/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  const std::string_view input = fuzz::as_text(data, size);
  Result<fx::EffectDocument, fx::EffectGraphError> document = std::unexpected(fx::EffectGraphError{});
  {
    fuzz::AllocationCap cap(fx::kMaxDocumentBytes);
    document = fx::EffectDocument::parse_json(input);
  }
  if (!document) {
    const fx::EffectGraphError& e = document.error();
    const std::string text = fx::message(e);
    QZ_CHECK(!text.empty(), "a refusal has no text");
    QZ_CHECK(
        e.kind != fx::EffectGraphError::Kind::SampleRate && e.kind != fx::EffectGraphError::Kind::UnequalStereoLengths,
        "reading a document raised a rendering error");
    if (e.kind == fx::EffectGraphError::Kind::Invalid) {
      QZ_CHECK(text == "invalid effect graph: " + e.text && !e.text.empty(), "an invalid-graph text of another form");
    }
    return 0;
  }
  fuzz::accepted();
  auto text = document->write_json();
  if (!text) fuzz::show("write error", fx::message(text.error()));
  QZ_CHECK(text.has_value(), "an accepted document cannot be written");
  auto again = fx::EffectDocument::parse_json(*text);
  if (!again) {
    fuzz::show("written", *text);
    fuzz::show("refusal", fx::message(again.error()));
  }
  QZ_CHECK(again.has_value(), "a written document is refused");
  QZ_CHECK(*again == *document, "a written document reads as another");
  auto text2 = again->write_json();
  QZ_CHECK(text2.has_value(), "a reread document cannot be written");
  QZ_FUZZ_SAME_TEXT(*text2, *text, "a document writes other bytes a second time");
  return 0;
}
