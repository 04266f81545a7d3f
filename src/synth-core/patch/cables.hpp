#pragma once
// The records that connect the nodes of a patch: cables from an output port
// to an input port, parameter modulations from an output port to one
// parameter of a node, and macros, named performance controls that move a
// set of parameters through their routes. They address nodes by id; the
// compiler resolves and bounds them. Every key is required and written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/parameter.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

// The number of gains, offsets, macro values and depths: binary32 (a plain
// JSON number) or binary64 ({"binary64": number}). A binary32 value is held
// widened, exactly, in `value`.
struct MappingScalar {
  Precision precision = Precision::legacy_f32;
  double value = 0;

  static constexpr MappingScalar binary32(float v) noexcept { return {Precision::legacy_f32, v}; }
  static constexpr MappingScalar binary64(double v) noexcept { return {Precision::binary64, v}; }

  friend bool operator==(const MappingScalar&, const MappingScalar&) = default;
};

struct Endpoint {
  std::uint32_t node = 0;
  std::uint8_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct ParameterKey {
  std::uint32_t node = 0;
  ParameterTarget parameter;
  friend bool operator==(const ParameterKey&, const ParameterKey&) = default;
};

struct Cable {
  Endpoint from;
  Endpoint to;
  MappingScalar scale;
  MappingScalar offset;
  friend bool operator==(const Cable&, const Cable&) = default;
};

struct ParameterModulation {
  Endpoint from;
  ParameterKey target;
  MappingScalar scale;
  MappingScalar offset;
  friend bool operator==(const ParameterModulation&, const ParameterModulation&) = default;
};

struct MacroRoute {
  ParameterKey target;
  MappingScalar depth;
  friend bool operator==(const MacroRoute&, const MacroRoute&) = default;
};

struct MacroSpec {
  std::uint32_t id = 0;
  std::string name;
  MappingScalar value;
  std::vector<MacroRoute> routes;
  friend bool operator==(const MacroSpec&, const MacroSpec&) = default;
};

[[nodiscard]] json::Status read_json(json::Reader& r, MappingScalar& scalar);
[[nodiscard]] json::Status read_json(json::Reader& r, Endpoint& endpoint);
[[nodiscard]] json::Status read_json(json::Reader& r, ParameterKey& key);
[[nodiscard]] json::Status read_json(json::Reader& r, Cable& cable);
[[nodiscard]] json::Status read_json(json::Reader& r, ParameterModulation& modulation);
[[nodiscard]] json::Status read_json(json::Reader& r, MacroRoute& route);
[[nodiscard]] json::Status read_json(json::Reader& r, MacroSpec& macro);

// Cables and modulations are named by their position in the patch's list,
// macros by their id.
NonFinite non_finite_field(const Cable& cable, std::size_t index);
NonFinite non_finite_field(const ParameterModulation& modulation, std::size_t index);
NonFinite non_finite_field(const MacroSpec& macro);

WriteStatus write_json(json::Writer& w, const Cable& cable, std::size_t index);
WriteStatus write_json(json::Writer& w, const ParameterModulation& modulation, std::size_t index);
WriteStatus write_json(json::Writer& w, const MacroSpec& macro);

}  // namespace qz::synth
