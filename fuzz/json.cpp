// The JSON layer: skipping and capturing any value, copying it into both
// layouts, and typed reads of a probe record that touches every read the
// documents use (integers of each width, both float types, strings,
// optionals, arrays, maps, enumerations, variants and tagged values).

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/json/copy.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace {

using namespace qz;
using json::Reader;
using json::Status;

// The probe's reads never keep more than the input in one piece; the
// writer's buffer grows to at most twice its text.
constexpr std::size_t kMaxInput = 65536;
constexpr std::size_t kCap = 4 * kMaxInput;
// Both checks read the input under these limits. The written probe is reread under a wider one.
constexpr json::Limits kLimits{.max_bytes = kMaxInput, .max_depth = 32};

// Shared by the wave enumeration and the Shape variant. A word's position is the index the reads
// return and write() looks up, so "saw" is 2 both ways and reordering changes both.
constexpr std::string_view kShapeWords[] = {"sine", "square", "saw"};
constexpr std::string_view kGlideWords[] = {"off", "time", "rate"};
constexpr json::Field kTimeFields[] = {{"seconds"}};
constexpr json::Field kRateFields[] = {{"seconds"}, {"steps", json::Presence::optional}};

// A tagged value held flat: variant is an index into kGlideWords, and members the variant does not
// use stay zero, so the defaulted comparison sees no leftovers.
struct Glide {
  std::size_t variant = 0;
  double seconds = 0;
  std::uint32_t steps = 0;
  friend bool operator==(const Glide&, const Glide&) = default;
};

// "sine", {"square": 0.25} or {"saw": null}: a variant whose payload is a duty.
struct Shape {
  std::size_t variant = 0;
  std::optional<float> duty;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// Comparison is memberwise, so a NaN in a float would make a probe unequal to itself; finite()
// keeps such values out of the round trip.
struct Probe {
  bool flag = false;
  std::int8_t i8 = 0;
  std::uint16_t u16 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::string text;
  std::optional<std::int32_t> maybe;
  std::vector<std::vector<std::uint8_t>> rows;
  // Sorted by key, so the text does not follow the input's order: {"y":7,"x":-3} is written with x
  // first, and a rewrite gives the same order.
  std::map<std::string, std::int16_t> table;
  std::size_t wave = 0;
  Shape shape;
  std::vector<Glide> glides;
  friend bool operator==(const Probe&, const Probe&) = default;
};

// A field's position here is the number read_json switches on: flag is 0 and glides is 13.
// Inserting an entry shifts the cases of those after it.
constexpr json::Field kProbeFields[] = {
    {"flag"},
    {"i8", json::Presence::optional},
    {"u16", json::Presence::optional},
    {"i64", json::Presence::optional},
    {"u64", json::Presence::optional},
    {"f32", json::Presence::optional},
    {"f64", json::Presence::optional},
    {"text", json::Presence::optional},
    {"maybe", json::Presence::optional_in_object},
    {"rows", json::Presence::optional},
    {"table", json::Presence::optional},
    {"wave", json::Presence::optional},
    {"shape", json::Presence::optional},
    {"glides", json::Presence::optional},
};
// Unknown keys are passed over and so missing from the written text, which is why check_probe
// compares probes and not the text with its input.
constexpr json::RecordSpec kProbe{"Probe", kProbeFields, json::UnknownKeys::skip};

Status read_json(Reader& r, Glide& glide) {
  glide = Glide{};
  auto variant = json::read_tagged(r, {"Glide", kGlideWords}, [&](std::size_t index, json::TaggedBody& body) -> Status {
    switch (index) {
      case 0: return {};
      case 1:
        return body.read_record({"Glide::Time", kTimeFields},
                                [&](std::size_t, Reader& v) { return v.read(glide.seconds); });
      default:
        return body.read_record({"Glide::Rate", kRateFields}, [&](std::size_t field, Reader& v) {
          // Field 0 is seconds and 1 is steps, after the order of kRateFields. If steps is left
          // out it stays 0 from the reset above, and write() then states that 0.
          return field == 0 ? v.read(glide.seconds) : v.read(glide.steps);
        });
    }
  });
  if (!variant) return std::unexpected(variant.error());
  // Set only once the body has been read, so a failed read can leave seconds filled while variant
  // is still 0; check_probe drops the whole probe then.
  glide.variant = *variant;
  return {};
}

Status read_shape(Reader& r, Shape& shape) {
  shape = Shape{};
  auto variant = json::read_variant(r, {"Shape", kShapeWords}, [&](std::size_t, Reader* payload) -> Status {
    if (payload == nullptr) return {};
    return payload->read(shape.duty);
  });
  if (!variant) return std::unexpected(variant.error());
  shape.variant = *variant;
  return {};
}

Status read_json(Reader& r, Probe& probe) {
  probe = Probe{};
  return json::read_record(r, kProbe, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(probe.flag);
      case 1: return v.read(probe.i8);
      case 2: return v.read(probe.u16);
      case 3: return v.read(probe.i64);
      case 4: return v.read(probe.u64);
      case 5: return v.read(probe.f32);
      case 6: return v.read(probe.f64);
      case 7: return v.read(probe.text);
      case 8: return v.read(probe.maybe);
      case 9: return v.read(probe.rows);
      case 10:
        // Duplicates must be refused because operator[] below would silently overwrite the first
        // value. It also makes the entry before the value is read; a failed read discards the
        // probe and the entry with it.
        return json::read_map(v, "a map of i16", json::DuplicateKeys::refuse, [&](const json::Key& key, Reader& value) {
          return value.read(probe.table[std::string(key.text)]);
        });
      case 11: {
        auto wave = json::read_enum(v, {"Wave", kShapeWords});
        if (!wave) return std::unexpected(wave.error());
        probe.wave = *wave;
        return {};
      }
      case 12: return read_shape(v, probe.shape);
      // Number 13, glides. A field added to kProbeFields without its own case would be read into
      // glides as well.
      default: return v.read(probe.glides);
    }
  });
}

