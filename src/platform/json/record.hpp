#pragma once
// Typed reading of records, enumerations and tagged objects, declared once
// per type as a table of keys plus a small visitor that reads the field at
// an index. The messages are the ones every document shares:
//
//   unknown field `k`, expected `a` / `a` or `b` / one of `a`, `b`, `c`
//   unknown field `k`, there are no fields
//   duplicate field `k`            (at the second key, before its value)
//   missing field `k`              (first missing key in declaration order)
//   invalid length N, expected struct X with K elements
//   unknown variant `w`, expected ...
//
// A record:
//
//   constexpr json::Field kCableFields[] = {
//       {"from"}, {"to"}, {"scale", json::Presence::optional}};
//   constexpr json::RecordSpec kCable{"Cable", kCableFields};
//
//   json::Status read_json(json::Reader& r, Cable& cable) {
//     cable = Cable{};  // defaults of the optional keys
//     return json::read_record(r, kCable, [&](std::size_t field, json::Reader& v) -> json::Status {
//       switch (field) {
//         case 0: return v.read(cable.from);
//         case 1: return v.read(cable.to);
//         default: return v.read(cable.scale);
//       }
//     });
//   }
//
// An enumeration of words: `json::read_enum(r, {"Precision", kWords})`
// returns the index of the word.
//
// An internally tagged object ({"type": "time", "seconds": 0.5}):
//
//   json::read_tagged(r, {"Glide", kGlideWords}, [&](std::size_t variant, json::TaggedBody& body) {
//     if (variant == kOff) return json::Status{};  // no fields: other keys refused
//     return body.read_record({"Time", kTimeFields}, [&](std::size_t, json::Reader& v) {
//       return v.read(glide.seconds);
//     });
//   });

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/reader.hpp"

