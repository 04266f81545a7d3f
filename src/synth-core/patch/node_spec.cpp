/*
 * Reads a patch node from a JSON record and writes it back. Reading fills a fresh node field by
 * field, so an absent optional field keeps the value the node starts with, and writing relies on
 * this by leaving out unset options and default laws. Reader and writer share no code for the
 * fields: a new one needs an entry in the table, a case in the switch and a line in the writer.
 */
#include "synth-core/patch/node_spec.hpp"

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// The position in this table is the number the switch in read_json receives, from 0 for id to 13
// for parameters, so inserting an entry means renumbering the cases after it. Only id and kind are
// required.
constexpr json::Field kNodeFields[] = {
    {"id"},
    {"kind"},
    {"stochastic_identity", json::Presence::optional},
    {"sync_filter", json::Presence::optional},
    {"phase_source_law", json::Presence::optional},
    {"lfo_phase_law", json::Presence::optional},
    {"oscillator_phase_law", json::Presence::optional},
    {"oscillator_tuning_law", json::Presence::optional},
    {"oscillator_precision", json::Presence::optional},
    {"envelope_law", json::Presence::optional},
    {"filter_numerics", json::Presence::optional},
    {"function_numerics", json::Presence::optional},
    {"fm_numerics", json::Presence::optional},
    {"parameters", json::Presence::optional},
};
constexpr json::RecordSpec kNodeSpec{"NodeSpec", kNodeFields};

}  // namespace

// Callable only on a temporary or a moved node, which lets calls be chained while building one;
// the node is moved out into the result.
NodeSpec NodeSpec::with_parameter(ParameterCode code, std::uint8_t index, float value) && {
  writes::set_parameter(parameters, ParameterTarget{code, index}, ParameterValue::binary32(value));
  return std::move(*this);
}

Result<NodeSpec, json::Error> NodeSpec::read_json(json::Reader& r) {
  NodeSpec node;
  auto read = json::read_record(r, kNodeSpec, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(node.id);
      case 1: return synth::read_json(v, node.kind);
      case 2: return v.read(node.stochastic_identity);
      case 3: {
        // An explicit null leaves the option empty, and the writer then omits the field, so null
        // is not reproduced on writing.
        auto null = v.read_if_null();
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) {
          node.sync_filter.reset();
          return {};
        }
        // The word goes into a local first, so the option is set only after a successful read.
        SyncFilter filter{};
        if (auto s = read_word(v, filter); !s) return s;
        node.sync_filter = filter;
        return {};
      }
      case 4: return read_word(v, node.phase_source_law);
      case 5: return read_word(v, node.lfo_phase_law);
      case 6: return read_word(v, node.oscillator_phase_law);
      case 7: return read_word(v, node.oscillator_tuning_law);
      case 8: return read_word(v, node.oscillator_precision);
      case 9: return read_word(v, node.envelope_law);
      case 10: return read_word(v, node.filter_numerics);
      case 11: return read_word(v, node.function_numerics);
      case 12: return read_word(v, node.fm_numerics);
      // Field 13, the parameters, is the one index without a case of its own.
      default: {
        auto values = ParameterValues::read_json(v);
        if (!values) return std::unexpected(std::move(values.error()));
        node.parameters = std::move(*values);
        return {};
      }
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return node;
}

json::Status read_json(json::Reader& r, NodeSpec& node) {
  auto read = NodeSpec::read_json(r);
  if (!read) return std::unexpected(std::move(read.error()));
  // Assigned only after the whole record has been read, so a failed read leaves the caller's node
  // as it was.
  node = std::move(*read);
  return {};
}

WriteStatus NodeSpec::write_json(json::Writer& w) const {
  // A non-finite value would be written as null and the node would not read
  // back: refuse it before anything is written.
  if (auto s = refuse_non_finite(parameters.non_finite_field(id)); !s) return s;
  w.begin_object();
  w.member("id", id);
  w.key("kind");
  kind.write_json(w);
  if (stochastic_identity) w.member("stochastic_identity", *stochastic_identity);
  if (sync_filter) {
    w.key("sync_filter");
    write_word(w, *sync_filter);
  }
  // From here on the words must be omitted only for the value a fresh NodeSpec holds, or the node
  // would read back with a different law.
  write_word_unless_default(w, "phase_source_law", phase_source_law);
  write_word_unless_default(w, "lfo_phase_law", lfo_phase_law);
  write_word_unless_default(w, "oscillator_phase_law", oscillator_phase_law);
  write_word_unless_default(w, "oscillator_tuning_law", oscillator_tuning_law);
  write_word_unless_default(w, "oscillator_precision", oscillator_precision);
  write_word_unless_default(w, "envelope_law", envelope_law);
  write_word_unless_default(w, "filter_numerics", filter_numerics);
  write_word_unless_default(w, "function_numerics", function_numerics);
  write_word_unless_default(w, "fm_numerics", fm_numerics);
  // Written even though reading treats it as optional.
  w.key("parameters");
  // The object is already open at this point, so after a failure the writer holds an incomplete
  // node.
  if (auto s = parameters.write_json(w); !s) return s;
  w.end_object();
  return {};
}

}  // namespace qz::synth
