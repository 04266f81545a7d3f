#pragma once
// Downward compression shared by the bus compressor, the compressor node and
// each band of the multiband compressor: one gain computer
// (CompressorChannel), the compressor detector that blends linked and
// per-channel detection over a filtered, peak/RMS side chain, and the bus
// compressor that feeds a peak limiter. Levels, gains and coefficients are
// binary32. Settings arrive with the control refresh; frames run on the
// audio thread; nothing allocates after construction.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fx-core/dynamics/level_detector.hpp"
#include "fx-core/dynamics/peak_limiter.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

// Linear level to dB for the gain computers: 20 log10(max(level, 1e-6)),
// -120 dB for a non-finite level.
[[nodiscard]] float level_to_db(float level) noexcept;

class CompressorChannel {
 public:
  // The six channel values in catalogue order.
  struct Settings {
    float threshold_db = -20.0f;
    float ratio = 4.0f;
    float attack_ms = 10.0f;
    float release_ms = 120.0f;
    float knee_db = 6.0f;
    float makeup_db = 0.0f;

    // Non-finite values take the defaults above; then threshold -120..0,
    // ratio 1..100, attack 0.01..1000 ms, release 1..5000 ms, knee 0..48,
    // makeup -24..48.
    [[nodiscard]] Settings sanitise() const noexcept;
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  static constexpr float kMinimumRate = 1000.0f;
  static constexpr float kMaximumRangeDb = 72.0f;
  static constexpr float kMaximumHoldMs = 500.0f;

  // The rate is at least 1000 Hz; range, hold, program and gain start at 0.
  CompressorChannel(float sample_rate, const Settings& settings) noexcept;

  // The same clamps and coefficients at the stored rate; the running state
  // (gain, hold counter, program state) carries on.
  void update(const Settings& settings) noexcept;
  // Reduction limit in dB (0 = none), hold time and program-dependent release.
  void set_dynamics(float range_db, float hold_ms, float program_release, float sample_rate) noexcept;
  // One gain-computer step on a level in dB; returns the new gain in dB.
  float step_gain(float level_db) noexcept;
  // step_gain on each of n levels in dB, in place: their gains in dB.
  void step_gains(float* values, std::size_t n) noexcept;
  // Gain, program state and hold counter 0.
  void clear_state() noexcept;
  // 10^(gain / 20) x makeup.
  [[nodiscard]] float linear_gain() const noexcept;

  float threshold = 0.0f;
  float ratio = 1.0f;
  float knee = 0.0f;
  float attack_coefficient = 1.0f;
  float release_coefficient = 1.0f;
  float slow_release_coefficient = 1.0f;
  float program_coefficient = 1.0f;
  float makeup = 1.0f;
  float sample_rate;
  float range = 0.0f;
  std::uint64_t hold_frames = 0;
  float program_amount = 0.0f;
  std::uint64_t hold_counter = 0;
  float program_state = 0.0f;
  float gain = 0.0f;
};

// The detector settings of the compressor node and the multiband bands.
struct DetectorSettings {
  float low_cut_hz = 0.0f;
  float high_cut_hz = 0.0f;
  float rms_ms = 12.0f;
  float rms_blend = 0.0f;
  float range_db = 0.0f;
  float hold_ms = 0.0f;
  float program_release = 0.0f;
  float stereo_link = 1.0f;
  bool listen = false;
};

struct DetectorOutput {
  Stereo<float> input;
  float left_gain;
  float right_gain;
  Stereo<float> filtered;
  float listen;
};

class CompressorDetector {
 public:
  static constexpr double kLinkMs = 16.0;
  static constexpr double kListenMs = 8.0;
  // The stereo link counts as opening once below binary32's largest value under 1.
  static constexpr double kLinkOpening = 0.9999999701976776;
  static constexpr double kListenFloor = 1e-8;

  CompressorDetector(float sample_rate, const CompressorChannel::Settings& settings) noexcept;

  void apply_channel_settings(const CompressorChannel::Settings& settings) noexcept;
  void apply_settings(const DetectorSettings& settings) noexcept;
  void reset() noexcept;
  [[nodiscard]] DetectorOutput process(float left, float right) noexcept;
  // The usual state: fully linked and not listening, both settled, so that
  // process keeps both as they are and its gains are the linked one's.
  [[nodiscard]] bool linked_and_settled() const noexcept;
  // While linked_and_settled: the (shared) gains of process over n <= 64
  // frames, formed stage by stage over the frames (each stage keeps its
  // frame order, so the bits are process's).
  void linked_gains(const float* left, const float* right, float* gains, std::size_t n) noexcept;
  static constexpr std::size_t kGainPart = 64;

  // dB: the smaller channel gain of the last frame.
  [[nodiscard]] float gain_reading() const noexcept { return gain_reading_; }
  [[nodiscard]] const CompressorChannel& linked() const noexcept { return linked_; }
  [[nodiscard]] const CompressorChannel& left() const noexcept { return left_; }
  [[nodiscard]] const CompressorChannel& right() const noexcept { return right_; }
  [[nodiscard]] const LevelDetector& sidechain() const noexcept { return sidechain_; }

 private:
  float rate_;
  LevelDetector sidechain_;
  CompressorChannel linked_;
  CompressorChannel left_;
  CompressorChannel right_;
  ParameterSmoother stereo_link_;
  ParameterSmoother listen_;
  CompressorChannel::Settings applied_channel_;
  std::optional<DetectorSettings> applied_detector_;
  float gain_reading_ = 0.0f;
  bool running_ = false;
};

// What the linked bus dynamics node hands to its bus compressor.
struct BusCompressorDescriptor {
  bool compressor_enabled = false;
  CompressorChannel::Settings channel;
  float ceiling = 0.95f;
  float peak_release_ms = 60.0f;
};

class BusCompressor {
 public:
  static constexpr float kMinimumRate = 1000.0f;
  static constexpr float kMaximumRate = 768000.0f;

  BusCompressor(float sample_rate, const BusCompressorDescriptor& descriptor) noexcept;

  void update(const BusCompressorDescriptor& descriptor) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // process_frame over n frames in place.
  void process_block(float* left, float* right, std::size_t n) noexcept;
  void reset() noexcept;

  [[nodiscard]] bool compressor_enabled() const noexcept { return channel_.has_value(); }
  [[nodiscard]] const std::optional<CompressorChannel>& channel() const noexcept { return channel_; }
  [[nodiscard]] const PeakLimiter& limiter() const noexcept { return limiter_; }

 private:
  // Present exactly while the compressor is enabled.
  std::optional<CompressorChannel> channel_;
  PeakLimiter limiter_;
  float rate_;
};

}  // namespace qz::fx
