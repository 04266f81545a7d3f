// The performance file: the bare document or the envelope with the hosted
// insert's saved state in Base64. An accepted file writes, reads back as the
// same file and writes the same bytes again; its Base64 fields are canonical.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "platform/digest/base64.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"

namespace {

using namespace qz;

std::string document_text(const player::PerformanceFile& file, const player::ChartRequest& request) {
  auto text = player::Document::to_json(file.document, request);
  QZ_CHECK(text.has_value(), "an accepted file's document cannot be written");
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const player::ChartRequest& request = player::ChartRequest::program();
  Result<player::PerformanceFile, std::string> file = std::unexpected(std::string());
  {
    // The insert's state is kept as its Base64 text, at most the whole file.
    fuzz::AllocationCap cap(2 * player::kMaxPerformanceFileBytes);
    file = player::PerformanceFile::read(input, request);
  }
  if (!file) {
    QZ_CHECK(!file.error().empty(), "a refusal has no text");
    return 0;
  }
  fuzz::accepted();
  if (file->insert) {
    for (const std::string* field : {&file->insert->component_base64, &file->insert->controller_base64}) {
      if (field->empty()) continue;
      auto bytes = digest::decode_base64(*field);
      if (!bytes) fuzz::show("field", *field);
      QZ_CHECK(bytes.has_value(), "an accepted insert state is not canonical Base64");
    }
  }
  auto text = player::PerformanceFile::write(*file, request);
  if (!text) fuzz::show("write error", text.error());
  QZ_CHECK(text.has_value(), "an accepted file cannot be written");
  auto again = player::PerformanceFile::read(*text, request);
  if (!again) {
    fuzz::show("written", *text);
    fuzz::show("refusal", again.error());
  }
  QZ_CHECK(again.has_value(), "a written file is refused");
  QZ_CHECK(again->insert == file->insert, "a written file reads with another insert");
  QZ_FUZZ_SAME_TEXT(document_text(*again, request), document_text(*file, request),
                    "a written file reads with another document");
  auto text2 = player::PerformanceFile::write(*again, request);
  QZ_CHECK(text2.has_value(), "a reread file cannot be written");
  QZ_FUZZ_SAME_TEXT(*text2, *text, "a file writes other bytes a second time");
  return 0;
}
