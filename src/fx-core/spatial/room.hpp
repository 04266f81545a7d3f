#pragma once
// Room: the processor of the `room_reverb` and (through AcousticRoom) the
// `acoustic_room` nodes. One signal path: input low cut, pre-delay, four
// early reflections per channel, three all-pass diffusers per channel and
// an eight-line feedback delay network with Hadamard mixing, frequency
// dependent decay (two bands for the room, three for the acoustic room)
// and slow delay modulation, then the early/late balance, a wet high cut,
// width and dry/wet. The acoustic room adds glides of pre-delay and size,
// cross-channel early reflections, separate early and tail widths and
// ducking of the wet signal by the input. Built with all its rings on the
// preparing side; per frame or per block (same bits) without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "fx-core/history/glide.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class Room {
 public:
  // mix, predelay_ms, decay_seconds, room_size, diffusion, late_mix,
  // high_decay_ratio, damping_hz (decay crossover), low_cut_hz,
  // high_cut_hz, width, lfo_rate_hz, mod_depth_ms.
  static constexpr std::size_t kValues = 13;
  // mix, decay_seconds, predelay_ms, room_size, early_width, late_mix,
  // diffusion, width, lfo_rate_hz, mod_depth_ms, low_decay_ratio,
  // low_crossover_hz, high_decay_ratio, high_crossover_hz, low_cut_hz,
  // high_cut_hz, duck_db, duck_release_ms.
  static constexpr std::size_t kAcousticValues = 18;
  static constexpr std::size_t kLines = 8;
  // Two pre-delay, two early, six diffuser and eight line rings.
  static constexpr std::size_t kRings = 18;
  static constexpr std::array<double, kLines> kLineMs = {21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};

  using Layout = std::array<RingSize, kRings>;
  [[nodiscard]] static Result<Layout, dsp::StorageLayoutError> layout(double rate) noexcept;

  Room(const Layout& layout, std::span<const double> values, float rate);
  Room(float rate, std::span<const double> values);
  [[nodiscard]] static Room new_acoustic(const Layout& layout, std::span<const double> values, float rate);

  void update(std::span<const double> values) noexcept;
  // The eighteen acoustic values; only on an acoustic room.
  void update_acoustic(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The acoustic room's three-band decay of line `line`'s sample.
  [[nodiscard]] float line_filter(std::size_t line, float x) noexcept;
  // The acoustic room's ducking of the wet pair by the dry input.
  [[nodiscard]] Stereo<float> duck(Stereo<float> dry, Stereo<float> wet) noexcept;
  // The acoustic room's cross-channel early reflections of `channel`.
  [[nodiscard]] float output_tap(std::size_t channel, const GlideStep<double>& size) const noexcept;

  struct LineDecay {
    float low = 1.0f;
    float mid = 1.0f;
    float high = 1.0f;
    float state_low = 0.0f;
    float state_high = 0.0f;
  };
  [[nodiscard]] bool acoustic() const noexcept { return acoustic_; }
  [[nodiscard]] double size() const noexcept { return size_; }
  [[nodiscard]] double predelay() const noexcept { return predelay_; }
  // The room's per-line (g - h, h).
  [[nodiscard]] std::array<float, 2> line_pair(std::size_t line) const noexcept { return pairs_[line]; }
  [[nodiscard]] const LineDecay& line_decay(std::size_t line) const noexcept { return decay_[line]; }
  [[nodiscard]] const HistoryRing& ring(std::size_t i) const noexcept { return rings_[i]; }

 private:
  void prepare() noexcept;
  void set_line_decay(double size) noexcept;
  void set_width_bass_and_ducking(double early_width, double low_ratio, double low_crossover, double duck_db,
                                  double duck_release_ms) noexcept;
  [[nodiscard]] float predelay_read(const HistoryRing& ring, float x, double d) const noexcept;
  void store_acoustic(std::span<const double> values) noexcept;

  std::array<HistoryRing, kRings> rings_;
  double rate_;
  std::array<double, kLines> line_base_{};
  std::array<double, 6> diffuser_{};
  double predelay_ = 0.0;
  double size_ = 1.0;
  DelayGlide predelay_glide_;
  DelayGlide size_glide_;
  double phase1_ = 0.0;
  double phase2_ = 0.0;
  std::array<float, 2> input_state_{};
  std::array<float, kLines> damping_state_{};
  std::array<float, 2> wet_state_{};
  std::array<std::array<float, 2>, kLines> pairs_{};
  std::array<LineDecay, kLines> decay_{};
  float split_low_ = 0.0f;
  float split_high_ = 0.0f;
  float input_cut_ = 0.0f;
  float damping_ = 0.0f;
  float wet_cut_ = 0.0f;
  std::uint64_t countdown_ = 0;
  std::uint64_t interval_ = 1;
  std::array<double, 8> prepared_{};
  std::array<double, kValues> v_{};
  // Acoustic additions.
  bool acoustic_ = false;
  double early_width_ = 1.0;
  double low_ratio_ = 1.0;
  double low_crossover_ = 0.0;
  double duck_db_ = 0.0;
  double duck_release_ms_ = 0.0;
  float envelope_ = 0.0f;
  float duck_attack_ = 0.0f;
  float duck_release_ = 0.0f;
  float duck_scale_ = 0.0f;
};

// The `acoustic_room` node's processor: a Room built and updated from the
// eighteen acoustic values.
class AcousticRoom {
 public:
  static constexpr std::size_t kValues = Room::kAcousticValues;

  AcousticRoom(float rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept { room.update_acoustic(values); }
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept {
    return room.process_frame(left, right);
  }
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept { room.process(input, output); }
  void reset() noexcept { room.reset(); }
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  Room room;
};

}  // namespace qz::fx
