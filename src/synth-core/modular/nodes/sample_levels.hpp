#pragma once
// A sample's source frames and its level pyramid: the checked channel pair
// (`SampleData`), the plan of the decimated levels (each half the frames of
// the one below, down to one frame), the levels themselves, and the reads
// that choose a level from the playback rate and crossfade into the next
// one as the rate nears that level's threshold, singly or 4 and 8 lanes at
// once through the windowed-sinc batch reader.
//
// Levels are built on the preparing thread; the reads run on the audio
// thread over the prepared, immutable buffers and allocate nothing.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/sample_sinc/kernels.hpp"
#include "dsp-core/sample_sinc/window.hpp"
#include "synth-core/engine/audio_error.hpp"
#include "synth-core/patch/enums.hpp"

namespace qz::synth {

inline constexpr std::uint64_t kMaxSampleFrames = 2'097'152;
inline constexpr std::size_t kMaxSampleLevels = 21;  // 2097152 = 2^21
inline constexpr std::uint64_t kSampleLevelRecordBytes = 40;
inline constexpr float kSampleAmplitudeLimit = 4.0f;

// The two channels of a sample, always of one length (a mono asset holds
// its channel twice).
struct SampleData {
  std::vector<float> left;
  std::vector<float> right;
  dsp::SynthesisReservation reservation;  // the two channel buffers, when paid from a budget
  std::uint32_t sample_rate = 0;

  std::uint64_t frames() const noexcept { return left.size(); }

  // Zero rate, then no frames, then unequal lengths are refused; non-finite
  // points become 0 in both channels.
  [[nodiscard]] static Result<SampleData, AudioError> check(std::vector<float> left, std::vector<float> right,
                                                            std::uint32_t sample_rate);
  enum class Refusal : std::uint8_t { SizeOverflow, Mismatch };
  // The channels as they are, paid by `reservation`: 8 bytes a frame and two
  // allocations exactly. A refused reservation goes back to its budget.
  [[nodiscard]] static Result<SampleData, Refusal> with_reservation(std::vector<float> left, std::vector<float> right,
                                                                    std::uint32_t sample_rate,
                                                                    dsp::SynthesisReservation reservation);
};

struct LevelFrames {
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;  // one channel buffer
  friend bool operator==(const LevelFrames&, const LevelFrames&) = default;
};

struct LevelPlan {
  std::uint64_t level_count = 0;
  std::uint64_t level_record_bytes = 0;
  std::array<LevelFrames, kMaxSampleLevels> levels{};
  std::uint64_t total_bytes = 0;
  std::uint64_t allocations = 0;
  std::uint64_t source_frames = 0;

  dsp::StorageSize size() const noexcept { return {total_bytes, allocations}; }
  friend bool operator==(const LevelPlan&, const LevelPlan&) = default;
};

// One decimated copy; factor = source frames / this level's frames.
struct SampleLevel {
  std::vector<float> left;
  std::vector<float> right;
  double factor = 1.0;
};

// The reading view of a prepared sample: level 0 is the source (factor 1),
// level k >= 1 the (k-1)-th stored level.
struct SampleLevels {
  std::span<const float> source_left;
  std::span<const float> source_right;
  std::span<const SampleLevel> stored;
  const dsp::sample_sinc::SincKernels* kernels = nullptr;
  bool looped = false;

  std::uint64_t count() const noexcept { return stored.size(); }
  // The factor of level `index` (1 for the source).
  double factor(std::uint64_t index) const noexcept;
  // The level a rate reads from: its binary exponent, one further once the
  // rate reaches that level's threshold; a non-finite rate counts as 0.
  std::uint64_t level_for(double rate) const noexcept;
  // The weight of the next level for a read of |rate| at `level`.
  double blend(std::uint64_t level, double rate) const noexcept;

  // Frames outside 1..=2097152 are InvalidShape.
  [[nodiscard]] static Result<LevelPlan, dsp::StorageLayoutError> plan(std::uint64_t frames) noexcept;
  // The pyramid over the source channels, halving each time, or with the
  // plan's frame counts; always built through the ordered reader.
  static std::vector<SampleLevel> build(std::span<const float> left, std::span<const float> right, SampleEdge edge,
                                        const LevelPlan* plan);

  dsp::sample_sinc::SincPair read_at_rate(double position, double rate) const noexcept;
  std::array<dsp::sample_sinc::SincPair, 8> read_sinc_batch8(std::span<const double, 8> positions,
                                                             std::span<const double, 8> rates) const noexcept;
  std::array<dsp::sample_sinc::SincPair, 4> read_sinc_batch4(std::span<const double, 4> positions,
                                                             std::span<const double, 4> rates) const noexcept;
  // read_at_rate of each position at one rate, into out[0 .. positions.size())
  // (checked), with the level, blend and band found once for the run.
  void read_run_at_rate(std::span<const double> positions, double rate,
                        std::span<dsp::sample_sinc::SincPair> out) const noexcept;
};

namespace level {
// The read location of `position` (source frames) at level `index`: the
// level's buffers, the position in the level (clamped or wrapped by the
// edge) and the rate in the level, capped at 2. An index above the level
// count breaks an invariant.
dsp::sample_sinc::SincReadLane locate(const SampleLevels& levels, std::uint64_t index, double position,
                                      double rate) noexcept;
}  // namespace level

struct SampleLevelRead {
  // One windowed-sinc read at one level.
  static dsp::sample_sinc::SincPair read_interpolated(const SampleLevels& levels, std::uint64_t index, double position,
                                                      double rate) noexcept;
};

// The per-batch request of the 8- and 4-lane reads: each lane's first read
// location, its level and the magnitude of its rate.
template <std::size_t N>
struct SincRequest {
  std::array<dsp::sample_sinc::SincReadLane, N> lanes{};
  std::array<std::uint64_t, N> level{};
  std::array<double, N> rate{};

  // The crossfade weight of `lane` towards its next level, 0 at the top.
  static double level_blend(const SincRequest& request, const SampleLevels& levels, std::size_t lane) noexcept;
  // The second read location of `lane`: its first one when the weight is
  // exactly 0, else located afresh one level up.
  static dsp::sample_sinc::SincReadLane locate_lane(const SincRequest& request, std::span<const double, N> weights,
                                                    const SampleLevels& levels, std::span<const double, N> positions,
                                                    std::size_t lane) noexcept;
};
using SincRequest8 = SincRequest<8>;
using SincRequest4 = SincRequest<4>;

}  // namespace qz::synth
