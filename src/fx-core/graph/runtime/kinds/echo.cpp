// The echo: the delay engine with its wet tone. Controls are applied only
// when their bits change.
#include <algorithm>
#include <bit>

#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// The delay entry is shown for a capacity of 5000 ms.
constexpr ParameterDomain kRows[] = {
    entry(P::delay_ms, "Delay", "ms", 0, 5000, 350, 0),
    entry(P::feedback, "Feedback", "linear", 0, 0.98, 0.35, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 200, 172800, 4500, 5),
    entry(P::slew_ms, "Delay time constant", "ms", 0, 5000, 80, 0),
    whole(P::ping_pong, "Ping pong", "boolean", 0, 1, 0, 0),
    entry(P::stereo_offset_ms, "L/R offset", "ms", -100, 100, 0, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 2400, 0, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    entry(P::width, "Wet stereo width", "linear", 0, 2, 1, 0),
};

// The delay's maximum is the capacity; its default at most 350 ms.
void adapt(const EffectKind& kind, std::vector<ParameterDomain>& catalogue) {
  // A capacity of 200 ms gives a maximum and a default of 200; one of 5000 ms leaves the default
  // at 350. The default therefore never lies above the maximum.
  const double capacity = kind.maximum_delay_ms;
  for (ParameterDomain& d : catalogue) {
    if (d.name != ParameterName::delay_ms) continue;
    d.maximum = capacity;
    d.default_value = std::min(capacity, compile::kEchoDefaultDelayMs);
  }
}

// Reads the first six rows by position, so reordering kRows changes what each control means. Ping
// pong counts as on from 0.5.
EchoControls controls(std::span<const double> v) noexcept { return {v[0], v[1], v[2], v[3], v[4], v[5] >= 0.5}; }

// Bits are compared so that an unchanged NaN counts as unchanged, while 0 to -0 counts as a
// change. The loop follows a's length, so b must be at least as long.
bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

Result<ProcessorLayout, EffectGraphError> plan(const EffectKind& kind, float rate) {
  // The history is sized by the capacity, not by the current delay, and a failure here is handed
  // on as the graph's error.
  auto length = EchoEngine::history_length(kind.maximum_delay_ms, rate);
  if (!length) return std::unexpected(length.error());
  ProcessorLayout layout;
  layout.tag = ProcessorTag::echo;
  layout.echo_history = *length;
  return layout;
}

Result<dsp::StorageSize, EffectGraphError> storage(const ProcessorLayout& layout) {
  // Counts the record itself and two rings of the history length.
  return record_with_rings(sizeof(EchoNode), 2, layout.echo_history);
}

ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::echo);
  auto node = std::make_unique<EchoNode>(EchoNode{EchoEngine(layout.processor.echo_history, rate, controls(v)), {}});
  node->engine.set_offset_ms(v[6]);
  node->engine.tone().set(v[7], v[8], v[9]);
  // Remembers the values just set, so a first apply with the same ones changes nothing.
  std::copy_n(v.begin(), EchoNode::kValues, node->applied.begin());
  return node;
}

void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  EchoNode& echo = held<EchoNode>(node.state);
  const std::span<const double> applied(echo.applied);
  // Values 0 to 5, 6 and 7 to 9 are tested as separate groups, so a moving delay does not set the
  // tone again.
  if (!same_bits(v.subspan(0, 6), applied.subspan(0, 6))) echo.engine.set_controls(controls(v));
  if (std::bit_cast<std::uint64_t>(v[6]) != std::bit_cast<std::uint64_t>(echo.applied[6])) {
    echo.engine.set_offset_ms(v[6]);
  }
  if (!same_bits(v.subspan(7, 3), applied.subspan(7, 3))) echo.engine.tone().set(v[7], v[8], v[9]);
  // Must come last: applied is a view of this same array, and copying earlier would make every
  // comparison equal and lose the change.
  std::copy_n(v.begin(), EchoNode::kValues, echo.applied.begin());
}

Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  // The engine writes its result through the arguments, so x holds the output afterwards.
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
    // Takes targets, not the values still gliding. The new controls must be set before the engine
    // settles, or it would jump to the old ones.
    t[i] = node.parameters[i].smoother.target;
  }
  EchoEngine& engine = held<EchoNode>(node.state).engine;
  engine.set_controls(controls(t));
  engine.settle_controls();
}

void clear(RuntimeNode& node) noexcept { held<EchoNode>(node.state).engine.reset(); }

}  // namespace

// Unlike the stereo-bus kinds, the echo fills both the adapt and the settle slot: its delay range
// depends on the capacity, and its engine has a glide of its own.
constexpr KindDescriptor kEcho{RuntimeKind::echo,
                               "echo",
                               ProcessorTag::echo,
                               kRows,
                               adapt,
                               plan,
                               storage,
                               build,
                               apply,
                               frame,
                               block,
                               settle,
                               clear};

}  // namespace qz::fx::kinds
