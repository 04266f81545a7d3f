#pragma once
// The basic oscillator waveform of the engine: one byte in patches, a word in
// patch JSON. It lives in its own namespace because the patch model's
// enumeration of the same name is a different type.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/json/error.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace qz::synth::engine {

struct Waveform {
  enum Value : std::uint8_t { Sine = 0, Saw = 1, Pulse = 2, Triangle = 3 };
  Value value = Sine;

  // "sine", "saw", "pulse", "triangle"; any other word is the JSON reader's
  // unknown-variant error listing the four.
  [[nodiscard]] static Result<Waveform, json::Error> from_name(std::string name);
  [[nodiscard]] static Result<Waveform, json::Error> from_str_name(std::string_view name);
  // 0 to 3; otherwise "invalid value: integer `i`, expected variant index 0 <= i < 4".
  [[nodiscard]] static Result<Waveform, json::Error> from_index(std::uint64_t index);
  // A word or an index inside a JSON value.
  [[nodiscard]] static Result<Waveform, json::Error> deserialize(json::Reader& reader);
  // Writes the word.
  void serialize(json::Writer& writer) const;

  friend bool operator==(Waveform, Waveform) = default;
};

inline void write_json(json::Writer& writer, Waveform waveform) { waveform.serialize(writer); }

// `Sine`, `Saw`, `Pulse`, `Triangle`.
std::string debug_value(Waveform waveform);

// A refused waveform word; its diagnostic text is `Invalid("word")`.
struct WaveformError {
  std::string word;
  friend bool operator==(const WaveformError&, const WaveformError&) = default;
};
std::string debug_value(const WaveformError& error);

}  // namespace qz::synth::engine