// Writes every field, so that the text reads back into the same probe.
void write(json::Writer& w, const Probe& p) {
  w.begin_object();
  w.member("flag", p.flag);
  w.member("i8", p.i8);
  w.member("u16", p.u16);
  w.member("i64", p.i64);
  w.member("u64", p.u64);
  w.member("f32", p.f32);
  w.member("f64", p.f64);
  w.member("text", p.text);
  w.member("maybe", p.maybe);
  w.member("rows", p.rows);
  w.key("table");
  w.begin_object();
  for (const auto& [key, value] : p.table) w.member(key, value);
  w.end_object();
  // Indexes the table unchecked: wave must be 0 to 2, which is what read_enum gives from the same
  // words.
  w.member("wave", kShapeWords[p.wave]);
  w.key("shape");
  // Both forms of a variant get written: a sine without duty is the bare word, anything else an
  // object with one key, {"square": 0.25} or, without duty, {"saw": null}.
  if (p.shape.variant == 0 && !p.shape.duty) {
    w.string(kShapeWords[0]);
  } else {
    w.begin_object();
    w.member(kShapeWords[p.shape.variant], p.shape.duty);
    w.end_object();
  }
  w.key("glides");
  w.begin_array();
  for (const Glide& g : p.glides) {
    w.begin_object();
    w.member("type", kGlideWords[g.variant]);
    // seconds belongs to time (1) and rate (2), steps to rate alone. An off glide is written as
    // its type and nothing else, which loses nothing because its other members are zero.
    if (g.variant >= 1) w.member("seconds", g.seconds);
    if (g.variant == 2) w.member("steps", g.steps);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Covers each float and double a Probe can hold; a new one has to be added here, or an infinity in
// it reaches the writer.
bool finite(const Probe& p) {
  if (!std::isfinite(p.f32) || !std::isfinite(p.f64)) return false;
  if (p.shape.duty && !std::isfinite(*p.shape.duty)) return false;
  for (const Glide& g : p.glides) {
    if (!std::isfinite(g.seconds)) return false;
  }
  return true;
}

// Any value: skip and capture agree, and the value copied into either layout
// reads back and copies into the same bytes.
void check_values(std::string_view input) {
  // Two separate passes under the same limits, so a difference can only come from skip and
  // read_raw themselves.
  auto skipped = json::read_document(input, kLimits, [](Reader& r) -> Status { return r.skip(); });
  auto captured = json::read_document(input, kLimits, [](Reader& r) -> Result<std::string, json::Error> {
    auto raw = r.read_raw();
    if (!raw) return std::unexpected(raw.error());
    return std::string(raw->text);
  });
  QZ_CHECK(skipped.has_value() == captured.has_value(), "skip and read_raw disagree on a value");
  if (!skipped) {
    QZ_FUZZ_SAME_TEXT(json::message(skipped.error()), json::message(captured.error()),
                      "skip and read_raw refuse differently");
    QZ_CHECK(qz::fuzz::is_positioned_message(json::message(skipped.error())), "a refusal has no position");
    return;
  }
  qz::fuzz::accepted();
  for (json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
    auto copy = [&](std::string_view text) -> std::string {
      auto out = json::read_document(text, kLimits, [&](Reader& r) -> Result<std::string, json::Error> {
        json::Writer w(layout);
        if (auto s = json::copy_value(r, w); !s) return std::unexpected(s.error());
        auto written = std::move(w).finish();
        QZ_CHECK(written.has_value(), "copying a checked value failed to write");
        return *written;
      });
      if (!out) qz::fuzz::show("refused", json::message(out.error()));
      QZ_CHECK(out.has_value(), "a copied value does not read back");
      return *out;
    };
    const std::string once = copy(input);
    const std::string twice = copy(once);
    // The input itself is not compared, since its first copy may differ from it, in spaces for
    // one; a copy of that copy may not.
    QZ_FUZZ_SAME_TEXT(once, twice, "copying a copy changed its bytes");
  }
}

void check_probe(std::string_view input) {
  auto probe = json::read_document(input, kLimits, [](Reader& r) -> Result<Probe, json::Error> {
    Probe p;
    if (auto s = r.read(p); !s) return std::unexpected(s.error());
    return p;
  });
  if (!probe) {
    QZ_CHECK(qz::fuzz::is_positioned_message(json::message(probe.error())), "a refusal has no position");
    return;
  }
  if (!finite(*probe)) return;  // a binary32 beyond its range reads as an infinity, which no document writes
  for (json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
    json::Writer w(layout);
    write(w, *probe);
    auto text = std::move(w).finish();
    QZ_CHECK(text.has_value(), "an accepted probe does not write");
    // A wider limit than the input's: {"flag":true} comes back with all fourteen fields, and the
    // pretty layout adds spacing, so the text can outgrow what was read.
    auto again = json::read_document(*text, {.max_bytes = 4 * kMaxInput}, [](Reader& r) -> Result<Probe, json::Error> {
      Probe p;
      if (auto s = r.read(p); !s) return std::unexpected(s.error());
      return p;
    });
    if (!again) qz::fuzz::show("refused", json::message(again.error()));
    QZ_CHECK(again.has_value(), "a written probe does not read back");
    QZ_CHECK(*again == *probe, "a written probe reads back different");
    json::Writer w2(layout);
    write(w2, *again);
    auto text2 = std::move(w2).finish();
    QZ_CHECK(text2.has_value(), "a reread probe does not write");
    // Equality takes -0.0 and 0.0 as the same value, so only the bytes can show a sign lost on the
    // way.
    QZ_FUZZ_SAME_TEXT(*text, *text2, "writing a reread probe changed its bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // -1 tells libFuzzer to keep the input out of its corpus; 0 would let it in.
  if (size > kMaxInput) return -1;
  const std::string_view input = qz::fuzz::as_text(data, size);
  qz::fuzz::AllocationCap cap(kCap);
  check_values(input);
  check_probe(input);
  return 0;
}
