#pragma once
// The sample player and granular node adapters: per-voice states built from
// a sample bank entry, the node's parameters and inputs turned into the
// player's controls and the cloud's settings, the playback rate from the
// tuned key frequency over the entry's root frequency times the signed
// speed, and the renderers' results written to the output ports. The grain
// window plan of a node is answered here too, before any voice exists.
//
// Parameters of the sample player: 0 frequency ratio, 1 transpose, 2 fine
// tune, 3 level, 4 speed, 5 region start, 6 region end, 7 note start, 8 loop
// mode, 9 loop overlap (ms), 10 overlap curve, 11 restart on note, 12
// freeze, 13 read-position displacement, 14 position CV amount. Inputs: 0
// frequency, 1 transpose, 2 linear FM, 3 speed offset, 4 position offset,
// 5 gate, 6 trigger, 7 overlap offset (ms), 8 gain, 9 freeze. Outputs:
// left, right, position, finished.
//
// Parameters of the granular source: 0..4 as above, 5 scan position, 6
// region start, 7 region end, 8 density, 9 duration, 10 position spread, 11
// pitch spread, 12 balance, 13 pan spread, 14 gain spread, 15 duration
// spread, 16 launch spread, 17 reverse chance, 18 window shape, 19 window
// width, 20 window peak, 21 scan rate, 22 restart on note, 23 freeze, 24
// boundary, 25 seed, 26 position CV amount. Inputs: 0..4 as above, 5
// density offset, 6 size offset (ms), 7 gate, 8 trigger, 9 pan offset, 10
// freeze, 11 gain. Outputs: left, right, active grains, overflow, position.
//
// Building runs on the preparing thread; process runs on the voice's render
// thread and allocates nothing.

#include <cstdint>
#include <optional>
#include <span>

#include "dsp-core/memory/shared/shared_backing.hpp"
#include "synth-core/modular/compile/source_assets.hpp"
#include "synth-core/modular/nodes/grain_cloud.hpp"
#include "synth-core/modular/nodes/sample_player.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

inline constexpr std::size_t kSamplePlayerParameters = 15;
inline constexpr std::size_t kSamplePlayerInputs = 10;
inline constexpr std::size_t kSamplePlayerOutputs = 4;
inline constexpr std::size_t kGranularParameters = 27;
inline constexpr std::size_t kGranularInputs = 12;
inline constexpr std::size_t kGranularOutputs = 5;

struct SampleAdapter {
  double root_frequency = 0.0;
  TuningCache frequency{};
  SamplePlayer player;

  // The sample rate: non-finite 48000, then held to 8000 ..= 1536000 Hz;
  // the player's rate scale is the entry's rate over it.
  static SampleAdapter make(const dsp::SharedBacking<PreparedSample>& entry, float sample_rate);
  static void process(SampleAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process for each epoch of a block in turn, with its bits: epoch e's
  // inputs at e x stride, its parameters at e x c_stride (0 for one set
  // throughout) and its outputs at e x outputs.
  static void process_block(SampleAdapter& state, std::span<const float> in, std::size_t stride,
                            std::span<const float> c, std::size_t c_stride, std::span<float> out,
                            std::size_t outputs) noexcept;
  // The player's controls from the parameters and inputs.
  static SamplePlayerControls controls(std::span<const float> in, std::span<const float> c) noexcept;
};

// Where a granular node's window values come from, as the resources plan
// decided it: the source and the shared prepared window, if any.
struct GrainWindowPlan {
  GrainWindowSource source = GrainWindowSource::none;
  dsp::SharedBacking<PreparedGrainWindow> prepared;
};

struct GrainAdapter {
  GrainCloud cloud;
  double root_frequency = 0.0;
  TuningCache frequency{};

  static GrainAdapter make(std::uint64_t grains, const dsp::SharedBacking<PreparedSample>& entry, double sample_rate,
                           std::uint32_t node_seed, const GrainSlotLayout& storage, GrainWindowPlan window);
  static void process(GrainAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process for each epoch of a block in turn, with its bits: epoch e's
  // inputs at e x stride, its parameters at e x c_stride (0 for one set
  // throughout) and its outputs at e x outputs.
  static void process_block(GrainAdapter& state, std::span<const float> in, std::size_t stride,
                            std::span<const float> c, std::size_t c_stride, std::span<float> out,
                            std::size_t outputs) noexcept;
  // The cloud's settings from the parameters and inputs.
  static GrainCloudSettings settings(std::span<const float> in, std::span<const float> c) noexcept;
  // No window when the memo covers every age (or the window is not fixed);
  // else the fixed window's descriptor. Inputs count as 0.
  [[nodiscard]] static std::optional<GrainWindowDescriptor> window_plan(float sample_rate, std::uint64_t grains,
                                                                        std::span<const float> c) noexcept;
  // Every grain ends; the scheduler and the scan start over and the birth
  // generator restarts from the two seed words.
  static void restart(GrainAdapter& state) noexcept;
};

}  // namespace qz::synth
