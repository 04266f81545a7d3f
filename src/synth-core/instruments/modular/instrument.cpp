/*
 * Turns a compiled program into a playable instrument and passes notes and blocks on to its
 * voices. Building computes a storage plan, clamps the authored parameters into one row per node,
 * resolves a second set through the macros and hands that set to the voices. A program whose plan
 * is staged also gets moment resources and staged storage, and render then takes the staged path
 * instead of the direct one.
 */
#include "synth-core/instruments/modular/instrument.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.hpp"
#include "synth-core/modular/laws/control/macros.hpp"
#include "synth-core/instruments/modular/staging.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"

namespace qz::synth {

namespace {

using modular::parameters::ParameterValues;

VoiceBankPlan plan_of(const Program& program, float sample_rate, std::uint64_t polyphony) {
  auto plan = VoiceBankPlan::make(program, sample_rate, polyphony);
  QZ_CHECK(plan.has_value(), "validated modular graph has an addressable storage recipe");
  return *plan;
}

// One row per node: each authored value held to its law's domain.
std::vector<ParameterValues> base_rows(const Program& program, float rate) {
  std::vector<ParameterValues> rows;
  const std::vector<ExecutableNode>& nodes = program.record().nodes.nodes;
  rows.reserve(nodes.size());
  for (const ExecutableNode& node : nodes) {
    const auto descriptors = node.kind.parameters();
    QZ_CHECK(descriptors.size() == node.parameters.size(), "compiled matrix row");
    // Descriptors are matched to values by position below, so the counts must agree.
    rows.push_back(ParameterValues::map_exact(node.parameters, [&](std::size_t i, auto value) {
      using T = decltype(value);
      // The law works on a tagged value, so the stored type picks the tag and the result is cast
      // back to it, which keeps each value's width.
      const ParameterValue tagged = std::is_same_v<T, double> ? ParameterValue::binary64(static_cast<double>(value))
                                                              : ParameterValue::binary32(static_cast<float>(value));
      return static_cast<T>(parameter_law::clamp_to_domain(descriptors[i], tagged, rate).value);
    }));
  }
  return rows;
}

// Resolves from the authored values in the program, not from the clamped base rows, and addresses
// each parameter by node n and position i.
std::vector<ParameterValues> resolved_rows(const Program& program, const MacroValues& macros, float rate) {
  std::vector<ParameterValues> rows;
  const std::vector<ExecutableNode>& nodes = program.record().nodes.nodes;
  rows.reserve(nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    rows.push_back(ParameterValues::map_exact(nodes[n].parameters, [&](std::size_t i, auto value) {
      using T = decltype(value);
      const ParameterValue tagged = std::is_same_v<T, double> ? ParameterValue::binary64(static_cast<double>(value))
                                                              : ParameterValue::binary32(static_cast<float>(value));
      return static_cast<T>(
          modular::laws::control::macros::resolve_parameter(program, tagged, macros, rate, n, i).value);
    }));
  }
  return rows;
}

// Every slot 0, then each macro's value at its slot.
MacroValues macro_values(const Program& program) {
  MacroValues macros;
  macros.precision =
      program.record().document.mapping_precision == Precision::binary64 ? Precision::binary64 : Precision::legacy_f32;
  for (const ExecutableMacro& m : program.record().macros) MacroValues::set(macros, m.index, m.value);
  return macros;
}

}  // namespace

std::optional<std::string_view> ModularInstrument::unplayable(const Program& program, float sample_rate) {
  auto plan = VoiceStoragePlan::make(program, sample_rate);
  if (!plan) return kNodeKernelUnavailable;
  // Each signal mode except binary32 asks for the 64-bit kernels, and one node without a fitting
  // kernel refuses the whole program.
  const bool wide = plan->signal_mode != SignalMode::binary32;
  for (std::uint64_t i = 0; i < plan->nodes; ++i) {
    const RowPlan row = VoiceStoragePlan::row(*plan, i);
    const StatePlan& state = row.state;
    if (!(wide ? runtime::renders_binary64(state.state_class) : runtime::renders_binary32(state.state_class))) {
      return kNodeKernelUnavailable;
    }
  }
  return std::nullopt;
}

ModularInstrument ModularInstrument::build(Program program, float sample_rate, std::uint64_t polyphony) {
  // The plan and the moment resources read program, so both are made before it is moved into the
  // instrument.
  const VoiceBankPlan plan = plan_of(program, sample_rate, polyphony);
  auto moments = plan.staged ? MomentResources::prepare(program, plan.internal_rate) : nullptr;
  return ModularInstrument(std::move(program), sample_rate, plan, std::move(moments), plan.staged);
}

// Defined here because the header only declares StagedStorage, and unique_ptr needs the complete
// type to destroy it.
ModularInstrument::ModularInstrument(ModularInstrument&&) noexcept = default;
ModularInstrument& ModularInstrument::operator=(ModularInstrument&&) noexcept = default;
ModularInstrument::~ModularInstrument() = default;

// Members initialise in declaration order, which this list relies on: program_ is filled before
// the members that read it, macros_ precedes the resolved rows, and those precede the voices.
ModularInstrument::ModularInstrument(Program program, float sample_rate, const VoiceBankPlan& plan,
                                     std::shared_ptr<const MomentResources> moments, bool staged)
    : program_(std::move(program)),
      sample_rate_(sample_rate),
      transport_(TransportClock::make(sample_rate)),
      voice_config_(program_.record().document.voice),
      tuning_controls_(program_.record().document.tuning_controls),
      macros_(macro_values(program_)),
      base_parameters_(base_rows(program_, plan.internal_rate)),
      resolved_parameters_(resolved_rows(program_, macros_, plan.internal_rate)),
      voices_(ModularVoices::make(program_, sample_rate, plan.voices, resolved_parameters_, plan.voice)) {
  const std::vector<ExecutableNode>& nodes = program_.record().nodes.nodes;
  has_musical_clock_ = std::any_of(nodes.begin(), nodes.end(),
                                   [](const ExecutableNode& n) { return n.kind.code == NodeKindCode::musical_clock; });
  moments_ = std::move(moments);
  if (moments_) voices_.attach_moment_sources(*moments_, staged);  // the cold twin never renders
  if (staged) {
    QZ_CHECK(moments_ != nullptr, "a staged program holds a moment-law source");
    staged_ = StagedAccess::make_storage(*this, plan);
  }
}

void ModularInstrument::note(std::uint8_t key, float cents, float velocity) noexcept {
  const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
  // 0.003 * 127 rounds to 0 and releases the key, while 0.004 * 127 is about 0.51 and counts as 1.
  const auto byte = static_cast<std::uint8_t>(std::clamp(std::round(v * 127.0f), 0.0f, 255.0f));
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  if (byte == 0) {
    voices_.note_off(k);
    return;
  }
  // The negated test refuses a NaN frequency as well as zero. Note-offs have already returned
  // above, so they reach the voices even for an unmapped key.
  if (!(program_.record().tuning.key_frequencies_hz[k] > 0.0)) return;
  voices_.note(k, cents, velocity);
}

void ModularInstrument::render(std::span<float> left, std::span<float> right) noexcept {
  if (staged_) {
    (void)staging::render_staged_block(*this, left, right);
    return;
  }
  const std::size_t n = std::min(left.size(), right.size());
  // The voices get the clock as it stands at the first frame of this block; it moves on by n after
  // they have rendered.
  if (has_musical_clock_) voices_.set_transport(transport_);
  voices_.render(left.first(n), right.first(n));
  transport_.advance(n);
}

// Touches the voices alone: the clock, macros and parameter rows keep their values.
void ModularInstrument::reset() noexcept {
  voices_.stop_all();
  voices_.reset_all();
}

}  // namespace qz::synth
