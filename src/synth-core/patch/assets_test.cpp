/*
 * Checks sample, spectrum and wavetable records in two separate ways: as JSON that is read and
 * written back, and as banks passed to their validators. Small builders make uniform records from
 * an identity and sizes, and the tables then bend them. Several rows break two rules at once, so
 * the expected message also fixes the order in which the rules are applied. Error texts are
 * compared whole, columns included.
 */
#include "synth-core/patch/assets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::read_as;
using testing::reads;
using testing::written;

// Rate, root frequency and channel count are acceptable here, so a refusal comes from the
// arguments or from a later edit. With `points` at 0 the shape rule refuses the sample.
SampleSpec mono(std::uint32_t id, std::size_t points, float value = 0.25f) {
  return SampleSpec{
      id, 48000, 440, 1, std::vector<float>(points, value), SampleEdge::clamp, SampleReduction::ordered_f64};
}

std::string sample_banks(const std::vector<SampleSpec>& samples) {
  auto v = SampleBanks::validate(samples);
  return v ? "ok" : message(v.error());
}

// The partial {1, 0.5, 0} is in range, so when a single spectrum built here is refused, its
// dimensions are the cause.
SpectrumSpec spectrum(std::uint32_t id, std::size_t frames, std::size_t partials) {
  return SpectrumSpec{
      id, std::vector<std::vector<SpectralPartial>>(frames, std::vector<SpectralPartial>(partials, {1, 0.5f, 0}))};
}

std::string spectrum_banks(const std::vector<SpectrumSpec>& spectra) {
  auto v = SpectrumBanks::validate(spectra);
  return v ? "ok" : message(v.error());
}

WavetableSpec table(std::uint32_t id, std::size_t frames, std::size_t size) {
  return WavetableSpec{id, std::vector<std::vector<float>>(frames, std::vector<float>(size, 0.5f))};
}

std::string wavetable_banks(const std::vector<WavetableSpec>& banks) {
  // This error is already text, where the other two banks need message(), and it carries no
  // "invalid modular patch:" prefix.
  auto v = wavetable_bank::validate(banks);
  return v ? "ok" : v.error();
}

TEST(Samples, FormsAndDefaults) {
  SampleSpec sample;
  // The integers in `pcm` are taken as floats and come back as -1.0, 0.0 and 4.0.
  ASSERT_EQ(read_as(R"({"id":7,"sample_rate":44100,"root_frequency":261.5,"channels":2,"pcm":[0.5,-1,0,4]})", sample),
            "ok");
  EXPECT_EQ(sample.edge, SampleEdge::clamp);
  EXPECT_EQ(sample.reduction, SampleReduction::ordered_f64);
  // "edge" always written, "reduction" only when not its default.
  EXPECT_EQ(
      written([&](json::Writer& w) { return write_json(w, sample); }),
      R"({"id":7,"sample_rate":44100,"root_frequency":261.5,"channels":2,"pcm":[0.5,-1.0,0.0,4.0],"edge":"clamp"})");
  // Reads over the same object: the four earlier points must be replaced, not extended.
  ASSERT_EQ(read_as(R"([1,8000,1,1,[0],"periodic","balanced_f64"])", sample), "ok");
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, sample); }),
            R"({"id":1,"sample_rate":8000,"root_frequency":1.0,"channels":1,"pcm":[0.0],"edge":"periodic",)"
            R"("reduction":"balanced_f64"})");
  // An error about a value points at its first character, one about a missing field or a short
  // array at the closing bracket. In [1,8000,1,256,[]] the 256 starts at column 11; in
  // [1,8000,1,1] column 12 is the bracket.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"id":1,"sample_rate":8000,"root_frequency":1,"channels":1})", "missing field `pcm` at line 1 column 59"},
      {R"([1,8000,1,256,[]])", "invalid value: integer `256`, expected u8 at line 1 column 11"},
      {R"([1,8000,1,1,[0,"x"]])", "invalid type: string \"x\", expected f32 at line 1 column 16"},
      {R"([1,8000,1,1,[0],"wrap"])", "unknown variant `wrap`, expected `clamp` or `periodic` at line 1 column 17"},
      {R"([1,8000,1,1])", "invalid length 4, expected struct SampleSpec with 7 elements at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<SampleSpec>(c.text), c.expected) << c.text;
  // The last read left one point, so the infinity lands at index 1, which the message names.
  sample.pcm.push_back(std::numeric_limits<float>::infinity());
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, sample); }),
            "non-finite value in pcm point 1 of sample 1");
}