namespace qz::json {

enum class Presence : std::uint8_t {
  required,            // missing from an object or a positional array: error
  optional,            // may be missing from both (positional arrays may end before it)
  optional_in_object,  // may be missing from an object; a positional array must reach it
};

struct Field {
  std::string_view key;
  Presence presence = Presence::required;
};

// What a record does with a key it does not declare.
enum class UnknownKeys : std::uint8_t {
  refuse,  // "unknown field `k`, expected ..."
  skip,    // the member is skipped, whatever JSON it holds (still checked);
           // a repeated unknown key is a duplicate all the same
};

inline constexpr std::size_t kMaxFields = 256;

struct RecordSpec {
  std::string_view name;  // "Patch": "struct Patch", "struct Patch with 22 elements"
  std::span<const Field> fields;
  UnknownKeys unknown = UnknownKeys::refuse;
};

struct EnumSpec {
  std::string_view name;  // "Role": expectation "enum Role"
  std::span<const std::string_view> words;
};

// The "unknown ..." texts: "unknown field `k`, expected one of `a`, `b`, `c`".
std::string unknown_message(std::string_view what, std::string_view found, std::span<const std::string_view> expected);

namespace detail {
struct FieldVisitor {
  void* context;
  Status (*call)(void* context, std::size_t field, Reader& reader);
};
[[nodiscard]] Status read_record(Reader& r, const RecordSpec& spec, std::string_view ignored_key, FieldVisitor visit);

struct VariantVisitor {
  void* context;
  Status (*call)(void* context, std::size_t variant, Reader* payload);
};
[[nodiscard]] Result<std::size_t, Error> read_variant(Reader& r, const EnumSpec& spec, VariantVisitor visit);

template <class F>
FieldVisitor field_visitor(F& visit) {
  return FieldVisitor{erase(visit), [](void* c, std::size_t field, Reader& reader) -> Status {
                        return (*static_cast<F*>(c))(field, reader);
                      }};
}
}  // namespace detail

// Reads a record from an object (keys in any order, exact, case-sensitive)
// or from a positional array in declaration order. visit(field, reader)
// reads the value of the field at that index of spec.fields; fields that are
// not met keep what the caller put there before.
//
// A positional array that ends before a field it must reach fails at the
// "]" with "invalid length i, expected struct X with K elements", i being
// that field's index; more than K values fail with "trailing characters".
template <class F>
[[nodiscard]] Status read_record(Reader& r, const RecordSpec& spec, F&& visit) {
  return detail::read_record(r, spec, {}, detail::field_visitor(visit));
}

// Reads "word" or {"word": null}; returns the word's index in spec.words.
[[nodiscard]] Result<std::size_t, Error> read_enum(Reader& r, const EnumSpec& spec);

// The same into an enumeration whose values are the word indices.
template <class E>
requires std::is_enum_v<E>
[[nodiscard]] Status read_enum(Reader& r, const EnumSpec& spec, E& out) {
  auto index = read_enum(r, spec);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

// Externally tagged variants with data: "word" or {"word": value}.
// visit(index, payload) is called with payload == nullptr for the string
// form (the visitor decides whether that variant may stand alone) and with
// the reader positioned at the value for the object form, which it reads.
template <class F>
[[nodiscard]] Result<std::size_t, Error> read_variant(Reader& r, const EnumSpec& spec, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  return detail::read_variant(
      r, spec,
      detail::VariantVisitor{detail::erase(visit), [](void* c, std::size_t variant, Reader* payload) -> Status {
                               return (*static_cast<Fn*>(c))(variant, payload);
                             }});
}

namespace detail {
[[nodiscard]] Status read_tagged_body(Reader& r, const RecordSpec& spec, std::string_view tag, Container* array,
                                      FieldVisitor visit);
}

// The members of an internally tagged value other than its tag: the other
// keys of the object, or the elements after the tag of the array form
// ["word", value, ...].
class TaggedBody {
 public:
  TaggedBody(Reader& reader, std::string_view tag, Container* array) : reader_(reader), tag_(tag), array_(array) {}

  // Reads the members as the variant's record; the tag key is neither a
  // field nor an unknown key. Name the record "Enum::Variant": the array
  // form reports "invalid length n, expected struct variant Enum::Variant
  // with K elements" when short and "invalid length n, expected K elements
  // in sequence" when long.
  template <class F>
  [[nodiscard]] Status read_record(const RecordSpec& spec, F&& visit) {
    read_ = true;
    return detail::read_tagged_body(reader_, spec, tag_, array_, detail::field_visitor(visit));
  }

  // A visitor that does not read the body leaves it to read_tagged, which
  // reads it as a record of no fields under the TaggedSpec's unknown-key
  // policy (arrays: nothing may follow the tag).
  bool was_read() const { return read_; }

 private:
  Reader& reader_;
  std::string_view tag_;
  Container* array_;
  bool read_ = false;
};

struct TaggedSpec {
  std::string_view name;  // "NodeKind": expectation "internally tagged enum NodeKind"
  std::span<const std::string_view> variants;
  std::string_view tag = "type";
  UnknownKeys unknown = UnknownKeys::refuse;  // for variants whose visitor reads no record
};

namespace detail {
[[nodiscard]] Result<std::size_t, Error> read_tagged(Reader& r, const TaggedSpec& spec, void* context,
                                                     Status (*call)(void*, std::size_t, TaggedBody&));
}

// Reads an object whose `tag` member (anywhere among the others) names the
// variant, or an array whose first element is the tag. The object is
// scanned once for the tag, then its other members are read through
// visit(index, body), which calls body.read_record with the variant's own
// record. Errors keep their places in the input.
template <class F>
[[nodiscard]] Result<std::size_t, Error> read_tagged(Reader& r, const TaggedSpec& spec, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  return detail::read_tagged(
      r, spec, detail::erase(visit),
      [](void* c, std::size_t variant, TaggedBody& body) -> Status { return (*static_cast<Fn*>(c))(variant, body); });
}

}  // namespace qz::json
