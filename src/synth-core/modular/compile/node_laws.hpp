#pragma once
// Node-law assembly, the compiler's pass after admission: one executable
// record per node in ascending node id, with its laws checked against its
// kind, its stored parameters checked against the catalogue and resolved to
// one value per descriptor, its banks found, and its output signals
// numbered; then the one selected Output node. Reads the patch, changes
// nothing; any thread. Depends on the patch model (synth-core/patch).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/check.hpp"
#include "base/result.hpp"
#include "synth-core/modular/compile/numeric.hpp"
#include "synth-core/modular/patch/parameters/parameter_values.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/patch.hpp"
#include "synth-core/patch/port_catalog.hpp"

namespace qz::synth {

// One cable bound to an input port: its mapping and the signal it reads
// (the source node's first output signal plus the cable's port).
struct BoundSource {
  MappingScalar scale;
  MappingScalar offset;
  std::uint64_t signal = 0;
  friend bool operator==(const BoundSource&, const BoundSource&) = default;
};

// An input port: what it reads when no cable is bound and, after wiring,
// its bound sources in summation order.
struct NodeInputPort {
  Unconnected unconnected = Unconnected::zero;
  std::uint8_t forwarded_input = 0;
  std::vector<BoundSource> sources;
  friend bool operator==(const NodeInputPort&, const NodeInputPort&) = default;
};

// One term of a parameter's modulation: scale x signal + offset.
struct ModulationTerm {
  MappingScalar scale;
  MappingScalar offset;
  std::uint64_t signal = 0;
  friend bool operator==(const ModulationTerm&, const ModulationTerm&) = default;
};

// A single term, or the sum of the terms in route order.
struct ModulationExpression {
  std::vector<ModulationTerm> terms;

  // The legacy law in binary64 with every coefficient rounded to binary32:
  // depth x value + offset for one term; otherwise from -0.0 each term's
  // (offset + depth x value) added in order (an empty sum is -0.0). A
  // source outside `values` stops.
  double evaluate(std::span<const double> values) const noexcept;
  // The same terms summed as a double-double; an empty sum is 0.
  double evaluate_compensated(std::span<const double> values) const noexcept;
  // Binary64 coefficients as they are, exact products, a double-double
  // sum: the pair (hi, lo).
  CompensatedSum evaluate_native(std::span<const double> values) const noexcept;

  // The binary64 law's short forms of a lone term without offset. `exact`:
  // the product is well inside the normal range (2^-900 ..= 2^1000 in
  // magnitude), so its rounding error is exact and the sum is (product,
  // error), the error +0 when the product is exact. `zero`: the depth or
  // the value is zero and the other finite; the sum is (+0, +0). `general`
  // for every other expression (the sum must be taken).
  struct LoneProduct {
    enum class Form : std::uint8_t { general, exact, zero };
    Form form = Form::general;
    double product = 0;
    double error = 0;
  };
  LoneProduct lone_product(std::span<const double> values) const noexcept;

