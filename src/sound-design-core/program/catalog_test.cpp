/*
 * Checks the catalog's order and key matching, the outcomes of checking and building, and the
 * sound of built instruments. The check tests tell apart three results: an error string, success
 * with null, and a real instrument. The playing tests build separate instruments from the same
 * source, drive them alike except for one step, and compare what they render. Rendering adds to
 * its buffers and moves the instrument on in time, so the loops that measure sound clear the
 * buffers before each block, and the order of calls on one instrument matters.
 */
#include "sound-design-core/program/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "sound-design-core/library/session/session.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::sound_design {
namespace {

// One echo node fed by the input, at half mix. Its 250 ms delay is 12000 frames at 48000, about 47
// blocks of 256, a length the stop test relies on.
constexpr std::string_view kEcho =
    R"({"schema_version":1,"output":1,"nodes":[{"id":0,"kind":"input"},)"
    R"({"id":1,"kind":{"echo":{"maximum_delay_ms":500}},"parameters":{"mix":0.5,"delay_ms":250},)"
    R"("inputs":[{"source":0,"gain":1}]}]})";

// Digests made here differ in their first byte alone, so digest(7) and digest(8) are the closest
// kind of mismatch.
std::array<std::uint8_t, 32> digest(std::uint8_t first) {
  std::array<std::uint8_t, 32> d{};
  d[0] = first;
  return d;
}

TEST(ProgramCatalog, KeysListTheFortyProgramsInCatalogOrder) {
  const ProgramList keys = InstrumentPrograms::local_catalog(ProgramSourceKind::keys);
  ASSERT_EQ(keys.entries.size(), 40u);
  EXPECT_EQ(keys.entries[0], (ProgramEntry{"Classic subtractive", ProgramKey::local("init")}));
  // Checking a middle row as well as both ends catches a swap or an insertion that keeps the count
  // at 40.
  EXPECT_EQ(keys.entries[28], (ProgramEntry{"Felt Tines", ProgramKey::local("felt-tines")}));
  EXPECT_EQ(keys.entries[39], (ProgramEntry{"Jet Bloom", ProgramKey::local("jet-bloom")}));
  EXPECT_TRUE(InstrumentPrograms::local_catalog(ProgramSourceKind::bass).entries.empty());
  EXPECT_TRUE(InstrumentPrograms::local_catalog(ProgramSourceKind::guitar).entries.empty());
}

TEST(ProgramCatalog, ContainsMatchesByTagAndBytes) {
  const ProgramList empty;
  EXPECT_TRUE(ProgramList::contains(empty, ProgramKey::none()));
  const ProgramList list{{{"a", ProgramKey::local("fm-bell")}, {"p", ProgramKey::preset(digest(7))}}};
  EXPECT_TRUE(ProgramList::contains(list, ProgramKey::local("fm-bell")));
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::local("fm-bel")));
  // The explicit length keeps the trailing NUL in the id. Without it the string would end at seven
  // bytes and equal the listed "fm-bell"; with eight bytes it must not match, just as the six-byte
  // prefix above must not.
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::local(std::string("fm-bell\0", 8))));
  EXPECT_TRUE(ProgramList::contains(list, ProgramKey::preset(digest(7))));
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::preset(digest(8))));
}

