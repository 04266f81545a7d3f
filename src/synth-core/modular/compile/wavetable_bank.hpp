#pragma once
// A wavetable bank as the program holds it: a ladder of band-limited mip
// levels, each with every frame at the full frame size, so that a read at a
// high frequency takes a level whose harmonics stay below 0.45 x rate. The
// layout is planned before anything is built and the bank is built in
// exactly that storage. Built on the compiling thread; immutable afterwards
// and read by any number of voices.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/periodic/moment_tree.hpp"
#include "synth-core/patch/assets.hpp"
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

namespace qz::synth {

struct WavetableLevel {
  std::vector<std::vector<float>> frames;  // one band-limited table per frame
  float highest_harmonic = 0;              // the limit of the mip selection
};

struct WavetableBankLayout {
  std::uint64_t levels = 0;      // log2(frame size) - 1
  std::uint64_t frames = 0;      // per level
  std::uint64_t frame_size = 0;  // samples per table
  dsp::StorageSize size;         // levels x (frames + 1) + 1 allocations
};

// The moment tree of one frame's periodic table and the hull of its
// pieces (both bounds infinite when a piece is not finite).
struct FrameMoments {
  dsp::MomentTree tree;
  dsp::RealInterval bounds{};
};

// What a read takes from a bank besides the phase: the two frames around
// the position in the chosen level and, while it fades, the next level, with
// the two weights. It depends on the position, the frequency and the rate
// only, so a source whose position and pitch hold still chooses it once.
struct WavetableSelection {
  // Level g's frames i and j, then level g + 1's (level g's again when no
  // fade runs); all of one length.
  std::array<const float*, 4> tables{};
  std::size_t length = 0;  // samples per table, a power of two; 0 reads silence
  float frame_mix = 0.0f;  // towards frame j
  float level_mix = 0.0f;  // towards level g + 1
  bool fades = false;      // whether level g + 1 is read
  std::size_t frame_i = 0;
  std::size_t frame_j = 0;
};

// The frames around `position` (0..1; beyond it clamped, not a number
// reads 0) of `count`, and the weight of the upper.
struct WavetableFramePick {
  std::size_t i = 0;
  std::size_t j = 0;
  float mix = 0.0f;
};

inline WavetableFramePick pick_wavetable_frames(std::size_t count, float position) noexcept {
  if (!std::isfinite(position)) position = 0.0f;
  position = std::clamp(position, 0.0f, 1.0f);
  const double x = static_cast<double>(position) * static_cast<double>(count - 1);
  // x lies in 0 ..= count - 1 (at most 31): truncation is the floor.
  const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(x));
  return {i, std::min(i + 1, count - 1), static_cast<float>(x - static_cast<double>(i))};
}

// The level a read takes at one frequency and rate, and the level it fades
// towards; no level reads silence.
struct WavetableLevelChoice {
  const WavetableLevel* level = nullptr;
  const WavetableLevel* next = nullptr;  // none past the last level
  float level_mix = 0.0f;
};

// A run of reads through one selection's tables: per read the phase and
// the two weights, which stand in for the selection's own.
struct WavetableReads {
  std::span<const double> phases;
  std::span<const float> frame_mixes;
  std::span<const float> level_mixes;  // read only while the selection fades
};

// The instruction sets of the run reads; each gives the same bits (the
// AVX-512 one reads eight at a time, with AVX2 for the rest).
enum class WavetableKernel : unsigned char { scalar, avx2, avx512 };
WavetableKernel best_wavetable_kernel() noexcept;

class WavetableBank {
 public:
  // One bank's own rules (1..=32 frames of one power-of-two size in
  // 256..=4096, at most 65536 samples, finite samples in +/-4): otherwise
  // InvalidShape; a size that overflows is CapacityOverflow.
  [[nodiscard]] static Result<WavetableBankLayout, dsp::StorageLayoutError> layout(const WavetableSpec& bank);
  // In its own storage; a validated bank always fits.
  static WavetableBank make(const WavetableSpec& bank);
  // Placed in `reservation`, which (when tied to a budget) must be the
  // layout's size exactly.
  static WavetableBank build_in(const WavetableBankLayout& layout, const WavetableSpec& bank,
                                dsp::SynthesisReservation reservation);

