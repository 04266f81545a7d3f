/*
 * Stores one node's parameter values in a sorted vector and converts them to and from JSON. Lookup
 * and writing share one binary search, so each change must leave the entries in target order. The
 * reader stores its numbers through the same parameter writer as other callers and takes a
 * returned previous value as proof of a duplicate key. Values are held as doubles in either
 * precision; the map's precision decides whether they are rounded to float when stored and
 * written.
 */
#include "synth-core/patch/parameter_values.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {
namespace {

// Returns the first entry that is not less than the target, or the end. The result may be a
// greater entry, so callers must still compare targets before they treat it as a hit.
std::vector<ParameterEntry>::const_iterator lower(const std::vector<ParameterEntry>& entries, ParameterTarget target) {
  return std::lower_bound(entries.begin(), entries.end(), target, [](const ParameterEntry& e, ParameterTarget t) {
    return ParameterTarget::cmp(e.target, t) < 0;
  });
}

}  // namespace

std::optional<ParameterValue> ParameterValues::find(ParameterTarget target) const noexcept {
  const auto it = lower(entries_, target);
  if (it == entries_.end() || !ParameterTarget::same_target(it->target, target)) return std::nullopt;
  return ParameterValue{precision_, it->value};
}

void ParameterValues::set_precision(Precision precision) {
  if (precision == precision_) return;
  // Only narrowing has to touch the entries. A legacy value is already held as an exactly widened
  // double, so the other direction just changes the tag.
  if (precision == Precision::legacy_f32) {
    for (ParameterEntry& e : entries_) e.value = static_cast<float>(e.value);
  }
  precision_ = precision;
}

namespace writes {

std::optional<ParameterValue> set_parameter(ParameterValues& values, ParameterTarget target, ParameterValue value) {
  // Must come before the stored value is computed, which depends on the map's precision after the
  // switch.
  if (value.precision == Precision::binary64) values.set_precision(Precision::binary64);
  const double stored = values.precision_ == Precision::binary64 ? value.value : static_cast<float>(value.value);
  // The order ignores the index of a scalar target, so it is reset to give each scalar entry one
  // stored form.
  if (!is_indexed(target.code)) target.index = 0;
  auto& entries = values.entries_;
  // The search yields a const iterator; its offset from the start gives a mutable one at the same
  // place.
  const auto it = entries.begin() + (lower(entries, target) - entries.cbegin());
  if (it != entries.end() && ParameterTarget::same_target(it->target, target)) {
    const ParameterValue previous{values.precision_, it->value};
    it->value = stored;
    return previous;
  }
  // Inserting at the lower bound keeps the vector sorted and free of duplicates.
  entries.insert(it, ParameterEntry{target, stored});
  return std::nullopt;
}

}  // namespace writes

void ParameterValues::retain_envelope_controls() {
  std::erase_if(entries_, [](const ParameterEntry& e) {
    const ParameterCode c = e.target.code;
    // Relies on the contour codes being consecutive in the enumeration: a code placed between
    // these two would be kept as well.
    const bool contour = c >= ParameterCode::partial_envelope_amount && c <= ParameterCode::partial_envelope_retrigger;
    return c != ParameterCode::retrigger && !contour;
  });
}

Result<ParameterValues, json::Error> ParameterValues::read_json(json::Reader& r) {
  ParameterValues values;
  bool binary64 = false;
  auto object = r.begin_object("legacy physical map or one binary64 map");
  if (!object) return std::unexpected(std::move(object.error()));
  // Name lookup knows nothing of the input, so its message gets the key's position here.
  const auto read_name = [&](const json::Key& key) -> Result<ParameterTarget, json::Error> {
    auto target = ParameterTarget::from_name(key.text);
    if (!target) return std::unexpected(r.error_at(key.offset, std::move(target.error())));
    return *target;
  };
  for (;;) {
    auto key = r.next_key(*object);
    if (!key) return std::unexpected(std::move(key.error()));
    // An empty key marks the end of the object, and only here does the read succeed.
    if (!*key) return values;
    const json::Key member = **key;
    // Tested before the name is looked at, so nothing may follow the binary64 member, whether a
    // second one or a legacy name.
    if (binary64) return std::unexpected(r.error_at(member.offset, "mixed or duplicate binary64 map"));
    if (member.text == "binary64") {
      if (!values.empty()) return std::unexpected(r.error_at(member.offset, "mixed physical precision maps"));
      binary64 = true;
      // Set even before any entry is read, so that an empty inner map stays binary64. The map is
      // empty here, so nothing needs converting.
      values.precision_ = Precision::binary64;
      auto inner = r.begin_object("unique binary64 physical parameters");
      if (!inner) return std::unexpected(std::move(inner.error()));
      for (;;) {
        auto name = r.next_key(*inner);
        if (!name) return std::unexpected(std::move(name.error()));
        if (!*name) break;
        const std::size_t at = (*name)->offset;
        auto target = read_name(**name);
        if (!target) return std::unexpected(std::move(target.error()));
        auto number = r.read_f64();
        if (!number) return std::unexpected(std::move(number.error()));
        // The old value is already overwritten at this point, which does no harm because the
        // partial map is dropped with the error.
        if (writes::set_parameter(values, *target, ParameterValue::binary64(*number))) {
          return std::unexpected(r.error_at(at, "duplicate parameter"));
        }
      }
      continue;
    }
    auto target = read_name(member);
    if (!target) return std::unexpected(std::move(target.error()));
    auto number = r.read_f32();
    if (!number) return std::unexpected(std::move(number.error()));
    if (writes::set_parameter(values, *target, ParameterValue::binary32(*number))) {
      return std::unexpected(r.error_at(member.offset, "duplicate parameter"));
    }
  }
}

NonFinite ParameterValues::non_finite_field(std::uint32_t node) const {
  for (const ParameterEntry& e : entries_) {
    if (!std::isfinite(e.value)) return "parameter " + e.target.write_name() + " of node " + std::to_string(node);
  }
  return std::nullopt;
}

WriteStatus ParameterValues::write_json(json::Writer& w) const {
  w.begin_object();
  if (precision_ == Precision::binary64) {
    w.key("binary64");
    w.begin_object();
  }
  for (const ParameterEntry& e : entries_) {
    const auto bound = ParameterTarget::bound(e.target.code);
    // A refusal returns with the objects still open, so the writer then holds incomplete text.
    if (bound && e.target.index >= *bound) {
      return std::unexpected(PatchWriteError{PatchWriteError::Kind::parameter_bound, {}, e.target.write_name()});
    }
    w.key(e.target.write_name());
    if (precision_ == Precision::binary64) {
      w.number_or_null(e.value);
    } else {
      // Casting back to float lets 0.1f print as 0.1 and not as 0.10000000149011612.
      w.number_or_null(static_cast<float>(e.value));
    }
  }
  if (precision_ == Precision::binary64) w.end_object();
  w.end_object();
  return {};
}

ParameterStorage ParameterStorage::check_layout(const ParameterValues& values, const ParameterLayout& layout) {
  // Each check stops the program, so storage is only built from a map whose precision and entry
  // count both match the plan.
  QZ_CHECK(values.precision() == layout.domain, "authored parameter domain must match planned layout");
  QZ_CHECK(values.size() == layout.entry_count,
           "authored parameter layout must match its source: planned %zu, actual %zu", layout.entry_count,
           values.size());
  return ParameterStorage{values.precision(), values.entries()};
}

}  // namespace qz::synth
