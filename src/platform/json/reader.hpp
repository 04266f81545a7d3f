#pragma once
// The strict JSON reader every stored document of the system goes through.
//
// It is a pull reader over the caller's bytes: nothing is parsed ahead of
// what the caller asks for, so a document reads straight into its own types
// and its first error ends the read with the position of the character that
// caused it. Strings without escapes come back as views into the input (no
// copy); strings with escapes are unescaped into a scratch buffer owned by the
// reader, valid until the next read. Numbers stay text until a typed read
// converts them, so every field converts exactly once, straight to its own
// type.
//
// Records, enumerations and tagged objects are declared in record.hpp on top
// of the structural reads here. A document reader usually looks like
//
//   Result<Cable, Error> parse(std::string_view bytes) {
//     return json::read_document(bytes, {.max_bytes = kLimit}, [](json::Reader& r) {
//       Cable cable;
//       if (auto s = r.read(cable); !s) return Result<Cable, Error>(std::unexpected(s.error()));
//       return Result<Cable, Error>(cable);
//     });
//   }
//
// with `Status read_json(json::Reader&, Cable&)` found by argument-dependent
// lookup (record.hpp shows one).
//
// Grammar: RFC 8259 with UTF-8 input only (a byte-order mark is an error),
// white space of space, tab, line feed and carriage return, and a nesting
// limit on arrays and objects.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/traits.hpp"

namespace qz::json {

// Deepest nesting of arrays and objects that documents accept by default;
// a document may state a smaller one.
inline constexpr std::size_t kMaxDepth = 128;
// The reader recurses once per level, so no caller may ask for more.
inline constexpr std::size_t kMaxDepthCeiling = 1024;

struct Limits {
  std::size_t max_bytes;              // longer input fails before parsing
  std::size_t max_depth = kMaxDepth;  // levels of arrays and objects accepted
};

// What the next value is.
enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// The exact bytes of one value as written, without the white space around
// it; a view into the reader's input. `offset` is where it starts there.
struct RawValue {
  std::string_view text;
  std::size_t offset = 0;
};

// An object key. `text` is unescaped and valid until the next read.
struct Key {
  std::string_view text;
  std::size_t offset = 0;  // of the opening quotation mark
};

// Position inside an array or object being read (see begin_array).
struct Container {
  std::size_t open = 0;  // offset of the bracket
  bool first = true;
};

class Reader {
 public:
  // Fails with ErrorKind::input_too_large, before reading anything, when the
  // input is longer than limits.max_bytes.
  [[nodiscard]] static Result<Reader, Error> open(std::string_view input, const Limits& limits);

  // The kind of the next value, after white space. Consumes nothing.
  [[nodiscard]] Result<Kind, Error> peek();

  // Typed reads: each reads one whole value. A value of another JSON type
  // fails with "invalid type: <found>, expected <what>", a value outside the
  // type with "invalid value: ...".
  [[nodiscard]] Result<bool, Error> read_bool();
  // A JSON integer (no fraction, no exponent) inside T's range.
  template <std::integral T>
  [[nodiscard]] Result<T, Error> read_integer();
  // Any JSON number, rounded once to the nearest value of the type (a
  // binary32 beyond its largest value rounds to an infinity). A magnitude
  // beyond binary64 fails with "number out of range" for both.
  [[nodiscard]] Result<float, Error> read_f32();
  [[nodiscard]] Result<double, Error> read_f64();
  // View into the input, or into the reader's scratch when the string has
  // escapes; valid until the next read.
  [[nodiscard]] Result<std::string_view, Error> read_str();
  [[nodiscard]] Result<std::string, Error> read_string();
  [[nodiscard]] Status read_null();
  // Consumes a null and returns true; otherwise consumes nothing.
  [[nodiscard]] Result<bool, Error> read_if_null();
  // Checks one value fully (grammar, UTF-8, nesting) and returns its bytes.
  [[nodiscard]] Result<RawValue, Error> read_raw();
  [[nodiscard]] Status skip();

