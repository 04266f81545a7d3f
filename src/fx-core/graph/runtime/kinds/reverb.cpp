// The plate reverb with its wet tone. Controls are applied only when their
// bits change.
#include <algorithm>
#include <bit>

#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// The order is relied on by index in build and apply: 0 to 3 are the main controls, 4 and 5 the
// diffusion, 6 to 8 the wet tone. Decay ends at 0.999, just below one.
constexpr ParameterDomain kRows[] = {
    entry(P::decay, "Decay", "linear", 0, 0.999, 0.8, 10),
    entry(P::damping, "Damping", "linear", 0, 0.999, 0.4, 10),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.3, 10),
    entry(P::predelay_ms, "Pre-delay", "ms", 0, 200, 20, 10),
    entry(P::diffusion, "Diffusion", "linear", 0, 1, 1, 0),
    entry(P::tank_diffusion, "Tank diffusion", "linear", 0, 1, 1, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 2400, 0, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 0),
};

// Compares bits, so an unchanged NaN does not trigger a setter, while 0 and -0 do differ. The
// length comes from a alone: b must be at least as long, and an empty a gives true.
bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

Result<ProcessorLayout, EffectGraphError> plan(const EffectKind&, float rate) {
  auto rings = DattorroReverb::layout(rate);
  // A rate for which the reverb cannot lay out its rings fails here, before any storage is
  // counted.
  if (!rings) return std::unexpected(rings.error());
  ProcessorLayout layout;
  layout.tag = ProcessorTag::reverb;
  layout.reverb = *rings;
  return layout;
}

Result<dsp::StorageSize, EffectGraphError> storage(const ProcessorLayout& layout) {
  // One slot for the node record and one for each ring, hence the extra element. The loop below
  // writes to i + 1, so ring_lengths must not return more than kRings entries.
  std::array<dsp::StorageSize, PlateReverbLayout::kRings + 1> parts{};
  parts[0] = {sizeof(ReverbNode), 1};
  const auto lengths = layout.reverb.ring_lengths();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    auto ring = array(lengths[i], sizeof(float));
    // A ring whose size cannot be expressed ends the count with its error instead of adding a
    // partial total.
    if (!ring) return ring;
    parts[i + 1] = *ring;
  }
  return sum(parts);
}

ProcessorState build(const NodeLayout& layout, std::span<const double> v, float) {
  expect(layout, ProcessorTag::reverb);
  // The constructor takes only the first four values; the diffusion and tone follow through their
  // setters, and applied starts empty until the copy below.
  auto node =
      std::make_unique<ReverbNode>(ReverbNode{DattorroReverb(layout.processor.reverb, {v[0], v[1], v[2], v[3]}), {}});
  node->reverb.set_diffusion(v[4], v[5]);
  node->reverb.tone().set(v[6], v[7], v[8]);
  // Records what was just set. Otherwise the first apply would compare against zeros and call
  // setters again for unchanged values.
  std::copy_n(v.begin(), ReverbNode::kValues, node->applied.begin());
  return node;
}

void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  ReverbNode& reverb = held<ReverbNode>(node.state);
  const std::span<const double> applied(reverb.applied);
  // Each group is compared and set as a unit. If only the width v[8] changes, the controls and the
  // diffusion are left alone and the tone is set with all three of its values.
  if (!same_bits(v.subspan(0, 4), applied.subspan(0, 4))) reverb.reverb.set_controls({v[0], v[1], v[2], v[3]});
  if (!same_bits(v.subspan(4, 2), applied.subspan(4, 2))) reverb.reverb.set_diffusion(v[4], v[5]);
  if (!same_bits(v.subspan(6, 3), applied.subspan(6, 3))) reverb.reverb.tone().set(v[6], v[7], v[8]);
  // Copying every value is fine even when some groups were skipped, since those already hold the
  // same bits. It must come after the comparisons, which read the same array through a span.
  std::copy_n(v.begin(), ReverbNode::kValues, reverb.applied.begin());
}

Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return held<ReverbNode>(node.state).reverb.process_frame(x.left, x.right);
}

void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  held<ReverbNode>(node.state).reverb.process_block(left, right, frames);
}

// The applied values are kept, so a later apply with the same settings calls no setter. This
// relies on the reset leaving the controls in place.
void clear(RuntimeNode& node) noexcept { held<ReverbNode>(node.state).reverb.reset(); }

}  // namespace

constexpr KindDescriptor kReverb{RuntimeKind::reverb,
                                 "reverb",
                                 ProcessorTag::reverb,
                                 kRows,
                                 nullptr,
                                 plan,
                                 storage,
                                 build,
                                 apply,
                                 frame,
                                 block,
                                 no_op,
                                 clear};

}  // namespace qz::fx::kinds
