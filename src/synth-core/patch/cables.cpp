/*
 * Reads and writes the records that wire a patch together. Reading hands json::read_record a field
 * table and a callback that stores one value by field number, and nested records are read the same
 * way. The public writers first look for non-finite numbers and, where there is a target, for a
 * parameter index out of bounds; output begins once these checks pass. Keyed and positional
 * records are both read, but the keyed form is what gets written.
 */
#include "synth-core/patch/cables.hpp"

#include <cmath>

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// A field's place in its table is the number its read callback receives and its place in the
// positional form, so a table and its callback must change together.
constexpr json::Field kWideFields[] = {{"binary64"}};
constexpr json::RecordSpec kWide{"Wide", kWideFields};
constexpr json::Field kEndpointFields[] = {{"node"}, {"port"}};
constexpr json::RecordSpec kEndpoint{"Endpoint", kEndpointFields};
constexpr json::Field kParameterKeyFields[] = {{"node"}, {"parameter"}};
constexpr json::RecordSpec kParameterKey{"ParameterKey", kParameterKeyFields};
constexpr json::Field kCableFields[] = {{"from"}, {"to"}, {"scale"}, {"offset"}};
constexpr json::RecordSpec kCable{"Cable", kCableFields};
constexpr json::Field kModulationFields[] = {{"from"}, {"target"}, {"scale"}, {"offset"}};
constexpr json::RecordSpec kModulation{"ParameterModulation", kModulationFields};
constexpr json::Field kRouteFields[] = {{"target"}, {"depth"}};
constexpr json::RecordSpec kRoute{"MacroRoute", kRouteFields};
constexpr json::Field kMacroFields[] = {{"id"}, {"name"}, {"value"}, {"routes"}};
constexpr json::RecordSpec kMacro{"MacroSpec", kMacroFields};

// The caller builds `field` in either case; it is dropped when the number is finite.
NonFinite named_if(bool non_finite, std::string field) {
  if (non_finite) return field;
  return std::nullopt;
}

// Writes the key and exactly one value. The form carries the precision: 0.5 as binary32 gives 0.5,
// as binary64 {"binary64":0.5}.
void write_scalar(json::Writer& w, std::string_view key, const MappingScalar& scalar) {
  w.key(key);
  switch (scalar.precision) {
    // The cast undoes the widening, so 0.1f goes out as a float and not as the double
    // 0.10000000149011612.
    case Precision::legacy_f32: return w.number(static_cast<float>(scalar.value));
    case Precision::binary64:
      w.begin_object();
      w.member("binary64", scalar.value);
      w.end_object();
      return;
  }
}

void write_endpoint(json::Writer& w, std::string_view key, const Endpoint& endpoint) {
  w.key(key);
  w.begin_object();
  w.member("node", endpoint.node);
  w.member("port", endpoint.port);
  w.end_object();
}

// Callers run check_bound first, since the name is written here without a test.
void write_target(json::Writer& w, const ParameterKey& target) {
  w.key("target");
  w.begin_object();
  w.member("node", target.node);
  w.member("parameter", target.parameter.write_name());
  w.end_object();
}

// A parameter written by name must read back: an index past its family has
// no name.
WriteStatus check_bound(const ParameterKey& key) {
  // A code without a bound passes whatever its index. Indices count from zero, so one equal to the
  // bound is already outside.
  const auto bound = ParameterTarget::bound(key.parameter.code);
  if (bound && key.parameter.index >= *bound) {
    return std::unexpected(PatchWriteError{PatchWriteError::Kind::parameter_bound, {}, key.parameter.write_name()});
  }
  return {};
}

}  // namespace

// The first token picks the precision: an object is the wide record, and the rest goes to the f32
// reader, which is why an array is refused with a message about f32. On failure `scalar` keeps its
// old value.
json::Status read_json(json::Reader& r, MappingScalar& scalar) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::object) {
    double value = 0;
    if (auto s = json::read_record(r, kWide, [&](std::size_t, json::Reader& v) { return v.read(value); }); !s) return s;
    scalar = MappingScalar::binary64(value);
    return {};
  }
  // Read as a float from the start, so the text 0.1 becomes 0.1f and is then widened without
  // change.
  auto value = r.read_f32();
  if (!value) return std::unexpected(std::move(value.error()));
  scalar = MappingScalar::binary32(*value);
  return {};
}

// Members are stored as they arrive, in either order, so a failure on the second can leave the
// endpoint half filled.
json::Status read_json(json::Reader& r, Endpoint& endpoint) {
  return json::read_record(r, kEndpoint, [&](std::size_t field, json::Reader& v) -> json::Status {
    if (field == 0) return v.read(endpoint.node);
    return v.read(endpoint.port);
  });
}

