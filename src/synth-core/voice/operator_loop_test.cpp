// The operator loop's members give the same bits: four lanes whose
// operators step forwards and backwards through zero, wrap far past a
// cycle, hold a NaN frequency or index, clip at their output limit, and
// whose fed ports sum three terms (one complete, two from the loop's
// delays) through NaN and clamped sums; first with all four lanes over the
// same epochs, then with lanes that end apart; and the same with one to
// eight lanes (eight step in two vectors, five to seven four in a vector
// and the rest alone), whose rows differ in layout or share one (the
// voices of one program), in which case the vectors read and write local
// rows and the lanes' rows only after the loop, with two delays or one (whose
// values, and the operator's, wait in registers for the terms reading them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/voice/operator_loop.hpp"

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();
// One lane's storage: its operator, its input rows (`stride` ports apart:
// four, or five with one unread), its run rows (`width` signals: complete,
// operator, delay a, delay b, then one to three unread) and its delays'
// held values. Lanes side by side differ in stride and width.
struct LaneStore {
  FmOperatorSource source;
  std::vector<float> controls;
  std::size_t stride = 4;
  std::size_t width = 5;
  std::vector<float> rows;
  std::vector<float> signals;
  std::array<float, 2> held{};
};

const std::array<InputTerm, 3> kFed = {InputTerm{1.0f, 0.0f, 0}, InputTerm{0.4f, 0.0f, 2}, InputTerm{-0.3f, 0.01f, 3}};
const std::array<InputTerm, 1> kDelayA = {InputTerm{1.0f, 0.0f, 1}};
const std::array<InputTerm, 2> kDelayB = {InputTerm{0.5f, 0.02f, 1}, InputTerm{2.0f, 0.0f, 0}};
// A delay reading the operator and its own held value.
const std::array<InputTerm, 2> kDelaySelf = {InputTerm{0.5f, 0.02f, 1}, InputTerm{0.9f, 0.0f, 2}};

// Lane j's performance over run `r`: its controls (ratio, transpose, fine,
// level, index), note frequency, transpose and linear FM rows, and the
// complete signal each epoch reads.
LaneStore store_of(std::size_t j, bool one_layout = false) {
  LaneStore s;
  s.source = FmOperatorSource::make(0.25f * static_cast<float>(j % 4) + 0.1f * static_cast<float>(j / 4));
  const float levels[] = {0.9f, 1.0f, 2.0e6f, 0.5f};
  const float indexes[] = {2.3f, 40.0f, 1.5f, kNaN32};
  s.controls = {1.0f + 0.5f * static_cast<float>(j), 0.0f, 3.0f, levels[j % 4], indexes[j % 4], 0.0f, 0.0f};
  s.held = {0.1f * static_cast<float>(j), -0.2f};
  s.stride = one_layout ? 5 : 4 + j % 2;
  s.width = one_layout ? 6 : 5 + j % 3;
  s.rows.assign(operator_loop::kEpochs * s.stride, 0.0f);
  s.signals.assign(operator_loop::kEpochs * s.width, 0.0f);
  return s;
}

void fill(LaneStore& s, std::size_t j, std::size_t r) {
  for (std::size_t e = 0; e < operator_loop::kEpochs; ++e) {
    const float t = static_cast<float>(e + 32 * r);
    float* in = s.rows.data() + e * s.stride;
    switch (j % 4) {
      case 0: in[0] = 440.0f, in[1] = 0.0f, in[2] = 0.0f; break;
      case 1: in[0] = 220.0f, in[1] = 0.5f * static_cast<float>(e / 8), in[2] = -3000.0f; break;  // backwards
      case 2: in[0] = e % 11 == 7 ? kNaN32 : 5000.0f, in[1] = 12.0f, in[2] = 0.0f; break;
      default: in[0] = 30000.0f, in[1] = 24.0f, in[2] = 1.0e5f; break;  // held at the bound
    }
    in[3] = 0.0f;
    float* row = s.signals.data() + e * s.width;
    row[0] = e % 13 == 5 ? kNaN32 : (e % 17 == 3 ? 3.0e6f : std::sin(0.3f * t + static_cast<float>(j)));
    std::fill(row + 1, row + s.width, 0.0f);
  }
  // The delays' values in the first row, as a run starts.
  s.signals[2] = s.held[0];
  s.signals[3] = s.held[1];
}

