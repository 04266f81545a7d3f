/*
 * Runs a compiled effect graph on stereo audio. Construction turns the planned layouts into nodes,
 * delay lines and buffers; after that, process cuts the input into parts of at most 256 frames and
 * takes each part through the nodes in order_. A node sums its sources, steps its smoothers until
 * they stand still, and then runs its block kernel. process_frame does the same work one frame at
 * a time, and both paths share the smoothers, processor states and delay lines. Sources must come
 * before their consumers in order_, since a consumer reads what the source has just written.
 */
#include "fx-core/graph/runtime/runtime.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <xmmintrin.h>

#include "base/check.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx {

namespace {

// The values a processor is built from, on the stack: the runtime allocates
// only what the compiler planned.
std::array<double, kStudioValues> values_of(const NodeLayout& layout) noexcept {
  // A longer layout would write past the fixed array. Slots beyond the layout's count stay 0, and
  // build_nodes cuts them off by passing a span of the real count.
  QZ_CHECK(layout.parameters.size() <= kStudioValues, "no kind has more than 38 parameters");
  std::array<double, kStudioValues> v{};
  for (std::size_t i = 0; i < layout.parameters.size(); ++i) v[i] = layout.parameters[i].value;
  return v;
}

// sanitise of binary32 samples in binary32, four at a time: a non-finite
// sample becomes 0, the rest are clamped to +-1e6 (exact in binary32), the
// same values as through binary64.
void sanitise_block(float* samples, std::size_t frames) noexcept {
  static constexpr auto limit = static_cast<float>(kSanitiseLimit);
  // Stops the build if the limit would change when narrowed to binary32, as the two clamps would
  // then differ.
  static_assert(static_cast<double>(limit) == kSanitiseLimit);
  using Floats = float __attribute__((vector_size(16)));
  using Bits = std::int32_t __attribute__((vector_size(16)));
  const auto lane = [](float x) {
    // Finite exactly when the exponent is not all ones.
    const float finite = (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) < 0x7f800000u ? x : 0.0f;
    return std::min(std::max(finite, -limit), limit);
  };
  std::size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    Floats x;
    // Copied rather than cast, because a block can start in the middle of a buffer, where 16-byte
    // alignment isn't given.
    std::memcpy(&x, samples + i, sizeof x);
    // A magnitude's bits are below 2^31: compared as signed lanes.
    const Bits finite = (std::bit_cast<Bits>(x) & 0x7fffffff) < 0x7f800000;
    // A comparison lane is all ones or all zeros, so the mask keeps a finite sample's bits and
    // turns an infinity or NaN into +0.
    Floats f = std::bit_cast<Floats>(std::bit_cast<Bits>(x) & finite);
    // f is a number here, so the instructions' max (a > b ? a : b) and min
    // (a < b ? a : b) give the clamp's values.
    f = _mm_min_ps(_mm_max_ps(f, Floats{} - limit), Floats{} + limit);
    std::memcpy(samples + i, &f, sizeof f);
  }
  // Handles the last one to three samples: with 10 frames the vector loop stops at 8 and this does
  // 8 and 9.
  for (; i < frames; ++i) samples[i] = lane(samples[i]);
}

// out[i] = in[i] + 0.0f (-0 made +0), four at a time.
void plus_zero(const float* in, float* out, std::size_t frames) noexcept {
  using Floats = float __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    Floats x;
    std::memcpy(&x, in + i, sizeof x);
    x += 0.0f;
    std::memcpy(out + i, &x, sizeof x);
  }
  for (; i < frames; ++i) out[i] = in[i] + 0.0f;
}

}  // namespace

// A null buffer is the mark of an undelayed connection, and both input paths test for it.
// make_unique value-initialises the frames, so a new line starts silent.
std::unique_ptr<Stereo<float>[]> zeroed_frame_buffer(std::uint64_t n) {
  if (n == 0) return nullptr;
  return std::make_unique<Stereo<float>[]>(n);
}

// A ring buffer that reads and writes the same slot. With length 3 and inputs a, b, c, d, the
// first three calls return silence and the fourth returns a. It needs a buffer and a length above
// 0, so callers test frames first.
Stereo<float> CompensationDelay::exchange(Stereo<float> in) noexcept {
  Stereo<float>& slot = frames[position];
  // Copied before the write, because slot is a reference and would otherwise yield the new frame.
  const Stereo<float> out = slot;
  // Counting the arriving frame in and the leaving one out keeps the count exact without a scan; a
  // sounding frame that replaces another gives +1 and -1.
  nonzero_count += (in.left != 0.0f || in.right != 0.0f);
  nonzero_count -= (out.left != 0.0f || out.right != 0.0f);
  slot = in;
  if (++position == length) position = 0;
  return out;
}

