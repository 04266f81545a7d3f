#include "fx-core/graph/runtime/runtime.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "base/check.hpp"

namespace qz::fx {

namespace {

template <class T>
T& held(ProcessorState& state) noexcept {
  auto* p = std::get_if<std::unique_ptr<T>>(&state);
  QZ_CHECK(p != nullptr && *p != nullptr, "runtime node without the processor of its kind");
  return **p;
}

template <std::size_t N>
bool same_bits(std::span<const double> a, const std::array<double, N>& b) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

bool same_bits_range(std::span<const double> a, std::span<const double> b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

filter::EqBandRequest eq_request(EqMode mode, std::span<const double> v) noexcept {
  switch (mode) {
    case EqMode::peak:
    case EqMode::low_shelf:
    case EqMode::high_shelf: return {v[0], v[1], v[2], static_cast<std::uint8_t>(mode)};
    case EqMode::lowpass:
    case EqMode::highpass: return {v[0], 0.0, v[1], static_cast<std::uint8_t>(mode)};
  }
  QZ_UNREACHABLE("equalizer mode outside its enumeration");
}

EchoControls echo_controls(std::span<const double> v) noexcept {
  return {v[0], v[1], v[2], v[3], v[4], v[5] >= 0.5};
}

void apply_reverb_controls(DattorroReverb& reverb, std::span<const double> v) noexcept {
  reverb.set_controls({v[0], v[1], v[2], v[3]});
}

// The soft clipper's drive and level in binary32, applied when they change.
void refresh_clipper(ClipperNode& node, double drive_db, double level) noexcept {
  const std::array<float, 2> pair{static_cast<float>(drive_db), static_cast<float>(level)};
  if (std::bit_cast<std::uint32_t>(pair[0]) == std::bit_cast<std::uint32_t>(node.values[0]) &&
      std::bit_cast<std::uint32_t>(pair[1]) == std::bit_cast<std::uint32_t>(node.values[1])) {
    return;
  }
  const float gain = std::pow(10.0f, pair[0] / 20.0f);
  for (SoftClipper* c : {&node.left, &node.right}) {
    c->drive = gain;
    c->level = pair[1];
  }
  node.values = pair;
}

// The values a processor is built from, on the stack: the runtime allocates
// only what the compiler planned. No inline kind has more than 16.
std::array<double, kRefreshValues> values_of(const NodeLayout& layout) noexcept {
  QZ_CHECK(layout.parameters.size() <= kRefreshValues, "inline kinds have at most sixteen parameters");
  std::array<double, kRefreshValues> v{};
  for (std::size_t i = 0; i < layout.parameters.size(); ++i) v[i] = layout.parameters[i].value;
  return v;
}

ProcessorState build_processor(const NodeLayout& layout, std::span<const double> v, float rate) {
  const ProcessorLayout& plan = layout.processor;
  const auto expect = [&](ProcessorTag tag) {
    QZ_CHECK(plan.tag == tag,
             "internal error: entered unreachable code: the borrowed document retains its validated processor "
             "layout");
  };
  switch (runtime_kind(layout.kind.code)) {
    case RuntimeKind::input:
    case RuntimeKind::gain:
    case RuntimeKind::mixer: expect(ProcessorTag::none); return std::monostate{};
    case RuntimeKind::equalizer:
      expect(ProcessorTag::equalizer);
      return std::make_unique<filter::EqBandFilter>(rate, eq_request(layout.kind.eq_mode(), v));
    case RuntimeKind::echo: {
      expect(ProcessorTag::echo);
      auto node = std::make_unique<EchoNode>(EchoNode{EchoEngine(plan.echo_history, rate, echo_controls(v)), {}});
      node->engine.set_offset_ms(v[6]);
      node->engine.tone().set(v[7], v[8], v[9]);
      std::copy_n(v.begin(), EchoNode::kValues, node->applied.begin());
      return node;
    }
    case RuntimeKind::reverb: {
      expect(ProcessorTag::reverb);
      auto node = std::make_unique<ReverbNode>(ReverbNode{DattorroReverb(plan.reverb, {v[0], v[1], v[2], v[3]}), {}});
      node->reverb.set_diffusion(v[4], v[5]);
      node->reverb.tone().set(v[6], v[7], v[8]);
      std::copy_n(v.begin(), ReverbNode::kValues, node->applied.begin());
      return node;
    }
    case RuntimeKind::stereo_width: expect(ProcessorTag::stereo_width); return std::make_unique<StereoWidth>(rate, v);
    case RuntimeKind::linked_bus_dynamics:
      expect(ProcessorTag::linked_bus_dynamics);
      return std::make_unique<LinkedBus>(rate, v);
    case RuntimeKind::compressor: expect(ProcessorTag::compressor); return std::make_unique<Compressor>(rate, v);
    case RuntimeKind::soft_clipper:
      expect(ProcessorTag::soft_clipper);
      return std::make_unique<ClipperNode>(modulation::build_clipper_node(layout.kind.clip_mode(), v));
    case RuntimeKind::chorus:
      expect(ProcessorTag::chorus);
      return std::make_unique<ChorusNode>(modulation::build_chorus_node(rate, v));
    case RuntimeKind::phaser:
      expect(ProcessorTag::phaser);
      return std::make_unique<PhaserNode>(modulation::build_phaser_node(plan.phaser_stages, rate, v));
    case RuntimeKind::studio: QZ_UNREACHABLE("studio kinds are refused by the compiler");
  }
  QZ_UNREACHABLE("runtime kind outside its enumeration");
}

}  // namespace

float sanitise(double x) noexcept {
  if (!std::isfinite(x)) return 0.0f;
  return static_cast<float>(std::clamp(x, -kSanitiseLimit, kSanitiseLimit));
}

std::unique_ptr<Stereo<float>[]> zeroed_frame_buffer(std::uint64_t n) {
  if (n == 0) return nullptr;
  return std::make_unique<Stereo<float>[]>(n);
}

Stereo<float> CompensationDelay::exchange(Stereo<float> in) noexcept {
  Stereo<float>& slot = frames[position];
  const Stereo<float> out = slot;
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

EffectRuntime::EffectRuntime(CompiledGraph graph)
    : order_(copy_order(graph.graph.order)),
      inputs_(build_connections(graph.graph.connections)),
      output_(graph.graph.output),
      nodes_(build_nodes(graph.node_count, graph.layouts, graph.sample_rate)),
      frames_(graph.node_count),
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

std::vector<std::vector<ResolvedConnection>> EffectRuntime::build_connections(
    const std::vector<std::vector<ResolvedConnection>>& lists) {
  std::vector<std::vector<ResolvedConnection>> out(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].empty()) out[i].assign(lists[i].begin(), lists[i].end());
  }
  return out;
}

std::vector<CompensationDelay> EffectRuntime::build_compensation(std::span<const std::uint64_t> delays,
                                                                 std::span<const ResolvedConnection> inputs,
                                                                 const std::vector<NodeLayout>& layouts) {
  std::vector<CompensationDelay> lines;
  if (delays.empty()) return lines;
  QZ_CHECK(delays.size() == inputs.size(), "one compensation delay per input connection");
  lines.reserve(delays.size());
  for (std::size_t k = 0; k < delays.size(); ++k) {
    lines.push_back({zeroed_frame_buffer(delays[k]), delays[k], 0, 0, layouts[inputs[k].source].id});
  }
  return lines;
}

std::vector<RuntimeNode> EffectRuntime::build_nodes(std::size_t node_count, const std::vector<NodeLayout>& layouts,
                                                    float sample_rate) {
  QZ_CHECK(layouts.size() == node_count, "one validated layout per node");
  std::vector<RuntimeNode> nodes;
  nodes.reserve(node_count);
  for (const NodeLayout& layout : layouts) {
    const std::array<double, kRefreshValues> values = values_of(layout);
    RuntimeNode node;
    node.kind = runtime_kind(layout.kind.code);
    if (!layout.parameters.empty()) {
      node.parameters.reserve(layout.parameters.size());
      for (const NodeParameter& p : layout.parameters) {
        node.parameters.push_back(
            {ParameterSmoother(p.value, p.smoothing_ms, sample_rate), p.value, p.smoothing_ms, p.domain});
      }
    }
    node.state = build_processor(layout, std::span(values.data(), layout.parameters.size()), sample_rate);
    node.layout = layout.processor;
    node.id = layout.id;
    node.spec = layout.kind;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void EffectRuntime::refresh_node(RuntimeNode& node) noexcept {
  std::array<double, kRefreshValues> v{};
  const std::size_t count = std::min(node.parameters.size(), kRefreshValues);
  for (std::size_t i = 0; i < count; ++i) v[i] = node.parameters[i].smoother.step();
  const std::span<const double> values(v.data(), count);
  switch (node.kind) {
    case RuntimeKind::input:
    case RuntimeKind::gain:
    case RuntimeKind::mixer: return;
    case RuntimeKind::equalizer:
      held<filter::EqBandFilter>(node.state).update(eq_request(node.spec.eq_mode(), v));
      return;
    case RuntimeKind::echo: {
      EchoNode& echo = held<EchoNode>(node.state);
      const std::span<const double> applied(echo.applied);
      if (!same_bits_range(values.subspan(0, 6), applied.subspan(0, 6))) {
        echo.engine.set_controls(echo_controls(values));
      }
      if (std::bit_cast<std::uint64_t>(v[6]) != std::bit_cast<std::uint64_t>(echo.applied[6])) {
        echo.engine.set_offset_ms(v[6]);
      }
      if (!same_bits_range(values.subspan(7, 3), applied.subspan(7, 3))) echo.engine.tone().set(v[7], v[8], v[9]);
      std::copy_n(v.begin(), EchoNode::kValues, echo.applied.begin());
      return;
    }
    case RuntimeKind::reverb: {
      ReverbNode& reverb = held<ReverbNode>(node.state);
      const std::span<const double> applied(reverb.applied);
      if (!same_bits_range(values.subspan(0, 4), applied.subspan(0, 4))) apply_reverb_controls(reverb.reverb, v);
      if (!same_bits_range(values.subspan(4, 2), applied.subspan(4, 2))) reverb.reverb.set_diffusion(v[4], v[5]);
      if (!same_bits_range(values.subspan(6, 3), applied.subspan(6, 3))) reverb.reverb.tone().set(v[6], v[7], v[8]);
      std::copy_n(v.begin(), ReverbNode::kValues, reverb.applied.begin());
      return;
    }
    case RuntimeKind::stereo_width: held<StereoWidth>(node.state).update(values); return;
    case RuntimeKind::linked_bus_dynamics: held<LinkedBus>(node.state).update(values); return;
    case RuntimeKind::compressor: held<Compressor>(node.state).update(values); return;
    case RuntimeKind::soft_clipper: refresh_clipper(held<ClipperNode>(node.state), v[0], v[1]); return;
    case RuntimeKind::chorus: modulation::update_chorus_node(held<ChorusNode>(node.state), values); return;
    case RuntimeKind::phaser: modulation::update_phaser_node(held<PhaserNode>(node.state), values); return;
    case RuntimeKind::studio: QZ_UNREACHABLE("studio kinds are refused by the compiler");
  }
}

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

Stereo<float> EffectRuntime::process_node(RuntimeNode& node, Stereo<float> x) noexcept {
  switch (node.kind) {
    case RuntimeKind::input: return x;
    case RuntimeKind::gain: {
      const double level = node.parameters[0].smoother.current;
      const double balance = node.parameters[1].smoother.current;
      return {sanitise(x.left * level * (1.0 - std::max(balance, 0.0))),
              sanitise(x.right * level * (1.0 + std::min(balance, 0.0)))};
    }
    case RuntimeKind::mixer: {
      const double level = node.parameters[0].smoother.current;
      return {sanitise(x.left * level), sanitise(x.right * level)};
    }
    case RuntimeKind::equalizer:
      return modulation::process_equalizer_frame(held<filter::EqBandFilter>(node.state), x.left, x.right);
    case RuntimeKind::echo: {
      EchoNode& echo = held<EchoNode>(node.state);
      DelayRender::process(echo.engine, std::span(&x.left, 1), std::span(&x.right, 1));
      return x;
    }
    case RuntimeKind::reverb: return held<ReverbNode>(node.state).reverb.process_frame(x.left, x.right);
    case RuntimeKind::stereo_width: return held<StereoWidth>(node.state).process_frame(x.left, x.right);
    case RuntimeKind::linked_bus_dynamics: return held<LinkedBus>(node.state).process_frame(x.left, x.right);
    case RuntimeKind::compressor: return held<Compressor>(node.state).process_frame(x.left, x.right);
    case RuntimeKind::soft_clipper: {
      const ClipperNode& clip = held<ClipperNode>(node.state);
      return {clip.left.shape(x.left), clip.right.shape(x.right)};
    }
    case RuntimeKind::chorus: return modulation::process_chorus_frame(held<ChorusNode>(node.state), x.left, x.right);
    case RuntimeKind::phaser: {
      PhaserNode& phaser = held<PhaserNode>(node.state);
      return {phaser.left.process_sample(x.left), phaser.right.process_sample(x.right)};
    }
    case RuntimeKind::studio: QZ_UNREACHABLE("studio kinds are refused by the compiler");
  }
  QZ_UNREACHABLE("runtime kind outside its enumeration");
}

Stereo<float> EffectRuntime::process_frame(float left, float right) noexcept {
  const Stereo<float> input{sanitise(left), sanitise(right)};
  for (const std::size_t i : order_) {
    const Stereo<float> x = node_input(i, input);
    RuntimeNode& node = nodes_[i];
    refresh_node(node);
    const Stereo<float> y = process_node(node, x);
    frames_[i] = {sanitise(y.left), sanitise(y.right)};
  }
  return frames_[output_];
}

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
    if (node.kind == RuntimeKind::echo) {
      std::array<double, 6> t{};
      for (std::size_t i = 0; i < std::min<std::size_t>(6, node.parameters.size()); ++i) {
        t[i] = node.parameters[i].smoother.target;
      }
      EchoEngine& engine = held<EchoNode>(node.state).engine;
      engine.set_controls(echo_controls(t));
      engine.settle_controls();
    }
  }
  for (RuntimeNode& node : nodes_) {
    if (node.kind == RuntimeKind::chorus) modulation::reset_chorus_node(held<ChorusNode>(node.state));
  }
  clear_state();
}

void EffectRuntime::clear_state() noexcept {
  for (RuntimeNode& node : nodes_) {
    for (CompensationDelay& line : node.compensation) line.clear();
    switch (node.kind) {
      case RuntimeKind::input:
      case RuntimeKind::gain:
      case RuntimeKind::mixer:
      case RuntimeKind::soft_clipper: break;
      case RuntimeKind::equalizer: held<filter::EqBandFilter>(node.state).state.fill(0.0); break;
      case RuntimeKind::echo: held<EchoNode>(node.state).engine.reset(); break;
      case RuntimeKind::reverb: held<ReverbNode>(node.state).reverb.reset(); break;
      case RuntimeKind::stereo_width: held<StereoWidth>(node.state).reset(); break;
      case RuntimeKind::linked_bus_dynamics: held<LinkedBus>(node.state).reset(); break;
      case RuntimeKind::compressor: held<Compressor>(node.state).reset(); break;
      case RuntimeKind::chorus: {
        ChorusNode& chorus = held<ChorusNode>(node.state);
        chorus.left.reset();
        chorus.right.reset();
        break;
      }
      case RuntimeKind::phaser: {
        PhaserNode& phaser = held<PhaserNode>(node.state);
        phaser.left.reset();
        phaser.right.reset();
        break;
      }
      case RuntimeKind::studio: QZ_UNREACHABLE("studio kinds are refused by the compiler");
    }
  }
  std::fill(frames_.begin(), frames_.end(), Stereo<float>{});
}

RuntimeKind runtime_kind(EffectKindCode code) noexcept {
  const auto tag = static_cast<std::uint8_t>(code);
  constexpr auto studio = static_cast<std::uint8_t>(RuntimeKind::studio);
  return tag >= studio ? RuntimeKind::studio : static_cast<RuntimeKind>(tag);
}

}  // namespace qz::fx
