/*
 * Pins down the stored form of effect documents: which texts are accepted, which exact bytes are
 * written, and which messages come with refusals. Most tests go through the small helpers below,
 * which turn errors into display text so that results can be compared as plain values. Expected
 * texts and columns are spelled out in full, so a change in key order, number format or wording
 * shows up as a failure. The last tests cover a round trip through fixture files and the schema
 * version each node asks for.
 */
#include "fx-core/graph/document/document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qz::fx {
namespace {

// The canonical text of default_document, used below as the expected output for several input
// forms. It has no white space, and the empty parameters and inputs are written out.
constexpr std::string_view kDefaultText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0})";

std::string write(const EffectDocument& document) {
  auto text = document.write_json();
  // A failed write is recorded here without stopping the test. The empty string returned then
  // makes the caller's comparison fail as well, since no expected text is empty.
  EXPECT_TRUE(text.has_value()) << (text ? "" : message(text.error()));
  return text ? *text : std::string();
}

// Parses, or gives the display text of the error.
Result<EffectDocument, std::string> parse(std::string_view text) {
  auto document = EffectDocument::parse_json(text);
  if (!document) return std::unexpected(message(document.error()));
  return *document;
}

// Reads a text and writes it again, so a test can state what any accepted form turns into. A text
// that is refused is reported together with its error.
std::string canonical(std::string_view text) {
  auto document = parse(text);
  EXPECT_TRUE(document.has_value()) << text << "\n" << (document ? "" : document.error());
  return document ? write(*document) : std::string();
}