TEST(ProgramCheck, Outcomes) {
  struct Case {
    ProgramSourceKind kind;
    ProgramKey key;
    std::uint32_t rate;
    std::string error;  // empty: no instrument and no error
  };
  // The none key appears at both allowed ends and one step outside each, which shows that the rate
  // limit holds even when nothing is to be built. An ill-formed id is an error, while a
  // well-formed id or digest that is not found is only a null result.
  const Case cases[] = {
      {ProgramSourceKind::keys, ProgramKey::none(), 16000, ""},
      {ProgramSourceKind::keys, ProgramKey::none(), 192000, ""},
      {ProgramSourceKind::keys, ProgramKey::none(), 15999, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::none(), 192001, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::local(""), 48000, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::local("a\tb"), 48000, "Invalid program"},
      {ProgramSourceKind::bass, ProgramKey::local("felt-tines"), 48000, ""},
      {ProgramSourceKind::guitar, ProgramKey::preset(digest(1)), 48000, ""},
      {ProgramSourceKind::keys, ProgramKey::local("not-in-the-catalog"), 48000, ""},
      // No file of the companion folder has this digest.
      {ProgramSourceKind::keys, ProgramKey::preset(digest(1)), 48000, ""},
  };
  for (const Case& c : cases) {
    auto r = InstrumentProgram::check(c.kind, c.key, c.rate);
    if (c.error.empty()) {
      // The streamed r.error() is evaluated only when the assertion fails, so it is not called on
      // a result that holds a value.
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, nullptr);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ProgramCheck, TryBuildLooksTheIdUpFirst) {
  // Calling try_build directly skips the catalog test in check, so an unknown id reaches build and
  // becomes an error. Bass returns null before any lookup, whatever the id.
  auto unknown = InstrumentProgram::try_build(ProgramSourceKind::keys, std::string("nope"), 48000);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown sound");
  auto other = InstrumentProgram::try_build(ProgramSourceKind::bass, std::string("nope"), 48000);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, nullptr);
}

TEST(ProgramCheck, ACatalogKeyBuildsSixteenVoicesWithoutEffects) {
  auto r = InstrumentProgram::check(ProgramSourceKind::keys, ProgramKey::local("felt-tines"), 48000);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_NE(*r, nullptr);
  ASSERT_NE((*r)->instrument.voices().pool(), nullptr);
  EXPECT_EQ((*r)->instrument.voices().pool()->size(), 16u);
  EXPECT_FALSE((*r)->effects.has_value());
  EXPECT_EQ((*r)->instrument.sample_rate(), 48000.0F);
}

// Every catalog program builds from its current document, which renders
// in binary64, and sounds: finite, not silent, silent again after release.
TEST(ProgramCheck, EveryCatalogProgramPlaysItsBinary64Document) {
  for (const CatalogRow& row : kLocalCatalog) {
    SCOPED_TRACE(std::string(row.id));
    auto built = InstrumentProgram::build(std::string(row.id), 48000);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->instrument.program().record().document.signal_precision, synth::Precision::binary64);
    built->note(60, 100);
    std::vector<float> left(256), right(256);
    double energy = 0;
    bool finite = true;
    // 48 blocks of 256 frames are 12288 frames, or 256 ms at 48000, so a program must become
    // audible within that time of the key press.
    for (int block = 0; block < 48; ++block) {
      std::fill(left.begin(), left.end(), 0.0F);
      std::fill(right.begin(), right.end(), 0.0F);
      built->render(left, right);
      for (float x : left) {
        energy += static_cast<double>(x) * x;
        finite = finite && std::isfinite(x);
      }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1e-6);
    built->note(60, 0);
    // The limit is 48000 * 30 / 256 = 5625 blocks, or 30 seconds of release, and keeps a voice
    // that never ends from hanging the test. The buffers are not cleared here because only the
    // voice count is read.
    for (int block = 0; block < 48000 * 30 / 256 && built->instrument.voices().any_sounding() > 0; ++block) {
      built->render(left, right);
    }
    EXPECT_EQ(built->instrument.voices().any_sounding(), 0u);
  }
}

// Each catalog program's binary64 voice allocates and holds exactly the
// storage its plan counts.
TEST(ProgramCheck, EveryCatalogVoiceBuildsItsPlannedStorage) {
  for (const CatalogRow& row : kLocalCatalog) {
    SCOPED_TRACE(std::string(row.id));
    auto built = InstrumentProgram::build(std::string(row.id), 48000);
    ASSERT_TRUE(built.has_value()) << built.error();
    const synth::Program& program = built->instrument.program();
    auto plan = synth::VoiceStoragePlan::make(program, 48000.0f);
    ASSERT_TRUE(plan);
    std::size_t allocations = 0;
    dsp::StorageSize held;
    {
      // The plan is made before this scope opens, so its own allocations are not counted, and
      // counting this thread alone keeps other threads out of the figure. The count is read right
      // after the build, before anything else in the scope can add to it.
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      const synth::VoiceStorage storage = synth::VoiceStorage::build(program, *plan, 1, 48000.0f);
      allocations = scope.allocations();
      held = storage.held();
    }
    EXPECT_EQ(allocations, plan->total.allocations);
    EXPECT_EQ(held, plan->total);
  }
}

