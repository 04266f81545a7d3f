#pragma once
// The closed choices of the modular patch document. Each is a one-byte code
// counted from 0 in the order below (code 0 is the default where a field has
// one) and stored as exactly one lower-case word; the compiler and runtime
// read only the codes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace qz::synth {

// Node configuration selectors (no default: a configuration must name one).
enum class Waveform : std::uint8_t { sine, saw, pulse, triangle };
enum class LfoShape : std::uint8_t { sine, triangle };
enum class FilterMode : std::uint8_t { lowpass, bandpass, highpass };
enum class FilterSlope : std::uint8_t { lowpass, highpass };
enum class CombMode : std::uint8_t { feedback, decay_positive, decay_negative };
enum class CurveLaw : std::uint8_t { linear, exponential };
enum class MathOperation : std::uint8_t { add, subtract, multiply, minimum, maximum, absolute, clamp };
enum class FunctionGeneratorMode : std::uint8_t { one_shot, gated };
enum class SpectralInterpolation : std::uint8_t { polar, cartesian };

// Node record laws and precisions.
enum class SyncFilter : std::uint8_t { triangle, cubic };
enum class PhaseSourceLaw : std::uint8_t { legacy_point, reconstructed20, moment20 };
enum class PhaseLaw : std::uint8_t { legacy_f32, accurate };
enum class Precision : std::uint8_t { legacy_f32, binary64 };
enum class Numerics : std::uint8_t { original, binary64 };
enum class EnvelopeLaw : std::uint8_t { legacy_f32, accurate };

// Sample asset fields.
enum class SampleEdge : std::uint8_t { clamp, periodic };
enum class SampleReduction : std::uint8_t { ordered_f64, balanced_f64 };

// Monophonic play.
enum class NotePriority : std::uint8_t { last, highest_key, lowest_key };
enum class LegatoVelocity : std::uint8_t { keep_initial, follow_note };
enum class GlideApplication : std::uint8_t { always, overlap_only };

// Patch header fields.
enum class ControlPrecision : std::uint8_t { legacy_f32, precise };
enum class RenderQuality : std::uint8_t { x1, x2, x4 };

// The words of an enumeration, in code order, and its name in messages.
template <class E>
struct EnumWords;

#define QZ_SYNTH_ENUM_WORDS(Type, ...)                         \
  template <>                                                  \
  struct EnumWords<Type> {                                     \
    static constexpr std::string_view name = #Type;            \
    static constexpr std::string_view words[] = {__VA_ARGS__}; \
  }

QZ_SYNTH_ENUM_WORDS(Waveform, "sine", "saw", "pulse", "triangle");
QZ_SYNTH_ENUM_WORDS(LfoShape, "sine", "triangle");
QZ_SYNTH_ENUM_WORDS(FilterMode, "lowpass", "bandpass", "highpass");
QZ_SYNTH_ENUM_WORDS(FilterSlope, "lowpass", "highpass");
QZ_SYNTH_ENUM_WORDS(CombMode, "feedback", "decay_positive", "decay_negative");
QZ_SYNTH_ENUM_WORDS(CurveLaw, "linear", "exponential");
QZ_SYNTH_ENUM_WORDS(MathOperation, "add", "subtract", "multiply", "minimum", "maximum", "absolute", "clamp");
QZ_SYNTH_ENUM_WORDS(FunctionGeneratorMode, "one_shot", "gated");
QZ_SYNTH_ENUM_WORDS(SpectralInterpolation, "polar", "cartesian");
QZ_SYNTH_ENUM_WORDS(SyncFilter, "triangle", "cubic");
QZ_SYNTH_ENUM_WORDS(PhaseSourceLaw, "legacy_point", "reconstructed20", "moment20");
QZ_SYNTH_ENUM_WORDS(PhaseLaw, "legacy_f32", "accurate");
QZ_SYNTH_ENUM_WORDS(Precision, "legacy_f32", "binary64");
QZ_SYNTH_ENUM_WORDS(Numerics, "original", "binary64");
QZ_SYNTH_ENUM_WORDS(EnvelopeLaw, "legacy_f32", "accurate");
QZ_SYNTH_ENUM_WORDS(SampleEdge, "clamp", "periodic");
QZ_SYNTH_ENUM_WORDS(SampleReduction, "ordered_f64", "balanced_f64");
QZ_SYNTH_ENUM_WORDS(NotePriority, "last", "highest_key", "lowest_key");
QZ_SYNTH_ENUM_WORDS(LegatoVelocity, "keep_initial", "follow_note");
QZ_SYNTH_ENUM_WORDS(GlideApplication, "always", "overlap_only");
QZ_SYNTH_ENUM_WORDS(ControlPrecision, "legacy_f32", "precise");
QZ_SYNTH_ENUM_WORDS(RenderQuality, "x1", "x2", "x4");