  // Reads into `out` by its type: bool, integers, float (f32), double (f64),
  // std::string, std::optional (null is empty), std::vector (an array), and
  // any other type T through `Status read_json(Reader&, T&)`.
  template <class T>
  [[nodiscard]] Status read(T& out);

  // After the document's value: only white space may follow.
  [[nodiscard]] Status finish();

  // Structure. begin_array consumes "[" or fails with an invalid-type error
  // naming `expected`; next_element then returns true when an element
  // follows (read it) and false once "]" is consumed. Objects alike, with
  // next_key returning the key (the ":" consumed) or nullopt after "}".
  [[nodiscard]] Result<Container, Error> begin_array(std::string_view expected);
  [[nodiscard]] Result<bool, Error> next_element(Container& array);
  [[nodiscard]] Result<Container, Error> begin_object(std::string_view expected);
  [[nodiscard]] Result<std::optional<Key>, Error> next_key(Container& object);

  // Errors at a place of the input.
  Error error_at(std::size_t offset, std::string message) const;
  // At the next character after white space.
  Error error(std::string message);
  // "invalid type: <the next value>, expected <expected>"; a syntax error
  // of that value is returned instead when it has one.
  Error invalid_type(std::string_view expected);
  Error invalid_value(std::string_view expected);
  // "invalid length N, expected <expected>" at `offset`.
  Error invalid_length(std::size_t offset, std::size_t length, std::string_view expected) const;

  // Offset of the next character after white space.
  std::size_t offset();
  std::string_view input() const { return doc_; }

  // Moves back to an offset already read, at the nesting depth it had; the
  // tagged-object reader reads an object twice this way.
  void rewind(std::size_t offset, std::size_t depth) {
    pos_ = offset;
    depth_ = depth;
  }
  std::size_t depth() const { return depth_; }

 private:
  Reader(std::string_view input, std::size_t max_depth) : doc_(input), max_depth_(max_depth) {}

  struct Number {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool integral = true;
  };

