// The patch with every record: object and positional forms, defaults that
// are not written, numbers that could not be written back, and a property
// over many generated and mutated documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/seeded.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::synth {
namespace {

// Shared by the object fixture and head(). The positional fixture repeats these numbers as [[5,
// 150, 0.7, 250], 1, 0.5], and the load refusal test searches this text for "decay_ms":150, so a
// change here must be made there too.
constexpr std::string_view kVoice =
    R"({"envelope":{"attack_ms":5,"decay_ms":150,"sustain":0.7,"release_ms":250},"velocity_amount":1,"gain":0.5})";

// Every record in its object form, members in shuffled order where a
// record allows it.
const std::string kObjects = std::string(R"({
  "schema_version": 46, "name": "every record",
  "nodes": [{"id": 0, "kind": {"type": "sample_player", "sample": 3}, "parameters": {"level": 0.5}},
            {"id": 1, "kind": {"type": "spectral_morph", "partials": 2, "bank": 4, "interpolation": "polar"}},
            {"id": 2, "kind": {"type": "wavetable", "bank": 5}},
            {"id": 3, "kind": {"type": "output"}}],
  "cables": [{"from": {"node": 0, "port": 0}, "to": {"node": 3, "port": 0}, "scale": 0.5, "offset": {"binary64": 0.1}}],
  "modulations": [{"target": {"node": 1, "parameter": "morph_position"}, "from": {"node": 2, "port": 0},
                   "scale": -2, "offset": 0}],
  "output": 3,
  "voice": )") + std::string(kVoice) +
                             R"(,
  "voice_envelope_law": "accurate",
  "play_mode": {"config": {"priority": "lowest_key", "legato": false, "velocity": "follow_note",
                           "glide_application": "always",
                           "glide": {"fall_semitones_per_second": 36, "type": "linear", "rise_semitones_per_second": 24}},
                "type": "monophonic"},
  "macros": [{"id": 12, "name": "Weight", "value": {"binary64": 0.25},
              "routes": [{"target": {"node": 0, "parameter": "level"}, "depth": 0.75}]}],
  "quality": "x4",
  "wavetables": [{"id": 5, "frames": [[0, 0.5, -0.5, 1]]}],
  "tuning": {"type": "scale", "scale": {"name": "just", "intervals": [{"type": "ratio", "numerator": 3, "denominator": 2},
                                                                       {"type": "cents", "value": 1200}]},
             "mapping": {"first_key": 0, "last_key": 127, "middle_key": 60, "reference_key": 69, "reference_hz": 432,
                         "formal_octave": 2, "degrees": [0, null, 1]}},
  "tuning_controls": {"transpose_semitones": -0.0, "fine_cents": 12.5, "reference_hz": 440},
  "control_memory": {"exponential_glide": {"rise_ms": 80, "fall_ms": 120}, "reference_hz": null},
  "spectra": [{"id": 4, "frames": [[{"ratio": 1, "level": 1, "phase": 0}, {"ratio": 2, "level": 0.5, "phase": 0.25}]]}],
  "samples": [{"id": 3, "sample_rate": 48000, "root_frequency": 261.63, "channels": 2, "pcm": [0, 0.25, -0.25, 1],
               "edge": "periodic", "reduction": "balanced_f64"}]
})";

// The same patch with every record positional.
const std::string kPositional = R"([46, "legacy_f32", "legacy_f32", "legacy_f32", "legacy_f32", "legacy_f32",
  "every record",
  [[0, ["sample_player", 3], null, null, "legacy_point", "legacy_f32", "legacy_f32", "legacy_f32", "original",
    "legacy_f32", "original", "original", "original", {"level": 0.5}],
   [1, ["spectral_morph", 2, 4, "polar"]], [2, ["wavetable", 5]], [3, ["output"]]],
  [[[0, 0], [3, 0], 0.5, {"binary64": 0.1}]],
  [[[2, 0], [1, "morph_position"], -2, 0]],
  3,
  [[5, 150, 0.7, 250], 1, 0.5],
  "accurate",
  ["monophonic", ["lowest_key", false, "follow_note", "always", ["linear", 24, 36]]],
  [[12, "Weight", {"binary64": 0.25}, [[[0, "level"], 0.75]]]],
  "x4",
  [[5, [[0, 0.5, -0.5, 1]]]],
  ["scale", ["just", [["ratio", 3, 2], ["cents", 1200]]], [0, 127, 60, 69, 432, 2, [0, null, 1]]],
  [-0.0, 12.5, 440],
  [null, null, [80, 120], null],
  [[4, [[[1, 1, 0], [2, 0.5, 0.25]]]]],
  [[3, 48000, 261.63, 2, [0, 0.25, -0.25, 1], "periodic", "balanced_f64"]]])";

