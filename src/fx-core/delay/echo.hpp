#pragma once
// EchoEngine: the echo node's stereo delay with damped feedback, optional
// ping-pong cross-feed, a left/right time offset, the wet tone stage and a
// dry/wet mix. Times are held in frames; delay, offset, feedback and mix
// glide so that control changes do not click (the delay by at most half a
// frame per frame, bending the pitch instead of jumping).
//
// The two histories are sized once from the node's capacity
// (history_length) when the graph is built; set_controls, process and reset
// run on the audio thread and never allocate.

#include <cmath>
#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/graph/processing/wet_tone.hpp"
#include "fx-core/history/ring.hpp"

namespace qz::fx {

// The six controls set_controls takes, as the catalogue orders them.
struct EchoControls {
  double delay_ms = 350.0;
  double feedback = 0.35;
  double mix = 0.25;
  double damping_hz = 4500.0;
  double slew_ms = 80.0;
  bool ping_pong = false;
};

class EchoEngine {
 public:
  // Frames every history holds beyond the capacity: the two-tap read and
  // the slot being written.
  static constexpr std::uint64_t kHistoryExtra = 4;
  // Shortest capacity in frames before the extra.
  static constexpr std::uint64_t kMinimumFrames = 12;
  static constexpr double kLevelGlideSeconds = 0.015;
  static constexpr double kOffsetGlideMs = 24.0;
  static constexpr double kMaximumDelayStep = 0.5;
  static constexpr double kMaximumOffsetStep = 0.25;
  static constexpr double kMaximumFeedback = 0.98;
  static constexpr double kMaximumSlewMs = 5000.0;
  static constexpr double kLowestDamping = 200.0;

  // max(n, 12) + 4 with n = ceil(max(capacity, 1) x max(rate, 1000) / 1000)
  // in binary32; an n of 2^61 - 4 or more has no addressable layout.
  [[nodiscard]] static Result<std::uint64_t, dsp::StorageLayoutError> history_length(float maximum_delay_ms,
                                                                                     float sample_rate) noexcept;

  // Builds both histories (history_length frames each, at least 16), then
  // applies the controls with feedback, mix and delay taken at once.
  EchoEngine(std::uint64_t history_length, float sample_rate, const EchoControls& controls);

  // Non-finite controls take their defaults (350 ms, 0.35, 0.25, 4500 Hz,
  // 80 ms); values outside their ranges are clamped. Before the first frame
  // the delay is taken at once.
  void set_controls(const EchoControls& controls) noexcept;
  // A new offset target in milliseconds (clamped to -100..100), taken at once
  // while no frame has run since build or reset.
  void set_offset_ms(double offset_ms) noexcept;
  // The settle of a runtime reset: feedback, mix and delay jump to their targets.
  void settle_controls() noexcept;
  // Histories and damping states silent, glides at their targets, not started.
  void reset() noexcept;

  // One frame: the output replaces the input.
  void process_frame(float& left, float& right) noexcept;
  // process_frame over a block in place, the glides and damping states in
  // locals.
  void process_block(float* left, float* right, std::size_t frames) noexcept;

  WetTone& tone() noexcept { return tone_; }
  [[nodiscard]] const WetTone& tone() const noexcept { return tone_; }
  [[nodiscard]] double delay_current() const noexcept { return delay_current_; }
  [[nodiscard]] double delay_target() const noexcept { return delay_target_; }
  [[nodiscard]] double feedback_target() const noexcept { return feedback_target_; }
  [[nodiscard]] double mix_target() const noexcept { return mix_target_; }
  [[nodiscard]] double damping_coefficient() const noexcept { return damping_coefficient_; }
  [[nodiscard]] double delay_coefficient() const noexcept { return delay_coefficient_; }
  [[nodiscard]] double offset_current() const noexcept { return offset_current_; }
  [[nodiscard]] double frames_per_ms() const noexcept { return frames_per_ms_; }
  [[nodiscard]] std::uint64_t history_length() const noexcept { return left_.capacity(); }
  [[nodiscard]] const HistoryRing& left_history() const noexcept { return left_; }
  [[nodiscard]] const HistoryRing& right_history() const noexcept { return right_; }

 private:
  // Inline: two reads a frame.
  [[nodiscard]] double read(const HistoryRing& h, double delay) const noexcept {
    double whole = 0.0;
    std::uint64_t k = 0;
    if (delay >= 1.0 && delay < 0x1p52) {
      // A positive delay's truncation is its floor; one conversion each way.
      const auto n = static_cast<std::int64_t>(delay);
      whole = static_cast<double>(n);
      k = static_cast<std::uint64_t>(n);
    } else {
      whole = std::floor(delay);
      k = static_cast<std::uint64_t>(whole);
    }
    const double t = delay - whole;
    const HistoryRing::Neighbours y = h.at_pair(k);
    return (1.0 - t) * static_cast<double>(y.nearer) + t * static_cast<double>(y.farther);
  }
  // out[j] = read at delay - j as the history stands after j pushes, for
  // 1 <= n <= delay (so that every read lies behind the run's pushes).
  void run_read(const HistoryRing& h, double delay, double* out, std::size_t n) const noexcept {
    QZ_CHECK(n <= kRunRead, "echo run read longer than a part");
    std::array<float, kRunRead> nearer, farther;
    const double whole = delay < 0x1p52 ? static_cast<double>(static_cast<std::int64_t>(delay)) : std::floor(delay);
    const double t = delay - whole;
    const auto k = static_cast<std::uint64_t>(whole);
    h.read_run(k, nearer.data(), n);
    h.read_run(k + 1, farther.data(), n);
    // Two frames a vector, each lane the blend's operations.
    using Half = float __attribute__((vector_size(8)));
    using Wide = double __attribute__((vector_size(16)));
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2) {
      Half a, b;
      std::memcpy(&a, nearer.data() + j, sizeof a);
      std::memcpy(&b, farther.data() + j, sizeof b);
      const Wide r = (1.0 - t) * __builtin_convertvector(a, Wide) + t * __builtin_convertvector(b, Wide);
      std::memcpy(out + j, &r, sizeof r);
    }
    for (; j < n; ++j) out[j] = (1.0 - t) * static_cast<double>(nearer[j]) + t * static_cast<double>(farther[j]);
  }
  static constexpr std::size_t kRunRead = 64;

  double sample_rate_;
  double delay_current_ = 1.0;
  double delay_target_ = 1.0;
  double delay_coefficient_ = 1.0;
  double feedback_current_ = 0.35;
  double feedback_target_ = 0.35;
  double feedback_coefficient_ = 1.0;
  double mix_current_ = 0.25;
  double mix_target_ = 0.25;
  double mix_coefficient_ = 1.0;
  double damping_coefficient_ = 1.0;
  double damped_left_ = 0.0;
  double damped_right_ = 0.0;
  HistoryRing left_;
  HistoryRing right_;
  double frames_per_ms_;
  double offset_coefficient_;
  double offset_current_ = 0.0;
  double offset_target_ = 0.0;
  bool offset_started_ = false;
  WetTone tone_;
  bool ping_pong_ = false;
  bool started_ = false;
};

// The block call of the echo: both buffers are overwritten with the echo's
// output, as many frames as the shorter one holds.
struct DelayRender {
  static void process(EchoEngine& engine, std::span<float> left, std::span<float> right) noexcept;
};

}  // namespace qz::fx
