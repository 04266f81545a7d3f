// The kinds without a processor: the input, the gain and the mixer. Their
// levels are read straight from the smoothers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace qz::fx::kinds {

namespace {

// Succeeds with a default StorageSize whatever the layout: the kinds in this file keep their whole
// state in the parameter smoothers, so there is no processor record or ring to count.
Result<dsp::StorageSize, EffectGraphError> nothing(const ProcessorLayout&) { return dsp::StorageSize{}; }

// Checks the tag, then returns the empty alternative of the state variant. The values and the rate
// go unused because the frame and block functions read the smoothers on each call, so nothing has
// to be copied in at build time.
ProcessorState build_none(const NodeLayout& layout, std::span<const double>, float) {
  expect(layout, ProcessorTag::none);
  return std::monostate{};
}

// sanitise written so that the block loops vectorise: the same value for
// every input (a non-finite one fails the magnitude test).
float sanitise_lane(double x) noexcept {
  // A NaN fails every comparison and an infinity exceeds the largest finite double, so both become
  // 0. Choosing a value rather than branching out keeps the loop body straight.
  const double finite = std::fabs(x) <= std::numeric_limits<double>::max() ? x : 0.0;
  // The clamp is done in double, before the narrowing, so the cast never sees a magnitude above
  // kSanitiseLimit. Both comparisons are strict: a sample exactly at the limit passes unchanged.
  return static_cast<float>(finite < -kSanitiseLimit ? -kSanitiseLimit
                                                     : (kSanitiseLimit < finite ? kSanitiseLimit : finite));
}

// Returns the frame untouched, without sanitising it again.
Stereo<float> input_frame(RuntimeNode&, Stereo<float> x) noexcept { return x; }
// Blocks are processed in place, so an empty body passes the samples through.
void input_block(RuntimeNode&, float*, float*, std::size_t) noexcept {}

Stereo<float> gain_frame(RuntimeNode& node, Stereo<float> x) noexcept {
  const double level = node.parameters[0].smoother.current;
  const double balance = node.parameters[1].smoother.current;
  // The products are formed in double, level first and balance factor second. gain_block
  // multiplies in the same order, so that both paths round alike; keep them in step.
  return {sanitise(x.left * level * (1.0 - std::max(balance, 0.0))),
          sanitise(x.right * level * (1.0 + std::min(balance, 0.0)))};
}

// Reads each smoother once and holds the value for all frames, without advancing it. The result
// therefore matches gain_frame only while the level and balance stand still across the block.
void gain_block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  const double level = node.parameters[0].smoother.current;
  const double balance = node.parameters[1].smoother.current;
  const double left_factor = 1.0 - std::max(balance, 0.0);
  const double right_factor = 1.0 + std::min(balance, 0.0);
  // A factor of one leaves a channel as it is: the runtime hands every
  // block sanitised samples, and x times one is x.
  if (level != 1.0 || left_factor != 1.0) {
    for (std::size_t i = 0; i < frames; ++i) left[i] = sanitise_lane(left[i] * level * left_factor);
  }
  // Each channel is tested by itself: at level 1 and balance -0.5 the left factor is 1 and its
  // buffer is not written, while the right is scaled by 0.5.
  if (level != 1.0 || right_factor != 1.0) {
    for (std::size_t i = 0; i < frames; ++i) right[i] = sanitise_lane(right[i] * level * right_factor);
  }
}

// Applies one level to both sides. The frame arrives as a single stereo pair, so no summing of
// inputs happens here.
Stereo<float> mixer_frame(RuntimeNode& node, Stereo<float> x) noexcept {
  const double level = node.parameters[0].smoother.current;
  return {sanitise(x.left * level), sanitise(x.right * level)};
}

// Like gain_block, takes one level for the whole block, and so needs a level that is steady over
// it.
void mixer_block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  const double level = node.parameters[0].smoother.current;
  if (level == 1.0) return;  // as the gain's factor of one
  for (std::size_t i = 0; i < frames; ++i) left[i] = sanitise_lane(left[i] * level);
  for (std::size_t i = 0; i < frames; ++i) right[i] = sanitise_lane(right[i] * level);
}

// The row order is the index order in gain_frame and gain_block: parameters[0] is the level and
// parameters[1] the balance. The pan bounds of -1 and 1 keep both balance factors between 0 and 1;
// at 1 the left side is silent, at -1 the right.
constexpr ParameterDomain kGainRows[] = {
    entry(P::level, "Level", "linear", 0, 4, 1, 10),
    entry(P::pan, "Stereo balance", "linear", -1, 1, 0, 10),
};
// The single row is the parameters[0] that both mixer functions read.
constexpr ParameterDomain kMixerRows[] = {
    entry(P::level, "Level", "linear", 0, 4, 1, 10),
};

}  // namespace

// The input has no parameter rows, so its frame and block functions must not index
// node.parameters.
constexpr KindDescriptor kInput{RuntimeKind::input,
                                "input",
                                ProcessorTag::none,
                                {},
                                nullptr,
                                tag_only<ProcessorTag::none>,
                                nothing,
                                build_none,
                                no_apply,
                                input_frame,
                                input_block,
                                no_op,
                                no_op};
// Nothing is applied, because the gain reads its smoothers directly, and both closing slots are
// no_op, because it keeps no signal history to restart or clear.
constexpr KindDescriptor kGain{RuntimeKind::gain,
                               "gain",
                               ProcessorTag::none,
                               kGainRows,
                               nullptr,
                               tag_only<ProcessorTag::none>,
                               nothing,
                               build_none,
                               no_apply,
                               gain_frame,
                               gain_block,
                               no_op,
                               no_op};
constexpr KindDescriptor kMixer{RuntimeKind::mixer,
                                "mixer",
                                ProcessorTag::none,
                                kMixerRows,
                                nullptr,
                                tag_only<ProcessorTag::none>,
                                nothing,
                                build_none,
                                no_apply,
                                mixer_frame,
                                mixer_block,
                                no_op,
                                no_op};

}  // namespace qz::fx::kinds
