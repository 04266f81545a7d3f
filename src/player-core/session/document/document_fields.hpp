#pragma once
// The members of a document's JSON object, shared with the performance file,
// which reads a bare document or its envelope in one pass over the object.

#include <cstddef>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "player-core/session/document/document.hpp"

namespace qz::player::document_json {

inline constexpr json::Field kDocumentFields[] = {{"version"},   {"role"},  {"takes"},
                                                  {"alternate"}, {"level"}, {"follow"}};

// Reads the value of member `field` (an index into kDocumentFields).
[[nodiscard]] json::Status read_document_member(json::Reader& value, std::size_t field, Document& document);

}  // namespace qz::player::document_json
