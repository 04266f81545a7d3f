// Writes the seed corpora of the fuzz targets at build time:
//
//   qz_fuzz_seeds <out-dir> <source-dir> <pack-fixture-dir>
//
// Text seeds are the test fixtures (the JSON files under src/**/testdata and
// the chord quality table's suffixes) and documents the writers make; binary
// seeds (deflate, FLAC, packs, SoundFont banks) come from the encoders and
// from the packer's test packs, so no binary is kept in the repository.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fx-core/graph/document/document.hpp"
#include "platform/codec/deflate.hpp"
#include "platform/codec/flac.hpp"
#include "platform/digest/base64.hpp"
#include "player-core/library/packed.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "sound-design-core/library/preset/preset.hpp"
#include "sound-design-core/library/session/session.hpp"
#include "synth-core/patch/patch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qz;

// Set by main before the writers run; each seed lands in a folder below it named after its target.
fs::path g_out;
int g_failures = 0;

// A file that cannot be opened gives an empty vector, since the iterator of a failed stream equals
// the end at once. Binary mode keeps line ends as they are.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the target's folder on first use. A second seed of the same name replaces the first, so
// names have to differ within a target.
void write(const std::string& target, const std::string& name, std::span<const std::uint8_t> bytes) {
  fs::create_directories(g_out / target);
  std::ofstream out(g_out / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Passes the text's own bytes, without a terminator, to the overload above; no copy is made.
void write(const std::string& target, const std::string& name, std::string_view text) {
  write(target, name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reports and carries on, so one run can list several failures; main turns the count into the exit
// code.
void failed(const std::string& what) {
  std::fprintf(stderr, "qz_fuzz_seeds: %s\n", what.c_str());
  ++g_failures;
}

void json_fixtures(const fs::path& source) {
  for (const auto& entry : fs::recursive_directory_iterator(source / "src")) {
    const fs::path& path = entry.path();
    // Only files directly inside a testdata folder count; one in a folder below it is passed over.
    if (!entry.is_regular_file() || path.extension() != ".json" || path.parent_path().filename() != "testdata")
      continue;
    const auto bytes = read_file(path);
    // The folder above testdata goes into the name to keep equal file names apart:
    // src/synth-core/patch/testdata/a.json becomes patch-a.json, and goes to both json and patch.
    const std::string name = path.parent_path().parent_path().filename().string() + "-" + path.filename().string();
    write("json", name, bytes);
    if (path.string().find("synth-core/patch/") != std::string::npos) write("patch", name, bytes);
    if (path.string().find("fx-core/graph/") != std::string::npos) write("effect_graph", name, bytes);
  }
  // The first value fills the probe of the json target: integers at the ends of their ranges
  // (-128, 65535) and forms the probe's own writer never makes, such as wave as {"saw":null}, type
  // after seconds, and a glide as an array. The third has a key the probe does not know.
  constexpr std::string_view kValues[] = {
      R"({"flag":true,"i8":-128,"u16":65535,"i64":-9223372036854775808,"u64":18446744073709551615,)"
      R"("f32":1.5e-3,"f64":-2.5e300,"text":"a\"\\\u00e9\n","maybe":null,"rows":[[1,2],[]],)"
      R"("table":{"x":-3,"y":7},"wave":{"saw":null},"shape":{"square":0.25},)"
      R"("glides":[{"type":"off"},{"seconds":0.5,"type":"time"},["rate",2,3]]})",
      R"([true,false,null,0,-0.0,1e-7,"\ud83c\udfb9",{"":[]}])",
      R"({"flag":false,"unknown":{"deep":[[[{}]]]}})",
  };
  for (std::size_t i = 0; i < std::size(kValues); ++i) write("json", "value-" + std::to_string(i), kValues[i]);
  auto graph = fx::EffectDocument::default_document().write_json();
  if (graph) {
    write("effect_graph", "default.json", *graph);
  } else {
    failed("the default effect graph does not write");
  }
}

void performance() {
  const player::ChartRequest& request = player::ChartRequest::program();
  player::Document document = player::Document::create(request);
  auto bare = player::Document::to_json(document, request);
  if (!bare) return failed("the default performance does not write");
  write("performance_document", "default.json", *bare);
  write("performance_file", "bare.json", *bare);
  write("json", "performance.json", *bare);
  // Varied on a copy, so a refused variation leaves document as it was.
  player::Settings varied_take = document.takes[0];
  if (player::Settings::add_variation(varied_take, player::Beats{0, 4})) {
    document.takes[0] = std::move(varied_take);
    document.alternate = true;
    if (auto varied = player::Document::to_json(document, request))
      write("performance_document", "variation.json", *varied);
  }
  // These five bytes encode to AAEC/4A=, with one padding sign; the controller's /w== is the
  // single byte 255, with two. Both are non-empty because the performance_file target skips empty
  // fields.
  const std::uint8_t state[] = {0, 1, 2, 255, 128};
  player::PerformanceFile file{player::Document::create(request),
                               player::InsertState{.uid = "0123456789abcdef0123456789abcdef",
                                                   .name = "Tape Echo",
                                                   .vendor = "Velmor",
                                                   .bypassed = true,
                                                   .component_base64 = digest::encode_base64(state),
                                                   .controller_base64 = "/w=="}};
  auto enveloped = player::PerformanceFile::write(file, request);
  if (!enveloped) return failed("the performance file with an insert does not write");
  write("performance_file", "insert.json", *enveloped);
}

// Presets the reader accepts: every version and recipe form, the array
// form, and one whose factory patch and effects admission seals.
void presets() {
  const std::string metadata =
      R"({"title":"Glass \u03a3","description":"soft\nkeys","tags":["pad","Keys"],"favorite":true})";
  auto patch = sound_design::library::session::SessionLibrary::build(sound_design::library::session::LibraryIndex::init)
                   .to_json();
  auto effects = fx::EffectDocument::default_document().write_json();
  if (!patch || !effects) return failed("the factory patch or the default effect graph does not write");
  const std::string head = R"({"version":)";
  // The preset target's rules shape these: replay goes with version 3 and no other, and recipe and
  // creation never appear together. Seed 3 carries the factory patch and the effects; the last
  // states its parts by position, with null for those it lacks.
  const std::string seeds[] = {
      head + R"(1,"metadata":)" + metadata + R"(,"patch":{}})",
      head + R"(1,"metadata":)" + metadata + R"(,"patch":[1,2],"recipe":{"seed":7}})",
      head + R"(2,"metadata":)" + metadata + R"(,"patch":{},"creation":{"from":"init"}})",
      head + R"(2,"metadata":)" + metadata + R"(,"patch":)" + *patch + R"(,"effects":)" + *effects + "}",
      head + R"(3,"metadata":)" + metadata + R"(,"patch":)" + *patch + R"(,"recipe":{},"replay":[0]})",
      R"([1,["Pad","",[],false],{},null,null,null,null])",
  };
  for (std::size_t i = 0; i < std::size(seeds); ++i) {
    // A refused preset fails the run but is written all the same.
    if (!sound_design::Preset::from_json(seeds[i])) failed("preset seed " + std::to_string(i) + " is refused");
    write("preset", "preset-" + std::to_string(i) + ".json", seeds[i]);
  }
}

// Patches the full load admits, written back by the patch writer so that the
// seeds are in its own layout: a binary64 oscillator into the output, the
// same in binary32 with a macro-free voice, and a filtered pair of
// oscillators. Each must be admitted, or its mutations never reach the
// write-read checks behind admission.
void patches() {
  // One member without the comma or the outer brace after it: the first patch goes on with macros,
  // the second closes at once.
  constexpr std::string_view kVoice =
      R"("voice":{"envelope":{"attack_ms":5,"decay_ms":150,"sustain":0.7,"release_ms":250},"velocity_amount":1,"gain":0.8})";
  const std::string kPatches[] = {
      std::string(R"({"schema_version":46,"signal_precision":"binary64","name":"saw","nodes":[)"
                  R"({"id":0,"kind":{"type":"oscillator","waveform":"saw"},"oscillator_phase_law":"accurate",)"
                  R"("parameters":{"coarse":-12.0,"level":0.5}},{"id":1,"kind":{"type":"output"},"parameters":{}}],)"
                  R"("cables":[{"from":{"node":0,"port":0},"to":{"node":1,"port":0},"scale":1.0,"offset":0.0}],)"
                  R"("output":1,)") +
          std::string(kVoice) + R"(,"macros":[],"quality":"x2","wavetables":[]})",
      std::string(R"({"schema_version":27,"name":"sine","nodes":[)"
                  R"({"id":0,"kind":{"type":"oscillator","waveform":"sine"},"parameters":{"level":0.7}},)"
                  R"({"id":1,"kind":{"type":"output"},"parameters":{}}],)"
                  R"("cables":[{"from":{"node":0,"port":0},"to":{"node":1,"port":0},"scale":1,"offset":0}],)"
                  R"("output":1,)") +
          std::string(kVoice) + "}",
  };
  std::size_t admitted = 0;
  for (std::size_t i = 0; i < std::size(kPatches); ++i) {
    auto patch = synth::Patch::from_json(kPatches[i]);
    if (!patch) {
      failed("patch seed " + std::to_string(i) + " is refused: " + synth::message(patch.error()));
      continue;
    }
    auto text = patch->to_json();
    if (!text) {
      failed("patch seed " + std::to_string(i) + " does not write: " + synth::message(text.error()));
      continue;
    }
    // The writer's text and not the literal above. The number is the place in kPatches, so a
    // refused patch leaves a gap.
    write("patch", "admitted-" + std::to_string(i) + ".json", *text);
    ++admitted;
  }
  if (admitted == 0) failed("no patch seed is admitted");
}

void charts(const fs::path& source) {
  constexpr std::string_view kCharts[] = {
      "Cmaj7 | Am7 | Dm7 G7 | Cmaj7",
      "C",
      "Bb7 F#m7b5/C C6/9 Ebmaj7(#11) | G7sus4 | D E F G",
      "Am | | Dm",
  };
  // Stored as 90, the letter Z in ASCII: the chart "C" becomes the two bytes ZC.
  const std::uint8_t tempo = 120 - 30;  // the target's first byte: the tempo less 30
  std::vector<std::string_view> all(std::begin(kCharts), std::end(kCharts));
  all.push_back(player::ChartRequest::program().chart);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string input(1, static_cast<char>(tempo));
    input += all[i];
    write("chart_grid", "chart-" + std::to_string(i), input);
  }
  // Each suffix of the quality table over a few roots and a slash bass.
  std::ifstream table(source / "src/harmony-core/chord/testdata/chord_quality_table.txt");
  std::string line;
  std::size_t row = 0;
  constexpr std::string_view kRoots[] = {"C", "F#", "Bb"};
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Takes what stands before the first " | "; a line without one is taken whole, because find
    // then gives npos.
    const std::string suffix = line.substr(0, line.find(" | "));
    const std::string_view root = kRoots[row % std::size(kRoots)];
    // Roots go round by three and the slash by five, so in time each root gets a bass: rows 0, 5
    // and 10 take /E on C, Bb and F#.
    write("chord_symbol", "row-" + std::to_string(row), std::string(root) + suffix + (row % 5 == 0 ? "/E" : ""));
    ++row;
  }
  // Also catches a table that did not open, where getline fails at once.
  if (row == 0) failed("the chord quality table has no rows");
}

void binary(const fs::path& packs) {
  // The first four hold zero to three bytes, which covers both paddings and none; the last two use
  // the signs + and /.
  constexpr std::string_view kBase64[] = {"", "AA==", "AAE=", "AAEC", "/w==", "+/+/"};
  for (std::size_t i = 0; i < std::size(kBase64); ++i) write("base64", "b64-" + std::to_string(i), kBase64[i]);

  const std::vector<std::uint8_t> text(256, 'a');
  std::vector<std::uint8_t> mixed;
  // Values past 255 wrap in the cast; an i of 9 gives 63 ^ 1 = 62.
  for (int i = 0; i < 4000; ++i) mixed.push_back(static_cast<std::uint8_t>((i * 7) ^ (i >> 3)));
  for (const auto& [name, input] :
       {std::pair{"empty", std::vector<std::uint8_t>{}}, std::pair{"run", text}, std::pair{"mixed", mixed}}) {
    // The target's first two bytes are a small output limit: 100 bytes.
    if (auto packed = codec::deflate_raw(input)) {
      // Little-endian, 100 + 0 * 256 = 100. The empty input stays below that limit, while the run
      // of 256 bytes and the 4000 mixed ones pass it, so the target compares a cut output with a
      // whole one.
      packed->insert(packed->begin(), {100, 0});
      write("inflate", name, *packed);
    }
  }

  std::vector<std::int32_t> mono;
  // Between -1000 and 999, within 16 bits; an i of 55 gives 2035 % 2000 - 1000 = -965.
  for (int i = 0; i < 1500; ++i) mono.push_back((i * 37) % 2000 - 1000);
  std::vector<std::int32_t> stereo;
  for (int i = 0; i < 600; ++i) {
    // Interleaved left and right, 600 frames. The left runs from -300000 to 299000, past 16 bits
    // and within 24.
    stereo.push_back(i * 1000 - 300000);
    stereo.push_back(-i * 13);
  }
  if (auto f = codec::encode_flac(mono, 1, 16, 44100)) write("flac", "mono16.flac", *f);
  if (auto f = codec::encode_flac(stereo, 2, 24, 48000)) write("flac", "stereo24.flac", *f);

  // The packer's test packs and banks, and the banks the packs rebuild to.
  std::size_t found = 0;
  for (const auto& entry : fs::directory_iterator(packs)) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    if (path.extension() == ".vsf2") write("packed_bank", name, read_file(path));
    if (path.extension() == ".sf2") write("soundfont_bank", name, read_file(path));
    found += path.extension() == ".vsf2" ? 1 : 0;
  }
  std::ifstream manifest(packs / "manifest.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, packed_sha, rebuilt_sha;
    std::uint64_t rebuilt_length = 0, packed_length = 0;
    // packed_length is read only to step over its column; decode takes the pack's digest, the
    // rebuilt length and the rebuilt digest.
    fields >> name >> rebuilt_length >> packed_length >> packed_sha >> rebuilt_sha;
    auto bank =
        player::library::PackedSoundFont::decode(read_file(packs / name), packed_sha, rebuilt_length, rebuilt_sha);
    // The manifest's digests let decode run to the end, which the zeros of the packed_bank target
    // do not. A pack a.vsf2 becomes a.vsf2.sf2, so it does not replace a bank a.sf2 copied above.
    if (bank) write("soundfont_bank", name + ".sf2", *bank);
  }
  if (found == 0) failed("no test packs in " + packs.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qz_fuzz_seeds <out-dir> <source-dir> <pack-fixture-dir>\n");
    return 2;
  }
  g_out = argv[1];
  const fs::path source = argv[2];
  json_fixtures(source);
  performance();
  presets();
  patches();
  charts(source);
  binary(argv[3]);
  // Failures undo nothing: seeds written before or after them stay, and the exit code tells the
  // build.
  return g_failures == 0 ? 0 : 1;
}