#undef QZ_SYNTH_ENUM_WORDS

template <class E>
constexpr std::string_view to_name(E value) noexcept {
  return EnumWords<E>::words[static_cast<std::size_t>(value)];
}

// The code of a word (exact bytes: no case folding, no trimming), or the
// unknown-variant text listing the words in code order.
template <class E>
[[nodiscard]] Result<E, std::string> from_name(std::string_view word) {
  const auto& words = EnumWords<E>::words;
  for (std::size_t i = 0; i < std::size(words); ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::unexpected(json::unknown_message("variant", word, words));
}

// "variant index 0 <= i < N", N the number of words.
template <class E>
std::string index_expectation() {
  return "variant index 0 <= i < " + std::to_string(std::size(EnumWords<E>::words));
}

// The code at a variant index, or "invalid value: integer `i`, expected
// variant index 0 <= i < N".
template <class E>
[[nodiscard]] Result<E, std::string> from_index(std::uint64_t index) {
  const std::size_t count = std::size(EnumWords<E>::words);
  if (index < count) return static_cast<E>(index);
  return std::unexpected("invalid value: integer `" + std::to_string(index) + "`, expected " + index_expectation<E>());
}

template <class E>
constexpr json::EnumSpec enum_spec() noexcept {
  return json::EnumSpec{EnumWords<E>::name, EnumWords<E>::words};
}

// A record, header or asset field: "word" or {"word": null}.
template <class E>
[[nodiscard]] json::Status read_word(json::Reader& r, E& out) {
  return json::read_enum(r, enum_spec<E>(), out);
}

namespace detail {
[[nodiscard]] json::Status read_unit_or_empty(json::Reader* payload);
}

// A node configuration field: "word", {"word": null} or {"word": {}}.
template <class E>
[[nodiscard]] json::Status read_config_word(json::Reader& r, E& out) {
  auto index = json::read_variant(
      r, enum_spec<E>(), [](std::size_t, json::Reader* payload) { return detail::read_unit_or_empty(payload); });
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

// A node mode (filter response, filter slope, comb feedback law): a
// configuration word as above, or its variant index as a JSON integer. Any
// other integer is refused with the index expectation.
template <class E>
[[nodiscard]] json::Status read_mode_word(json::Reader& r, E& out) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::number) {
    const std::size_t at = r.offset();
    const std::size_t depth = r.depth();
    auto raw = r.read_raw();
    if (!raw) return std::unexpected(std::move(raw.error()));
    const bool integral = raw->text.find_first_of(".eE") == std::string_view::npos;
    r.rewind(at, depth);
    if (integral) {
      auto index = r.read_integer<std::uint64_t>();
      if (index) {
        if (auto mode = from_index<E>(*index)) {
          out = *mode;
          return {};
        }
      }
      r.rewind(at, depth);
      return std::unexpected(r.invalid_value(index_expectation<E>()));
    }
    // A fraction is no index: the word reader's type error.
  }
  return read_config_word(r, out);
}

template <class E>
void write_word(json::Writer& w, E value) {
  w.string(to_name(value));
}

// A keyed word left out when it is code 0, the field's default.
template <class E>
void write_word_unless_default(json::Writer& w, std::string_view key, E value) {
  if (value == E{}) return;
  w.key(key);
  write_word(w, value);
}

}  // namespace qz::synth
