#pragma once
// Reads one value from a text as a document would and returns "ok" or the
// reader's message with its position.

#include <string>
#include <string_view>

#include "platform/json/reader.hpp"

namespace qz::synth::testing {

template <class F>
std::string outcome(std::string_view text, F&& read) {
  auto reader = json::Reader::open(text, {.max_bytes = text.size()});
  if (!reader) return json::message(reader.error());
  json::Status status = read(*reader);
  if (status) status = reader->finish();
  return status ? "ok" : json::message(status.error());
}

}  // namespace qz::synth::testing
