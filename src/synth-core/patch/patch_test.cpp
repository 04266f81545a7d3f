/*
 * Pins the patch JSON reader and writer to exact bytes and exact error texts, so a change of
 * wording, column or key order shows up as a failure. Refused input goes through read_error, which
 * parses a text and gives either "ok" or the error's message; the writing tests parse kCanonical,
 * alter the patch and write it out. Together they cover round trips, defaults for absent keys,
 * malformed documents, the nesting limit, and the size limit for both reading and writing.
 */
#include "synth-core/patch/patch.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qz::synth {
namespace {

// A patch as the writer lays it out: every key that is written at its
// default, plus a few that are not.
constexpr std::string_view kCanonical = R"({
  "schema_version": 46,
  "signal_precision": "binary64",
  "name": "warm \"pad\"",
  "nodes": [
    {
      "id": 0,
      "kind": {
        "type": "oscillator",
        "waveform": "saw"
      },
      "oscillator_phase_law": "accurate",
      "parameters": {
        "coarse": -12.0,
        "level": 0.5
      }
    },
    {
      "id": 1,
      "kind": {
        "type": "output"
      },
      "parameters": {}
    }
  ],
  "cables": [
    {
      "from": {
        "node": 0,
        "port": 0
      },
      "to": {
        "node": 1,
        "port": 0
      },
      "scale": 1.0,
      "offset": 0.0
    }
  ],
  "output": 1,
  "voice": {
    "envelope": {
      "attack_ms": 5.0,
      "decay_ms": 150.0,
      "sustain": 0.7,
      "release_ms": 250.0
    },
    "velocity_amount": 1.0,
    "gain": 0.8
  },
  "macros": [],
  "quality": "x2",
  "wavetables": []
})";

// Whole numbers stand for float fields here: 5 reads as 5.0 and is written back that way. The
// fragment has no key or comma around it, so each document can place it as a member or as an array
// element.
const std::string kVoice =
    "{\"envelope\":{\"attack_ms\":5,\"decay_ms\":150,\"sustain\":0.7,\"release_ms\":250},\"velocity_amount\":1,"
    "\"gain\":0.5}";

// Folds success and failure into one string, so a text that is accepted where a refusal was
// expected fails the comparison as "ok" and needs no check of its own.
std::string read_error(std::string_view text) {
  auto patch = Patch::parse_json(text);
  if (patch) return "ok";
  return message(patch.error());
}

TEST(Patch, ReadsAndWritesBackByteForByte) {
  auto patch = Patch::from_json(kCanonical);
  // ASSERT ends the test here on failure, since the lines below dereference the patch.
  ASSERT_TRUE(patch) << message(patch.error());
  EXPECT_EQ(patch->schema_version, 46u);
  EXPECT_EQ(patch->signal_precision, Precision::binary64);
  EXPECT_EQ(patch->name, "warm \"pad\"");
  ASSERT_EQ(patch->nodes.size(), 2u);
  EXPECT_EQ(patch->nodes[0].kind, NodeKind::oscillator(Waveform::saw));
  EXPECT_EQ(patch->nodes[0].parameters.find({ParameterCode::coarse})->value, -12.0);
  EXPECT_EQ(patch->cables.size(), 1u);
  EXPECT_EQ(patch->output, 1u);
  EXPECT_EQ(patch->quality, RenderQuality::x2);
  // from_json took the patch although this check fails for node 1, the output with empty
  // parameters. A successful read therefore does not imply that the nodes match their kinds.
  EXPECT_TRUE(wiring::node_matches_kind(*patch, 1) == false);
  auto text = patch->to_json();
  ASSERT_TRUE(text) << message(text.error());
  // Byte equality holds the writer to the two-space indent, the key order, the forms 1.0 and 0.0,
  // and the escaped quotes in the name.
  EXPECT_EQ(*text, kCanonical);
  // Written twice, the same bytes; read again, an equal patch.
  EXPECT_EQ(patch->to_json().value(), *text);
  EXPECT_EQ(Patch::from_json(*text).value(), *patch);
}

