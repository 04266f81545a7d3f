/*
 * Reads what may follow a configuration word in its one-key form: nothing, null or an empty
 * object.
 */
#include "synth-core/patch/enums.hpp"

namespace qz::synth::detail {

json::Status read_unit_or_empty(json::Reader* payload) {
  if (payload == nullptr) return {};
  auto kind = payload->peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::object) return payload->read_null();
  auto object = payload->begin_object("unit");
  if (!object) return std::unexpected(std::move(object.error()));
  auto key = payload->next_key(*object);
  if (!key) return std::unexpected(std::move(key.error()));
  // The first key found is already one too many; its own offset is reported, so the message points
  // at the field.
  if (*key) {
    return std::unexpected(payload->error_at((*key)->offset, json::unknown_message("field", (*key)->text, {})));
  }
  return {};
}

}  // namespace qz::synth::detail
