/*
 * Reads JSON records, enumerations and tagged values by table: a key, position or word becomes an
 * index, and a visitor supplied by the caller reads the value at that index. Objects are matched
 * by name in `read_object`, arrays by position in `read_positional`, and `read_record` picks
 * between them from the next value's kind. `read_tagged` scans an object for its tag, rewinds, and
 * reads it again through a TaggedBody, which leads back to `read_tagged_body`. The Reader's
 * position is the state they share, so a visitor that succeeds must have consumed exactly the
 * value it was given.
 */
#include "platform/json/record.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace qz::json {

std::string unknown_message(std::string_view what, std::string_view found, std::span<const std::string_view> expected) {
  std::string text = "unknown ";
  text += what;
  text += " `";
  text += found;
  text += "`, ";
  const auto quoted = [&](std::string_view word) {
    text += '`';
    text += word;
    text += '`';
  };
  switch (expected.size()) {
    // With nothing to list, `what` chooses the wording: "field" gives "there are no fields", and
    // another word such as "variant" gives "there are no variants".
    case 0: text += what == "field" ? "there are no fields" : "there are no variants"; break;
    case 1:
      text += "expected ";
      quoted(expected[0]);
      break;
    case 2:
      text += "expected ";
      quoted(expected[0]);
      text += " or ";
      quoted(expected[1]);
      break;
    default:
      text += "expected one of ";
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) text += ", ";
        quoted(expected[i]);
      }
  }
  return text;
}

namespace {

// One bit per field index, set when that field's key has been met. With kMaxFields at 256 there
// are four words; index 70 is word 1, bit 6. Callers pass an index below kMaxFields.
class FieldSet {
 public:
  bool test(std::size_t i) const { return (bits_[i / 64] >> (i % 64)) & 1u; }
  // The one has to be 64 bits wide before the shift, because shifting a 32-bit int by 32 or more
  // is undefined.
  void set(std::size_t i) { bits_[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  std::array<std::uint64_t, kMaxFields / 64> bits_{};
};

// `unknown_message` wants adjacent string views, while a Field also carries its presence, so the
// keys are gathered first. The span covers just the declared fields; the unused slots of the array
// stay out of the message.
std::string unknown_field(std::string_view key, const RecordSpec& spec) {
  std::array<std::string_view, kMaxFields> keys{};
  for (std::size_t i = 0; i < spec.fields.size(); ++i) keys[i] = spec.fields[i].key;
  return unknown_message("field", key, std::span(keys.data(), spec.fields.size()));
}

// The index of `word` among `words`, or "unknown variant" at `at`.
[[nodiscard]] Result<std::size_t, Error> find_variant(const Reader& r, std::span<const std::string_view> words,
                                                      std::string_view word, std::size_t at) {
  // The comparison is exact, so `Keys` does not match `keys`.
  const auto it = std::find(words.begin(), words.end(), word);
  if (it == words.end()) return std::unexpected(r.error_at(at, unknown_message("variant", word, words)));
  return static_cast<std::size_t>(it - words.begin());
}

std::string struct_text(const RecordSpec& spec) { return "struct " + std::string(spec.name); }

std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

[[nodiscard]] Status read_object(Reader& r, const RecordSpec& spec, std::string_view ignored_key,
                                 detail::FieldVisitor visit) {
  auto object = r.begin_object(struct_text(spec));
  if (!object) return std::unexpected(std::move(object.error()));
  FieldSet seen;
  std::set<std::string, std::less<>> skipped;
  for (;;) {
    // Taken before `next_key` consumes the closing brace, so that a missing field is reported at
    // the brace: column 10 for {"gain":2}.
    const std::size_t at = r.offset();
    auto key = r.next_key(*object);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) {
      // Keys may come in any order, so a field counts as missing only once the object has ended.
      // Both optional kinds pass here; the difference between them matters to positional arrays.
      for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (spec.fields[i].presence != Presence::required || seen.test(i)) continue;
        return std::unexpected(r.error_at(at, "missing field `" + std::string(spec.fields[i].key) + "`"));
      }
      return {};
    }
    const Key member = **key;
    // This is the tag of a tagged object, whose value the earlier scan has already read. Testing
    // it before the lookup keeps it from being taken for an unknown key or a field. An empty
    // `ignored_key` means there is no tag to pass over.
    if (!ignored_key.empty() && member.text == ignored_key) {
      if (auto s = r.skip(); !s) return s;
      continue;
    }
    std::size_t index = 0;
    while (index < spec.fields.size() && spec.fields[index].key != member.text) ++index;
    if (index == spec.fields.size()) {
      if (spec.unknown == UnknownKeys::skip) {
        // A key may be unknown to this version, but it still names one
        // member: a second occurrence is refused like a known key's.
        if (!skipped.emplace(member.text).second) {
          return std::unexpected(r.error_at(member.offset, "duplicate field `" + std::string(member.text) + "`"));
        }
        if (auto s = r.skip(); !s) return s;
        continue;
      }
      return std::unexpected(r.error_at(member.offset, unknown_field(member.text, spec)));
    }
    // Checked before the visitor runs, so a repeated key cannot overwrite the value read for the
    // first one, and its own value is not looked at.
    if (seen.test(index)) {
      return std::unexpected(r.error_at(member.offset, "duplicate field `" + std::string(member.text) + "`"));
    }
    seen.set(index);
    if (auto s = visit.call(visit.context, index, r); !s) return s;
  }
}

[[nodiscard]] Status read_positional(Reader& r, const RecordSpec& spec, detail::FieldVisitor visit) {
  auto array = r.begin_array(struct_text(spec));
  if (!array) return std::unexpected(std::move(array.error()));
  for (std::size_t index = 0;; ++index) {
    const std::size_t at = r.offset();
    auto more = r.next_element(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      // `index` is the first field without an element. Trailing optional fields may be absent, but
      // `optional_in_object` counts as required here. The length reported is the position of the
      // field that had to be reached: with required fields at 0 and 3 and optional ones between,
      // [1] reports 3.
      for (std::size_t i = index; i < spec.fields.size(); ++i) {
        if (spec.fields[i].presence == Presence::optional) continue;
        return std::unexpected(r.invalid_length(at, i, struct_text(spec) + " with " + elements(spec.fields.size())));
      }
      return {};
    }
    // There is an element but no field left for it; the error falls where that surplus element
    // starts.
    if (index == spec.fields.size()) return std::unexpected(r.error("trailing characters"));
    if (auto s = visit.call(visit.context, index, r); !s) return s;
  }
}

}  // namespace