TEST(Samples, BankRulesInOrder) {
  std::vector<SampleSpec> sixteen;
  for (std::uint32_t i = 0; i < 16; ++i) sixteen.push_back(mono(i, 1));
  auto seventeen = sixteen;
  // This bank has no points and would fail the shape rule too; the count error shows that the
  // number of banks is checked first.
  seventeen.push_back(mono(99, 0));
  // Three points do not divide into two-channel frames. The next sample has three points for three
  // channels, which does divide, so there the channel count itself is refused.
  auto stereo = mono(3, 3);
  stereo.channels = 2;
  auto three_channels = mono(3, 3);
  three_channels.channels = 3;
  auto slow = mono(4, 1);
  slow.sample_rate = 7999;
  auto fast = mono(4, 1);
  fast.sample_rate = 384001;
  auto low_root = mono(4, 1);
  low_root.root_frequency = 0.5f;
  auto loud = mono(5, 4);
  // The smallest float above 4. With exactly 4 and -4 accepted in `edges`, this pins the limit as
  // inclusive.
  loud.pcm[2] = std::nextafter(4.0f, 5.0f);
  auto edges = mono(5, 2);
  edges.pcm = {4.0f, -4.0f};
  auto nan = mono(5, 3);
  // NaN compares false with both limits, so a check that just looked for values beyond them would
  // let it pass.
  nan.pcm[0] = std::numeric_limits<float>::quiet_NaN();
  // The duplicate pair also holds a 9, beyond +/-4, yet the identity error is expected first.
  const struct {
    std::vector<SampleSpec> samples;
    std::string_view expected;
  } cases[] = {
      {sixteen, "ok"},
      {seventeen, "invalid modular patch: at most 16 sample banks"},
      {{mono(7, 1, 9), mono(7, 1)}, "invalid modular patch: duplicate sample identity"},
      {{stereo}, "invalid modular patch: invalid sample 3 mono/stereo frame shape or point budget"},
      {{three_channels}, "invalid modular patch: invalid sample 3 mono/stereo frame shape or point budget"},
      {{mono(3, 0)}, "invalid modular patch: invalid sample 3 mono/stereo frame shape or point budget"},
      {{slow}, "invalid modular patch: invalid sample 4 source rate/root frequency"},
      {{fast}, "invalid modular patch: invalid sample 4 source rate/root frequency"},
      {{low_root}, "invalid modular patch: invalid sample 4 source rate/root frequency"},
      {{loud}, "invalid modular patch: invalid sample 5 PCM value 2; expected finite +/-4"},
      {{nan}, "invalid modular patch: invalid sample 5 PCM value 0; expected finite +/-4"},
      {{edges}, "ok"},
      {{mono(1, kMaxSamplePoints)}, "ok"},
      // In identity order: the large sample first, then the total fails.
      {{mono(9, 1), mono(1, kMaxSamplePoints)}, "invalid modular patch: at most 2097152 sample PCM points"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sample_banks(cases[i].samples), cases[i].expected) << i;

  // The index points into this vector, as the address compared with find(5) shows, so the vector
  // must outlive it. Ids 9, 2, 5 are sorted to 2, 5, 9 in the index alone.
  const std::vector<SampleSpec> unordered{mono(9, 1), mono(2, 1), mono(5, 1)};
  const auto index = SampleBanks::index(unordered).value();
  ASSERT_EQ(index.sorted.size(), 3u);
  EXPECT_EQ(index.sorted[0]->id, 2u);
  EXPECT_EQ(index.find(5), &unordered[2]);
  EXPECT_EQ(index.find(6), nullptr);
}

TEST(Spectra, FrameErrorsAndBankRules) {
  const auto frames = [](std::vector<std::vector<SpectralPartial>> f) { return SpectrumSpec{0, std::move(f)}; };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SpectralPartial ok{1, 0.5f, 0};
  // Within a partial the ratio is judged first: {65, 9, 0} has a bad level as well but is reported
  // for its ratio. The last row holds accepted extremes: ratio 0 and 64, level +/-4, phase +/-1.
  // Its -0.0f passes because it compares equal to 0; a test of the sign bit would refuse it.
  const struct {
    SpectrumSpec spectrum;
    std::string_view expected;
  } cases[] = {
      {spectrum(0, 64, 64), "ok"},
      {spectrum(0, 65, 1), "invalid spectral frame shape: expected 1..=64 frames"},
      {spectrum(0, 0, 1), "invalid spectral frame shape: expected 1..=64 frames"},
      {spectrum(0, 1, 65), "invalid spectral frame shape: expected 1..=64 equal-length partial frames"},
      {spectrum(0, 2, 0), "invalid spectral frame shape: expected 1..=64 equal-length partial frames"},
      {frames({{ok, ok, ok}, {ok, ok, ok, ok}}),
       "invalid spectral frame shape: expected 1..=64 equal-length partial frames"},
      {frames({{ok, ok, {-1, 0, 0}}}), "invalid spectral ratio at frame 0, partial 2"},
      {frames({{ok, {65, 9, 0}}}), "invalid spectral ratio at frame 0, partial 1"},
      {frames({{{nan, 0, 0}}}), "invalid spectral ratio at frame 0, partial 0"},
      {frames({{ok}, {ok}, {ok}, {ok}, {ok}, {{1, nan, 0}}}), "invalid spectral level at frame 5, partial 0"},
      {frames({{{1, 0, 1.5f}}}), "invalid spectral phase at frame 0, partial 0"},
      {frames({{{-0.0f, 4, -1}, {0, -4, 1}, {64, 0, 0}}}), "ok"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto checked = spectral_bank::check_frames(cases[i].spectrum);
    EXPECT_EQ(checked ? "ok" : message(checked.error()), cases[i].expected) << i;
  }

  std::vector<SpectrumSpec> seventeen;
  for (std::uint32_t i = 0; i < 17; ++i) seventeen.push_back(spectrum(i, 1, 1));
  // The second spectrum numbered 4 has no frames, so identity must be judged before shape. 64
  // frames of 64 partials make 4096 points, exactly the limit. In the last row the frame error
  // comes through the bank without the "invalid modular patch:" prefix.
  const struct {
    std::vector<SpectrumSpec> spectra;
    std::string_view expected;
  } banks[] = {
      {seventeen, "invalid modular patch: at most 16 spectral banks"},
      {{spectrum(4, 1, 1), spectrum(4, 0, 0)}, "invalid modular patch: duplicate spectrum identity"},
      // 4097 partials in all, refused before the frame shape is looked at.
      {{spectrum(1, 64, 64), spectrum(2, 1, 1)}, "invalid modular patch: at most 4096 spectral source points"},
      {{spectrum(1, 64, 64)}, "ok"},
      {{spectrum(1, 1, 1), spectrum(0, 65, 1)}, "invalid spectral frame shape: expected 1..=64 frames"},
  };
  for (std::size_t i = 0; i < std::size(banks); ++i)
    EXPECT_EQ(spectrum_banks(banks[i].spectra), banks[i].expected) << i;

  SpectrumSpec read;
  // Positional and keyed partials may mix within a frame, and key order is free: the second
  // partial lists its fields backwards and must still read as {2, 1, 0.25}.
  ASSERT_EQ(read_as(R"({"frames":[[[1,0.5,0],{"phase":0.25,"level":1,"ratio":2}]],"id":3})", read), "ok");
  EXPECT_EQ(read.frames[0][1], (SpectralPartial{2, 1, 0.25f}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, read); }),
            R"({"id":3,"frames":[[{"ratio":1.0,"level":0.5,"phase":0.0},{"ratio":2.0,"level":1.0,"phase":0.25}]]})");
  EXPECT_EQ(reads<SpectrumSpec>(R"([3,[[[1,0.5]]]])"),
            "invalid length 2, expected struct SpectralPartial with 3 elements at line 1 column 12");
  read.frames[0][1].level = nan;
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, read); }),
            "non-finite value in level of partial 1 of frame 0 of spectrum 3");
}