std::string read_fixture(const char* name) {
  // The path is relative, so the tests depend on the working directory they are started in. A file
  // that cannot be opened gives an empty string, and binary mode keeps line endings as they are
  // stored.
  std::ifstream in(std::string("graph/document/testdata/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EffectDocument, DefaultDocumentIsThePassThroughGraphInItsExactBytes) {
  const EffectDocument document = EffectDocument::default_document();
  EXPECT_EQ(document.schema_version, 1u);
  ASSERT_EQ(document.nodes.size(), 1u);
  // Comparing the whole node also covers its parameters and inputs, which must both be empty.
  EXPECT_EQ(document.nodes[0], (EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}));
  EXPECT_EQ(document.output, 0u);
  EXPECT_EQ(write(document), kDefaultText);
  EXPECT_EQ(kDefaultText.size(), 93u);
  // Parsing the text gives back an equal document, so the default survives a full round trip.
  EXPECT_EQ(parse(kDefaultText), document);
}

TEST(EffectDocument, AcceptsEveryStoredFormAndWritesTheCanonicalOne) {
  // The forms differ in key order, in object or array records, in how many trailing elements are
  // left out, in white space, and in the kind given as a name or as an object holding null. In
  // [1,[[0,"input"]],0] the elements are the version, the node list and the output id.
  const char* forms[] = {
      R"({"nodes":[{"id":0,"kind":"input"}],"schema_version":1,"output":0})",
      R"([1,[[0,"input"]],0])",
      R"([1,[[0,"input",{}]],0])",
      R"([1,[[0,"input",{},[]]],0])",
      R"([1,[{"inputs":[],"kind":"input","id":0}],0])",
      " {\r\n \"output\" : 0 ,\t\"nodes\" : [ { \"inputs\" : [ ] , \"parameters\" : { } , \"kind\" : { \"input\" : "
      "null } ,"
      " \"id\" : 0 } ] , \"schema_version\" : 1 } \n",
  };
  for (const char* form : forms) EXPECT_EQ(canonical(form), kDefaultText) << form;
}

TEST(EffectDocument, WritesParametersInNameOrderAndNumbersInTheirShortestForm) {
  // An input feeding an echo, parameters authored mix first.
  EXPECT_EQ(canonical(R"({"schema_version":1,"output":1,"nodes":[{"id":0,"kind":"input"},)"
                      R"({"id":1,"kind":{"echo":{"maximum_delay_ms":500}},"parameters":{"mix":0.3,"delay_ms":250},)"
                      R"("inputs":[{"source":0,"gain":1}]}]})"),
            R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
            R"({"id":1,"kind":{"echo":{"maximum_delay_ms":500.0}},"parameters":{"delay_ms":250.0,"mix":0.3},)"
            R"("inputs":[{"source":0,"gain":1.0}]}],"output":1})");

  // The same shape is now built in memory, again setting mix before delay_ms, to show that the
  // order does not depend on the reader.
  EffectDocument document = EffectDocument::default_document();
  EffectNodeSpec echo{1, EffectKind::echo(750.0f), {}, {{0, 1.0}}};
  echo.parameters[ParameterName::mix] = 0.5;
  echo.parameters[ParameterName::delay_ms] = 350.0;
  document.nodes.push_back(echo);
  // The default output is node 0, so it has to be moved to the echo.
  document.output = 1;
  EXPECT_EQ(write(document),
            R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
            R"({"id":1,"kind":{"echo":{"maximum_delay_ms":750.0}},"parameters":{"delay_ms":350.0,"mix":0.5},)"
            R"("inputs":[{"source":0,"gain":1.0}]}],"output":1})");

  // The rows sit on both sides of the switch to exponent form: 0.00001 stays decimal while
  // 0.000001 becomes 1e-6. Negative zero keeps its sign, and one third needs sixteen digits to
  // read back as the same double.
  const struct {
    double value;
    const char* text;
  } numbers[] = {{0.000001, "1e-6"},
                 {0.00001, "0.00001"},
                 {2.5e-7, "2.5e-7"},
                 {0.0, "0.0"},
                 {-0.0, "-0.0"},
                 {0.1, "0.1"},
                 {1.0 / 3.0, "0.3333333333333333"}};
  for (const auto& n : numbers) {
    EffectDocument gain = EffectDocument::default_document();
    // The number under test is a mixer's level. The connection gain of -0.5 shows in passing that
    // negative weights are valid and written unchanged.
    gain.nodes.push_back(EffectNodeSpec{1, EffectKind::plain(EffectKindCode::mixer), {}, {{0, -0.5}}});
    gain.nodes[1].parameters[ParameterName::level] = n.value;
    gain.output = 1;
    EXPECT_EQ(write(gain), std::string(R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},)"
                                       R"("inputs":[]},{"id":1,"kind":"mixer","parameters":{"level":)") +
                               n.text + R"(},"inputs":[{"source":0,"gain":-0.5}]}],"output":1})");
  }
}