  void skip_white_space();
  bool at_end() const { return pos_ >= doc_.size(); }
  char current() const { return doc_[pos_]; }
  [[nodiscard]] Result<Number, Error> scan_number();
  // A number where one is expected, or the invalid-type error naming `expected`.
  [[nodiscard]] Result<Number, Error> read_number(std::string_view expected);
  [[nodiscard]] Result<std::string_view, Error> scan_string();
  [[nodiscard]] Status scan_literal(std::string_view word);
  [[nodiscard]] Result<std::string, Error> describe();
  [[nodiscard]] Result<Container, Error> begin(Kind kind, std::string_view expected);
  // Steps over the "," before the next element or member of a container
  // that `close` ends.
  [[nodiscard]] Status comma(char close);
  template <class T>
  [[nodiscard]] Result<T, Error> integer_from(const Number& number, std::string_view expected);
  Error expected_value_error();

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_ = kMaxDepth;
  std::string scratch_;
};

// Opens a reader, runs `read` (Result<T, Error>(Reader&)) and requires that
// only white space follows the value.
template <class F>
auto read_document(std::string_view input, const Limits& limits, F&& read) -> decltype(read(std::declval<Reader&>())) {
  auto reader = Reader::open(input, limits);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto value = read(*reader);
  if (!value) return value;
  if (auto end = reader->finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

// Reads an array, calling visit(index, reader) once per element; the
// visitor reads exactly one value. Returns the number of elements.
template <class F>
[[nodiscard]] Result<std::size_t, Error> read_array(Reader& r, std::string_view expected, F&& visit) {
  auto array = r.begin_array(expected);
  if (!array) return std::unexpected(std::move(array.error()));
  std::size_t count = 0;
  for (;;) {
    auto more = r.next_element(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return count;
    if (auto s = visit(count, r); !s) return std::unexpected(std::move(s.error()));
    ++count;
  }
}

// Reads an array of exactly `length` elements. Fewer fail at the "]" with
// "invalid length n, expected <expected>", more with "trailing characters"
// at the first extra element.
template <class F>
[[nodiscard]] Status read_fixed_array(Reader& r, std::size_t length, std::string_view expected, F&& visit) {
  auto array = r.begin_array(expected);
  if (!array) return std::unexpected(std::move(array.error()));
  for (std::size_t i = 0;; ++i) {
    const std::size_t at = r.offset();
    auto more = r.next_element(*array);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      if (i < length) return std::unexpected(r.invalid_length(at, i, expected));
      return {};
    }
    if (i == length) return std::unexpected(r.error("trailing characters"));
    if (auto s = visit(i, r); !s) return s;
  }
}

// What a map does with a key it has already seen.
enum class DuplicateKeys : std::uint8_t {
  refuse,     // "duplicate field `k`" at the second key, before its value
  last_wins,  // the visitor sees every occurrence; the last one it stores wins
};

namespace detail {
// A visitor's address for the type-erased calls below.
template <class T>
void* erase(T& object) {
  return const_cast<void*>(static_cast<const void*>(&object));
}

struct MapVisitor {
  void* context;
  Status (*call)(void* context, const Key& key, Reader& reader);
};
[[nodiscard]] Status read_map(Reader& r, std::string_view expected, DuplicateKeys duplicates, MapVisitor visit);
}  // namespace detail

// Reads an object of free keys, calling visit(key, reader) per member; the
// visitor reads exactly one value. The key stays valid during the visit.
template <class F>
[[nodiscard]] Status read_map(Reader& r, std::string_view expected, DuplicateKeys duplicates, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  return detail::read_map(
      r, expected, duplicates,
      detail::MapVisitor{detail::erase(visit), [](void* c, const Key& key, Reader& reader) -> Status {
                           return (*static_cast<Fn*>(c))(key, reader);
                         }});
}

namespace detail {
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  }
}

// Integer conversions of number text, instantiated in reader.cpp.
[[nodiscard]] Result<std::uint64_t, Error> parse_unsigned(Reader& r, std::size_t begin, std::size_t end,
                                                          std::uint64_t maximum, std::string_view expected);
[[nodiscard]] Result<std::int64_t, Error> parse_signed(Reader& r, std::size_t begin, std::size_t end,
                                                       std::int64_t minimum, std::int64_t maximum,
                                                       std::string_view expected);
}  // namespace detail

template <std::integral T>
[[nodiscard]] Result<T, Error> Reader::read_integer() {
  static_assert(!std::is_same_v<T, bool>, "use read_bool");
  constexpr std::string_view name = detail::integer_name<T>();
  auto number = read_number(name);
  if (!number) return std::unexpected(std::move(number.error()));
  return integer_from<T>(*number, name);
}

template <class T>
[[nodiscard]] Result<T, Error> Reader::integer_from(const Number& number, std::string_view expected) {
  if (!number.integral) {
    pos_ = number.begin;
    auto e = invalid_type(expected);
    pos_ = number.end;
    return std::unexpected(std::move(e));
  }
  if constexpr (std::is_signed_v<T>) {
    auto v = detail::parse_signed(*this, number.begin, number.end, std::numeric_limits<T>::min(),
                                  std::numeric_limits<T>::max(), expected);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
  } else {
    auto v = detail::parse_unsigned(*this, number.begin, number.end, std::numeric_limits<T>::max(), expected);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
  }
}

template <class T>
[[nodiscard]] Status Reader::read(T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    auto v = read_bool();
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_integral_v<T>) {
    auto v = read_integer<T>();
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, float>) {
    auto v = read_f32();
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, double>) {
    auto v = read_f64();
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto v = read_str();
    if (!v) return std::unexpected(std::move(v.error()));
    out.assign(v->data(), v->size());
  } else if constexpr (detail::IsOptional<T>::value) {
    auto null = read_if_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out.reset();
    } else {
      typename T::value_type value{};
      if (auto s = read(value); !s) return s;
      out = std::move(value);
    }
  } else if constexpr (detail::IsVector<T>::value) {
    out.clear();
    auto n = read_array(*this, "a sequence", [&](std::size_t, Reader& r) -> Status {
      out.emplace_back();
      return r.read(out.back());
    });
    if (!n) return std::unexpected(std::move(n.error()));
  } else {
    return read_json(*this, out);
  }
  return {};
}

}  // namespace qz::json
