// The soft clipper, the chorus and the phaser: per-channel processors whose
// values arrive in binary64 and are compared in binary32.
#include <bit>
#include <cmath>

#include "fx-core/graph/modulation/nodes.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/history/layout.hpp"

namespace qz::fx::kinds {

namespace {

// build_clipper and apply_clipper receive their values in this order: v[0] is the drive and v[1]
// the level. The drive bounds of -24 and 60 dB correspond to linear gains of about 0.063 and 1000.
constexpr ParameterDomain kSoftClipperRows[] = {
    entry(P::drive_db, "Drive", "dB", -24, 60, 0, 0),
    entry(P::level, "Output gain", "linear", 0, 4, 1, 0),
};
// The chorus builder and updater receive these values as one span, so reordering the rows would
// change what each index means to them. The voice count uses whole, the other rows entry.
constexpr ParameterDomain kChorusRows[] = {
    whole(P::voices, "Voices", "voices", 1, 4, 3, 0),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.01, 16, 0.8, 0),
    entry(P::depth, "Depth", "linear", 0, 1, 0.5, 0),
    entry(P::spread, "Voice spread", "linear", 0, 1, 0.7, 0),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.35, 0),
    entry(P::base_delay_ms, "Base delay", "ms", 1, 30, 14, 0),
    entry(P::max_depth_ms, "Modulation depth", "ms", 0, 12, 6, 0),
};
// Feedback stops at 0.95 in either sign, so its magnitude stays below one. The number of stages is
// not a row: it comes from the effect kind and is fixed when the node is planned.
constexpr ParameterDomain kPhaserRows[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.01, 16, 0.3, 0),
    entry(P::depth, "Depth", "linear", 0, 1, 0.8, 0),
    entry(P::feedback, "Feedback", "linear", -0.95, 0.95, 0.5, 0),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.6, 0),
};

// Soft clipper.

ProcessorState build_clipper(const NodeLayout& layout, std::span<const double> v, float) {
  expect(layout, ProcessorTag::soft_clipper);
  // The clip mode is taken from the layout here and is not touched by apply_clipper, so changing
  // it takes a new build, unlike the drive and level.
  return std::make_unique<ClipperNode>(modulation::build_clipper_node(layout.kind.clip_mode(), v));
}

// The drive and level in binary32, applied when they change.
void apply_clipper(RuntimeNode& runtime_node, std::span<const double> v) noexcept {
  ClipperNode& node = held<ClipperNode>(runtime_node.state);
  // Narrowing comes before the comparison: two binary64 drives that round to the same float count
  // as unchanged, and a tiny movement of the control costs nothing.
  const std::array<float, 2> pair{static_cast<float>(v[0]), static_cast<float>(v[1])};
  // Bits are compared rather than values. A NaN with the same bits counts as equal, where == would
  // force the work on every call, and 0 and -0 count as different.
  if (std::bit_cast<std::uint32_t>(pair[0]) == std::bit_cast<std::uint32_t>(node.values[0]) &&
      std::bit_cast<std::uint32_t>(pair[1]) == std::bit_cast<std::uint32_t>(node.values[1])) {
    return;
  }
  // Decibels to linear amplitude: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1. The early
  // return above spares this power on calls that change nothing.
  const float gain = std::pow(10.0f, pair[0] / 20.0f);
  for (SoftClipper* c : {&node.left, &node.right}) {
    c->drive = gain;
    c->level = pair[1];
  }
  // Stored as the rounded floats, since the next call compares in binary32. Leaving this out would
  // make later calls compare against stale values.
  node.values = pair;
}

// Shaping goes through a const reference, so a frame leaves the node as it was. That is why the
// clipper has no_op in both reset slots of its descriptor.
Stereo<float> clipper_frame(RuntimeNode& node, Stereo<float> x) noexcept {
  const ClipperNode& clip = held<ClipperNode>(node.state);
  return {clip.left.shape(x.left), clip.right.shape(x.right)};
}

void clipper_block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  const ClipperNode& clip = held<ClipperNode>(node.state);
  clip.left.shape_block(left, frames);
  clip.right.shape_block(right, frames);
}

// Chorus.

Result<ProcessorLayout, EffectGraphError> plan_chorus(const EffectKind&, float rate) {
  ProcessorLayout layout;
  layout.tag = ProcessorTag::chorus;
  // The delay ring depends on the sample rate, so the chorus needs a plan of its own where the
  // clipper can use tag_only.
  layout.chorus_ring = ChorusEngine::ring_length(rate);
  // A length equal to the limit is refused as well. The check sits in the plan, so an oversized
  // ring is reported as an error before storage is counted or a node is built.
  if (layout.chorus_ring >= kRingLengthLimit) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  return layout;
}

// Counts the node record plus two rings of the planned length, one for each channel's engine.
Result<dsp::StorageSize, EffectGraphError> chorus_storage(const ProcessorLayout& layout) {
  return record_with_rings(sizeof(ChorusNode), 2, layout.chorus_ring);
}