TEST(EffectDocument, ReadsKindsAndTheirConfigurations) {
  // A kind without configuration may be a bare name or an object holding null. One with
  // configuration takes it as an object or as an array, so {"echo":[500]} equals the form with the
  // key maximum_delay_ms. A mode may itself be written as {"peak":null}.
  const struct {
    const char* kind;
    EffectKind expected;
  } cases[] = {
      {R"("gain")", EffectKind::plain(EffectKindCode::gain)},
      {R"({"gain":null})", EffectKind::plain(EffectKindCode::gain)},
      {R"({"echo":{"maximum_delay_ms":500}})", EffectKind::echo(500.0f)},
      {R"({"echo":[500]})", EffectKind::echo(500.0f)},
      {R"({"echo":{"maximum_delay_ms":0.1}})", EffectKind::echo(0.1f)},
      {R"({"equalizer":{"mode":"low_shelf"}})", EffectKind::equalizer(EqMode::low_shelf)},
      {R"({"equalizer":["highpass"]})", EffectKind::equalizer(EqMode::highpass)},
      {R"({"equalizer":{"mode":{"peak":null}}})", EffectKind::equalizer(EqMode::peak)},
      {R"({"soft_clipper":{"mode":"asymmetric"}})", EffectKind::soft_clipper(ClipMode::asymmetric)},
      {R"({"phaser":{"stages":6}})", EffectKind::phaser(6)},
      {R"({"expander":{"lookahead":"long"}})", EffectKind::expander(LookaheadMode::long_)},
      {R"({"expander":["short"]})", EffectKind::expander(LookaheadMode::short_)},
  };
  for (const auto& c : cases) {
    const std::string text = c.kind;
    // The kind is read by itself here, with no document around it, so graph validation takes no
    // part in these cases.
    auto reader = json::Reader::open(text, {.max_bytes = 1024});
    ASSERT_TRUE(reader.has_value());
    auto kind = EffectKind::read_json(*reader);
    ASSERT_TRUE(kind.has_value()) << c.kind << ": " << json::message(kind.error());
    EXPECT_EQ(*kind, c.expected) << c.kind;
  }
  // Writing has a single form per kind, whatever form was read. The delay is held as a float:
  // widened to double, 0.1f would need the digits 0.10000000149011612, whereas its shortest float
  // form is 0.1.
  const struct {
    EffectKind kind;
    const char* text;
  } written[] = {
      {EffectKind::plain(EffectKindCode::envelope_filter), R"("envelope_filter")"},
      {EffectKind::equalizer(EqMode::peak), R"({"equalizer":{"mode":"peak"}})"},
      {EffectKind::echo(5000.0f), R"({"echo":{"maximum_delay_ms":5000.0}})"},
      {EffectKind::echo(1.5f), R"({"echo":{"maximum_delay_ms":1.5}})"},
      {EffectKind::echo(0.1f), R"({"echo":{"maximum_delay_ms":0.1}})"},  // shortest in binary32
      {EffectKind::soft_clipper(ClipMode::tanh), R"({"soft_clipper":{"mode":"tanh"}})"},
      {EffectKind::phaser(6), R"({"phaser":{"stages":6}})"},
      {EffectKind::expander(LookaheadMode::medium), R"({"expander":{"lookahead":"medium"}})"},
  };
  for (const auto& w : written) {
    json::Writer writer(json::Layout::compact);
    w.kind.write_json(writer);
    EXPECT_EQ(std::move(writer).finish(), std::string(w.text));
  }
}

