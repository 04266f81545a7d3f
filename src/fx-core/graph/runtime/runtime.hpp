#pragma once
// EffectRuntime: the running form of one compiled effect graph. Built once
// from a CompiledGraph (on the preparing thread; it allocates exactly the
// records and buffers the compiler planned, one allocation each), then
// owned by the audio path: process_frame turns one stereo frame into one,
// running every node in the compiled order, and reset_smoothing returns
// the graph to silence. Neither allocates, frees, locks or blocks.
//
// The runtime owns everything it reads: ids, kinds and parameters are
// copied out of the compiled graph, so neither the document nor the
// compiled graph has to outlive it.
//
// Inputs of a node are weighted sums of its sources' frames of this call;
// a compensated input reads its source through a CompensationDelay, so
// parallel paths of different latency arrive together. Every node's input
// sum and output are sanitised (non-finite -> 0, clamped to +-1e6).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/records.hpp"

namespace qz::fx {

// Largest magnitude a sample takes at a node boundary.
inline constexpr double kSanitiseLimit = 1e6;
// Parameters a non-studio node refreshes per frame.
inline constexpr std::size_t kRefreshValues = 16;

// Non-finite -> 0, clamped to +-1e6, rounded to binary32.
[[nodiscard]] float sanitise(double x) noexcept;

// n stereo frames of zeros, one allocation (none when n is 0).
[[nodiscard]] std::unique_ptr<Stereo<float>[]> zeroed_frame_buffer(std::uint64_t n);

class EffectRuntime {
 public:
  // Never fails: the compiler checked everything it builds.
  explicit EffectRuntime(CompiledGraph graph);

  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // Settles every parameter (to its configured value with
  // `restore_configured`, else to its target), re-applies the controls and
  // silences every delay, history and node frame.
  void reset_smoothing(bool restore_configured) noexcept;
  // The per-node control update made before the node processes a frame.
  static void refresh_node(RuntimeNode& node) noexcept;
  // Silences every compensation delay, processor history and node frame.
  void clear_state() noexcept;

  // The builders of the constructor.
  [[nodiscard]] static std::vector<RuntimeNode> build_nodes(std::size_t node_count,
                                                            const std::vector<NodeLayout>& layouts,
                                                            float sample_rate);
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
  [[nodiscard]] static Stereo<float> process_node(RuntimeNode& node, Stereo<float> x) noexcept;

  std::vector<std::size_t> order_;
  std::vector<std::vector<ResolvedConnection>> inputs_;
  std::size_t output_ = 0;
  std::vector<RuntimeNode> nodes_;
  std::vector<Stereo<float>> frames_;
  // Tempo handed to the studio processors; fixed while the runtime lives.
  double tempo_bpm_ = 120.0;
  float sample_rate_ = 0.0f;
  std::uint64_t latency_ = 0;
  std::uint32_t schema_version_ = 1;
};

}  // namespace qz::fx
