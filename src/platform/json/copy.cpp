/*
 * Streams one JSON value from a reader to a writer without building a tree: it peeks at the kind,
 * reads the value and writes it at once, calling itself for the members of arrays and objects. The
 * errors it returns come from the reader, and by then the writer may already hold the start of the
 * value.
 */
#include "platform/json/copy.hpp"

namespace qz::json {

Status copy_value(Reader& r, Writer& w) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::null: {
      if (auto s = r.read_null(); !s) return s;
      w.null();
      return {};
    }
    case Kind::boolean: {
      auto value = r.read_bool();
      if (!value) return std::unexpected(std::move(value.error()));
      w.boolean(*value);
      return {};
    }
    case Kind::number: {
      // The digits are passed on as text, so a number too large or too precise for a double
      // survives unchanged.
      auto raw = r.read_raw();
      if (!raw) return std::unexpected(std::move(raw.error()));
      w.raw_number(raw->text);
      return {};
    }
    case Kind::string: {
      auto text = r.read_str();
      if (!text) return std::unexpected(std::move(text.error()));
      w.string(*text);
      return {};
    }
    case Kind::array: {
      auto array = r.begin_array("a sequence");
      if (!array) return std::unexpected(std::move(array.error()));
      w.begin_array();
      for (;;) {
        auto more = r.next_element(*array);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        // Each nested container costs one call; the reader's depth limit, checked in begin_array
        // and begin_object, bounds the recursion.
        if (auto s = copy_value(r, w); !s) return s;
      }
      w.end_array();
      return {};
    }
    case Kind::object: {
      auto object = r.begin_object("a map");
      if (!object) return std::unexpected(std::move(object.error()));
      w.begin_object();
      for (;;) {
        auto key = r.next_key(*object);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        w.key((*key)->text);  // before the value may reuse the key's scratch
        if (auto s = copy_value(r, w); !s) return s;
      }
      w.end_object();
      return {};
    }
  }
  return {};
}

}  // namespace qz::json