  friend bool operator==(const ModulationExpression&, const ModulationExpression&) = default;
};

// Inline: the binary64 overlays read it for every modulated target and
// sample.
inline ModulationExpression::LoneProduct ModulationExpression::lone_product(
    std::span<const double> values) const noexcept {
  if (terms.size() != 1 || terms.front().offset.value != 0) return {};
  const ModulationTerm& t = terms.front();
  QZ_CHECK(t.signal < values.size(), "index out of range: modulation source %llu of %zu",
           static_cast<unsigned long long>(t.signal), values.size());
  const double a = t.scale.value;
  const double v = values[t.signal];
  const double p = a * v;
  const double m = std::fabs(p);
  // An exact product's error is an exact zero sum of opposite signs: +0.
  if (m >= 0x1p-900 && m <= 0x1p1000) return {LoneProduct::Form::exact, p, std::fma(a, v, -p)};
  if (p == 0 && (a == 0 || v == 0)) return {LoneProduct::Form::zero, 0.0, 0.0};
  return {};
}

struct ModulationTarget {
  std::uint64_t parameter_position = 0;
  std::uint64_t expression = 0;  // into ModulationPlans::expressions
  friend bool operator==(const ModulationTarget&, const ModulationTarget&) = default;
};

// Consecutive parameter positions from `first_parameter`, one expression
// index each.
struct ModulationRun {
  std::uint64_t first_parameter = 0;
  std::vector<std::uint64_t> expressions;
  friend bool operator==(const ModulationRun&, const ModulationRun&) = default;
};

// A node's modulations: each distinct expression stored once, addressed by
// either the dense target list or (when it is dense enough) its runs.
struct ModulationPlans {
  std::vector<ModulationExpression> expressions;
  std::vector<ModulationTarget> targets;  // empty when `runs` holds them
  std::vector<ModulationRun> runs;
  bool native_mapping = false;  // binary64 mapping law

  // Dense targets plus the run lengths.
  std::uint64_t target_count() const noexcept;
  // 0 scalar, 1 AVX2, 2 AVX-512F: by the longest run and what this
  // processor offers (no runs: 0).
  std::uint8_t select_run_kernel() const noexcept;
  // The kernel mode for a longest run of `longest` targets on a processor
  // with or without AVX2 and AVX-512F: 0 without runs or for runs of at
  // most 3, 2 from 8 on with both, otherwise 1 with AVX2, else 0.
  static std::uint8_t kernel_mode(std::size_t longest, bool avx2, bool avx512f) noexcept;
  // Whether some target's expression index is not below `sources` (dense
  // targets first, then each run's indices).
  static bool expression_out_of_range(std::span<const ModulationTarget> targets, std::span<const ModulationRun> runs,
                                      std::uint64_t sources) noexcept;

  friend bool operator==(const ModulationPlans&, const ModulationPlans&) = default;
};

// 0 plain; 1 accurate phase; 2 accurate phase with binary64 tuning;
// 3 binary64 precision (both laws and binary64 oscillator precision).
enum class OscillatorClockMode : std::uint8_t { plain, accurate_phase, binary64_tuning, binary64_precision };

struct ExecutableNode {
  // One value per descriptor of the kind, in descriptor order: the stored
  // value or the default, in the patch's target precision.
  modular::parameters::ParameterValues parameters;
  std::vector<NodeInputPort> inputs;
  bool bank_bound = false;
  std::uint64_t bank_position = 0;  // among the admitted banks of its kind, by id
  NodeKind kind;
  std::uint64_t first_output = 0;
  std::uint64_t output_count = 0;
  NodeId id = 0;
  std::uint32_t stochastic_identity = 0;  // the node's id when it has none
  bool source_filter = false;             // a cubic sync filter
  bool lfo_phase_law = false;
  bool binary64_signals = false;
  bool binary64_parameters = false;
  bool envelope_law = false;
  bool filter_numerics = false;
  bool function_numerics = false;
  bool fm_numerics = false;
  PhaseSourceLaw phase_source_law = PhaseSourceLaw::legacy_point;
  OscillatorClockMode clock_mode = OscillatorClockMode::plain;
  // Set by wiring.
  bool clock_outputs_used = false;          // a MusicalClock's sine or cosine is read
  bool sequencer_clock_input_used = false;  // a StepSequencer's clock input is cabled
  bool bank_sections_used = false;          // a FilterBank's section outputs (1..14) are read
  ModulationPlans modulation;
};

struct NodeLaws {
  std::vector<ExecutableNode> nodes;  // ascending id
  std::uint64_t signal_count = 0;
  std::size_t output_position = 0;  // of the selected Output among `nodes`
};

namespace node_laws {
[[nodiscard]] Result<NodeLaws, AdmissionError> assemble(const Patch& patch);
}  // namespace node_laws

}  // namespace qz::synth
