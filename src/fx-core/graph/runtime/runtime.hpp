#pragma once
// EffectRuntime: the running form of one compiled effect graph, a
// processor of the render contract (dsp-core/render/contract.hpp). Built
// once from a CompiledGraph (on the preparing thread; it allocates exactly
// the records and buffers the compiler planned, one allocation each), then
// owned by the audio path: process_frame turns one stereo frame into one,
// running every node in the compiled order; process runs a block node by
// node (each node over the whole block, in the compiled order, through the
// per-node block buffers) with exactly the bits of process_frame frame by
// frame; reset_smoothing returns the graph to silence. None of them
// allocates, frees, locks or blocks.
//
// A node refreshes its controls once per frame only while a parameter is
// moving: once every smoother stands still the refresh would change
// nothing, and it is skipped until set_parameter_target moves a target.
//
// The runtime owns everything it reads: ids, kinds and parameters are
// copied out of the compiled graph, so neither the document nor the
// compiled graph has to outlive it.
//
// Inputs of a node are weighted sums of its sources' frames of this call;
// a compensated input reads its source through a CompensationDelay, so
// parallel paths of different latency arrive together. Every node's input
// sum and output are sanitised (non-finite -> 0, clamped to +-1e6).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp-core/render/contract.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/records.hpp"

namespace qz::fx {

// Largest magnitude a sample takes at a node boundary.
inline constexpr double kSanitiseLimit = 1e6;
// Parameters a non-studio node refreshes per frame.
inline constexpr std::size_t kRefreshValues = 16;
// The most parameters a node has (the studio kinds' longest catalogue).
inline constexpr std::size_t kStudioValues = 38;

// Non-finite -> 0, clamped to +-1e6, rounded to binary32.
[[nodiscard]] inline float sanitise(double x) noexcept {
  if (!std::isfinite(x)) return 0.0f;
  return static_cast<float>(std::clamp(x, -kSanitiseLimit, kSanitiseLimit));
}

// n stereo frames of zeros, one allocation (none when n is 0).
[[nodiscard]] std::unique_ptr<Stereo<float>[]> zeroed_frame_buffer(std::uint64_t n);

class EffectRuntime {
 public:
  // Never fails: the compiler checked everything it builds.
  explicit EffectRuntime(CompiledGraph graph);

  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // The output of the input block, over the common length of the two
  // blocks; the output may be the input's own buffers.
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  // The contract's reset: every parameter settles on its target and the
  // graph falls silent (reset_smoothing without restoring).
  void reset() noexcept { reset_smoothing(false); }
  // Moves the target of parameter `parameter` (catalogue order) of node
  // `node` (document order), clamped into its domain and rounded for whole
  // entries; the smoother glides there. False, changing nothing, for a
  // node or parameter that does not exist or a value that is not finite.
  bool set_parameter_target(std::size_t node, std::size_t parameter, double value) noexcept;
  // Settles every parameter (to its configured value with
  // `restore_configured`, else to its target), re-applies the controls and
  // silences every delay, history and node frame.
  void reset_smoothing(bool restore_configured) noexcept;
  // The per-node control update made before the node processes a frame:
  // every smoother steps once and the values go to the processor; the
  // node is settled when no smoother's value changed.
  // A studio node steps every parameter record, in catalogue order, with
  // step_parameter; the other kinds their first sixteen.
  static void refresh_node(RuntimeNode& node) noexcept;
  // The plain step of record `index`; its new current value.
  static double step_parameter(std::span<ParameterRecord> records, std::size_t index) noexcept;
  // Silences every compensation delay, processor history and node frame.
  void clear_state() noexcept;

  // The builders of the constructor.
  [[nodiscard]] static std::vector<RuntimeNode> build_nodes(std::size_t node_count,
                                                            const std::vector<NodeLayout>& layouts, float sample_rate);
  [[nodiscard]] static std::vector<CompensationDelay> build_compensation(std::span<const std::uint64_t> delays,
                                                                         std::span<const ResolvedConnection> inputs,
                                                                         const std::vector<NodeLayout>& layouts);
  [[nodiscard]] static std::vector<std::size_t> copy_order(std::span<const std::size_t> order);
  [[nodiscard]] static std::vector<std::vector<ResolvedConnection>> build_connections(
      const std::vector<std::vector<ResolvedConnection>>& lists);

  [[nodiscard]] const std::vector<std::size_t>& order() const noexcept { return order_; }
  [[nodiscard]] const std::vector<std::vector<ResolvedConnection>>& inputs() const noexcept { return inputs_; }
  [[nodiscard]] std::size_t output() const noexcept { return output_; }
  [[nodiscard]] const std::vector<RuntimeNode>& nodes() const noexcept { return nodes_; }
  [[nodiscard]] const std::vector<Stereo<float>>& frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t latency() const noexcept { return latency_; }
  [[nodiscard]] double tempo_bpm() const noexcept { return tempo_bpm_; }
  [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
  [[nodiscard]] std::uint32_t schema_version() const noexcept { return schema_version_; }

 private:
  [[nodiscard]] Stereo<float> node_input(std::size_t index, Stereo<float> input) noexcept;
  // One part of at most kRuntimeBlockFrames frames.
  void process_part(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  // The sanitised weighted input sums of node `index` over `frames` frames.
  void gather_inputs(std::size_t index, dsp::ConstStereoBlock input, float* left, float* right,
                     std::size_t frames) noexcept;
  [[nodiscard]] float* block_left(std::size_t node) noexcept { return blocks_.get() + node * 2 * kRuntimeBlockFrames; }
  [[nodiscard]] float* block_right(std::size_t node) noexcept { return block_left(node) + kRuntimeBlockFrames; }

  std::vector<std::size_t> order_;
  std::vector<std::vector<ResolvedConnection>> inputs_;
  std::size_t output_ = 0;
  std::vector<RuntimeNode> nodes_;
  std::vector<Stereo<float>> frames_;
  // Each node's block: kRuntimeBlockFrames left samples, then right.
  std::unique_ptr<float[]> blocks_;
  // The binary64 input sums of a node with several inputs, left then right.
  std::unique_ptr<double[]> sums_;
  // Tempo handed to the studio processors; fixed while the runtime lives.
  double tempo_bpm_ = 120.0;
  float sample_rate_ = 0.0f;
  std::uint64_t latency_ = 0;
  std::uint32_t schema_version_ = 1;
};

}  // namespace qz::fx