// Binary mode keeps line ends as they are stored, which a byte comparison needs. A file that can't
// be opened gives an empty string, so the caller's comparison fails rather than this helper. The
// path is relative to the directory the test runs in.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture mixes binary32 and binary64 mapping values to show both forms,
// which the load-time rules refuse: this is the reading alone.
TEST(PatchRecords, EveryRecordReadsInBothFormsAndWritesBackByteForByte) {
  auto objects = Patch::parse_json(kObjects);
  ASSERT_TRUE(objects) << message(objects.error());
  auto positional = Patch::parse_json(kPositional);
  ASSERT_TRUE(positional) << message(positional.error());
  // The positional text spells out the five legacy_f32 precisions that the object text leaves out,
  // so this also shows that an absent precision equals its default.
  EXPECT_EQ(*positional, *objects);

  // {"binary64": 0.1} stays a binary64 scalar, while the bare 0.75 of the macro route below
  // becomes a binary32 one; the spelling in the document picks the type.
  EXPECT_EQ(objects->cables[0].offset, MappingScalar::binary64(0.1));
  EXPECT_EQ(objects->modulations[0].target, (ParameterKey{1, {ParameterCode::morph_position}}));
  // The object form gives the fall rate first and puts "type" between the two rates. The members
  // must still be matched by key: rise 24, fall 36.
  EXPECT_EQ(objects->play_mode.monophonic->glide, Glide::linear(24, 36));
  EXPECT_EQ(objects->macros[0].routes[0].depth, MappingScalar::binary32(0.75f));
  EXPECT_EQ(objects->tuning.mapping.reference_hz, 432.0);
  EXPECT_EQ(objects->tuning_controls.reference_hz, 440.0);
  // A null reference_hz is an empty optional here, while the 440 in tuning_controls above is a
  // value.
  EXPECT_FALSE(objects->control_memory->reference_hz);
  EXPECT_EQ(objects->samples[0].reduction, SampleReduction::balanced_f64);

  // The written form of this patch, checked by hand once and kept as the
  // fixture testdata/every_record.json.
  auto text = objects->to_json();
  ASSERT_TRUE(text) << message(text.error());
  // The whole text is compared, so indent, key order, number spelling and any byte at the end of
  // the fixture all count.
  EXPECT_EQ(*text, file_text("patch/testdata/every_record.json"));
  EXPECT_EQ(positional->to_json().value(), *text);
  // Reading the written text and writing it once more must change nothing, in value or in bytes.
  auto again = Patch::parse_json(*text);
  ASSERT_TRUE(again) << message(again.error());
  EXPECT_EQ(*again, *objects);
  EXPECT_EQ(again->to_json().value(), *text);
}

std::string head() {
  return R"({"schema_version":46,"name":"n","nodes":[{"id":0,"kind":{"type":"output"}}],"output":0,"voice":)" +
         std::string(kVoice);
}