namespace detail {

Status read_record(Reader& r, const RecordSpec& spec, std::string_view ignored_key, FieldVisitor visit) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::object) return read_object(r, spec, ignored_key, visit);
  // With a tag to ignore, the array form does not come this way: `read_tagged_body` handles it,
  // because its array is already open and its tag consumed.
  if (*kind == Kind::array && ignored_key.empty()) return read_positional(r, spec, visit);
  return std::unexpected(r.invalid_type(struct_text(spec)));
}

Result<std::size_t, Error> read_variant(Reader& r, const EnumSpec& spec, VariantVisitor visit) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::string) {
    const std::size_t at = r.offset();
    auto word = r.read_str();
    if (!word) return std::unexpected(std::move(word.error()));
    auto index = find_variant(r, spec.words, *word, at);
    if (!index) return index;
    // A null payload tells the visitor that the word stood alone. The visitor may refuse that for
    // a variant that needs data.
    if (auto s = visit.call(visit.context, *index, nullptr); !s) return std::unexpected(std::move(s.error()));
    return index;
  }
  if (*kind != Kind::object) return std::unexpected(r.invalid_type("enum " + std::string(spec.name)));
  constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
  auto object = r.begin_object("enum " + std::string(spec.name));
  if (!object) return std::unexpected(std::move(object.error()));
  auto key = r.next_key(*object);
  if (!key) return std::unexpected(std::move(key.error()));
  // An empty object has no key to blame, so the error points at its opening brace.
  if (!*key) return std::unexpected(r.error_at(object->open, std::string(kSingleKey)));
  auto index = find_variant(r, spec.words, (*key)->text, (*key)->offset);
  if (!index) return index;
  if (auto s = visit.call(visit.context, *index, &r); !s) return std::unexpected(std::move(s.error()));
  // This call also consumes the closing brace. A second key is found only here, after the visitor
  // has run on the first payload, so what the visitor stored may already have changed when the
  // call fails.
  auto end = r.next_key(*object);
  if (!end) return std::unexpected(std::move(end.error()));
  if (*end) return std::unexpected(r.error_at((*end)->offset, std::string(kSingleKey)));
  return index;
}