void CompensationDelay::clear() noexcept {
  if (frames) std::fill_n(frames.get(), length, Stereo<float>{});
  position = 0;
  nonzero_count = 0;
}

// Block storage holds 256 left and 256 right floats per node, so 12 nodes take 6144. The delay
// lines are built in the body because they need the finished inputs_ as well as the layouts.
EffectRuntime::EffectRuntime(CompiledGraph graph)
    : order_(copy_order(graph.graph.order)),
      inputs_(build_connections(graph.graph.connections)),
      output_(graph.graph.output),
      nodes_(build_nodes(graph.node_count, graph.layouts, graph.sample_rate)),
      frames_(graph.node_count),
      blocks_(std::make_unique<float[]>(graph.node_count * 2 * kRuntimeBlockFrames)),
      sums_(std::make_unique<double[]>(2 * kRuntimeBlockFrames)),
      sample_rate_(graph.sample_rate),
      latency_(graph.latency.total),
      schema_version_(graph.schema_version) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    nodes_[i].compensation = build_compensation(graph.layouts[i].compensation, inputs_[i], graph.layouts);
  }
}

std::vector<std::size_t> EffectRuntime::copy_order(std::span<const std::size_t> order) {
  return {order.begin(), order.end()};
}

// Each list is sized from its source in one step and empty lists are skipped, so no vector grows
// piece by piece beyond its planned storage.
std::vector<std::vector<ResolvedConnection>> EffectRuntime::build_connections(
    const std::vector<std::vector<ResolvedConnection>>& lists) {
  std::vector<std::vector<ResolvedConnection>> out(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].empty()) out[i].assign(lists[i].begin(), lists[i].end());
  }
  return out;
}

// Entry k belongs to input connection k. A node without delays gets an empty vector, which is why
// readers compare k with the size before indexing.
std::vector<CompensationDelay> EffectRuntime::build_compensation(std::span<const std::uint64_t> delays,
                                                                 std::span<const ResolvedConnection> inputs,
                                                                 const std::vector<NodeLayout>& layouts) {
  std::vector<CompensationDelay> lines;
  if (delays.empty()) return lines;
  QZ_CHECK(delays.size() == inputs.size(), "one compensation delay per input connection");
  lines.reserve(delays.size());
  for (std::size_t k = 0; k < delays.size(); ++k) {
    // The connection carries an index into the layouts, while the line records that layout's id.
    lines.push_back({zeroed_frame_buffer(delays[k]), delays[k], 0, 0, layouts[inputs[k].source].id});
  }
  return lines;
}