TEST(ProgramCheck, PresetBytesAreAdmittedThenBuilt) {
  const auto bytes = [](const std::string& text) { return PresetBytes{{text.begin(), text.end()}}; };
  // A real patch serves as the base, so each refusal below comes from the part of the preset that
  // was changed.
  auto patch = library::session::SessionLibrary::build(library::session::LibraryIndex::init).to_json();
  ASSERT_TRUE(patch.has_value());
  const std::string head = R"({"version":2,"metadata":{"title":"Pad","description":"","tags":[],"favorite":false},)";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {head + R"("patch":)" + *patch + R"(,"creation":{},"recipe":{}})",
       "preset: preset cannot contain both variation and creation recipes"},
      {head + R"("patch":{},"creation":{}})", "modular patch JSON: missing field `schema_version` at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto r = InstrumentProgram::try_build(ProgramSourceKind::keys, bytes(c.text), 48000);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  auto built = InstrumentProgram::try_build(ProgramSourceKind::keys,
                                            bytes(head + R"("patch":)" + *patch + R"(,"creation":{}})"), 48000);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_NE(*built, nullptr);
  EXPECT_FALSE((*built)->effects.has_value());
  auto echoed = InstrumentProgram::try_build(
      ProgramSourceKind::keys,
      bytes(head + R"("patch":)" + *patch + R"(,"creation":{},"effects":)" + std::string(kEcho) + "}"), 48000);
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_TRUE((*echoed)->effects.has_value());
  // A lone brace is not valid JSON, so a null result here shows that the bass role returns without
  // reading the bytes.
  auto bass = InstrumentProgram::try_build(ProgramSourceKind::bass, bytes("{"), 48000);
  ASSERT_TRUE(bass.has_value());
  EXPECT_EQ(*bass, nullptr);
}

// A program instrument at play: the catalog's "felt-tines" and a preset of
// the init patch with an echo.
class ProgramPlay : public ::testing::Test {
 protected:
  // The helper uses EXPECT because fatal assertions work only in functions that return void; a
  // failed build is recorded and comes back as null.
  static std::unique_ptr<ProgramInstrument> local(const char* id) {
    auto r = InstrumentProgram::try_build(ProgramSourceKind::keys, std::string(id), 48000);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.has_value() ? std::move(*r) : nullptr;
  }
  static std::unique_ptr<ProgramInstrument> echoed() {
    auto patch = library::session::SessionLibrary::build(library::session::LibraryIndex::init).to_json();
    const std::string text = R"({"version":2,"metadata":{"title":"Pad","description":"","tags":[],"favorite":false},)"
                             R"("patch":)" +
                             *patch + R"(,"creation":{},"effects":)" + std::string(kEcho) + "}";
    auto r = InstrumentProgram::try_build(ProgramSourceKind::keys, PresetBytes{{text.begin(), text.end()}}, 48000);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.has_value() ? std::move(*r) : nullptr;
  }
  // Sum of squares of `blocks` blocks of 256 frames.
  static double energy(ProgramInstrument& p, int blocks) {
    double e = 0.0;
    std::vector<float> l(256), r(256);
    for (int b = 0; b < blocks; ++b) {
      std::fill(l.begin(), l.end(), 0.0F);
      std::fill(r.begin(), r.end(), 0.0F);
      p.render(l, r);
      for (std::size_t i = 0; i < l.size(); ++i) e += double(l[i]) * l[i] + double(r[i]) * r[i];
    }
    return e;
  }
  // Peak of `blocks` blocks of 256 frames.
  static float peak(ProgramInstrument& p, int blocks) {
    float m = 0.0F;
    std::vector<float> l(256), r(256);
    for (int b = 0; b < blocks; ++b) {
      std::fill(l.begin(), l.end(), 0.0F);
      std::fill(r.begin(), r.end(), 0.0F);
      p.render(l, r);
      for (std::size_t i = 0; i < l.size(); ++i) m = std::max({m, std::fabs(l[i]), std::fabs(r[i])});
    }
    return m;
  }
};