TEST(Patch, MissingOptionalKeysTakeTheirDefaults) {
  // The tail of space, tab, carriage return and newline must be skipped as whitespace. Other text
  // after the closing brace is refused, as the "} x" case in RefusedDocuments shows.
  const std::string compact =
      "{\"schema_version\":27,\"name\":\"n\",\"nodes\":[],\"cables\":[],\"output\":0,\"voice\":" + kVoice + "} \t\r\n";
  auto patch = Patch::parse_json(compact);
  ASSERT_TRUE(patch) << message(patch.error());
  // quality was absent from the input, yet the writer puts out "x1" below, while the absent
  // precision keys stay unwritten.
  EXPECT_EQ(patch->quality, RenderQuality::x1);
  EXPECT_TRUE(patch->modulations.empty());
  EXPECT_FALSE(patch->control_memory);
  // "macros" and "wavetables" are always written; the other empty lists not.
  EXPECT_EQ(patch->to_json().value(),
            "{\n  \"schema_version\": 27,\n  \"name\": \"n\",\n  \"nodes\": [],\n  \"cables\": [],\n  \"output\": 0,\n"
            "  \"voice\": {\n    \"envelope\": {\n      \"attack_ms\": 5.0,\n      \"decay_ms\": 150.0,\n"
            "      \"sustain\": 0.7,\n      \"release_ms\": 250.0\n    },\n    \"velocity_amount\": 1.0,\n"
            "    \"gain\": 0.5\n  },\n  \"macros\": [],\n  \"quality\": \"x1\",\n  \"wavetables\": []\n}");
  // A positional array of twelve values reads the same patch.
  auto positional = Patch::parse_json(
      "[27, \"legacy_f32\", \"legacy_f32\", \"legacy_f32\", \"legacy_f32\", \"legacy_f32\", \"n\", [], [], [], 0, " +
      kVoice + "]");
  ASSERT_TRUE(positional) << message(positional.error());
  // The twelve values follow the key order and end at voice; the positions after it take their
  // defaults. Equality also shows that precision keys left out of this document read as
  // legacy_f32, which the array spells out five times.
  EXPECT_EQ(*positional, *patch);
  // control_memory: null is absent.
  EXPECT_EQ(read_error("{\"schema_version\":27,\"name\":\"n\",\"nodes\":[],\"cables\":[],\"output\":0,\"voice\":" +
                       kVoice + ",\"control_memory\":null}"),
            "ok");
}

