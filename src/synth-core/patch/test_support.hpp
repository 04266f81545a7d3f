#pragma once
// Reads one value from a text as a document would and returns "ok" or the
// reader's message with its position; writes a record compactly and returns
// its text or the writer's refusal.

#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth::testing {

template <class F>
std::string outcome(std::string_view text, F&& read) {
  auto reader = json::Reader::open(text, {.max_bytes = text.size()});
  if (!reader) return json::message(reader.error());
  json::Status status = read(*reader);
  if (status) status = reader->finish();
  return status ? "ok" : json::message(status.error());
}

// `read` through Reader::read, so the record's own read_json.
template <class T>
std::string read_as(std::string_view text, T& out) {
  return outcome(text, [&](json::Reader& r) { return r.read(out); });
}

template <class T>
std::string reads(std::string_view text) {
  T out{};
  return read_as(text, out);
}

template <class F>
std::string written(F&& write) {
  json::Writer w(json::Layout::compact);
  if (auto s = write(w); !s) return message(s.error());
  return std::move(w).finish().value();
}

}  // namespace qz::synth::testing