// Every reading error is Invalid with the JSON layer's message and place.
TEST(EffectDocument, RefusesWhatItCannotReadWithTheReadersMessage) {
  // This prefix is 40 characters long, which is the base for the columns below. After it, {"id":
  // takes columns 41 to 46, so a wrong id value is reported at column 47.
  const std::string doc = R"({"schema_version":1,"output":0,"nodes":[)";
  // The column depends on the error. An unknown or duplicate field is placed at its key and a
  // value of the wrong type at its start. A missing field is placed at the closing brace, as in
  // {"output":0} with column 12. A short array is placed at its closing bracket and a surplus
  // element at that element. A text that ends too early is placed one past its last character, 42
  // for 41 characters.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {R"({"schema_version":1,"nodes":[],"output":0,"name":"x"})",
       "unknown field `name`, expected one of `schema_version`, `nodes`, `output` at line 1 column 43"},
      {doc + R"({"id":0,"kind":"input","label":"in"}]})",
       "unknown field `label`, expected one of `id`, `kind`, `parameters`, `inputs` at line 1 column 64"},
      {doc + R"({"id":0,"kind":"input","inputs":[{"source":0,"weight":1}]}]})",
       "unknown field `weight`, expected `source` or `gain` at line 1 column 86"},
      {R"({"schema_version":1,"schema_version":1,"nodes":[],"output":0})",
       "duplicate field `schema_version` at line 1 column 21"},
      {R"({"output":0})", "missing field `schema_version` at line 1 column 12"},
      {R"({"schema_version":1,"output":0})", "missing field `nodes` at line 1 column 31"},
      {R"({"schema_version":1,"nodes":[]})", "missing field `output` at line 1 column 31"},
      {doc + R"({"kind":"input"}]})", "missing field `id` at line 1 column 56"},
      {doc + R"({"id":0}]})", "missing field `kind` at line 1 column 48"},
      {doc + R"({"id":0,"kind":"input","inputs":[{"source":0}]}]})", "missing field `gain` at line 1 column 85"},
      {R"([1,[]])", "invalid length 2, expected struct EffectDocument with 3 elements at line 1 column 6"},
      {R"([1,[[0,"input"]],0,0])", "trailing characters at line 1 column 20"},
      {R"([1,[[0]],0])", "invalid length 1, expected struct EffectNodeSpec with 4 elements at line 1 column 7"},
      {R"([1,[[0,"input",{},[],0]],0])", "trailing characters at line 1 column 22"},
      {R"([1,[[0,"input",{},[[0]]]],0])",
       "invalid length 1, expected struct EffectConnection with 2 elements at line 1 column 22"},
      {R"("document")", "invalid type: string \"document\", expected struct EffectDocument at line 1 column 1"},
      {doc + R"({"id":0,"kind":"echo"}]})", "invalid type: unit variant, expected struct variant at line 1 column 56"},
      {doc + R"({"id":0,"kind":{"echo":[]}}]})",
       "invalid length 0, expected struct variant EffectKind::Echo with 1 element at line 1 column 65"},
      {doc + R"({"id":0,"kind":{"echo":{}}}]})", "missing field `maximum_delay_ms` at line 1 column 65"},
      {doc + R"({"id":0,"kind":{"echo":{"maximum_delay_ms":1,"mode":"peak"}}}]})",
       "unknown field `mode`, expected `maximum_delay_ms` at line 1 column 86"},
      {doc + R"({"id":0,"kind":{"gain":{}}}]})", "invalid type: map, expected unit at line 1 column 64"},
      {doc + R"({"id":0,"kind":{"gain":null,"mixer":null}}]})",
       "invalid value: map, expected map with a single key at line 1 column 69"},
      {doc + R"({"id":0,"kind":"delay"}]})",
       "unknown variant `delay`, expected one of `input`, `gain`, `mixer`, `equalizer`, `echo`, `reverb`, "
       "`stereo_width`, `linked_bus_dynamics`, `compressor`, `soft_clipper`, `chorus`, `phaser`, "
       "`stereo_delay`, `room_reverb`, `de_esser`, `transient_shaper`, `stereo_tremolo`, `auto_pan`, "
       "`flanger`, `saturation`, `stereo_chorus`, `true_peak_limiter`, `dynamic_equalizer`, "
       "`multiband_compressor`, `expander`, `rotary_speaker`, `stereo_phaser`, `acoustic_room`, "
       "`pattern_delay`, `harmonic_drive`, `resonance_suppressor`, `octave_synth`, `stereo_detune`, "
       "`harmonic_tremolo`, `envelope_filter` at line 1 column 56"},
      {doc + R"({"id":0,"kind":{"equalizer":{"mode":"bell"}}}]})",
       "unknown variant `bell`, expected one of `peak`, `low_shelf`, `high_shelf`, `lowpass`, `highpass` at line 1 "
       "column 77"},
      {doc + R"({"id":0,"kind":{"phaser":{"stages":-6}}}]})",
       "invalid value: integer `-6`, expected u32 at line 1 column 76"},
      {doc + R"({"id":1.0,"kind":"input"}]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 47"},
      {doc + R"({"id":-1,"kind":"input"}]})", "invalid value: integer `-1`, expected u32 at line 1 column 47"},
      {doc + R"({"id":4294967296,"kind":"input"}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 47"},
      {doc + R"({"id":1e0,"kind":"input"}]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 47"},
      {doc + R"({"id":null,"kind":"input"}]})", "invalid type: unit value, expected u32 at line 1 column 47"},
      {doc + R"({"id":0,"kind":"input","inputs":[{"source":0,"gain":"1"}]}]})",
       "invalid type: string \"1\", expected f64 at line 1 column 93"},
      {doc + R"({"id":0,"kind":"input","parameters":[]}]})",
       "invalid type: sequence, expected a map at line 1 column 77"},
      {doc + R"({"id":0,"kind":"input","parameters":{"mix":true}}]})",
       "invalid type: boolean `true`, expected f64 at line 1 column 84"},
      {doc + R"({"id":0,"kind":"input","parameters":{"Mix":1}}]})", "unknown variant `Mix`, expected one of `level`"},
      {R"({"schema_version":1,"nodes":[],"output":0} x)", "trailing characters at line 1 column 44"},
      {R"({"schema_version":1,"nodes":[],"output":0)", "EOF while parsing an object at line 1 column 42"},
  };
  for (const auto& c : cases) {
    auto document = parse(c.text);
    ASSERT_FALSE(document.has_value()) << c.text;
    const std::string expected = std::string("invalid effect graph: ") + c.message;
    // The message for an unknown parameter name goes on with the other accepted names, so that one
    // case is compared by its beginning. The remaining cases must match to the last character,
    // position included.
    if (std::string_view(c.message).ends_with("`level`")) {
      EXPECT_TRUE(document.error().starts_with(expected)) << document.error();
    } else {
      EXPECT_EQ(document.error(), expected) << c.text;
    }
  }
}

