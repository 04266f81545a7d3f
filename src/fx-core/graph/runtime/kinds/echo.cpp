// The echo: the delay engine with its wet tone. Controls are applied only
// when their bits change.
#include <algorithm>
#include <bit>

#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

EchoControls controls(std::span<const double> v) noexcept { return {v[0], v[1], v[2], v[3], v[4], v[5] >= 0.5}; }

bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

Result<ProcessorLayout, EffectGraphError> plan(const EffectKind& kind, float rate) {
  auto length = EchoEngine::history_length(kind.maximum_delay_ms, rate);
  if (!length) return std::unexpected(length.error());
  ProcessorLayout layout;
  layout.tag = ProcessorTag::echo;
  layout.echo_history = *length;
  return layout;
}

Result<dsp::StorageSize, EffectGraphError> storage(const ProcessorLayout& layout) {
  return record_with_rings(sizeof(EchoNode), 2, layout.echo_history);
}

ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::echo);
  auto node =
      std::make_unique<EchoNode>(EchoNode{EchoEngine(layout.processor.echo_history, rate, controls(v)), {}});
  node->engine.set_offset_ms(v[6]);
  node->engine.tone().set(v[7], v[8], v[9]);
  std::copy_n(v.begin(), EchoNode::kValues, node->applied.begin());
  return node;
}

void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  EchoNode& echo = held<EchoNode>(node.state);
  const std::span<const double> applied(echo.applied);
  if (!same_bits(v.subspan(0, 6), applied.subspan(0, 6))) echo.engine.set_controls(controls(v));
  if (std::bit_cast<std::uint64_t>(v[6]) != std::bit_cast<std::uint64_t>(echo.applied[6])) {
    echo.engine.set_offset_ms(v[6]);
  }
  if (!same_bits(v.subspan(7, 3), applied.subspan(7, 3))) echo.engine.tone().set(v[7], v[8], v[9]);
  std::copy_n(v.begin(), EchoNode::kValues, echo.applied.begin());
}

Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  held<EchoNode>(node.state).engine.process_frame(x.left, x.right);
  return x;
}

void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  DelayRender::process(held<EchoNode>(node.state).engine, std::span(left, frames), std::span(right, frames));
}

// The engine's own control glide jumps to the smoothed targets.
void settle(RuntimeNode& node) noexcept {
  std::array<double, 6> t{};
  for (std::size_t i = 0; i < std::min<std::size_t>(6, node.parameters.size()); ++i) {
    t[i] = node.parameters[i].smoother.target;
  }
  EchoEngine& engine = held<EchoNode>(node.state).engine;
  engine.set_controls(controls(t));
  engine.settle_controls();
}

void clear(RuntimeNode& node) noexcept { held<EchoNode>(node.state).engine.reset(); }

}  // namespace

constexpr KindDescriptor kEcho{RuntimeKind::echo, "echo", ProcessorTag::echo, plan, storage, build, apply, frame, block, settle, clear};

}  // namespace qz::fx::kinds