TEST_F(ProgramPlay, RendersTheShorterLengthAndAddsToTheBuffers) {
  auto a = local("felt-tines");
  auto b = local("felt-tines");
  ASSERT_TRUE(a && b);
  a->note(60, 100);
  b->note(60, 100);
  // Left holds 256 frames and right 128, so just the first 128 may change; the other half of left
  // must keep its starting value exactly.
  std::vector<float> al(256, 0.0F), ar(128, 0.0F);
  std::vector<float> bl(256, 0.25F), br(128, 0.25F);
  a->render(al, ar);
  b->render(bl, br);
  EXPECT_GT(*std::max_element(al.begin(), al.begin() + 128), 0.0F);
  for (std::size_t i = 128; i < 256; ++i) {
    EXPECT_EQ(al[i], 0.0F);
    EXPECT_EQ(bl[i], 0.25F);
  }
  for (std::size_t i = 0; i < 128; ++i) {
    // Adding the sound onto 0.25 rounds differently from adding it onto zero, so this allows a few
    // units in the last place instead of asking for equal bits.
    EXPECT_FLOAT_EQ(bl[i], al[i] + 0.25F) << i;
    EXPECT_FLOAT_EQ(br[i], ar[i] + 0.25F) << i;
  }
}

TEST_F(ProgramPlay, VelocityZeroReleasesAndHighKeysPlayTheTopKey) {
  auto released = local("felt-tines");
  auto held = local("felt-tines");
  ASSERT_TRUE(released && held);
  released->note(64, 127);
  held->note(64, 127);
  (void)peak(*released, 4);
  (void)peak(*held, 4);
  // From here the two instruments differ only in this release. After about 2.1 s the released one
  // must peak below a hundredth of the one whose key is still down.
  released->note(64, 0);
  (void)peak(*released, 400);
  (void)peak(*held, 400);
  EXPECT_LT(peak(*released, 4), 0.01F * peak(*held, 4));

  auto top = local("felt-tines");
  auto high = local("felt-tines");
  top->note(127, 90);
  // Key 200 must give the very samples of key 127, so exact equality is asked for.
  high->note(200, 90);
  std::vector<float> tl(512, 0.0F), tr(512, 0.0F), hl(512, 0.0F), hr(512, 0.0F);
  top->render(tl, tr);
  high->render(hl, hr);
  EXPECT_EQ(tl, hl);
  EXPECT_EQ(tr, hr);
}

TEST_F(ProgramPlay, SoftStopLetsTheEchoRingAndHardStopCutsIt) {
  auto soft = echoed();
  auto hard = echoed();
  ASSERT_TRUE(soft && hard);
  // The pedal is down and the key is never released, so both stops have to end a held note. The 40
  // blocks before the stop last about 213 ms, less than the 250 ms delay: the first echo is still
  // stored when the stop comes, and the 200 blocks measured afterwards, over a second, would
  // reveal it.
  for (auto* p : {soft.get(), hard.get()}) {
    p->set_sustain(true);
    p->note(60, 110);
    (void)peak(*p, 40);
  }
  soft->stop(false);
  hard->stop(true);
  // A hard stop cuts the echo's tail at once and fades the voices within
  // the next block (3 ms); only that fade and its echoes sound after it. A
  // soft stop lets the notes release with their echoes.
  const double hard_energy = energy(*hard, 200);
  const double soft_energy = energy(*soft, 200);
  EXPECT_GT(soft_energy, 0.0);
  EXPECT_LT(hard_energy, 0.02 * soft_energy);
}

}  // namespace
}  // namespace qz::sound_design
