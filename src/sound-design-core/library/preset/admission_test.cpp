/*
 * Runs whole presets through Preset::admit and checks the result, the fingerprint, the cold
 * estimate, the errors and the budget. The preset texts are assembled from a factory patch and
 * spliced JSON fragments. Fingerprints are compared with a digest computed outside the C++ code,
 * so a mistake in the hashed layout cannot cancel itself out. Equality and inequality checks
 * between admitted presets then show which parts of a preset count towards its identity.
 */
#include "sound-design-core/library/preset/admission.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/digest/sha256.hpp"
#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design {
namespace {

using library::session::LibraryIndex;
using library::session::SessionLibrary;

// This must match byte for byte what the default graph writes, because the tests hash it and count
// its length.
constexpr std::string_view kPassThrough =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0})";
// Deliberately not in the writer's form: the output comes before the nodes and node 0 leaves out
// its parameters and inputs. The expected digest therefore uses the text that write_json returns.
constexpr std::string_view kEcho =
    R"({"schema_version":1,"output":1,"nodes":[{"id":0,"kind":"input"},)"
    R"({"id":1,"kind":{"echo":{"maximum_delay_ms":500}},"parameters":{"mix":0.3,"delay_ms":250},)"
    R"("inputs":[{"source":0,"gain":1}]}]})";

std::string patch_text(LibraryIndex index = LibraryIndex::init) {
  auto text = SessionLibrary::build(index).to_json();
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// The extra text is inserted as it stands after the patch, so it must begin with a comma, as in
// ,"recipe":{"seed":1}. The title is not escaped either.
std::string preset(const std::string& patch, const std::string& extra = "", const std::string& title = "Pad",
                   int version = 2) {
  return R"({"version":)" + std::to_string(version) + R"(,"metadata":{"title":")" + title +
         R"(","description":"","tags":[],"favorite":false},"patch":)" + patch + extra + "}";
}

AdmittedPreset admitted(const std::string& text, const std::shared_ptr<dsp::SynthesisBudget>& pool = nullptr) {
  auto result = Preset::admit(text, pool);
  EXPECT_TRUE(result.has_value()) << message(result.error());
  return std::move(result.value());
}