// The builder is given the rate, not the planned ring length. The storage figure therefore holds
// only if the plan and the build are given the same rate.
ProcessorState build_chorus(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::chorus);
  return std::make_unique<ChorusNode>(modulation::build_chorus_node(rate, v));
}

// Hands over all values on each call with no comparison here; any skipping of unchanged values is
// up to update_chorus_node.
void apply_chorus(RuntimeNode& node, std::span<const double> v) noexcept {
  modulation::update_chorus_node(held<ChorusNode>(node.state), v);
}

Stereo<float> chorus_frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return modulation::process_chorus_frame(held<ChorusNode>(node.state), x.left, x.right);
}

// The two engines are independent: stepped side by side.
void chorus_block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  ChorusNode& chorus = held<ChorusNode>(node.state);
  ChorusEngine::process_pair(chorus.left, std::span(left, frames), chorus.right, std::span(right, frames));
}

// A reset restarts the modulation from the stored settings.
void settle_chorus(RuntimeNode& node) noexcept { modulation::reset_chorus_node(held<ChorusNode>(node.state)); }

// Resets the two engines directly, while settle_chorus goes through reset_chorus_node with the
// whole node. The two fill different slots of the descriptor and are not interchangeable.
void clear_chorus(RuntimeNode& node) noexcept {
  ChorusNode& chorus = held<ChorusNode>(node.state);
  chorus.left.reset();
  chorus.right.reset();
}

// Phaser.

Result<ProcessorLayout, EffectGraphError> plan_phaser(const EffectKind& kind, float) {
  // Both bounds are inclusive. Refusing a bad count here means phaser_storage and build_phaser can
  // use the planned count without checking it again.
  if (kind.stages < Phaser::kMinimumStages || kind.stages > Phaser::kMaximumStages) {
    return std::unexpected(dsp::StorageLayoutError::InvalidShape);
  }
  ProcessorLayout layout;
  layout.tag = ProcessorTag::phaser;
  // The count travels in the layout to both the storage sum and the builder, so the two agree on
  // the array lengths.
  layout.phaser_stages = kind.stages;
  return layout;
}

// Four state arrays a channel.
Result<dsp::StorageSize, EffectGraphError> phaser_storage(const ProcessorLayout& layout) {
  // Eight arrays are four for each of two channels, each one stage count long: with 6 stages that
  // is 8 arrays of 6 values, 48 in all.
  return record_with_rings(sizeof(PhaserNode), 8, layout.phaser_stages);
}

ProcessorState build_phaser(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::phaser);
  return std::make_unique<PhaserNode>(modulation::build_phaser_node(layout.processor.phaser_stages, rate, v));
}

void apply_phaser(RuntimeNode& node, std::span<const double> v) noexcept {
  modulation::update_phaser_node(held<PhaserNode>(node.state), v);
}

// Each channel has its own phaser and advances its own state, so the left and right calls do not
// affect each other.
Stereo<float> phaser_frame(RuntimeNode& node, Stereo<float> x) noexcept {
  PhaserNode& phaser = held<PhaserNode>(node.state);
  return {phaser.left.process_sample(x.left), phaser.right.process_sample(x.right)};
}

// Steps both channels in one call over the caller's buffers; the frame path reaches the same two
// phasers one sample at a time.
void phaser_block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  PhaserNode& phaser = held<PhaserNode>(node.state);
  Phaser::process_pair(phaser.left, left, phaser.right, right, frames);
}

void clear_phaser(RuntimeNode& node) noexcept {
  PhaserNode& phaser = held<PhaserNode>(node.state);
  phaser.left.reset();
  phaser.right.reset();
}

}  // namespace

// The clipper's size depends on neither the rate nor the kind, so the plan only sets the tag and
// the storage is one record.
constexpr KindDescriptor kSoftClipper{RuntimeKind::soft_clipper,
                                      "soft_clipper",
                                      ProcessorTag::soft_clipper,
                                      kSoftClipperRows,
                                      nullptr,
                                      tag_only<ProcessorTag::soft_clipper>,
                                      one_record<ClipperNode>,
                                      build_clipper,
                                      apply_clipper,
                                      clipper_frame,
                                      clipper_block,
                                      no_op,
                                      no_op};
// The slots are positional, and the last two have the same signature: settle_chorus and
// clear_chorus could be swapped without a compile error.
constexpr KindDescriptor kChorus{RuntimeKind::chorus, "chorus",       ProcessorTag::chorus, kChorusRows,  nullptr,
                                 plan_chorus,         chorus_storage, build_chorus,         apply_chorus, chorus_frame,
                                 chorus_block,        settle_chorus,  clear_chorus};
// Only the last slot has work to do here; the one that settle_chorus fills for the chorus is no_op
// for the phaser.
constexpr KindDescriptor kPhaser{RuntimeKind::phaser, "phaser",       ProcessorTag::phaser, kPhaserRows,  nullptr,
                                 plan_phaser,         phaser_storage, build_phaser,         apply_phaser, phaser_frame,
                                 phaser_block,        no_op,          clear_phaser};

}  // namespace qz::fx::kinds
