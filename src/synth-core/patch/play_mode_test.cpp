/*
 * Checks how play modes, glides, control memory and the global control catalogue are read,
 * written, validated and bounded. The JSON tests pass text through the helpers read_as and reads,
 * which yield "ok" or an error message, and through written, which yields the produced text or a
 * message for a refused value. Expected messages are compared whole, including line and column, so
 * a change of wording or of reported position breaks them. The remaining tests call the validators
 * and the catalogue directly, with values at or just past each bound.
 */
#include "synth-core/patch/play_mode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::read_as;
using testing::reads;
using testing::written;

// Members stand in the order the writer emits them and the floats carry ".0", so the same text
// serves as input and as expected output.
constexpr std::string_view kMono =
    R"({"priority":"highest_key","legato":false,"velocity":"follow_note","glide_application":"always",)"
    R"("glide":{"type":"exponential","rise_ms":80.0,"fall_ms":120.0}})";

// An off glide passes even with NaN and -1, because its values are ignored. The other laws are
// tried at their inclusive ends and just outside: nextafter(0.01f, 0) is the largest binary32
// below the exponential minimum and must fail, while -0.0f compares equal to zero and passes as a
// linear rate.
TEST(Glide, ValidityOfEachLaw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    Glide glide;
    bool valid;
  } cases[] = {
      {Glide::off(), true},
      {Glide{GlideLaw::off, nan, -1}, true},
      {Glide::linear(0, 1e9f), true},
      {Glide::linear(-0.0f, 0), true},
      {Glide::linear(1.5e9f, 0), false},
      {Glide::linear(0, -1), false},
      {Glide::linear(inf, 0), false},
      {Glide::linear(0, nan), false},
      {Glide::exponential(0.01f, 60000), true},
      {Glide::exponential(0.005f, 100), false},
      {Glide::exponential(0, 100), false},
      {Glide::exponential(100, 60001), false},
      {Glide::exponential(std::nextafter(0.01f, 0.0f), 100), false},
  };
  for (const auto& c : cases) {
    // The law is cast to int because a scoped enum has no stream operator; with the two values it
    // identifies the failing case.
    EXPECT_EQ(Glide::validate(c.glide), c.valid)
        << static_cast<int>(c.glide.law) << " " << c.glide.rise << " " << c.glide.fall;
  }
}

// One PlayMode object is read into several times, so the test also shows that a later read
// replaces what an earlier one left.
TEST(PlayMode, ReadsTaggedFormsAndWritesTypeFirst) {
  PlayMode mode;
  // The tag comes after the config here, so the reader must accept members in either order, while
  // the writer is expected to put the type first.
  const std::string mono = "{\"config\":" + std::string(kMono) + ",\"type\":\"monophonic\"}";
  ASSERT_EQ(read_as(mono, mode), "ok");
  // Fatal on failure, because the next check dereferences the optional.
  ASSERT_TRUE(mode.is_monophonic());
  EXPECT_EQ(*mode.monophonic, (MonoConfig{NotePriority::highest_key, false, LegatoVelocity::follow_note,
                                          GlideApplication::always, Glide::exponential(80, 120)}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, mode); }),
            "{\"type\":\"monophonic\",\"config\":" + std::string(kMono) + "}");

  // Positional forms: the tag first, then the members in order.
  ASSERT_EQ(
      read_as(R"(["monophonic",["lowest_key",true,{"keep_initial":null},"overlap_only",["linear",0,1e9]]])", mode),
      "ok");
  // The array form takes rise before fall, so 0 and 1e9 land in that order.
  EXPECT_EQ(mode.monophonic->glide, Glide::linear(0, 1e9f));
  EXPECT_EQ(mode.monophonic->priority, NotePriority::lowest_key);
  ASSERT_EQ(read_as(R"({"type":"polyphonic"})", mode), "ok");
  // The object held a monophonic config before this read, so the polyphonic form has to empty the
  // optional.
  EXPECT_FALSE(mode.is_monophonic());
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, mode); }), R"({"type":"polyphonic"})");
}