// Nodes are built in layout order, so a node's index here is the one that connections and order_
// use. Each starts unsettled, which makes its first frame apply the controls.
std::vector<RuntimeNode> EffectRuntime::build_nodes(std::size_t node_count, const std::vector<NodeLayout>& layouts,
                                                    float sample_rate) {
  QZ_CHECK(layouts.size() == node_count, "one validated layout per node");
  std::vector<RuntimeNode> nodes;
  nodes.reserve(node_count);
  for (const NodeLayout& layout : layouts) {
    const std::array<double, kStudioValues> values = values_of(layout);
    RuntimeNode node;
    node.kind = runtime_kind(layout.kind.code);
    if (!layout.parameters.empty()) {
      node.parameters.reserve(layout.parameters.size());
      for (const NodeParameter& p : layout.parameters) {
        node.parameters.push_back(
            {ParameterSmoother(p.value, p.smoothing_ms, sample_rate), p.value, p.smoothing_ms, p.domain});
      }
    }
    node.row = descriptor_for(layout.kind.code);
    QZ_CHECK(node.row != nullptr, "every kind has its row");
    // The state is made from the configured values, the same ones the smoothers have just been
    // started from.
    node.state = node.row->build(layout, std::span(values.data(), layout.parameters.size()), sample_rate);
    node.layout = layout.processor;
    node.id = layout.id;
    node.spec = layout.kind;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

double EffectRuntime::step_parameter(std::span<ParameterRecord> records, std::size_t index) noexcept {
  QZ_CHECK(index < records.size(), "parameter index beyond the node's records");
  return records[index].smoother.step();
}

// Steps each smoother once, applies the results and decides whether the node can skip this from
// now on. It must run once per frame while unsettled, since each call advances the smoothing by
// one step.
void EffectRuntime::refresh_node(RuntimeNode& node) noexcept {
  std::array<double, kStudioValues> v{};
  // Parameters past this cap are neither stepped nor applied.
  const std::size_t count =
      std::min(node.parameters.size(), node.kind == RuntimeKind::studio ? kStudioValues : kRefreshValues);
  bool still = true;
  for (std::size_t i = 0; i < count; ++i) {
    // Comparing bits rather than values tells -0 from +0, and lets a value that compares unequal
    // to itself still count as unchanged.
    const auto before = std::bit_cast<std::uint64_t>(node.parameters[i].smoother.current);
    v[i] = step_parameter(node.parameters, i);
    // A step that leaves the value's bits is a fixed point: every later
    // step gives the same value, so the controls applied now stay right.
    still = still && std::bit_cast<std::uint64_t>(v[i]) == before;
  }
  (*node.row).apply(node, std::span<const double>(v.data(), count));
  // A node without parameters settles on its first refresh, since no step can clear the flag.
  node.settled = still;
}

// Moves only the target; the sound follows as refresh_node steps the smoother. Returns false and
// changes nothing for an unknown index or a non-finite value, which must be caught first because
// clamp would let a NaN through.
bool EffectRuntime::set_parameter_target(std::size_t node, std::size_t parameter, double value) noexcept {
  if (node >= nodes_.size() || parameter >= nodes_[node].parameters.size() || !std::isfinite(value)) return false;
  ParameterRecord& p = nodes_[node].parameters[parameter];
  double v = std::clamp(value, p.domain.minimum, p.domain.maximum);
  if (p.domain.integer) v = std::round(v);
  p.smoother.target = v;
  // Without this a settled node would skip its refresh and never notice the new target.
  nodes_[node].settled = false;
  return true;
}

// Sums one frame for a node in binary64, starting from +0, so a node with no connections gets
// silence. It may run only once per node and frame, because reading a delay line also advances it.
Stereo<float> EffectRuntime::node_input(std::size_t index, Stereo<float> input) noexcept {
  RuntimeNode& node = nodes_[index];
  if (node.kind == RuntimeKind::input) return input;
  double left = 0.0;
  double right = 0.0;
  const std::vector<ResolvedConnection>& edges = inputs_[index];
  for (std::size_t k = 0; k < edges.size(); ++k) {
    Stereo<float> s = frames_[edges[k].source];
    if (k < node.compensation.size() && node.compensation[k].frames) s = node.compensation[k].exchange(s);
    left += static_cast<double>(s.left) * edges[k].gain;
    right += static_cast<double>(s.right) * edges[k].gain;
  }
  return {sanitise(left), sanitise(right)};
}

Stereo<float> EffectRuntime::process_frame(float left, float right) noexcept {
  const Stereo<float> input{sanitise(left), sanitise(right)};
  for (const std::size_t i : order_) {
    const Stereo<float> x = node_input(i, input);
    RuntimeNode& node = nodes_[i];
    if (!node.settled) refresh_node(node);
    const Stereo<float> y = (*node.row).frame(node, x);
    // Sanitised before it is stored, so one bad sample can't spread through the sums of later
    // nodes.
    frames_[i] = {sanitise(y.left), sanitise(y.right)};
  }
  return frames_[output_];
}

// The block form of node_input, which has to give the same values: same starting zero, same order
// of terms, same clamp at the end.
void EffectRuntime::gather_inputs(std::size_t index, dsp::ConstStereoBlock input, float* left, float* right,
                                  std::size_t frames) noexcept {
  RuntimeNode& node = nodes_[index];
  if (node.kind == RuntimeKind::input) {
    for (std::size_t i = 0; i < frames; ++i) left[i] = sanitise(input.left[i]);
    for (std::size_t i = 0; i < frames; ++i) right[i] = sanitise(input.right[i]);
    return;
  }
  const std::vector<ResolvedConnection>& edges = inputs_[index];
  const auto delayed = [&](std::size_t k) { return k < node.compensation.size() && node.compensation[k].frames; };
  if (edges.size() == 1 && !delayed(0)) {
    // The sum of one term, formed as the frame path forms it (from +0).
    const float* sl = block_left(edges[0].source);
    const float* sr = block_right(edges[0].source);
    const double g = edges[0].gain;
    if (g == 1.0) {
      // A sanitised source times one, from +0: the sample itself with -0
      // made +0, already within the limits.
      plus_zero(sl, left, frames);
      plus_zero(sr, right, frames);
      return;
    }
    for (std::size_t i = 0; i < frames; ++i) left[i] = sanitise(0.0 + static_cast<double>(sl[i]) * g);
    for (std::size_t i = 0; i < frames; ++i) right[i] = sanitise(0.0 + static_cast<double>(sr[i]) * g);
    return;
  }
  // Terms added connection by connection, each frame's sum in the frame
  // path's order.
  double* const suml = sums_.get();
  double* const sumr = suml + kRuntimeBlockFrames;
  // The sum buffers are shared by all nodes and hold 256 frames a channel, so they are zeroed on
  // each use and frames may not exceed that.
  std::fill_n(suml, frames, 0.0);
  std::fill_n(sumr, frames, 0.0);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const float* sl = block_left(edges[k].source);
    const float* sr = block_right(edges[k].source);
    const double g = edges[k].gain;
    if (delayed(k)) {
      CompensationDelay& line = node.compensation[k];
      for (std::size_t i = 0; i < frames; ++i) {
        const Stereo<float> s = line.exchange({sl[i], sr[i]});
        suml[i] += static_cast<double>(s.left) * g;
        sumr[i] += static_cast<double>(s.right) * g;
      }
      continue;
    }
    for (std::size_t i = 0; i < frames; ++i) suml[i] += static_cast<double>(sl[i]) * g;
    for (std::size_t i = 0; i < frames; ++i) sumr[i] += static_cast<double>(sr[i]) * g;
  }
  for (std::size_t i = 0; i < frames; ++i) left[i] = sanitise(suml[i]);
  for (std::size_t i = 0; i < frames; ++i) right[i] = sanitise(sumr[i]);
}

// Needs 1 to 256 frames: more would overrun the node buffers, and none would make the last-frame
// read below index before their start.
void EffectRuntime::process_part(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t frames = input.size();
  for (const std::size_t index : order_) {
    float* const left = block_left(index);
    float* const right = block_right(index);
    gather_inputs(index, input, left, right, frames);
    RuntimeNode& node = nodes_[index];
    const KindDescriptor& kind = (*node.row);
    // Counts the frames already done singly. If the smoothers come to rest after 40 of 256 frames,
    // the kernel gets the other 216; if they never do, it isn't called.
    std::size_t f = 0;
    // Frame by frame while a control moves, then the settled kernel.
    for (; f < frames && !node.settled; ++f) {
      refresh_node(node);
      const Stereo<float> y = kind.frame(node, {left[f], right[f]});
      left[f] = y.left;
      right[f] = y.right;
    }
    if (f < frames) kind.block(node, left + f, right + f, frames - f);
    // Must come before any consumer reads the buffer, as the unity-gain copy in gather_inputs
    // relies on samples already within the limits.
    sanitise_block(left, frames);
    sanitise_block(right, frames);
    // Keeps frames_ current, so it holds each node's latest output whichever path ran last.
    frames_[index] = {left[frames - 1], right[frames - 1]};
  }
  std::copy_n(block_left(output_), frames, output.left.begin());
  std::copy_n(block_right(output_), frames, output.right.begin());
}

// The shorter of the two blocks sets the length. 600 frames run as parts of 256, 256 and 88, and
// an empty block runs none, so process_part always gets at least one frame.
void EffectRuntime::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t frames = std::min(input.size(), output.size());
  for (std::size_t offset = 0; offset < frames; offset += kRuntimeBlockFrames) {
    const std::size_t count = std::min(kRuntimeBlockFrames, frames - offset);
    process_part(input.part(offset, count), output.part(offset, count));
  }
}