// SHA-256 of the tagged texts, computed by Debian's Python over the bytes
// written to files.
std::string python_digest(const std::string& patch, const std::string& effects) {
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("qz_fingerprint_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the bytes are on file
  // before Python opens them.
  std::ofstream(dir / "patch", std::ios::binary) << patch;
  std::ofstream(dir / "effects", std::ios::binary) << effects;
  // The digest covers a tag with a closing zero byte, then each text after its length as eight
  // little-endian bytes. The doubled backslash leaves one for Python to read as the escape for
  // that zero byte.
  const std::string command =
      "/usr/bin/python3 -c \"import hashlib,sys\n"
      "p=open(sys.argv[1],'rb').read(); e=open(sys.argv[2],'rb').read()\n"
      "h=hashlib.sha256(b'velmor.sound-design.document\\0')\n"
      "for t in (p,e): h.update(len(t).to_bytes(8,'little')); h.update(t)\n"
      "print(h.hexdigest())\" " +
      (dir / "patch").string() + " " + (dir / "effects").string();
  std::string out;
  // If the command cannot start, the result stays empty and the caller's comparison fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(PresetAdmission, APresetWithoutEffectsTakesThePassThroughGraph) {
  const std::string patch = patch_text();
  const AdmittedPreset a = admitted(preset(patch, R"(,"recipe":{"seed":1})"));
  EXPECT_EQ(a.version, 2u);
  EXPECT_EQ(a.metadata.title, "Pad");
  ASSERT_TRUE(a.origin.variation.has_value());
  EXPECT_EQ(a.origin.variation->recipe, R"({"seed":1})");
  EXPECT_FALSE(a.document.custom_effects);
  EXPECT_EQ(*a.document.effects, fx::EffectDocument::default_document());
  // The document holds the sole reference to the program, so destroying the document frees it.
  EXPECT_EQ(a.document.program.strong_count(), 1u);

  EXPECT_EQ(digest::to_hex(a.document.fingerprint), python_digest(patch, std::string(kPassThrough)));
}

TEST(PresetAdmission, TheFingerprintIgnoresMetadataRecipesAndFormatting) {
  const std::string patch = patch_text();
  const AdmittedPreset plain = admitted(preset(patch, R"(,"creation":{})"));
  const AdmittedPreset same_effects = admitted(preset(patch, ",\"effects\":" + std::string(kPassThrough), "Other"));
  std::string spaced = patch;
  // Inserting two characters moves the newline found at position 10 to 12, so the search resumes
  // at 13. Resuming at 11 would find the same newline again and never end.
  for (std::size_t at = spaced.find('\n'); at != std::string::npos; at = spaced.find('\n', at + 3)) {
    spaced.insert(at, " \t");
  }
  // Whitespace, title, recipe and preset version all differ from the plain preset, yet the
  // fingerprint must not.
  const AdmittedPreset reformatted = admitted(preset(spaced, R"(,"recipe":[])", "Third", 1));
  EXPECT_EQ(same_effects.document.fingerprint, plain.document.fingerprint);
  // Writing out the pass-through graph does not make the effects custom: what counts is the graph,
  // not whether the field was present.
  EXPECT_FALSE(same_effects.document.custom_effects);
  EXPECT_EQ(reformatted.document.fingerprint, plain.document.fingerprint);

  const AdmittedPreset echo = admitted(preset(patch, ",\"effects\":" + std::string(kEcho)));
  EXPECT_TRUE(echo.document.custom_effects);
  EXPECT_NE(echo.document.fingerprint, plain.document.fingerprint);
  auto echo_text = echo.document.effects->write_json();
  ASSERT_TRUE(echo_text.has_value());
  EXPECT_EQ(digest::to_hex(echo.document.fingerprint), python_digest(patch, *echo_text));

  const AdmittedPreset other = admitted(preset(patch_text(LibraryIndex::felt_tines), R"(,"creation":{})"));
  EXPECT_NE(other.document.fingerprint, plain.document.fingerprint);
}

TEST(PresetAdmission, LengthPrefixesSeparateThePatchFromTheEffects) {
  // Without the lengths both pairs would hash the same bytes, "abc".
  EXPECT_NE(document_digest("ab", "c"), document_digest("a", "bc"));
  EXPECT_EQ(digest::to_hex(document_digest("ab", "c")), python_digest("ab", "c"));
}

TEST(PresetAdmission, TheColdEstimateCountsTextsParametersAndNodes) {
  const std::string patch = patch_text();
  const AdmittedPreset a = admitted(preset(patch, R"(,"creation":{})"));
  std::uint64_t parameters = 0;
  for (const auto& node : a.document.program.record().nodes.nodes) parameters += node.parameters.size();
  // With no parameters the 128-byte term below would vanish and go untested; samples must be
  // absent because the expected sum has no term for them.
  ASSERT_GT(parameters, 0u);
  ASSERT_TRUE(a.document.program.record().assets.samples.empty());
  EXPECT_EQ(a.document.cold_bytes, 2 * patch.size() + 128 * parameters + 1'048'576 + 2 * kPassThrough.size() + 1'024);
  // Doubling 2^63 gives 2^64, which no longer fits in 64 bits. The estimate must stop at the
  // maximum, since a wrapped sum would look small.
  EXPECT_EQ(SoundDocument::cold_bytes_of(a.document.program, std::uint64_t{1} << 63), UINT64_MAX);
}

TEST(PresetAdmission, FailuresKeepTheirVariantAndText) {
  const std::string patch = patch_text();
  // The variant number is the position in LibraryError::value: 0 preset, 1 admission, 2 JSON, 7
  // effect graph. Reordering that variant changes these numbers. Broken JSON in the preset itself
  // is a 2, while a bad patch inside a readable preset is a 1.
  struct Case {
    std::string text;
    std::size_t variant;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {preset(patch, R"(,"creation":{})", ""), 0, "preset: title must be nonempty"},
      {preset("[1]", R"(,"creation":{})"), 1, "modular patch JSON: "},
      {preset(R"({"schema_version":99})", R"(,"creation":{})"), 1, "modular patch JSON: missing field"},
      {preset(patch, R"(,"effects":{"schema_version":1})"), 7, "invalid effect graph: "},
      {preset(patch, R"(,"effects":{"schema_version":99,"nodes":[{"id":0,"kind":"input"}],"output":0})"), 7,
       "unsupported effect graph schema"},
      {"{", 2, "EOF while parsing"},
  };
  for (const Case& c : cases) {
    auto result = Preset::admit(c.text, nullptr);
    ASSERT_FALSE(result.has_value()) << c.text.substr(0, 200);
    EXPECT_EQ(result.error().value.index(), c.variant) << message(result.error());
    EXPECT_TRUE(message(result.error()).starts_with(c.starts)) << message(result.error());
  }
}

TEST(PresetAdmission, AFailedAdmissionReturnsItsReservationToThePool) {
  auto pool = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  const std::string patch = patch_text();
  {
    // The block ends the preset's life before the pool is read again, so the first zero below
    // shows that destruction returns the storage.
    const AdmittedPreset a = admitted(preset(patch, R"(,"creation":{})"), pool);
    EXPECT_GT(pool->retained().bytes, 0u);
  }
  EXPECT_EQ(pool->retained().bytes, 0u);
  // Bad effects are found only after the patch has compiled, so this failure happens while the
  // reservation is already held.
  auto failed = Preset::admit(preset(patch, R"(,"effects":{"schema_version":1})"), pool);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(pool->retained().bytes, 0u);
  EXPECT_EQ(pool->retained().allocations, 0u);

  // A budget of 16 is too small for the program, so the compile step itself refuses.
  auto small = dsp::SynthesisBudget::create({16, 1});
  auto refused = Preset::admit(preset(patch, R"(,"creation":{})"), small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "synthesis memory budget exceeded");
}

}  // namespace
}  // namespace qz::sound_design