TEST(PatchRecords, DefaultPlayModeTuningAndControlsAreNotWritten) {
  // Each default is spelled out here, so the keys missing from the output were dropped by the
  // writer and not merely absent from the input. The "ignored" member holds a nested value that
  // the reader must skip whole.
  const std::string defaults = head() +
                               R"(,"cables":[],"play_mode":{"type":"polyphonic"},)"
                               R"("tuning":{"type":"equal_temperament","ignored":[1,{"x":2}]},)"
                               R"("tuning_controls":{"transpose_semitones":0,"fine_cents":0,"reference_hz":null}})";
  auto patch = Patch::from_json(defaults);
  ASSERT_TRUE(patch) << message(patch.error());
  const std::string text = patch->to_json().value();
  // The quotes belong to the search: without them "tuning" would also match inside a longer key
  // such as tuning_controls.
  for (std::string_view key : {"play_mode", "tuning", "control_memory", "modulations", "spectra", "samples"}) {
    EXPECT_EQ(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  // Reading the shorter text gives an equal patch, so each dropped key comes back as its default.
  EXPECT_EQ(Patch::from_json(text).value(), *patch);

  // A -0.0 transpose or fine offset is not the default: written, and read
  // back with its sign.
  for (std::string_view controls : {R"({"transpose_semitones":-0.0,"fine_cents":0})", R"([0,-0,null])"}) {
    // The first form puts the negative zero in transpose_semitones, the second in fine_cents. The
    // second also writes it as -0 without a decimal point, which must not be read as a plain
    // integer zero.
    auto changed = Patch::from_json(head() + R"(,"cables":[],"tuning_controls":)" + std::string(controls) + "}");
    ASSERT_TRUE(changed) << message(changed.error());
    const std::string written = changed->to_json().value();
    EXPECT_NE(written.find("\"tuning_controls\": {"), std::string::npos) << written;
    // The test asks is_default because -0.0 == 0.0 is true for floating-point numbers, so
    // comparing the values would not notice a lost sign.
    EXPECT_FALSE(Patch::from_json(written).value().tuning_controls.is_default());
  }
}

// The repeated keys sit inside nested records. Several of these records also lack other members,
// such as the macro that has nothing but two ids, and the duplicate must be the error reported.
TEST(PatchRecords, DuplicateKeysInsideRecordsAreRefused) {
  const struct {
    // Text that follows head() and a comma; the loop adds the closing brace.
    std::string members;
    std::string_view expected;
  } cases[] = {
      {R"("cables":[{"from":[0,0],"from":[0,0]}])", "duplicate field `from`"},
      {R"("cables":[],"play_mode":{"type":"polyphonic","type":"polyphonic"})", "duplicate field `type`"},
      {R"("cables":[],"tuning_controls":{"fine_cents":0,"fine_cents":0})", "duplicate field `fine_cents`"},
      {R"("cables":[],"control_memory":{"reference_hz":1,"reference_hz":1})", "duplicate field `reference_hz`"},
      {R"("cables":[],"macros":[{"id":1,"id":1}])", "duplicate field `id`"},
      {R"("cables":[],"samples":[{"pcm":[],"pcm":[]}])", "duplicate field `pcm`"},
  };
  for (const auto& c : cases) {
    auto patch = Patch::from_json(head() + "," + c.members + "}");
    ASSERT_FALSE(patch) << c.members;
    const std::string text = message(patch.error());
    // The comparison stops after "column ", so the exact column is left open while the line, the
    // wording and the prefix are fixed.
    EXPECT_TRUE(text.starts_with("modular patch JSON: " + std::string(c.expected) + " at line 1 column ")) << text;
  }
}

// A binary32 beyond its range reads as an infinity: such a patch could never
// be saved, so the load-time rules refuse it, naming what the writer would.
TEST(PatchRecords, NumbersThatCouldNotBeWrittenBackAreRefusedAtLoad) {
  // An accepted document gives "ok", so a case that should have been refused fails with a readable
  // difference instead of touching an error that isn't there.
  const auto refusal = [](const std::string& text) {
    auto patch = Patch::from_json(text);
    return patch ? std::string("ok") : message(patch.error());
  };
  // This document has two faults: an empty voice array and a position beyond binary32. The error
  // of form wins because it ends the reading before the load-time rules run. Column 144 is the
  // closing bracket of the empty voice array.
  EXPECT_EQ(refusal(R"({"schema_version":4,"name":"","nodes":[{"id":0,"kind":{"type":"performance"},)"
                    R"("parameters":{"position":1e111}}],"cables":[],"output":1,"voice":[]})"),
            "modular patch JSON: invalid length 0, expected struct VoiceConfig with 3 elements at line 1 column 144");
  // With a complete voice the same document can be read, and the load-time rules then find the
  // position. Node 0 in the message is the node's id.
  EXPECT_EQ(refusal(R"({"schema_version":4,"name":"","nodes":[{"id":0,"kind":{"type":"performance"},)"
                    R"("parameters":{"position":1e111}}],"cables":[],"output":1,"voice":)" +
                    std::string(kVoice) + "}"),
            "invalid modular patch: non-finite value in parameter position of node 0");

  // Each row puts one value beyond binary32, whose largest finite value is about 3.4e38, after
  // valid neighbours, so the message must pick out the right place. Cables, modulations, routes,
  // frames and points count from 0: "modulation 1" is the second one. Macros, samples, spectra and
  // wavetables go by id: "macro 3" is the first in its list.
  const struct {
    std::string members;
    std::string_view field;
    bool mapping = false;  // a mapping value: the mapping rule refuses it first
  } cases[] = {
      {R"("cables":[[[0,0],[0,0],1,-1e39]])", "offset of cable 0", true},
      {R"("cables":[],"modulations":[[[0,0],[0,"drive"],1,0],[[0,0],[0,"drive"],1e39,0]])", "scale of modulation 1",
       true},
      {R"("cables":[],"macros":[[3,"m",1e39,[]]])", "value of macro 3", true},
      {R"("cables":[],"macros":[[3,"m",0,[[[0,"mix"],0],[[0,"mix"],-1e40]]]])", "depth of route 1 of macro 3", true},
      {R"("cables":[],"play_mode":["monophonic",["last",true,"keep_initial","always",["exponential",1,1e39]]])",
       "fall_ms of play_mode glide"},
      {R"("cables":[],"control_memory":[null,[1e39,0]])", "rise_semitones_per_second of control_memory linear_glide"},
      {R"("cables":[],"tuning_controls":[0,1e39,null])", "fine_cents of tuning_controls"},
      {R"("cables":[],"samples":[[1,48000,1e39,1,[0]]])", "root_frequency of sample 1"},
      {R"("cables":[],"samples":[[1,48000,440,1,[0,0,-1e39]]])", "pcm point 2 of sample 1"},
      {R"("cables":[],"spectra":[[2,[[[1,1,0]],[[1,1,1e39]]]]])", "phase of partial 0 of frame 1 of spectrum 2"},
      {R"("cables":[],"wavetables":[[6,[[0,1e39]]]])", "point 1 of frame 0 of wavetable 6"},
  };
  for (const auto& c : cases) {
    const std::string text = head() + "," + c.members + "}";
    // Rows marked as mapping values get the mapping rule's message from from_json, since that rule
    // runs earlier. Below, the writer must still name the field for those rows as for the others.
    EXPECT_EQ(refusal(text), c.mapping
                                 ? "invalid modular patch: mapping scalar precision must match its saved mapping law"
                                 : "invalid modular patch: non-finite value in " + std::string(c.field))
        << c.members;
    // The reading alone accepts it; the writer then refuses the same field.
    auto parsed = Patch::parse_json(text);
    ASSERT_TRUE(parsed) << c.members;
    auto written = parsed->to_json();
    ASSERT_FALSE(written) << c.members;
    EXPECT_EQ(message(written.error()), "non-finite value in " + std::string(c.field));
  }
  // The voice envelope is checked as well.
  std::string voice = head();
  // 14 is the length of "decay_ms":150 with its quotes, so exactly the key and its value are
  // replaced. If kVoice no longer held that text, find would return npos and replace would throw.
  voice.replace(voice.find("\"decay_ms\":150"), 14, "\"decay_ms\":1e39");
  EXPECT_EQ(refusal(voice + R"(,"cables":[]})"),
            "invalid modular patch: non-finite value in decay_ms of voice envelope");
}

// Documents made from a seed: each record in its object or positional
// form, with numbers drawn from a pool that holds exact values, -0.0, values
// that round in binary32, values beyond the binary32 range and tiny ones.
class Generator {
 public:
  // The seed is the whole starting state, so one seed gives the same document on each run of the
  // same build, and a failing seed can be replayed.
  explicit Generator(std::uint64_t seed) : key_(seed) {}

  // The result is used as an index below n, so n must be at least 1. The callers here pass a fixed
  // count, a size plus one or the size of a text that isn't empty.
  std::size_t pick(std::size_t n) { return base::choose(n, next()); }
  bool coin() { return pick(2) == 0; }

  std::string number() {
    // 3e38 still fits binary32. 1e-46 and 5e-324 become zero there, and 123456789.123 rounds to
    // 123456792. All of them are finite in binary64.
    static constexpr std::string_view kNumbers[] = {"0",     "-0.0", "1",    "0.1",   "-2.5",
                                                    "1e-3",  "440",  "3e38", "1e-46", "5e-324",
                                                    "65536", "0.7",  "-4",   "1e9",   "123456789.123"};
    // Beyond the binary32 range, rarely enough that most documents hold none.
    static constexpr std::string_view kBeyond[] = {"3.5e38", "1e39", "-1e300"};
    // About one number in 200 is out of range. A document can hold dozens of numbers, so a much
    // higher rate would leave few documents for the round trip. 3.5e38 lies just above the
    // binary32 limit, and all three values are still finite in a {"binary64": ...} scalar.
    if (pick(200) == 0) return std::string(kBeyond[pick(std::size(kBeyond))]);
    return std::string(kNumbers[pick(std::size(kNumbers))]);
  }
  // Gives 0 up to limit - 1: integer(256) covers 0 to 255.
  std::string integer(std::size_t limit) { return std::to_string(pick(limit)); }

  // A record: keys with their values, as an object (shuffled) or an array.
  std::string record(std::vector<std::pair<std::string, std::string>> members) {
    // In the array form the position is the only thing that identifies a value, so callers must
    // list members in the record's field order. Object members may come in any order and are
    // shuffled below.
    if (coin()) {
      std::string out = "[";
      for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i].second;
      return out + "]";
    }
    // Swaps each place, from the last down to the second, with itself or an earlier one, which
    // gives every order a chance. With no members or one, the loop does nothing.
    for (std::size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[pick(i)]);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      // The inner parentheses make the key a std::string first; without them the code would try to
      // add two character pointers and not compile.
      out += (i ? "," : "") + ("\"" + members[i].first + "\":") + members[i].second;
    }
    return out + "}";
  }
  // A record whose type decides its other members. The array form must start with the tag, and a
  // tag without members gives an array of one, such as ["off"].
  std::string tagged(std::string tag, std::vector<std::pair<std::string, std::string>> members) {
    if (coin()) {
      std::string out = "[\"" + tag + "\"";
      for (const auto& m : members) out += "," + m.second;
      return out + "]";
    }
    // pick(size + 1) can also choose the end, so "type" may follow the members it governs. The
    // reader then has to cope with values it meets before it knows the type. The remaining members
    // keep their order here.
    members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)),
                   {"type", "\"" + tag + "\""});
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      out += (i ? "," : "") + ("\"" + members[i].first + "\":") + members[i].second;
    }
    return out + "}";
  }
  template <class F>
  std::string list(std::size_t most, F&& element) {
    std::string out = "[";
    // The count runs from 0 to most inclusive, so empty lists turn up often. The element callback
    // gets its position, which several callers turn into an id.
    const std::size_t n = pick(most + 1);
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + element(i);
    return out + "]";
  }

  // Either spelling may turn up, whatever mapping_precision the document declares. Reading accepts
  // such a mix, while the load-time rules can refuse it.
  std::string scalar() { return coin() ? number() : "{\"binary64\":" + number() + "}"; }
  // Nodes are drawn from 0 to 3, but a generated patch has at most three nodes, with ids 0 to 2.
  // Some endpoints therefore name no node, which reading doesn't check.
  std::string endpoint() { return record({{"node", integer(4)}, {"port", integer(256)}}); }
  std::string key() {
    static constexpr std::string_view kNames[] = {"drive", "level", "partial_ratio_64", "unison_fine_01", "mix"};
    return record({{"node", integer(4)}, {"parameter", "\"" + std::string(kNames[pick(std::size(kNames))]) + "\""}});
  }
  std::string glide() {
    switch (pick(3)) {
      case 0: return tagged("off", {});
      case 1:
        // Rise comes before fall, as the array form expects: ["linear", 24, 36] rises at 24 and
        // falls at 36.
        return tagged("linear", {{"rise_semitones_per_second", number()}, {"fall_semitones_per_second", number()}});
      default: return tagged("exponential", {{"rise_ms", number()}, {"fall_ms", number()}});
    }
  }
  std::string mono() {
    // Each entry is complete JSON with its own quotes. The third spells the word as an object with
    // a null value instead of a string.
    static constexpr std::string_view kPriority[] = {"\"last\"", "\"highest_key\"", "{\"lowest_key\":null}"};
    return record({{"priority", std::string(kPriority[pick(3)])},
                   {"legato", coin() ? "true" : "false"},
                   {"velocity", coin() ? "\"keep_initial\"" : "\"follow_note\""},
                   {"glide_application", coin() ? "\"always\"" : "\"overlap_only\""},
                   {"glide", glide()}});
  }
  std::string tuning() {
    switch (pick(3)) {
      case 0: return tagged("equal_temperament", {});
      case 1: {
        // integer(9) gives 0 to 8, so a ratio may have a zero denominator. These documents
        // exercise the form of a tuning and not its musical sense.
        const std::string intervals = list(3, [&](std::size_t) {
          return coin() ? tagged("cents", {{"value", number()}})
                        : tagged("ratio", {{"numerator", integer(9)}, {"denominator", integer(9)}});
        });
        // A null degree must keep its place in the list, since the entries after it would
        // otherwise move to other keys.
        const std::string degrees = list(3, [&](std::size_t) { return coin() ? std::string("null") : integer(12); });
        return tagged("scale", {{"scale", record({{"name", "\"s\""}, {"intervals", intervals}})},
                                {"mapping", record({{"first_key", integer(256)},
                                                    {"last_key", integer(256)},
                                                    {"middle_key", integer(128)},
                                                    {"reference_key", integer(128)},
                                                    {"reference_hz", number()},
                                                    {"formal_octave", integer(13)},
                                                    {"degrees", degrees}})}});
      }
      default:
        return tagged("key_frequencies",
                      {{"name", "\"k\""}, {"reference_key", integer(128)}, {"frequencies_hz", list(4, [&](std::size_t) {
                                                                              return coin() ? std::string("null")
                                                                                            : number();
                                                                            })}});
    }
  }

  std::string patch() {
    // The members must be added in the order of kPatchFields, because record() may write the whole
    // patch as an array. A new patch field belongs at the same place here.
    std::vector<std::pair<std::string, std::string>> m;
    // Gives 27 to 46, which is kLiftedSchema to kNewestSchema. An older version can still come
    // from mutate, when it edits this number.
    m.emplace_back("schema_version", std::to_string(27 + pick(20)));
    for (const char* precision :
         {"control_precision", "signal_precision", "parameter_precision", "target_precision", "mapping_precision"}) {
      // control_precision has its own word, "precise", where the other four use "binary64".
      const bool control = std::string_view(precision) == "control_precision";
      m.emplace_back(precision, coin() ? "\"legacy_f32\"" : (control ? "\"precise\"" : "\"binary64\""));
    }
    m.emplace_back("name", "\"g\"");
    m.emplace_back("nodes", list(3, [&](std::size_t i) {
                     const std::string parameters = coin() ? "{\"level\":" + number() + ",\"drive\":" + number() + "}"
                                                           : "{\"binary64\":{\"mix\":" + number() + "}}";
                     // Positional nodes would need all fourteen fields.
                     return "{\"id\":" + std::to_string(i) + ",\"kind\":" + tagged("output", {}) +
                            ",\"parameters\":" + parameters + "}";
                   }));
    m.emplace_back(
        "cables", list(3, [&](std::size_t) {
          return record({{"from", endpoint()}, {"to", endpoint()}, {"scale", scalar()}, {"offset", scalar()}});
        }));
    m.emplace_back(
        "modulations", list(2, [&](std::size_t) {
          return record({{"from", endpoint()}, {"target", key()}, {"scale", scalar()}, {"offset", scalar()}});
        }));
    m.emplace_back("output", integer(3));
    m.emplace_back("voice", record({{"envelope", record({{"attack_ms", number()},
                                                         {"decay_ms", number()},
                                                         {"sustain", number()},
                                                         {"release_ms", number()}})},
                                    {"velocity_amount", number()},
                                    {"gain", number()}}));
    m.emplace_back("voice_envelope_law", coin() ? "\"legacy_f32\"" : "\"accurate\"");
    m.emplace_back("play_mode", coin() ? tagged("polyphonic", {}) : tagged("monophonic", {{"config", mono()}}));
    // Up to two macros get the ids 0 and 7, so the second one's id differs from its position. A
    // message that used the position by mistake would say macro 1 instead of macro 7.
    m.emplace_back("macros", list(2, [&](std::size_t i) {
                     return record({{"id", std::to_string(i * 7)},
                                    {"name", "\"m\""},
                                    {"value", scalar()},
                                    {"routes", list(2, [&](std::size_t) {
                                       return record({{"target", key()}, {"depth", scalar()}});
                                     })}});
                   }));
    m.emplace_back("quality", coin() ? "\"x1\"" : "\"x4\"");
    m.emplace_back("wavetables", list(2, [&](std::size_t i) {
                     return record({{"id", std::to_string(i)}, {"frames", list(2, [&](std::size_t) {
                                                                  return list(3, [&](std::size_t) { return number(); });
                                                                })}});
                   }));
    m.emplace_back("tuning", tuning());
    m.emplace_back("tuning_controls", record({{"transpose_semitones", number()},
                                              {"fine_cents", number()},
                                              {"reference_hz", coin() ? std::string("null") : number()}}));
    // Both the memory itself and each of its four members may be null, so a memory that exists but
    // holds nothing is generated as well. It must stay distinct from no memory after a round trip.
    m.emplace_back("control_memory",
                   coin()
                       ? std::string("null")
                       : record({{"mono", coin() ? std::string("null") : mono()},
                                 {"linear_glide", coin() ? std::string("null")
                                                         : record({{"rise_semitones_per_second", number()},
                                                                   {"fall_semitones_per_second", number()}})},
                                 {"exponential_glide", coin() ? std::string("null")
                                                              : record({{"rise_ms", number()}, {"fall_ms", number()}})},
                                 {"reference_hz", coin() ? std::string("null") : number()}}));
    // Frames and partials may be empty at either level, and an empty frame must not vanish when
    // written.
    m.emplace_back("spectra", list(2, [&](std::size_t i) {
                     return record({{"id", std::to_string(i)},
                                    {"frames", list(2, [&](std::size_t) {
                                       return list(2, [&](std::size_t) {
                                         return record({{"ratio", number()}, {"level", number()}, {"phase", number()}});
                                       });
                                     })}});
                   }));
    // The channel count is 0 to 2 and independent of the number of pcm points, so the two need not
    // fit together. This is again a test of form.
    m.emplace_back("samples", list(2, [&](std::size_t i) {
                     std::vector<std::pair<std::string, std::string>> s = {
                         {"id", std::to_string(i)},
                         {"sample_rate", "48000"},
                         {"root_frequency", number()},
                         {"channels", integer(3)},
                         {"pcm", list(4, [&](std::size_t) { return number(); })},
                         {"edge", coin() ? "\"clamp\"" : "\"periodic\""},
                         {"reduction", coin() ? "\"ordered_f64\"" : "\"balanced_f64\""}};
                     return record(std::move(s));
                   }));
    return record(std::move(m));
  }

  // Small edits that keep most documents readable: a number replaced, a
  // character dropped, or a byte changed.
  std::string mutate(std::string text) {
    const std::size_t at = pick(text.size());
    switch (pick(3)) {
      // Takes the first digit at or after the chosen place and widens it to the whole number:
      // starting at the 5 of -2.5 replaces all of -2.5. Digits inside words count too, so the 64
      // of "binary64" can be hit. With no digit left the text stays as it is.
      case 0: {
        const std::size_t digit = text.find_first_of("0123456789", at);
        if (digit == std::string::npos) return text;
        const std::size_t end = text.find_first_not_of("0123456789.eE+-", digit);
        std::size_t begin = digit;
        while (begin > 0 && std::string_view("0123456789.eE+-").find(text[begin - 1]) != std::string_view::npos)
          --begin;
        return text.substr(0, begin) + number() + text.substr(end == std::string::npos ? text.size() : end);
      }
      case 1: return text.erase(at, 1);
      // The ten characters are common in JSON numbers and punctuation, so the edit often hits the
      // grammar. The 10 must equal the length of that string.
      default: text[at] = "0-1.e,]}\"n"[pick(10)]; return text;
    }
  }

 private:
  // The state is also the value returned, so each draw depends on all earlier ones. One more pick
  // near the start of patch() changes the rest of every generated document.
  std::uint64_t next() { return key_ = base::mix64(key_ + base::kGolden); }
  std::uint64_t key_;
};

