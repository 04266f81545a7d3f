/*
 * Maps the four oscillator waveforms to and from words and indices, and reads and writes them as
 * JSON. Reading accepts a word or an integer while writing gives the word alone, so a value read
 * as an index is written back as a word. The lookup functions report errors without a position;
 * the JSON path adds one.
 */
#include "synth-core/engine/waveform.hpp"

#include <array>

#include "base/text.hpp"
#include "platform/json/record.hpp"

namespace qz::synth::engine {
namespace {

// Both tables are indexed by the numeric value of the enumeration, so their order must follow it:
// entry 2 is pulse in both.
constexpr std::array<std::string_view, 4> kWords{"sine", "saw", "pulse", "triangle"};
constexpr std::array<std::string_view, 4> kNames{"Sine", "Saw", "Pulse", "Triangle"};

}  // namespace

Result<Waveform, json::Error> Waveform::from_str_name(std::string_view name) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == name) return Waveform{static_cast<Value>(i)};
  }
  return std::unexpected(json::Error{json::ErrorKind::invalid, json::unknown_message("variant", name, kWords)});
}

Result<Waveform, json::Error> Waveform::from_name(std::string name) { return from_str_name(name); }

Result<Waveform, json::Error> Waveform::from_index(std::uint64_t index) {
  if (index < kWords.size()) return Waveform{static_cast<Value>(index)};
  return std::unexpected(json::Error{json::ErrorKind::invalid, "invalid value: integer `" + std::to_string(index) +
                                                                   "`, expected variant index 0 <= i < 4"});
}

Result<Waveform, json::Error> Waveform::deserialize(json::Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::number) {
    // Taken before the read moves the reader on, so a refused index is reported where its number
    // begins.
    const std::size_t at = reader.offset();
    auto index = reader.read_integer<std::uint64_t>();
    if (!index) return std::unexpected(index.error());
    auto waveform = from_index(*index);
    if (!waveform) return std::unexpected(reader.error_at(at, waveform.error().message));
    return waveform;
  }
  if (*kind != json::Kind::string) return std::unexpected(reader.invalid_type("variant identifier"));
  const std::size_t at = reader.offset();
  auto word = reader.read_str();
  if (!word) return std::unexpected(word.error());
  auto waveform = from_str_name(*word);
  if (!waveform) return std::unexpected(reader.error_at(at, waveform.error().message));
  return waveform;
}

// The mask keeps the index inside the four entries whatever the byte holds.
void Waveform::serialize(json::Writer& writer) const { writer.string(kWords[value & 3]); }

std::string debug_value(Waveform waveform) { return std::string(kNames[waveform.value & 3]); }

std::string debug_value(const WaveformError& error) { return base::DebugTuple("Invalid").field(error.word).finish(); }

}  // namespace qz::synth::engine
