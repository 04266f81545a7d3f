// Reading and writing a 16 MiB document: records with integers, binary32
// and binary64 numbers, plain and escaped strings and nested arrays, in the
// compact and the pretty form. Reported as bytes per second of JSON text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/seeded.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace {

using namespace qz;

struct Entry {
  std::uint32_t id = 0;
  std::string name;
  double gain = 0;
  float level = 0;
  bool muted = false;
  std::vector<double> curve;
};

// The order is a contract with the switch in read_all, which gets a field as its position here: 0
// is "id", 5 is "curve". Moving a name without moving its case would read the value as the wrong
// type. The names must also equal those write_entry puts out.
constexpr json::Field kEntryFields[] = {{"id"}, {"name"}, {"gain"}, {"level"}, {"muted"}, {"curve"}};
constexpr json::RecordSpec kEntry{"Entry", kEntryFields};

constexpr std::size_t kTargetBytes = std::size_t{16} << 20;

// Values are drawn from the record's index and a slot number k alone, so the first records are the
// same whatever `count` is; entries() relies on this when it sizes the document from a sample.
std::vector<Entry> make_entries(std::size_t count) {
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto draw = [&](std::uint64_t k) { return base::unit(base::spread(i) + k); };
    Entry& e = entries[i];
    e.id = static_cast<std::uint32_t>(i);
    // Every eighth name (0, 8, 16, ...) holds a line break and quotes, which JSON must escape, so
    // both string paths of the reader and writer are used.
    e.name = i % 8 == 0 ? "line\nbreak \"quoted\" " + std::to_string(i) : "entry number " + std::to_string(i);
    // Scales and shifts the draw: 0.25 becomes -2, 0.5 becomes 0.
    e.gain = draw(1) * 8 - 4;
    e.level = static_cast<float>(draw(2));
    e.muted = i % 3 == 0;
    // Slots 10 to 15 keep the curve's draws apart from slots 1 and 2 above.
    for (int j = 0; j < 6; ++j) e.curve.push_back(draw(static_cast<std::uint64_t>(10 + j)) * 1000);
  }
  return entries;
}

void write_entry(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.member("id", e.id);
  w.member("name", e.name);
  w.member("gain", e.gain);
  w.member("level", e.level);
  w.member("muted", e.muted);
  w.member("curve", e.curve);
  w.end_object();
}

std::string write_all(const std::vector<Entry>& entries, json::Layout layout, std::size_t reserve = 0) {
  json::Writer w(layout);
  w.reserve(reserve);
  w.begin_array();
  for (const Entry& e : entries) write_entry(w, e);
  w.end_array();
  // finish() consumes the writer as an rvalue, so `w` must not be used after it.
  return std::move(w).finish().value();
}

// Enough entries for a compact text of about 16 MiB.
const std::vector<Entry>& entries() {
  // Built once, at the first call, and shared by all later callers.
  static const std::vector<Entry> all = [] {
    // Sizes the document from a sample of 1000 records. If they took 186,500 bytes, the division
    // would give 186 per record, and 16,777,216 / 186 makes 90,200 records. The size is
    // approximate, as later ids have more digits.
    const std::size_t per_entry = write_all(make_entries(1000), json::Layout::compact).size() / 1000;
    return make_entries(kTargetBytes / per_entry);
  }();
  return all;
}

// The first call builds both texts, whichever layout is asked for. The returned reference stays
// valid between benchmarks.
const std::string& text(json::Layout layout) {
  static const std::string compact = write_all(entries(), json::Layout::compact);
  static const std::string pretty = write_all(entries(), json::Layout::pretty);
  return layout == json::Layout::compact ? compact : pretty;
}

// Reads every record; names are taken as views (escaped ones are unescaped
// into the reader's scratch), so plain strings are never copied.
void read_all(const std::string& input, benchmark::State& state) {
  // The byte limit is the input's own size, so either layout is admitted whatever its length.
  auto reader = json::Reader::open(input, {.max_bytes = input.size()});
  double sum = 0;
  std::size_t name_bytes = 0;
  // Lives outside the callbacks so that its storage can serve record after record.
  std::vector<double> curve;
  auto count = json::read_array(*reader, "a sequence", [&](std::size_t, json::Reader& r) {
    return json::read_record(r, kEntry, [&](std::size_t field, json::Reader& v) -> json::Status {
      switch (field) {
        case 0: {
          auto id = v.read_integer<std::uint32_t>();
          if (!id) return std::unexpected(id.error());
          // Numbers are added up only so that each decoded value is used and the decoding cannot
          // be optimized away.
          sum += *id;
          return {};
        }
        case 1: {
          auto name = v.read_str();
          if (!name) return std::unexpected(name.error());
          // Takes the length at once instead of keeping the view, which for an escaped name points
          // into the reader's scratch.
          name_bytes += name->size();
          return {};
        }
        case 2: {
          auto gain = v.read_f64();
          if (!gain) return std::unexpected(gain.error());
          sum += *gain;
          return {};
        }
        case 3: {
          auto level = v.read_f32();
          if (!level) return std::unexpected(level.error());
          sum += *level;
          return {};
        }
        case 4: {
          auto muted = v.read_bool();
          if (!muted) return std::unexpected(muted.error());
          sum += *muted;
          return {};
        }
        // Field 5, the curve. A field added to kEntryFields would also land here until it gets a
        // case of its own.
        default: return v.read(curve);
      }
    });
  });
  // finish() is reached only when the array was read without error.
  if (!count || !reader->finish()) state.SkipWithError("document did not read");
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(name_bytes);
}

void BM_ReadCompact(benchmark::State& state) {
  // Fetched before the loop, so that building the text is not timed.
  const std::string& input = text(json::Layout::compact);
  for (auto _ : state) read_all(input, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ReadPretty(benchmark::State& state) {
  const std::string& input = text(json::Layout::pretty);
  for (auto _ : state) read_all(input, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Passes over the whole top-level array without handing out records or fields, a baseline for the
// cost of read_all.
void BM_SkipCompact(benchmark::State& state) {
  const std::string& input = text(json::Layout::compact);
  for (auto _ : state) {
    auto reader = json::Reader::open(input, {.max_bytes = input.size()});
    if (!reader->skip() || !reader->finish()) state.SkipWithError("document did not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Writing grows the output from the writer's small start, page faults
// included, unless the caller reserves room for a document of known size (as
// a save of a document written before can); the reserved runs show the
// writer's own cost.
void write_bench(benchmark::State& state, json::Layout layout) {
  // Argument 1 reserves the exact size of the finished text, 0 reserves nothing. Asking text() for
  // the size also builds the documents before timing starts.
  const std::size_t reserve = state.range(0) != 0 ? text(layout).size() : 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = write_all(entries(), layout, reserve);
    // Counts the bytes really produced, so the rate holds for either layout.
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(reserve != 0 ? "reserved" : "growing");
}

void BM_WriteCompact(benchmark::State& state) { write_bench(state, json::Layout::compact); }
void BM_WritePretty(benchmark::State& state) { write_bench(state, json::Layout::pretty); }

BENCHMARK(BM_ReadCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
