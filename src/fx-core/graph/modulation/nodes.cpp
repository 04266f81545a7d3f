/*
 * Builds, refreshes and runs the stereo state of the clipper, chorus and phaser nodes, and steps
 * one equalizer band by a frame. Values arrive as binary64 and are narrowed first; a refresh
 * compares them with the set stored in the node and leaves the engines alone when nothing changed.
 * Left and right get the same settings but keep separate engines or histories.
 */
#include "fx-core/graph/modulation/nodes.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx::modulation {

namespace {

// Values beyond the first N are ignored; fewer than N stop the program, as the loop would read
// past the span.
template <std::size_t N>
std::array<float, N> narrow(std::span<const double> in) noexcept {
  QZ_CHECK(in.size() >= N, "inline node has fewer values than its catalogue");
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(in[i]);
  return out;
}

// Float comparison: a NaN never equals, so it counts as a change.
template <std::size_t N>
bool equal(const std::array<float, N>& a, const std::array<float, N>& b) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// The voice count is cut to a whole number, so 2.9 becomes 2; a negative value becomes 0.
ChorusSettings chorus_settings(const std::array<float, ChorusNode::kValues>& v) noexcept {
  return {base::trunc_saturate<std::uint64_t>(v[0]), v[1], v[2], v[3], v[4], v[5], v[6]};
}

// Clamping affects only what the phasers receive. The rate is passed on as it came.
void set_phaser_controls(PhaserNode& node, const std::array<float, PhaserNode::kValues>& v) noexcept {
  const float depth = std::clamp(v[1], 0.0f, 1.0f);
  const float feedback = std::clamp(v[2], -0.95f, 0.95f);
  const float mix = std::clamp(v[3], 0.0f, 1.0f);
  node.left.set_controls(v[0], depth, feedback, mix);
  node.right.set_controls(v[0], depth, feedback, mix);
}

}  // namespace

ClipperNode build_clipper_node(ClipMode mode, std::span<const double> values) noexcept {
  const auto v = narrow<ClipperNode::kValues>(values);
  // The drive goes from decibels to a linear factor: 0 dB gives 1 and 20 dB gives 10.
  const SoftClipper clipper{std::pow(10.0f, v[0] / 20.0f), v[1], mode};
  return {clipper, clipper, v};
}

ChorusNode build_chorus_node(float sample_rate, std::span<const double> values) {
  const auto v = narrow<ChorusNode::kValues>(values);
  const ChorusSettings settings = chorus_settings(v);
  const std::uint64_t length = ChorusEngine::ring_length(sample_rate);
  return {ChorusEngine(HistoryRing(length), sample_rate, settings),
          ChorusEngine(HistoryRing(length), sample_rate, settings), v};
}

void update_chorus_node(ChorusNode& node, std::span<const double> values) noexcept {
  const auto v = narrow<ChorusNode::kValues>(values);
  if (equal(v, node.values)) return;
  // These updates let the engines glide to the new settings; the reset below uses update_now to
  // jump to them.
  node.left.update(chorus_settings(v));
  node.right.update(chorus_settings(v));
  node.values = v;
}

void reset_chorus_node(ChorusNode& node) noexcept {
  node.left.update_now(chorus_settings(node.values));
  node.right.update_now(chorus_settings(node.values));
}

Stereo<float> process_chorus_frame(ChorusNode& node, float left, float right) noexcept {
  // The parameters are copies, so each engine can overwrite its sample in place as a block of one.
  node.left.process(std::span<float>(&left, 1));
  node.right.process(std::span<float>(&right, 1));
  return {left, right};
}

PhaserNode build_phaser_node(std::uint64_t stages, float sample_rate, std::span<const double> values) {
  const auto v = narrow<PhaserNode::kValues>(values);
  PhaserNode node{Phaser(stages, sample_rate), Phaser(stages, sample_rate), v, stages};
  set_phaser_controls(node, v);
  return node;
}

void update_phaser_node(PhaserNode& node, std::span<const double> values) noexcept {
  const auto v = narrow<PhaserNode::kValues>(values);
  if (equal(v, node.values)) return;
  set_phaser_controls(node, v);
  // The unclamped set is stored. Storing clamped values would make an unchanged depth of 1.5 look
  // new at every refresh.
  node.values = v;
}

Stereo<float> process_equalizer_frame(filter::EqBandFilter& band, float left, float right) noexcept {
  const filter::EqCoefficients& c = band.coefficients;
  // The output is computed before the histories move, and each older entry is overwritten before
  // the newer one: setting h[0] first would lose the previous input.
  const auto run = [&c](double x, double* h) {
    const double y = c.b0 * x + c.b1 * h[0] + c.b2 * h[1] - c.a1 * h[2] - c.a2 * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    // The history keeps the binary64 result; only the returned sample is rounded, so that rounding
    // never feeds back into the filter.
    h[2] = y;
    return static_cast<float>(y);
  };
  return {run(left, band.state.data()), run(right, band.state.data() + 4)};
}

}  // namespace qz::fx::modulation