TEST(Wavetables, BankRulesInOrder) {
  std::vector<WavetableSpec> seventeen;
  // These banks have no frames, so the count rule must speak before the frame rule. The duplicate
  // row below does the same for identity.
  for (std::uint32_t i = 0; i < 17; ++i) seventeen.push_back(table(i, 0, 0));
  std::vector<WavetableSpec> eight;
  // 8 banks of 2 frames of 4096 make 65536 samples, exactly the limit; the ninth brings the total
  // to 73728.
  for (std::uint32_t i = 0; i < 8; ++i) eight.push_back(table(i, 2, 4096));
  auto nine = eight;
  nine.push_back(table(8, 2, 4096));
  auto short_second = table(1, 2, 256);
  short_second.frames[1].pop_back();
  auto loud = table(1, 1, 256);
  loud.frames[0][10] = 4.0001f;
  auto edges = table(1, 1, 256);
  edges.frames[0][0] = 4;
  edges.frames[0][1] = -4;
  auto infinite = table(1, 1, 256);
  infinite.frames[0][3] = -std::numeric_limits<float>::infinity();
  // 384 lies within the size range but is no power of two, while 8192 is a power of two above the
  // range, so the two halves of that rule are tried apart.
  const struct {
    std::vector<WavetableSpec> banks;
    std::string_view expected;
  } cases[] = {
      {{table(1, 1, 256)}, "ok"},
      {{table(1, 1, 4096)}, "ok"},
      {{table(1, 1, 255)}, "wavetable frame size must be a power of two in 256..=4096"},
      {{table(1, 1, 257)}, "wavetable frame size must be a power of two in 256..=4096"},
      {{table(1, 1, 384)}, "wavetable frame size must be a power of two in 256..=4096"},
      {{table(1, 1, 8192)}, "wavetable frame size must be a power of two in 256..=4096"},
      {{table(1, 33, 256)}, "expected 1..=32 wavetable frames"},
      {{table(1, 0, 256)}, "expected 1..=32 wavetable frames"},
      {{table(2, 0, 0), table(2, 0, 0)}, "duplicate wavetable identity"},
      {seventeen, "at most 16 wavetable banks"},
      {eight, "ok"},
      {nine, "at most 65536 wavetable source samples"},
      {{short_second}, "wavetable frames must have equal sizes and finite samples in +/-4"},
      {{loud}, "wavetable frames must have equal sizes and finite samples in +/-4"},
      {{infinite}, "wavetable frames must have equal sizes and finite samples in +/-4"},
      {{edges}, "ok"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wavetable_banks(cases[i].banks), cases[i].expected) << i;

  WavetableSpec read;
  // Frames of two points and one point break the bank rules, yet they read and write back: those
  // rules belong to validation, not to the reader.
  ASSERT_EQ(read_as(R"([5,[[0,0.5],[1]]])", read), "ok");
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, read); }), R"({"id":5,"frames":[[0.0,0.5],[1.0]]})");
  EXPECT_EQ(reads<WavetableSpec>(R"({"id":5})"), "missing field `frames` at line 1 column 8");
  EXPECT_EQ(reads<WavetableSpec>(R"([5])"),
            "invalid length 1, expected struct WavetableSpec with 2 elements at line 1 column 3");
  // The repeat is refused at its key, which starts at column 21, even though the value is the
  // same.
  EXPECT_EQ(reads<WavetableSpec>(R"({"id":5,"frames":[],"id":5})"), "duplicate field `id` at line 1 column 21");
  read.frames[1][0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, read); }),
            "non-finite value in point 0 of frame 1 of wavetable 5");
}

}  // namespace
}  // namespace qz::synth