// Positions follow a pattern. A missing member is reported at the closing brace, as in column 21
// for the 21 characters of the first text, and an unknown name or variant at the start of its
// token, as in column 9 for `poly`. A short array is reported at its own closing bracket.
TEST(PlayMode, RefusedForms) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"type":"monophonic"})", "missing field `config` at line 1 column 21"},
      {R"({"config":{}})", "missing field `type` at line 1 column 13"},
      {R"({"type":"poly"})", "unknown variant `poly`, expected `polyphonic` or `monophonic` at line 1 column 9"},
      {R"({"type":"polyphonic","config":1})", "unknown field `config`, there are no fields at line 1 column 22"},
      {R"({"type":"monophonic","config":{"priority":"last","legato":true,"velocity":"keep_initial","glide_application":"always"}})",
       "missing field `glide` at line 1 column 118"},
      {R"({"type":"monophonic","config":["last",true,"keep_initial","always",{"type":"linear","rise_ms":1,"fall_ms":1}]})",
       "unknown field `rise_ms`, expected `rise_semitones_per_second` or `fall_semitones_per_second` at line 1 column "
       "85"},
      {R"({"type":"monophonic","config":["Last",true,"keep_initial","always",{"type":"off"}]})",
       "unknown variant `Last`, expected one of `last`, `highest_key`, `lowest_key` at line 1 column 32"},
      {R"(["monophonic",["last",true,"keep_initial","always"]])",
       "invalid length 4, expected struct MonoConfig with 5 elements at line 1 column 51"},
      {R"({"type":"monophonic","config":["last",true,"keep_initial","always",{"type":"exponential","rise_ms":null,"fall_ms":1}]})",
       "invalid type: unit value, expected f32 at line 1 column 100"},
      {"null", "invalid type: unit value, expected internally tagged enum PlayMode at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<PlayMode>(c.text), c.expected) << c.text;
}

// An explicit null and a missing member both leave the optional empty, and the writer omits empty
// members instead of writing null.
TEST(ControlMemory, MembersAreOptionalAndNullIsAbsent) {
  ControlMemory memory;
  ASSERT_EQ(read_as("{}", memory), "ok");
  EXPECT_EQ(memory, ControlMemory{});
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, memory); }), "{}");
  ASSERT_EQ(read_as(R"({"reference_hz":null})", memory), "ok");
  EXPECT_EQ(memory, ControlMemory{});

  // The members come in reverse order and mix array and object forms, to show that the input's
  // order and form do not reach the output.
  ASSERT_EQ(read_as(R"({"reference_hz":432,"exponential_glide":[5,6],"linear_glide":{"fall_semitones_per_second":2,)"
                    R"("rise_semitones_per_second":1},"mono":)" +
                        std::string(kMono) + "}",
                    memory),
            "ok");
  // Comparing an optional with a plain value is false when it is empty, so this also checks
  // presence.
  EXPECT_EQ(memory.reference_hz, 432.0);
  // The text gives fall before rise, so {1, 2} proves that values are matched by name.
  EXPECT_EQ(memory.linear_glide, (LinearGlideControls{1, 2}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, memory); }),
            "{\"mono\":" + std::string(kMono) +
                R"(,"linear_glide":{"rise_semitones_per_second":1.0,"fall_semitones_per_second":2.0},)"
                R"("exponential_glide":{"rise_ms":5.0,"fall_ms":6.0},"reference_hz":432.0})");

  EXPECT_EQ(reads<ControlMemory>(R"({"linear_glide":[1]})"),
            "invalid length 1, expected struct LinearGlideControls with 2 elements at line 1 column 19");
  EXPECT_EQ(reads<ControlMemory>(R"({"reference":1})"),
            "unknown field `reference`, expected one of `mono`, `linear_glide`, `exponential_glide`, `reference_hz` at "
            "line 1 column 2");
}

// Each case sets at most one member, so a refusal can be traced to that member alone.
TEST(ControlMemory, Validity) {
  const auto with_mono_glide = [](Glide glide) {
    ControlMemory m;
    // The optional must hold a config before its glide can be assigned.
    m.mono = MonoConfig{};
    m.mono->glide = glide;
    return m;
  };
  const auto with_reference = [](double hz) {
    ControlMemory m;
    m.reference_hz = hz;
    return m;
  };
  const struct {
    ControlMemory memory;
    bool valid;
  } cases[] = {
      {ControlMemory{}, true},
      {with_mono_glide(Glide::linear(24, 36)), true},
      {with_mono_glide(Glide::linear(-1, 36)), false},
      {ControlMemory{std::nullopt, LinearGlideControls{0, 1e9f}, std::nullopt, std::nullopt}, true},
      {ControlMemory{std::nullopt, LinearGlideControls{0, 2e9f}, std::nullopt, std::nullopt}, false},
      {ControlMemory{std::nullopt, std::nullopt, ExponentialGlideControls{0.01f, 60000}, std::nullopt}, true},
      {ControlMemory{std::nullopt, std::nullopt, ExponentialGlideControls{0.005f, 10}, std::nullopt}, false},
      {with_reference(0), false},
      {with_reference(1e-6), true},
      {with_reference(1e6), true},
      {with_reference(-440), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Prints the case index, since ControlMemory has no stream operator here.
    EXPECT_EQ(control_memory::validate(cases[i].memory), cases[i].valid) << i;
  }
}

// Writing NaN or infinity must give a message that names the field and its owner. Rise is a finite
// 1 in the first case, so the message has to name fall.
TEST(ControlMemory, WritersRefuseNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  ControlMemory memory;
  memory.mono = MonoConfig{};
  memory.mono->glide = Glide::linear(1, inf);
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, memory); }),
            "non-finite value in fall_semitones_per_second of control_memory mono glide");
  // Drops the infinite glide so that the NaN reference is the one non-finite value left.
  memory.mono.reset();
  memory.reference_hz = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, memory); }),
            "non-finite value in reference_hz of control_memory");
  PlayMode mode{MonoConfig{}};
  mode.monophonic->glide = Glide::exponential(inf, 1);
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, mode); }),
            "non-finite value in rise_ms of play_mode glide");
  // An off glide writes no values, so whatever it holds cannot fail.
  mode.monophonic->glide = Glide{GlideLaw::off, inf, inf};
  EXPECT_NE(written([&](json::Writer& w) { return write_json(w, mode); }).find("\"glide\":{\"type\":\"off\"}"),
            std::string::npos);
}

