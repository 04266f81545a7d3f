// The performance document, read against the program's opening request. An
// accepted document writes, reads back as the same document and writes the
// same bytes again; a refusal is a text, positioned when it is the JSON's.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "player-core/session/document/document.hpp"

namespace {

using namespace qz;

bool same(const player::Document& a, const player::Document& b) {
  return a.version == b.version && a.role == b.role && a.alternate == b.alternate && a.level == b.level &&
         a.follow == b.follow && player::Settings::equals(a.takes[0], b.takes[0]) &&
         player::Settings::equals(a.takes[1], b.takes[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const player::ChartRequest& request = player::ChartRequest::program();
  Result<player::Document, std::string> document = std::unexpected(std::string());
  {
    fuzz::AllocationCap cap(player::kMaxDocumentBytes);
    document = player::Document::parse_json(input, request);
  }
  if (!document) {
    QZ_CHECK(!document.error().empty(), "a refusal has no text");
    return 0;
  }
  fuzz::accepted();
  auto text = player::Document::to_json(*document, request);
  if (!text) fuzz::show("write error", text.error());
  QZ_CHECK(text.has_value(), "an accepted document cannot be written");
  auto again = player::Document::parse_json(*text, request);
  if (!again) {
    fuzz::show("written", *text);
    fuzz::show("refusal", again.error());
  }
  QZ_CHECK(again.has_value(), "a written document is refused");
  QZ_CHECK(same(*again, *document), "a written document reads as another");
  auto text2 = player::Document::to_json(*again, request);
  QZ_CHECK(text2.has_value(), "a reread document cannot be written");
  QZ_FUZZ_SAME_TEXT(*text2, *text, "a document writes other bytes a second time");
  return 0;
}
