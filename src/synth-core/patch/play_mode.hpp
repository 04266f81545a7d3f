#pragma once
// How a patch plays: polyphonically, or monophonically with a note
// priority, legato, velocity and glide configuration. Also the patch's
// memory of inactive global controls (what the user set before switching a
// control off) and the catalogue of the 20 patch-level controls that name
// and bound these settings.
//
// JSON: Glide and PlayMode are objects tagged by "type" (or arrays that
// start with the tag); the records require every member. Admission checks
// the values (Glide::validate, control_memory::validate).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

enum class GlideLaw : std::uint32_t { off, linear, exponential };

// Linear: semitones per second up and down; exponential: time constants in
// ms. Off reads and writes no values.
struct Glide {
  GlideLaw law = GlideLaw::off;
  float rise = 0;
  float fall = 0;

  static constexpr Glide off() noexcept { return {}; }
  static constexpr Glide linear(float rise, float fall) noexcept { return {GlideLaw::linear, rise, fall}; }
  static constexpr Glide exponential(float rise, float fall) noexcept { return {GlideLaw::exponential, rise, fall}; }

  // Linear: both finite in 0 ..= 1e9; exponential: both finite in
  // binary32(0.01) ..= 60000; off: always.
  static bool validate(const Glide& glide) noexcept;

  friend bool operator==(const Glide& a, const Glide& b) noexcept {
    return a.law == b.law && (a.law == GlideLaw::off || (a.rise == b.rise && a.fall == b.fall));
  }
};

inline constexpr float kLinearGlideMaximum = 1e9f;
inline constexpr float kExponentialGlideMinimumMs = 0.01f;
inline constexpr float kExponentialGlideMaximumMs = 60000.0f;

struct MonoConfig {
  NotePriority priority = NotePriority::last;
  bool legato = true;
  LegatoVelocity velocity = LegatoVelocity::keep_initial;
  GlideApplication glide_application = GlideApplication::overlap_only;
  Glide glide;
  friend bool operator==(const MonoConfig&, const MonoConfig&) = default;
};

// Polyphonic when `monophonic` is empty.
struct PlayMode {
  std::optional<MonoConfig> monophonic;

  bool is_monophonic() const noexcept { return monophonic.has_value(); }
  friend bool operator==(const PlayMode&, const PlayMode&) = default;
};

struct LinearGlideControls {
  float rise_semitones_per_second = 0;
  float fall_semitones_per_second = 0;
  friend bool operator==(const LinearGlideControls&, const LinearGlideControls&) = default;
};

struct ExponentialGlideControls {
  float rise_ms = 0;
  float fall_ms = 0;
  friend bool operator==(const ExponentialGlideControls&, const ExponentialGlideControls&) = default;
};

// Each member absent when nothing is remembered for it.
struct ControlMemory {
  std::optional<MonoConfig> mono;
  std::optional<LinearGlideControls> linear_glide;
  std::optional<ExponentialGlideControls> exponential_glide;
  std::optional<double> reference_hz;
  friend bool operator==(const ControlMemory&, const ControlMemory&) = default;
};

[[nodiscard]] json::Status read_json(json::Reader& r, Glide& glide);
[[nodiscard]] json::Status read_json(json::Reader& r, MonoConfig& config);
[[nodiscard]] json::Status read_json(json::Reader& r, PlayMode& mode);
[[nodiscard]] json::Status read_json(json::Reader& r, LinearGlideControls& controls);
[[nodiscard]] json::Status read_json(json::Reader& r, ExponentialGlideControls& controls);
[[nodiscard]] json::Status read_json(json::Reader& r, ControlMemory& memory);

NonFinite non_finite_field(const PlayMode& mode);
NonFinite non_finite_field(const ControlMemory& memory);
WriteStatus write_json(json::Writer& w, const PlayMode& mode);
WriteStatus write_json(json::Writer& w, const ControlMemory& memory);

enum class ControlScale : std::uint8_t { linear, positive, stepped };

struct ControlChoice {
  std::string_view label;
  double value = 0;
};

struct GlobalControlDescriptor {
  std::string_view name;
  std::string_view unit;  // empty for choices
  std::span<const ControlChoice> choices;
  double minimum = 0;
  double maximum = 0;
  double default_value = 0;
  std::uint8_t index = 0;
  ControlScale scale = ControlScale::linear;
  bool binary64_only = false;

  // Finite, within minimum ..= maximum, a whole number for a choice and,
  // unless binary64-only, still within the range once rounded to binary32.
  bool accepts(double value) const noexcept;
};

inline constexpr std::size_t kGlobalControls = 20;

enum class GlobalControl : std::uint8_t {
  attack,
  decay,
  sustain,
  release,
  voice_gain,
  velocity_amount,
  play_mode,
  note_priority,
  legato,
  legato_velocity,
  glide_application,
  glide_law,
  linear_glide_rise,
  linear_glide_fall,
  exponential_glide_rise,
  exponential_glide_fall,
  master_transpose,
  master_fine_tune,
  override_reference,
  reference_frequency,
};

std::span<const GlobalControlDescriptor, kGlobalControls> global_controls() noexcept;
const GlobalControlDescriptor& global_control(GlobalControl control) noexcept;

namespace control_memory {
// Every present member valid: the mono glide, both linear rates, both time
// constants, the reference frequency (catalogue row 19).
bool validate(const ControlMemory& memory) noexcept;
}  // namespace control_memory

}  // namespace qz::synth