// Rows are addressed by number here, and a number is also the GlobalControl value: 2 is sustain,
// 11 is glide_law and 19 is reference_frequency.
TEST(GlobalControls, CatalogueRowsAndValueCheck) {
  const auto controls = global_controls();
  EXPECT_EQ(controls[0].name, "Attack");
  // The default is the binary32 0.7 widened, about 0.699999988, so a comparison with the binary64
  // literal 0.7 would fail.
  EXPECT_EQ(controls[2].default_value, static_cast<double>(0.7f));
  EXPECT_EQ(controls[11].choices.size(), 3u);
  EXPECT_EQ(controls[11].choices[2].label, "Exponential time constant");
  EXPECT_EQ(controls[19].unit, "Hz");
  for (std::size_t i = 0; i < controls.size(); ++i) {
    // A row's position must match its index, because callers look rows up by enum value.
    EXPECT_EQ(controls[i].index, i);
    EXPECT_EQ(controls[i].binary64_only, i == 19) << i;
    EXPECT_EQ(controls[i].scale == ControlScale::stepped, !controls[i].choices.empty()) << i;
    EXPECT_TRUE(controls[i].accepts(controls[i].default_value)) << i;
  }
  // 96.000001 would round to 96 in binary32, so its refusal shows that the unrounded value is
  // checked against the range too. Three choices give the whole numbers 0 to 2, which is why 3 and
  // 1.5 fail for note priority.
  const struct {
    GlobalControl control;
    double value;
    bool accepted;
  } cases[] = {
      {GlobalControl::note_priority, 2, true},
      {GlobalControl::note_priority, 1.5, false},
      {GlobalControl::note_priority, 3, false},
      {GlobalControl::attack, std::numeric_limits<double>::infinity(), false},
      {GlobalControl::master_transpose, -96, true},
      {GlobalControl::master_transpose, 96.000001, false},
      // The bound is binary32(0.01): the binary64 0.01 lies above it.
      {GlobalControl::exponential_glide_rise, 0.01, true},
      {GlobalControl::exponential_glide_rise, std::nextafter(static_cast<double>(0.01f), 0.0), false},
      {GlobalControl::exponential_glide_rise, 0.0099, false},
      // 1e9 - 1 is inside in binary64, and rounds to 1e9 in binary32.
      {GlobalControl::linear_glide_rise, 1e9 - 1, true},
      {GlobalControl::reference_frequency, 1e-6, true},
      {GlobalControl::reference_frequency, 0.9e-6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(global_control(c.control).accepts(c.value), c.accepted)
        << global_control(c.control).name << " " << c.value;
  }
}

TEST(GlobalControls, AcceptanceAtTheEdgesOfTheRangeAndOfBinary32) {
  const GlobalControlDescriptor& reference = global_control(GlobalControl::reference_frequency);
  EXPECT_TRUE(reference.binary64_only);
  EXPECT_TRUE(reference.accepts(1e6));
  EXPECT_FALSE(reference.accepts(0));
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // Non-finite values are refused by each row, the binary64-only one included.
    for (const GlobalControlDescriptor& d : global_controls()) EXPECT_FALSE(d.accepts(bad)) << d.name;
  }
  // Inside the range, but its binary32 rounding 0.10000000149011612 is not.
  GlobalControlDescriptor narrow = reference;
  // narrow is a copy, so these edits leave the shared catalogue row alone.
  narrow.binary64_only = false;
  narrow.minimum = 0;
  narrow.maximum = 0.1;
  EXPECT_FALSE(narrow.accepts(0.1));
  // With the flag set the rounding check is skipped, and the same 0.1 is accepted as the inclusive
  // maximum.
  narrow.binary64_only = true;
  EXPECT_TRUE(narrow.accepts(0.1));
}

}  // namespace
}  // namespace qz::synth