TEST(EffectDocument, RepeatedParameterKeepsItsLastValue) {
  // The input [[0,1]] is the array form of a connection: source 0 with gain 1.
  auto document = parse(R"({"schema_version":1,"output":1,"nodes":[{"id":0,"kind":"input"},)"
                        R"({"id":1,"kind":"reverb","parameters":{"mix":0.2,"mix":0.4},"inputs":[[0,1]]}]})");
  ASSERT_TRUE(document.has_value()) << document.error();
  // The whole map is compared, so the repeated name must also have left just one entry.
  EXPECT_EQ(document->nodes[1].parameters, (std::map<ParameterName, double>{{ParameterName::mix, 0.4}}));
}

TEST(EffectDocument, SizeIsCheckedOnTheBytesBeforeReading) {
  std::string text(kDefaultText);
  // Padding the 93 bytes with 1,048,483 spaces reaches the limit exactly. White space after the
  // document is allowed, so this still parses, and one more space tips it over.
  text.resize(kMaxDocumentBytes, ' ');
  EXPECT_EQ(parse(text), EffectDocument::default_document());
  text.push_back(' ');
  EXPECT_EQ(parse(text), std::unexpected(message(EffectGraphError::limit())));
  // Refused unread: nothing of a longer text is looked at.
  EXPECT_EQ(parse(std::string(kMaxDocumentBytes + 1, '!')), std::unexpected(message(EffectGraphError::limit())));
}

TEST(EffectDocument, ValidatesAfterReadingAndBeforeWriting) {
  // Nodes 1 and 2 feed each other. The text itself is well formed and reads without trouble, so
  // the refusal has to come from validation.
  const char* cycle = R"({"schema_version":1,"output":1,"nodes":[{"id":0,"kind":"input"},)"
                      R"({"id":1,"kind":"gain","inputs":[[2,1]]},{"id":2,"kind":"gain","inputs":[[1,1]]}]})";
  EXPECT_EQ(parse(cycle), std::unexpected(std::string("invalid effect graph: graph contains a cycle")));
  EffectDocument document = EffectDocument::default_document();
  // Version 4 is refused for the default document. write_json and validate must give the same
  // error, because writing validates before it produces any text.
  document.schema_version = 4;
  EXPECT_EQ(document.write_json(), std::unexpected(EffectGraphError::schema()));
  EXPECT_EQ(document.validate(), std::unexpected(EffectGraphError::schema()));
  EXPECT_TRUE(EffectDocument::default_document().validate().has_value());
}

