#pragma once
// What one effect node does: one of 35 kinds, five of which carry one
// configuration field (the equalizer's and soft clipper's mode, the echo's
// capacity, the phaser's stage count, the expander's lookahead).
//
// In JSON a kind is its name as a string, or an object with the name as its
// one key whose value is null (kinds without configuration) or the
// configuration record, itself an object or a one-element array. Configured
// kinds are written {"echo":{"maximum_delay_ms":500.0}}, the others as
// their name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "fx-core/modulation/clipper.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace qz::fx {

enum class EffectKindCode : std::uint8_t {
  input,
  gain,
  mixer,
  equalizer,
  echo,
  reverb,
  stereo_width,
  linked_bus_dynamics,
  compressor,
  soft_clipper,
  chorus,
  phaser,
  stereo_delay,
  room_reverb,
  de_esser,
  transient_shaper,
  stereo_tremolo,
  auto_pan,
  flanger,
  saturation,
  stereo_chorus,
  true_peak_limiter,
  dynamic_equalizer,
  multiband_compressor,
  expander,
  rotary_speaker,
  stereo_phaser,
  acoustic_room,
  pattern_delay,
  harmonic_drive,
  resonance_suppressor,
  octave_synth,
  stereo_detune,
  harmonic_tremolo,
  envelope_filter,
};

inline constexpr std::size_t kEffectKinds = 35;
static_assert(static_cast<std::size_t>(EffectKindCode::envelope_filter) + 1 == kEffectKinds);

// Configuration enumerations, one byte each; their JSON words in value order.
enum class EqMode : std::uint8_t { peak, low_shelf, high_shelf, lowpass, highpass };
// `short` and `long` are keywords; their JSON words are "short" and "long".
enum class LookaheadMode : std::uint8_t { off, short_, medium, long_ };

std::string_view word(EqMode mode) noexcept;
std::string_view word(ClipMode mode) noexcept;
std::string_view word(LookaheadMode mode) noexcept;

struct EffectKind {
  EffectKindCode code = EffectKindCode::input;
  // The configuration; fields a kind does not use stay 0, so two kinds are
  // equal exactly when their codes and used fields are.
  std::uint8_t mode = 0;          // EqMode, ClipMode or LookaheadMode
  float maximum_delay_ms = 0.0f;  // echo: capacity of the delay line
  std::uint32_t stages = 0;       // phaser: all-pass stages

  // A kind without configuration (a configured code gets zero fields).
  static constexpr EffectKind plain(EffectKindCode code) noexcept { return EffectKind{code}; }
  static constexpr EffectKind equalizer(EqMode m) noexcept {
    return EffectKind{EffectKindCode::equalizer, static_cast<std::uint8_t>(m)};
  }
  static constexpr EffectKind echo(float maximum_delay_ms) noexcept {
    return EffectKind{EffectKindCode::echo, 0, maximum_delay_ms};
  }
  static constexpr EffectKind soft_clipper(ClipMode m) noexcept {
    return EffectKind{EffectKindCode::soft_clipper, static_cast<std::uint8_t>(m)};
  }
  static constexpr EffectKind phaser(std::uint32_t stages) noexcept {
    return EffectKind{EffectKindCode::phaser, 0, 0.0f, stages};
  }
  static constexpr EffectKind expander(LookaheadMode m) noexcept {
    return EffectKind{EffectKindCode::expander, static_cast<std::uint8_t>(m)};
  }

  EqMode eq_mode() const noexcept { return static_cast<EqMode>(mode); }
  ClipMode clip_mode() const noexcept { return static_cast<ClipMode>(mode); }
  LookaheadMode lookahead() const noexcept { return static_cast<LookaheadMode>(mode); }

  // Whether the code carries a configuration field.
  static bool configured(EffectKindCode code) noexcept;
  // The JSON name ("stereo_width").
  static std::string_view name(EffectKindCode code) noexcept;
  std::string_view name() const noexcept { return name(code); }
  // The lowest schema version that admits the kind.
  static std::uint32_t first_schema_version(EffectKindCode code) noexcept;

  // Exact match of the 35 names; any other text gives the unknown-variant
  // text listing them in value order.
  [[nodiscard]] static Result<EffectKindCode, std::string> from_name(std::string_view text);

  [[nodiscard]] static Result<EffectKind, json::Error> read_json(json::Reader& r);
  // The configuration readers, each at the position of the configuration
  // record; they fill the field of `kind`, whose code is already set.
  [[nodiscard]] static json::Status read_equalizer(json::Reader& r, EffectKind& kind);
  [[nodiscard]] static json::Status read_echo(json::Reader& r, EffectKind& kind);
  [[nodiscard]] static json::Status read_soft_clipper(json::Reader& r, EffectKind& kind);
  [[nodiscard]] static json::Status read_phaser(json::Reader& r, EffectKind& kind);
  [[nodiscard]] static json::Status read_expander(json::Reader& r, EffectKind& kind);

  void write_json(json::Writer& w) const;

  friend bool operator==(const EffectKind&, const EffectKind&) = default;
};

}  // namespace qz::fx