operator_loop::Lane lane_of(LaneStore& s, std::size_t epochs) {
  operator_loop::Lane l{&s.source, s.controls,       48000.0f, s.rows.data(), s.stride, kFed.data(),
                        3,         s.signals.data(), s.width,  epochs,        1};
  l.delays[0] = {kDelayA.data(), 1, &s.held[0], 2};
  l.delays[1] = {kDelayB.data(), 2, &s.held[1], 3};
  l.delay_count = 2;
  return l;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (const float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

TEST(OperatorLoop, MembersGiveTheSameBits) {
  if (!(cpu::features().avx2 && cpu::features().fma)) GTEST_SKIP() << "no AVX2 with FMA";
  const std::array<std::array<std::size_t, 4>, 3> runs = {{{32, 32, 32, 32}, {32, 17, 32, 5}, {9, 9, 9, 9}}};
  std::array<LaneStore, 4> scalar, wide;
  for (std::size_t j = 0; j < 4; ++j) scalar[j] = wide[j] = store_of(j);
  bool clipped = false;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    std::array<operator_loop::Lane, 4> a, b;
    for (std::size_t j = 0; j < 4; ++j) {
      fill(scalar[j], j, r);
      fill(wide[j], j, r);
      a[j] = lane_of(scalar[j], runs[r][j]);
      b[j] = lane_of(wide[j], runs[r][j]);
    }
    operator_loop::run(operator_loop::Member::scalar, a);
    operator_loop::run(operator_loop::Member::four_lanes, b);
    for (std::size_t j = 0; j < 4; ++j) {
      SCOPED_TRACE("lane " + std::to_string(j));
      EXPECT_EQ(bits(scalar[j].signals), bits(wide[j].signals));
      EXPECT_EQ(bits(scalar[j].rows), bits(wide[j].rows));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(scalar[j].source.phase),
                std::bit_cast<std::uint64_t>(wide[j].source.phase));
      EXPECT_EQ(scalar[j].source.tuning, wide[j].source.tuning);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(scalar[j].held), std::bit_cast<std::uint64_t>(wide[j].held));
    }
    for (std::size_t e = 0; e < runs[r][2]; ++e)
      clipped = clipped || scalar[2].signals[e * scalar[2].width + 1] == 1.0e6f;
  }
  // The cases reach what they are meant to.
  EXPECT_TRUE(clipped);
  EXPECT_EQ(scalar[3].signals[1], 0.0f);  // a NaN index
}

TEST(OperatorLoop, MembersGiveTheSameBitsForOneToEightLanes) {
  if (!(cpu::features().avx2 && cpu::features().fma)) GTEST_SKIP() << "no AVX2 with FMA";
  // Per run, each lane's epochs: all alike, a lane of the second four ending
  // first, one of the first four ending first, and the longest runs.
  constexpr std::size_t kMost = operator_loop::kLanes;
  constexpr std::size_t kLongest = operator_loop::kEpochs;
  const std::array<std::array<std::size_t, kMost>, 4> runs = {
      {{32, 32, 32, 32, 32, 32, 32, 32},
       {32, 30, 32, 31, 32, 7, 32, 19},
       {3, 12, 12, 12, 12, 12, 12, 12},
       {kLongest, kLongest - 1, kLongest, kLongest, kLongest, kLongest, 40, kLongest}}};
  // Lanes of one shape, whose ports the vectors gather too, lanes where
  // one of each four takes only its first delay, and lanes of one shape
  // and one layout: with both delays, with only the first (the fed port's
  // third term then reads a complete signal), and with one delay reading
  // the operator and itself (the loop's outputs and held values kept in
  // registers are read by the fed port and by that delay).
  struct Shape {
    bool one_layout;
    bool one_delay_in_four;
    std::size_t delays;
    const InputTerm* first_delay;
    std::uint32_t first_count;
  };
  const std::array<Shape, 5> shapes = {{{false, false, 2, kDelayA.data(), 1},
                                        {false, true, 2, kDelayA.data(), 1},
                                        {true, false, 2, kDelayA.data(), 1},
                                        {true, false, 1, kDelayA.data(), 1},
                                        {true, false, 1, kDelaySelf.data(), 2}}};
  for (std::size_t shape = 0; shape < shapes.size(); ++shape)
    for (std::size_t count = 1; count <= kMost; ++count) {
      SCOPED_TRACE(std::to_string(count) + " lanes, shape " + std::to_string(shape));
      const Shape& sh = shapes[shape];
      std::vector<LaneStore> scalar(count), wide(count);
      for (std::size_t j = 0; j < count; ++j) scalar[j] = wide[j] = store_of(j, sh.one_layout);
      for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        std::vector<operator_loop::Lane> a(count), b(count);
        for (std::size_t j = 0; j < count; ++j) {
          fill(scalar[j], j, r);
          fill(wide[j], j, r);
          a[j] = lane_of(scalar[j], runs[r][j]);
          b[j] = lane_of(wide[j], runs[r][j]);
          a[j].delay_count = b[j].delay_count = sh.one_delay_in_four && j % 4 == 2 ? 1 : sh.delays;
          a[j].delays[0].terms = b[j].delays[0].terms = sh.first_delay;
          a[j].delays[0].count = b[j].delays[0].count = sh.first_count;
        }
        operator_loop::run(operator_loop::Member::scalar, a);
        operator_loop::run(operator_loop::Member::four_lanes, b);
        for (std::size_t j = 0; j < count; ++j) {
          SCOPED_TRACE("lane " + std::to_string(j));
          ASSERT_EQ(bits(scalar[j].signals), bits(wide[j].signals));
          ASSERT_EQ(bits(scalar[j].rows), bits(wide[j].rows));
          ASSERT_EQ(std::bit_cast<std::uint64_t>(scalar[j].source.phase),
                    std::bit_cast<std::uint64_t>(wide[j].source.phase));
          ASSERT_EQ(scalar[j].source.tuning, wide[j].source.tuning);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(scalar[j].held), std::bit_cast<std::uint64_t>(wide[j].held));
        }
      }
    }
}

}  // namespace
}  // namespace qz::synth
