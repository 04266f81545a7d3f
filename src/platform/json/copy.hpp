#pragma once
// Re-lays out JSON: one value streamed from a reader into a writer, in the
// writer's layout. Strings are written again in the writer's escapes;
// numbers keep their text as written. Documents use it to carry values
// they hold as raw text inside text they write themselves.

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace qz::json {

[[nodiscard]] Status copy_value(Reader& r, Writer& w);

}  // namespace qz::json