// Ends all glides at once, at the configured values or at the current targets; a non-finite value
// leaves its smoother as it was. The refresh puts the new values into the controls before settle
// runs, and the histories are cleared last.
void EffectRuntime::reset_smoothing(bool restore_configured) noexcept {
  for (RuntimeNode& node : nodes_) {
    for (ParameterRecord& p : node.parameters) {
      ParameterSmoother& s = p.smoother;
      if (restore_configured) {
        if (std::isfinite(p.configured)) s.current = s.target = p.configured;
      } else if (std::isfinite(s.target)) {
        s.current = s.target;
      }
    }
    refresh_node(node);
    (*node.row).settle(node);
  }
  clear_state();
}

// Clears delay lines, processor histories and last frames but leaves parameters alone. The block
// buffers need no clearing, since each part fills them before they are read.
void EffectRuntime::clear_state() noexcept {
  for (RuntimeNode& node : nodes_) {
    for (CompensationDelay& line : node.compensation) line.clear();
    (*node.row).clear(node);
  }
  std::fill(frames_.begin(), frames_.end(), Stereo<float>{});
}

// The cast relies on both enumerations numbering the inline kinds alike: 11 gives phaser, while 12
// and above give studio, even for a code that has no row.
RuntimeKind runtime_kind(EffectKindCode code) noexcept {
  const auto tag = static_cast<std::uint8_t>(code);
  constexpr auto studio = static_cast<std::uint8_t>(RuntimeKind::studio);
  return tag >= studio ? RuntimeKind::studio : static_cast<RuntimeKind>(tag);
}

}  // namespace qz::fx