json::Status read_json(json::Reader& r, ParameterKey& key) {
  return json::read_record(r, kParameterKey, [&](std::size_t field, json::Reader& v) -> json::Status {
    if (field == 0) return v.read(key.node);
    // This reader returns the target instead of filling one in, so its error is passed on by hand.
    auto target = ParameterTarget::read_json(v);
    if (!target) return std::unexpected(std::move(target.error()));
    key.parameter = *target;
    return {};
  });
}

json::Status read_json(json::Reader& r, Cable& cable) {
  return json::read_record(r, kCable, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(cable.from);
      case 1: return v.read(cable.to);
      case 2: return v.read(cable.scale);
      default: return v.read(cable.offset);
    }
  });
}

json::Status read_json(json::Reader& r, ParameterModulation& modulation) {
  return json::read_record(r, kModulation, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(modulation.from);
      case 1: return v.read(modulation.target);
      case 2: return v.read(modulation.scale);
      default: return v.read(modulation.offset);
    }
  });
}

json::Status read_json(json::Reader& r, MacroRoute& route) {
  return json::read_record(r, kRoute, [&](std::size_t field, json::Reader& v) -> json::Status {
    if (field == 0) return v.read(route.target);
    return v.read(route.depth);
  });
}

json::Status read_json(json::Reader& r, MacroSpec& macro) {
  return json::read_record(r, kMacro, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(macro.id);
      case 1: return v.read(macro.name);
      case 2: return v.read(macro.value);
      default: return v.read(macro.routes);
    }
  });
}

// Scale is tested before offset, so with both non-finite the scale is named. `index` serves the
// message alone.
NonFinite non_finite_field(const Cable& cable, std::size_t index) {
  if (!std::isfinite(cable.scale.value)) return "scale of cable " + std::to_string(index);
  return named_if(!std::isfinite(cable.offset.value), "offset of cable " + std::to_string(index));
}

NonFinite non_finite_field(const ParameterModulation& modulation, std::size_t index) {
  if (!std::isfinite(modulation.scale.value)) return "scale of modulation " + std::to_string(index);
  return named_if(!std::isfinite(modulation.offset.value), "offset of modulation " + std::to_string(index));
}

// Names the first bad number: the macro's own value, then the depths in route order.
NonFinite non_finite_field(const MacroSpec& macro) {
  if (!std::isfinite(macro.value.value)) return "value of macro " + std::to_string(macro.id);
  for (std::size_t i = 0; i < macro.routes.size(); ++i) {
    if (!std::isfinite(macro.routes[i].depth.value)) {
      return "depth of route " + std::to_string(i) + " of macro " + std::to_string(macro.id);
    }
  }
  return std::nullopt;
}

WriteStatus write_json(json::Writer& w, const Cable& cable, std::size_t index) {
  // Tested before begin_object, so a refusal leaves nothing of this cable in the writer.
  if (auto s = refuse_non_finite(non_finite_field(cable, index)); !s) return s;
  w.begin_object();
  write_endpoint(w, "from", cable.from);
  write_endpoint(w, "to", cable.to);
  write_scalar(w, "scale", cable.scale);
  write_scalar(w, "offset", cable.offset);
  w.end_object();
  return {};
}

WriteStatus write_json(json::Writer& w, const ParameterModulation& modulation, std::size_t index) {
  if (auto s = refuse_non_finite(non_finite_field(modulation, index)); !s) return s;
  if (auto s = check_bound(modulation.target); !s) return s;
  w.begin_object();
  write_endpoint(w, "from", modulation.from);
  write_target(w, modulation.target);
  write_scalar(w, "scale", modulation.scale);
  write_scalar(w, "offset", modulation.offset);
  w.end_object();
  return {};
}

WriteStatus write_json(json::Writer& w, const MacroSpec& macro) {
  if (auto s = refuse_non_finite(non_finite_field(macro)); !s) return s;
  // A separate pass over the routes: a refusal from inside the write loop would leave the object
  // and array open.
  for (const MacroRoute& route : macro.routes) {
    if (auto s = check_bound(route.target); !s) return s;
  }
  w.begin_object();
  w.member("id", macro.id);
  w.member("name", macro.name);
  write_scalar(w, "value", macro.value);
  // Written for an empty list too, because the reader requires the key.
  w.key("routes");
  w.begin_array();
  for (const MacroRoute& route : macro.routes) {
    w.begin_object();
    write_target(w, route.target);
    write_scalar(w, "depth", route.depth);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return {};
}

}  // namespace qz::synth