Status read_tagged_body(Reader& r, const RecordSpec& spec, std::string_view tag, Container* array, FieldVisitor visit) {
  // No container means the object form: the reader has been rewound to the opening brace, and the
  // record is read from there with the tag ignored.
  if (array == nullptr) return read_record(r, spec, tag, visit);
  const std::size_t count = spec.fields.size();
  for (std::size_t index = 0;; ++index) {
    const std::size_t at = r.offset();
    auto more = r.next_element(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      for (std::size_t i = index; i < count; ++i) {
        if (spec.fields[i].presence == Presence::optional) continue;
        // Reports how many elements followed the tag, not the field's position as
        // `read_positional` does. With an optional field 0 and a required field 1, an empty body
        // reports 0 here and 1 there.
        return std::unexpected(
            r.invalid_length(at, index, "struct variant " + std::string(spec.name) + " with " + elements(count)));
      }
      return {};
    }
    if (index == count) {
      // Too long: the message gives the whole length, so count the rest.
      const std::size_t first = r.offset();
      // Starts at `count` because the loop adds one for each surplus element, the current one
      // included: ["time", 1, 2, 3] with one field skips 2 and 3 and reports 3. A syntax error
      // among the skipped elements is returned instead of the length.
      std::size_t length = count;
      for (bool next = true; next;) {
        if (auto s = r.skip(); !s) return s;
        ++length;
        auto again = r.next_element(*array);
        if (!again) return std::unexpected(std::move(again.error()));
        next = *again;
      }
      return std::unexpected(r.invalid_length(first, length, elements(count) + " in sequence"));
    }
    if (auto s = visit.call(visit.context, index, r); !s) return s;
  }
}

Result<std::size_t, Error> read_tagged(Reader& r, const TaggedSpec& spec, void* context,
                                       Status (*call)(void*, std::size_t, TaggedBody&)) {
  const std::string expected = "internally tagged enum " + std::string(spec.name);
  const auto read_tag = [&]() -> Result<std::size_t, Error> {
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Tested before `read_str` so that the message names a variant identifier as what was
    // expected.
    if (*kind != Kind::string) return std::unexpected(r.invalid_type("variant identifier"));
    const std::size_t word_at = r.offset();
    auto word = r.read_str();
    if (!word) return std::unexpected(std::move(word.error()));
    return find_variant(r, spec.variants, *word, word_at);
  };
  const auto finish = [&](std::size_t variant, Container* array) -> Result<std::size_t, Error> {
    TaggedBody body(r, spec.tag, array);
    if (auto s = call(context, variant, body); !s) return std::unexpected(std::move(s.error()));
    // The body must be consumed even if the visitor ignored it, or the reader would stay at the
    // rewound object or inside the open array. Reading it as a record without fields also refuses
    // extra members, unless the spec skips unknown keys. The empty visitor is never called, as
    // there is no index to pass.
    if (!body.was_read()) {
      const RecordSpec none{spec.variants[variant], {}, spec.unknown};
      if (auto s = body.read_record(none, [](std::size_t, Reader&) -> Status { return {}; }); !s) {
        return std::unexpected(std::move(s.error()));
      }
    }
    return variant;
  };

  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // In an array the tag has to come first, so no rewind is needed. The container stays open and
  // goes on to `finish`, which reads the remaining elements from it.
  if (*kind == Kind::array) {
    auto array = r.begin_array(expected);
    if (!array) return std::unexpected(std::move(array.error()));
    const std::size_t at = r.offset();
    auto more = r.next_element(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(r.error_at(at, "missing field `" + std::string(spec.tag) + "`"));
    auto variant = read_tag();
    if (!variant) return variant;
    return finish(*variant, &*array);
  }

  // Position and depth are both saved before the brace is consumed, so that after the rewind the
  // object can be opened again as if for the first time.
  const std::size_t start = r.offset();
  const std::size_t depth = r.depth();
  auto object = r.begin_object(expected);
  if (!object) return std::unexpected(std::move(object.error()));
  std::optional<std::size_t> variant;
  // The scan runs to the closing brace even after the tag is found. A repeated tag or a syntax
  // error in a later member therefore fails before the visitor is called.
  for (;;) {
    const std::size_t at = r.offset();
    auto key = r.next_key(*object);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) {
      if (!variant) return std::unexpected(r.error_at(at, "missing field `" + std::string(spec.tag) + "`"));
      break;
    }
    if ((*key)->text != spec.tag) {
      if (auto s = r.skip(); !s) return std::unexpected(std::move(s.error()));
      continue;
    }
    if (variant) {
      return std::unexpected(r.error_at((*key)->offset, "duplicate field `" + std::string(spec.tag) + "`"));
    }
    auto tag = read_tag();
    if (!tag) return tag;
    variant = *tag;
  }
  // Members before the tag were skipped without knowing their variant; going back lets the visitor
  // read them, wherever the tag stood.
  r.rewind(start, depth);
  return finish(*variant, nullptr);
}

}  // namespace detail

Result<std::size_t, Error> read_enum(Reader& r, const EnumSpec& spec) {
  // The object form has to hold null, and reading it here moves the reader on to where
  // `read_variant` looks for the closing brace.
  return read_variant(r, spec, [](std::size_t, Reader* payload) -> Status {
    if (payload == nullptr) return {};
    return payload->read_null();
  });
}

}  // namespace qz::json
