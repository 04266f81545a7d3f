#pragma once
// One node's authored parameter values: a sorted, duplicate-free list of
// (target, value) entries, all binary32 or all binary64. Every lookup,
// insertion and duplicate test is a binary search under ParameterTarget::cmp.
//
// JSON: a legacy map {"cutoff": 1200, ...} of binary32 values, or
// {"binary64": {"cutoff": 1200, ...}} of binary64 values; written in target
// order, whatever order was read.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/parameter.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

// A value tagged with its precision. A binary32 value is held widened
// (exactly) in `value`.
struct ParameterValue {
  Precision precision = Precision::legacy_f32;
  double value = 0;

  static constexpr ParameterValue binary32(float v) noexcept { return {Precision::legacy_f32, v}; }
  static constexpr ParameterValue binary64(double v) noexcept { return {Precision::binary64, v}; }
  // Rounded to nearest for a binary64 value.
  float as_binary32() const noexcept { return static_cast<float>(value); }
  double as_binary64() const noexcept { return value; }

  friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
};

struct ParameterEntry {
  ParameterTarget target;
  double value = 0;  // representable in the map's precision

  friend bool operator==(const ParameterEntry& a, const ParameterEntry& b) noexcept {
    return ParameterTarget::same_target(a.target, b.target) && a.value == b.value;
  }
};

class ParameterValues;

namespace writes {
// The parameter writer: a binary64 value written into a binary32 map first
// switches the map to binary64; a binary32 value is widened into a binary64
// map; an entry with an equal target is replaced and its previous value (in
// the map's precision) returned; otherwise the entry is inserted in order.
std::optional<ParameterValue> set_parameter(ParameterValues& values, ParameterTarget target, ParameterValue value);
}  // namespace writes

class ParameterValues {
 public:
  Precision precision() const noexcept { return precision_; }
  const std::vector<ParameterEntry>& entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  [[nodiscard]] std::optional<ParameterValue> find(ParameterTarget target) const noexcept;
  // binary32 to binary64 exactly; binary64 to binary32 rounded to nearest
  // (beyond the binary32 range: infinities). No effect when unchanged.
  void set_precision(Precision precision);
  // Keeps only the note-restart control and the partial contour controls
  // (envelope amount to envelope retrigger), in their order.
  void retain_envelope_controls();

  // The map inside a node record ("parameters"). Failures: "duplicate
  // parameter", "mixed physical precision maps", "mixed or duplicate binary64
  // map", unknown names, and type errors expecting "legacy physical map or
  // one binary64 map" and "unique binary64 physical parameters".
  [[nodiscard]] static Result<ParameterValues, json::Error> read_json(json::Reader& r);
  // "parameter fine of node 3" for the first value that is not finite.
  NonFinite non_finite_field(std::uint32_t node) const;
  // A value that is not finite is written as null, which does not read
  // back; the node writer refuses such a map first (non_finite_field).
  // Fails only on an indexed target beyond its bound.
  WriteStatus write_json(json::Writer& w) const;

  friend bool operator==(const ParameterValues&, const ParameterValues&) = default;

 private:
  friend std::optional<ParameterValue> writes::set_parameter(ParameterValues&, ParameterTarget, ParameterValue);
  Precision precision_ = Precision::legacy_f32;
  std::vector<ParameterEntry> entries_;
};

// Planned layout of one node's parameters in a compiled program.
struct ParameterLayout {
  Precision domain = Precision::legacy_f32;
  std::size_t entry_count = 0;
  std::size_t byte_size = 0;  // entry_count times the size of one entry of the domain
};

// The copy of one node's map in a program's planned storage.
struct ParameterStorage {
  Precision precision = Precision::legacy_f32;
  std::vector<ParameterEntry> entries;

  // Stops the program when the map does not match the layout the planner
  // derived from it ("authored parameter domain must match planned layout",
  // "authored parameter layout must match its source").
  static ParameterStorage check_layout(const ParameterValues& values, const ParameterLayout& layout);
};

}  // namespace qz::synth
