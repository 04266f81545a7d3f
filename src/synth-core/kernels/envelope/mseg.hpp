#pragma once
// The function generator's engine: 1 to 64 segments, each moving the level
// from where it is to the segment's value in the segment's time along an
// exponential curve, with loops, a sustain point, a release start and
// zero-time-loop detection. A binary32 form (a compensated curve
// accumulator) and a binary64 form (the double-double segment law) share one
// stage machine. One step per sample from a packed control word; segments
// are held in a fixed table, so nothing allocates after the build.

#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "synth-core/kernels/envelope/segment_law.hpp"

namespace qz::synth {

inline constexpr std::size_t kMaxMsegSegments = 64;

template <class T>
struct MsegSegmentOf {
  T time = 100;  // ms
  T value = 0;
  T curve = 0;
  // Time non-finite 100 held to 0..60000 ms, value 0 and +/-1e6, curve 0 and
  // -8..8.
  [[nodiscard]] MsegSegmentOf sanitise() const noexcept;
  friend bool operator==(const MsegSegmentOf&, const MsegSegmentOf&) = default;
};
using MsegSegment = MsegSegmentOf<float>;
using MsegSegmentWide = MsegSegmentOf<double>;

template <class T>
struct MsegSettingsOf {
  T initial_value = 0;
  T time_multiplier = 1;
  std::uint8_t first_loop = 0;
  std::uint8_t last_loop = 0;
  std::uint8_t release_segment = 0;  // the segment count means "complete"
  std::uint8_t loop_mode = 0;        // 0 off, 1 while the gate is high, other always
  bool hold_enabled = false;
  std::uint8_t hold_segment = 0;
  bool restart_from_initial = true;
  // Against n segments.
  [[nodiscard]] MsegSettingsOf sanitise(std::size_t n) const noexcept;
  friend bool operator==(const MsegSettingsOf&, const MsegSettingsOf&) = default;
};
using MsegSettings = MsegSettingsOf<float>;
using MsegSettingsWide = MsegSettingsOf<double>;

enum class MsegStage : std::uint8_t { Idle = 0, Running = 1, Sustaining = 2, BlockedLoop = 3, Complete = 4 };

struct MsegStep {
  double level = 0.0;
  double phase = 0.0;
  bool active = false;
  std::uint8_t segment = 0;
  bool running_sustaining_or_blocked = false;
  bool segment_end = false;
  bool cycle = false;
  bool complete = false;
  bool blocked_loop = false;
  friend bool operator==(const MsegStep&, const MsegStep&) = default;
};

// Control word bits.
inline constexpr std::uint32_t kMsegGate = 1u << 0;
inline constexpr std::uint32_t kMsegTrigger = 1u << 8;
inline constexpr std::uint32_t kMsegReset = 1u << 16;
inline constexpr std::uint32_t kMsegHold = 1u << 24;

// The binary32 form's curve: a compensated accumulator of the fraction.
struct MsegCurve {
  double start = 0.0;
  double target = 0.0;
  double accumulator = 0.0;
  double compensation = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  friend bool operator==(const MsegCurve&, const MsegCurve&) = default;
};

template <class T>
struct MsegForm {
  using Curve = std::conditional_t<std::is_same_v<T, float>, MsegCurve, SegmentLaw>;
  Curve curve{};
  std::array<MsegSegmentOf<T>, kMaxMsegSegments> segments{};
  std::uint8_t segment_count = 0;
  double sample_rate = 48000.0;
  T level = 0;
  std::uint64_t elapsed = 0;
  std::uint64_t length = 0;
  MsegSettingsOf<T> settings{};
  MsegStage stage = MsegStage::Idle;
  std::uint8_t index = 0;
  bool gated = true;
  bool gate_seen = false;
  bool trigger_seen = false;
  bool reset_seen = false;
  bool released = false;
  friend bool operator==(const MsegForm&, const MsegForm&) = default;
};

struct MsegEngine {
  std::variant<MsegForm<float>, MsegForm<double>> form{};

  // Segment count 1..64 (the patch model refuses others); the level starts
  // at the initial value, idle.
  static MsegEngine make(double sample_rate, bool gated, std::span<const MsegSegment> segments,
                         const MsegSettings& settings) noexcept;
  static MsegEngine make_wide(double sample_rate, bool gated, std::span<const MsegSegmentWide> segments,
                              const MsegSettingsWide& settings) noexcept;

  bool set_segment(std::size_t index, const MsegSegment& segment) noexcept;
  bool set_segment_wide(std::size_t index, const MsegSegmentWide& segment) noexcept;
  void configure(const MsegSettings& settings) noexcept;
  void configure_wide(const MsegSettingsWide& settings) noexcept;
  MsegStep step(std::uint32_t control) noexcept;
  // step over controls[0..n), each epoch's step into out. An epoch inside a
  // running segment whose word leaves the gates, trigger and reset as they
  // were (and does not hold) steps the curve alone, as step does there.
  void step_run(const std::uint32_t* controls, std::size_t n, MsegStep* out) noexcept;
  MsegStep step_wide(std::uint32_t control) noexcept;
  // Starts the function as a note start does: loads nothing, launches.
  void launch() noexcept;
  void copy_from(const MsegEngine& source) noexcept;
  void copy_from_wide(const MsegEngine& source) noexcept;

  MsegStage stage() const noexcept;
};

}  // namespace qz::synth
