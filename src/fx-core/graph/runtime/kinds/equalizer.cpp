// The equalizer: one biquad band per node, direct form I in binary64.
#include "fx-core/graph/modulation/nodes.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Shown for the modes with a gain; lowpass and highpass have none.
constexpr ParameterDomain kRows[] = {
    entry(P::frequency, "Frequency", "Hz", 20, 172800, 1000, 5),
    entry(P::gain_db, "Gain", "dB", -24, 24, 0, 5),
    entry(P::q, "Q", "Q", 0.1, 24, 0.707, 5),
};

// Dropping the gain row shortens the value list of the two pass modes from three to two, which
// moves Q from index 2 to index 1. The request function below reads by those positions, so the two
// must change together.
void adapt(const EffectKind& kind, std::vector<ParameterDomain>& catalogue) {
  if (kind.eq_mode() == EqMode::lowpass || kind.eq_mode() == EqMode::highpass) {
    std::erase_if(catalogue, [](const ParameterDomain& d) { return d.name == ParameterName::gain_db; });
  }
}

// Turns the positional values into a band request for both build and apply, so a new node and a
// control update read the same layout. For a lowpass, the values {1000, 0.707} become 1000, a
// filled-in gain of 0.0, 0.707 and the mode.
filter::EqBandRequest request(EqMode mode, std::span<const double> v) noexcept {
  switch (mode) {
    case EqMode::peak:
    case EqMode::low_shelf:
    case EqMode::high_shelf: return {v[0], v[1], v[2], static_cast<std::uint8_t>(mode)};
    case EqMode::lowpass:
    case EqMode::highpass: return {v[0], 0.0, v[1], static_cast<std::uint8_t>(mode)};
  }
  QZ_UNREACHABLE("equalizer mode outside its enumeration");
}

ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::equalizer);
  return std::make_unique<filter::EqBandFilter>(rate, request(layout.kind.eq_mode(), v));
}

// The mode is read again from the node's spec on each update, while build took it from the layout;
// both must describe the same kind, or the values would be read by the wrong positions.
void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  held<filter::EqBandFilter>(node.state).update(request(node.spec.eq_mode(), v));
}

Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return modulation::process_equalizer_frame(held<filter::EqBandFilter>(node.state), x.left, x.right);
}

// Both channels over the block with the coefficients and histories in
// locals, side by side in one vector (lane 0 left, lane 1 right): each lane
// takes process_equalizer_frame's arithmetic, so that the two channels'
// recursions overlap.
void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  filter::EqBandFilter& band = held<filter::EqBandFilter>(node.state);
  using Pair = double __attribute__((vector_size(16)));
  const filter::EqCoefficients& c = band.coefficients;
  // Each coefficient is copied into both lanes once. That holds for the whole loop because a block
  // runs with settled controls, so no update can change the coefficients midway.
  const Pair b0 = {c.b0, c.b0}, b1 = {c.b1, c.b1}, b2 = {c.b2, c.b2}, a1 = {c.a1, c.a1}, a2 = {c.a2, c.a2};
  double* const h = band.state.data();
  // The state array holds x1, x2, y1, y2 of the left channel at 0 to 3 and the same four of the
  // right at 4 to 7, hence the pairs lie four apart.
  Pair x1 = {h[0], h[4]}, x2 = {h[1], h[5]}, y1 = {h[2], h[6]}, y2 = {h[3], h[7]};
  for (std::size_t i = 0; i < frames; ++i) {
    const Pair in = {left[i], right[i]};
    // Keep the order of the terms: regrouping the sum changes the binary64 rounding, and the block
    // must give the same bits as the frame path.
    const Pair y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older sample is overwritten first; with the two lines swapped, x2 would receive the new
    // input instead of the previous one.
    x2 = x1;
    x1 = in;
    y2 = y1;
    // The history keeps the binary64 result, so the narrowing to float on output never feeds back
    // into the recursion.
    y1 = y;
    left[i] = static_cast<float>(y[0]);
    right[i] = static_cast<float>(y[1]);
  }
  // Writing the histories back lets the next block or single frame continue from here; with zero
  // frames the same values return unchanged.
  h[0] = x1[0], h[1] = x2[0], h[2] = y1[0], h[3] = y2[0];
  h[4] = x1[1], h[5] = x2[1], h[6] = y1[1], h[7] = y2[1];
}

void clear(RuntimeNode& node) noexcept { held<filter::EqBandFilter>(node.state).state.fill(0.0); }

}  // namespace

constexpr KindDescriptor kEqualizer{RuntimeKind::equalizer,
                                    "equalizer",
                                    ProcessorTag::equalizer,
                                    kRows,
                                    adapt,
                                    tag_only<ProcessorTag::equalizer>,
                                    one_record<filter::EqBandFilter>,
                                    build,
                                    apply,
                                    frame,
                                    block,
                                    no_op,
                                    clear};

}  // namespace qz::fx::kinds