TEST(PatchRecords, EveryAcceptedPatchWritesReadsBackEqualAndWritesTheSameBytes) {
  std::size_t accepted = 0;
  std::size_t refused_non_finite = 0;
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    Generator g(seed);
    std::string text = g.patch();
    // Seeds divisible by 3, 1000 of the 3000, stay as generated, and the other 2000 get one edit.
    // The final check for more than 1000 accepted documents therefore needs edited ones to succeed
    // as well.
    if (seed % 3 != 0) text = g.mutate(std::move(text));
    // The generated documents mix features of every schema, so most fail
    // the schema and precision rules; the reading alone is what must write
    // back whenever it holds no number the writer would refuse.
    auto patch = Patch::parse_json(text);
    // An edit often breaks the JSON. Such documents are skipped and counted in neither total.
    if (!patch) continue;
    // non_finite_field and the writer find bad numbers by separate walks. This branch holds them
    // together: writing must fail, and with the very same field name.
    if (auto field = patch->non_finite_field()) {
      ++refused_non_finite;
      auto written = patch->to_json();
      ASSERT_FALSE(written) << text;
      EXPECT_EQ(message(written.error()), "non-finite value in " + *field) << text;
      continue;
    }
    ++accepted;
    auto written = patch->to_json();
    ASSERT_TRUE(written) << text << "\n" << message(written.error());
    auto again = Patch::parse_json(*written);
    ASSERT_TRUE(again) << *written << "\n" << message(again.error());
    EXPECT_EQ(*again, *patch) << text;
    auto rewritten = again->to_json();
    ASSERT_TRUE(rewritten);
    // Comparing the bytes as well catches output that depends on something equality ignores, such
    // as the sign of a zero.
    EXPECT_EQ(*rewritten, *written) << text;
    // What the load-time rules admit is the same document, lifted at most.
    if (auto admitted = Patch::from_json(text)) {
      // Version 30 stays 30, while a version edited down to 7 must come back as 27.
      EXPECT_EQ(admitted->schema_version, std::max(patch->schema_version, kLiftedSchema)) << text;
      // Putting the read version back lets one comparison cover all other fields, so the lift may
      // change nothing else.
      admitted->schema_version = patch->schema_version;
      EXPECT_EQ(*admitted, *patch) << text;
    }
  }
  // The generator reaches both outcomes often enough to mean something.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(refused_non_finite, 100u);
}

}  // namespace
}  // namespace qz::synth