TEST(Patch, RefusedDocuments) {
  // Complete except for the closing brace, and 97 characters long, so appended text starts at
  // column 98 and the key in ,"output":-1 opens at column 99. Voice is given as nested arrays,
  // which the reader takes in place of objects.
  const std::string head =
      "{\"schema_version\":27,\"name\":\"n\",\"nodes\":[],\"cables\":[],\"output\":0,\"voice\":[[5,150,0.7,250],1,0.5]";
  // The 22 keys in their fixed order, which is also the order of the values in the positional
  // arrays below. The unknown-field message lists them all, so a new key changes this string and
  // the array called full.
  const std::string keys =
      "`schema_version`, `control_precision`, `signal_precision`, `parameter_precision`, `target_precision`, "
      "`mapping_precision`, `name`, `nodes`, `cables`, `modulations`, `output`, `voice`, `voice_envelope_law`, "
      "`play_mode`, `macros`, `quality`, `wavetables`, `tuning`, `tuning_controls`, `control_memory`, `spectra`, "
      "`samples`";
  // Columns count from 1. A value of the wrong type is reported at its first character and a bad
  // key at its opening quote, while a missing field is reported at the closing brace: {"name":"a"}
  // ends at column 12. The order of checks shows too: the second output after head is refused as a
  // duplicate before its -1 is looked at.
  const struct {
    std::string input;
    // For a short array the length named is the index of the first required value that is absent,
    // not the number supplied. [27] holds one value; the five precisions after it have defaults,
    // but name at index 6 has none, so the message says 6.
    std::string expected;
  } cases[] = {
      {"", "modular patch JSON: EOF while parsing a value at line 1 column 1"},
      {"  \n ", "modular patch JSON: EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "modular patch JSON: expected value at line 1 column 1"},
      {"1", "modular patch JSON: invalid type: integer `1`, expected struct Patch at line 1 column 1"},
      {"\"patch\"", "modular patch JSON: invalid type: string \"patch\", expected struct Patch at line 1 column 1"},
      {"{\"Schema_version\":27}",
       "modular patch JSON: unknown field `Schema_version`, expected one of " + keys + " at line 1 column 2"},
      {"{\"name\":\"a\",\"name\":\"a\"}", "modular patch JSON: duplicate field `name` at line 1 column 13"},
      {"{\"name\":\"a\"}", "modular patch JSON: missing field `schema_version` at line 1 column 12"},
      {"{\"schema_version\":27,\"nodes\":[],\"cables\":[],\"output\":0,\"voice\":[[5,150,0.7,250],1,0.5]}",
       "modular patch JSON: missing field `name` at line 1 column 87"},
      {"{\"schema_version\":27.0}",
       "modular patch JSON: invalid type: floating point `27.0`, expected u32 at line 1 column 19"},
      {head + ",\"output\":-1}", "modular patch JSON: duplicate field `output` at line 1 column 99"},
      {"{\"output\":-1}", "modular patch JSON: invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {"{\"signal_precision\":\"Binary64\"}",
       "modular patch JSON: unknown variant `Binary64`, expected `legacy_f32` or `binary64` at line 1 column 21"},
      {"{\"quality\":\"x3\"}",
       "modular patch JSON: unknown variant `x3`, expected one of `x1`, `x2`, `x4` at line 1 column 12"},
      {"{\"tuning_controls\":null}",
       "modular patch JSON: invalid type: unit value, expected struct TuningControls at line 1 column 20"},
      {"{\"voice\":5}",
       "modular patch JSON: invalid type: integer `5`, expected struct VoiceConfig at line 1 column 10"},
      {"{\"cables\":[1]}", "modular patch JSON: invalid type: integer `1`, expected struct Cable at line 1 column 12"},
      {"{\"nodes\":[{\"id\":0}]}", "modular patch JSON: missing field `kind` at line 1 column 18"},
      {"{\"nodes\":[\n  {\"id\":0,\"kind\":{\"type\":\"wavefolder\",\"shape\":1}}]}",
       "modular patch JSON: unknown field `shape`, there are no fields at line 2 column 39"},
      {"{\"nodes\":[{\"id\":0,\"kind\":\"oscillator\"}]}",
       "modular patch JSON: invalid type: string \"oscillator\", expected internally tagged enum NodeKind at line 1 "
       "column 26"},
      {"{\"nodes\":[{\"id\":0,\"kind\":[\"unison\"]}]}",
       "modular patch JSON: invalid length 0, expected struct variant NodeKind::Unison with 2 elements at line 1 "
       "column 35"},
      {"[]", "modular patch JSON: invalid length 0, expected struct Patch with 22 elements at line 1 column 2"},
      {"[27]", "modular patch JSON: invalid length 6, expected struct Patch with 22 elements at line 1 column 4"},
      {"[27,\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"n\",[],[],[],0]",
       "modular patch JSON: invalid length 11, expected struct Patch with 22 elements at line 1 column 84"},
      {"[27,\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"n\",[],[]]",
       "modular patch JSON: invalid length 10, expected struct Patch with 22 elements at line 1 column 79"},
      {head + "} x", "modular patch JSON: trailing characters at line 1 column 100"},
      {head + ",\"macros\":[],}", "modular patch JSON: trailing comma at line 1 column 110"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.expected) << c.input;

  // 22 values read; a 23rd is refused.
  std::string full =
      "[27,\"precise\",\"binary64\",\"binary64\",\"binary64\",\"binary64\",\"n\",[],[],[],0," + kVoice +
      ","
      "\"accurate\",{\"type\":\"polyphonic\"},[],\"x4\",[],{\"type\":\"equal_temperament\"},[0,0,null],null,[],[]";
  EXPECT_EQ(read_error(full + "]"), "ok");
  // The comma sits at full.size() + 1 and the surplus 1 right after it, so the expected column is
  // that of the extra value.
  EXPECT_EQ(read_error(full + ",1]"),
            "modular patch JSON: trailing characters at line 1 column " + std::to_string(full.size() + 2));
}

TEST(Patch, NestingAndSizeLimits) {
  // The patch, "nodes", the node and its kind take four levels; a key the
  // kind ignores is checked in full, nesting included.
  std::string deep = "{\"schema_version\":27,\"name\":\"n\",\"nodes\":[{\"id\":0,\"kind\":{\"type\":\"output\",\"x\":";
  // Taken from the text itself, so the expected column below stays right if the opening of the
  // document is edited.
  const std::size_t prefix = deep.size();
  std::string tail = "}}],\"cables\":[],\"output\":0,\"voice\":" + kVoice + "}";
  std::string levels;
  for (int i = 0; i < 124; ++i) levels += "[";
  for (int i = 0; i < 124; ++i) levels += "]";
  EXPECT_EQ(read_error(deep + levels + tail), "ok");  // 128 levels
  // One more pair puts the innermost bracket at level 129. It is the 125th character after the
  // prefix, and the error points at it, before a closing bracket is reached.
  EXPECT_EQ(read_error(deep + "[" + levels + "]" + tail),
            "modular patch JSON: recursion limit exceeded at line 1 column " + std::to_string(prefix + 125));

  // Exactly 64 MiB is read (here: refused for its content, not its size);
  // one byte more is refused before parsing.
  std::string big(kPatchMaxBytes, ' ');
  // A lone number padded with spaces gives a full-size input whose error comes from its type,
  // which proves that the size check let it through.
  big[0] = '1';
  EXPECT_EQ(read_error(big), "modular patch JSON: invalid type: integer `1`, expected struct Patch at line 1 column 1");
  big.push_back(' ');
  // The size refusal has its own prefix and carries no line or column, unlike the JSON errors.
  EXPECT_EQ(read_error(big), "invalid modular patch: document exceeds 64 MiB");
}

TEST(Patch, WritingIsRefusedForValuesThatWouldNotReadBack) {
  Patch patch = Patch::parse_json(kCanonical).value();
  // Node 0 of kCanonical has no fine parameter, so this adds one. JSON has no number for infinity,
  // so the writer must refuse it, and the message has to name both parameter and node.
  writes::set_parameter(patch.nodes[0].parameters, {ParameterCode::fine},
                        ParameterValue::binary32(std::numeric_limits<float>::infinity()));
  auto text = patch.to_json();
  ASSERT_FALSE(text);
  EXPECT_EQ(message(text.error()), "non-finite value in parameter fine of node 0");

  Patch huge = Patch::parse_json(kCanonical).value();
  // The name alone reaches the limit, so its quotes and the other keys push the text over it.
  huge.name.assign(kPatchMaxBytes, 'x');
  auto too_large = huge.to_json();
  ASSERT_FALSE(too_large);
  EXPECT_EQ(message(too_large.error()), "document exceeds 64 MiB");
}

TEST(Patch, WrittenTextMayFillExactly64MiB) {
  Patch patch = Patch::parse_json(kCanonical).value();
  patch.name.clear();
  // With the name empty, this is the size of everything else, the name's quotes included. An x
  // needs no escaping and adds one byte, so filling the name with the difference meets the limit
  // exactly and one more x passes it.
  const std::size_t rest = patch.to_json().value().size();
  patch.name.assign(kPatchMaxBytes - rest, 'x');
  auto exact = patch.to_json();
  ASSERT_TRUE(exact) << message(exact.error());
  EXPECT_EQ(exact->size(), kPatchMaxBytes);
  patch.name.push_back('x');
  auto over = patch.to_json();
  ASSERT_FALSE(over);
  EXPECT_EQ(message(over.error()), "document exceeds 64 MiB");
}

}  // namespace
}  // namespace qz::synth