  // Catmull-Rom reads of the two frames around `position` (0..1), mixed
  // linearly between them.
  static float read_frames(std::span<const std::vector<float>> frames, double phase, float position) noexcept;
  // One band-limited sample: the first level whose highest harmonic stays
  // at or below 0.45 x rate at `frequency`, crossfaded towards the next.
  float read(double phase, float position, float frequency, float sample_rate) const noexcept;
  // The choice `read` makes; a rate that is not positive selects silence.
  WavetableSelection select(float position, float frequency, float sample_rate) const noexcept;
  // Its two halves: the levels for the frequency, then the frames.
  WavetableLevelChoice choose_level(float frequency, float sample_rate) const noexcept;
  static WavetableSelection select_frames(const WavetableLevelChoice& choice, float position) noexcept;
  // The selection of frames `i` and `j` (a pick's) in `choice` with the
  // weight `frame_mix`, as select_frames makes it for a position with that
  // pick.
  static WavetableSelection select_pair(const WavetableLevelChoice& choice, std::size_t i, std::size_t j,
                                        float frame_mix) noexcept {
    WavetableSelection s;
    if (choice.level == nullptr) return s;
    const auto& here = choice.level->frames;
    s.tables = {here[i].data(), here[j].data(), here[i].data(), here[j].data()};
    s.length = here[i].size();
    s.frame_mix = frame_mix;
    s.frame_i = i;
    s.frame_j = j;
    if (choice.next != nullptr) {
      s.tables[2] = choice.next->frames[i].data();
      s.tables[3] = choice.next->frames[j].data();
      s.level_mix = choice.level_mix;
      s.fades = true;
    }
    return s;
  }
  // `selection`, made for `choice`, made again for `position`: a position
  // that keeps the pair of frames changes only their weight. Whether the
  // selection was made again.
  static bool move_frames(const WavetableLevelChoice& choice, float position, WavetableSelection& selection) noexcept {
    if (choice.level == nullptr) return false;
    const WavetableFramePick pick = pick_wavetable_frames(choice.level->frames.size(), position);
    if (pick.i == selection.frame_i && pick.j == selection.frame_j) {
      selection.frame_mix = pick.mix;
      return false;
    }
    selection = select_frames(choice, position);
    return true;
  }
  // `read` at `phase` with that choice, bit for bit: the four tables are
  // interpolated together, each binary64 lane as one table's read.
  static float read_selected(const WavetableSelection& selection, double phase) noexcept;
  // `read_selected` of each read in turn with its weights, times `gain`,
  // bit for bit; out.size() reads. The first form takes the best kernel.
  static void read_run(const WavetableSelection& tables, const WavetableReads& reads, float gain,
                       std::span<float> out) noexcept;
  static void read_run(WavetableKernel kernel, const WavetableSelection& tables, const WavetableReads& reads,
                       float gain, std::span<float> out) noexcept;

  // Per level (one geometry record each) and frame of a reconstruction
  // storage, in order: the frame's moments; none when the geometry does not
  // match the levels or a tree cannot be built.
  [[nodiscard]] static std::optional<std::vector<std::vector<FrameMoments>>> moment_trees(
      std::span<const WavetableMipLevel> geometry, std::span<const WavetableStorage::Level> levels);

  std::uint32_t id() const noexcept { return id_; }
  const std::vector<WavetableLevel>& levels() const noexcept { return levels_; }

 private:
  std::uint32_t id_ = 0;
  std::vector<WavetableLevel> levels_;
  dsp::SynthesisReservation storage_;
};

// Builds the band-limited tables of every level from the frames' spectra:
// the DC bin and every bin above the level's limit cleared, then inverted.
std::vector<WavetableLevel> wavetable_mip_levels(std::uint64_t levels, const WavetableSpec& bank);

struct WavetableBanks {
  // The banks validated (wavetable_bank::validate) and each built, in
  // identity order; a failure is the validation message.
  [[nodiscard]] static Result<std::vector<dsp::SharedBacking<WavetableBank>>, std::string> index(
      std::span<const WavetableSpec> banks);
  // 4 bytes per stored sample over every level and frame of every bank.
  static std::uint64_t payload_bytes(std::span<const dsp::SharedBacking<WavetableBank>> banks) noexcept;
};

}  // namespace qz::synth