// A document of every kind, written in the mixed forms presets hold
// (hand-written; testdata/every_kind.json). Reading, writing and reading
// again gives the same document and the same bytes.
TEST(EffectDocument, RoundTripsEveryKindToStableBytes) {
  const std::string stored = read_fixture("every_kind.json");
  // Stops here if the fixture could not be opened, so that a wrong working directory does not look
  // like a parsing failure.
  ASSERT_FALSE(stored.empty());
  auto first = parse(stored);
  ASSERT_TRUE(first.has_value()) << first.error();
  // One node for each of the 35 kinds listed in the unknown variant message above. A new kind
  // means extending both fixtures and this count.
  EXPECT_EQ(first->nodes.size(), 35u);
  const std::string bytes = write(*first);
  auto second = parse(bytes);
  ASSERT_TRUE(second.has_value()) << second.error();
  // Document and bytes are both compared: equal documents show that writing lost nothing, and
  // equal bytes show that a second write changes nothing.
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(write(*second), bytes);
  EXPECT_EQ(bytes.find_first_of(" \t\r\n"), std::string::npos);
  // The written text holds no line break, so the canonical fixture must not end with one either;
  // an editor that appends a newline would break this comparison.
  EXPECT_EQ(bytes, read_fixture("every_kind.canonical.json"));
}

TEST(EffectNodeSpec, MinimumSchemaVersionFollowsKindAndParameterNames) {
  const auto node = [](EffectKind kind, std::initializer_list<ParameterName> names) {
    EffectNodeSpec spec{1, kind, {}, {}};
    // The values are all 0.0, because the minimum version depends on which names are present and
    // not on what they are set to. These nodes are not validated, so the numbers need not make
    // sense.
    for (ParameterName n : names) spec.parameters[n] = 0.0;
    return spec;
  };
  // The rows pair a kind alone, or with parameters it has had from the start, against the same
  // kind with a later one: an echo goes from 1 to 5 with low_cut_hz. The name width gives 2 on
  // stereo_width and 5 on stereo_delay, in both cases from the kind itself, as neither has a
  // later-parameter row for it.
  const struct {
    EffectNodeSpec node;
    std::uint32_t version;
  } cases[] = {
      {node(EffectKind::plain(EffectKindCode::input), {}), 1},
      {node(EffectKind::equalizer(EqMode::peak), {ParameterName::gain_db}), 1},
      {node(EffectKind::echo(500.0f), {ParameterName::delay_ms, ParameterName::mix}), 1},
      {node(EffectKind::echo(500.0f), {ParameterName::low_cut_hz}), 5},
      {node(EffectKind::echo(500.0f), {ParameterName::stereo_offset_ms}), 5},
      {node(EffectKind::plain(EffectKindCode::reverb), {ParameterName::tank_diffusion}), 5},
      {node(EffectKind::plain(EffectKindCode::reverb), {ParameterName::decay}), 1},
      {node(EffectKind::plain(EffectKindCode::stereo_width), {ParameterName::width}), 2},
      {node(EffectKind::plain(EffectKindCode::stereo_width), {ParameterName::width, ParameterName::image_monitor}), 18},
      {node(EffectKind::plain(EffectKindCode::compressor), {ParameterName::ratio}), 3},
      {node(EffectKind::plain(EffectKindCode::compressor), {ParameterName::program_release}), 5},
      {node(EffectKind::soft_clipper(ClipMode::hard), {}), 2},
      {node(EffectKind::phaser(4), {}), 2},
      {node(EffectKind::plain(EffectKindCode::stereo_delay), {ParameterName::width}), 5},
      {node(EffectKind::plain(EffectKindCode::dynamic_equalizer), {}), 5},
      {node(EffectKind::plain(EffectKindCode::multiband_compressor), {}), 6},
      {node(EffectKind::expander(LookaheadMode::off), {}), 7},
      {node(EffectKind::plain(EffectKindCode::rotary_speaker), {}), 8},
      {node(EffectKind::plain(EffectKindCode::envelope_filter), {ParameterName::mix}), 17},
  };
  // The kind's name is added to the failure text, since the two numbers alone would not tell which
  // row went wrong.
  for (const auto& c : cases) EXPECT_EQ(c.node.minimum_schema_version(), c.version) << c.node.kind.name();
}

}  // namespace
}  // namespace qz::fx
