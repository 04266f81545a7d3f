/*
 * Checks triangle set-up, exact division, row spans and attribute planes against hand-worked
 * numbers and brute force. Two helpers turn a TriangleSetup into a set of pixels, one by testing
 * each pixel of the box and one by walking row_span, and the coverage tests require both to agree.
 * The randomised tests use fixed seeds and compare with plain division, a direct scan of offsets,
 * or the rule that triangles of a fan never share a pixel.
 */
#include "raster-kit/raster/setup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace qz::raster {
namespace {

using Pixels = std::set<std::pair<std::int64_t, std::int64_t>>;

// Coverage straight from the definition: every box pixel tested against the
// three biased edge functions.
Pixels covered_by_definition(const TriangleSetup& s) {
  Pixels out;
  for (std::int64_t y = s.y0; y < s.y1; ++y)
    for (std::int64_t x = s.x0; x < s.x1; ++x) {
      bool inside = true;
      for (std::size_t k = 0; k < 3; ++k) {
        const EdgeFunction& e = s.edges[k];
        // The bias is added once per test and not per step, which turns >= 0 into > 0 on the edges
        // that exclude their own centres.
        inside = inside && e.origin + s.bias[k] + e.step_x * (x - s.x0) + e.step_y * (y - s.y0) >= 0;
      }
      if (inside) out.emplace(x, y);
    }
  return out;
}

// Coverage through the row spans, as the fills walk it.
Pixels covered_by_spans(const TriangleSetup& s) {
  Pixels out;
  // The steps along x are the same in each row, so one set of divisors serves the whole triangle.
  // They are built from absolute values because row_span takes the direction from the sign of the
  // step.
  const std::array<PreparedDivisor, 3> d{PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[0].step_x))),
                                         PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[1].step_x))),
                                         PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[2].step_x)))};
  std::array<std::int64_t, 3> row{s.edges[0].origin, s.edges[1].origin, s.edges[2].origin};
  for (std::int64_t y = s.y0; y < s.y1; ++y) {
    const std::array<std::int64_t, 3> w{row[0] + s.bias[0], row[1] + s.bias[1], row[2] + s.bias[2]};
    if (auto span = row_span(w, {s.edges[0].step_x, s.edges[1].step_x, s.edges[2].step_x}, d, s.x1 - s.x0)) {
      EXPECT_LE(span->end, s.x1 - s.x0);
      for (std::int64_t x = span->start; x < span->end; ++x) out.emplace(s.x0 + x, y);
    }
    // Row values advance by exact integer steps and stay unbiased; the bias goes into the copy w,
    // so it does not pile up from row to row.
    for (std::size_t k = 0; k < 3; ++k) row[k] += s.edges[k].step_y;
  }
  return out;
}

constexpr ClipBox kClip{0, 0, 100, 100};

TEST(TriangleSetup, HalfPixelTriangleAtEightBits) {
  // The vertices sit on pixel centres, at 128 and 1152 units, so the legs are 1024 units and the
  // doubled area is 1024 * 1024 = 1048576. The first centre is vertex 0, hence edge 0 starts at
  // the full area and edges 1 and 2 at 0.
  const auto s = setup_triangle(kClip, {{{0.5f, 0.5f}, {4.5f, 0.5f}, {0.5f, 4.5f}}}, kFineSubpixelBits);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x0, 0);
  EXPECT_EQ(s->y0, 0);
  EXPECT_EQ(s->x1, 5);
  EXPECT_EQ(s->y1, 5);
  EXPECT_EQ(s->inv_area, 1.0f / 1048576.0f);
  EXPECT_EQ(s->edges[0].step_x, -262144);
  EXPECT_EQ(s->edges[0].step_y, -262144);
  EXPECT_EQ(s->edges[0].origin, 1048576);
  EXPECT_EQ(s->bias[0], 0);
  EXPECT_EQ(s->edges[1].step_x, 262144);
  EXPECT_EQ(s->edges[1].step_y, 0);
  EXPECT_EQ(s->edges[1].origin, 0);
  EXPECT_EQ(s->bias[1], -1);
  EXPECT_EQ(s->edges[2].step_x, 0);
  EXPECT_EQ(s->edges[2].step_y, 262144);
  EXPECT_EQ(s->edges[2].origin, 0);
  EXPECT_EQ(s->bias[2], -1);
  // Column 0 and row 0 lie exactly on the left and top edges and drop out. Pixels with x + y = 4
  // lie on the long edge and stay: 1048576 - 4 * 262144 = 0 passes without bias.
  const Pixels want{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {1, 3}};
  EXPECT_EQ(covered_by_definition(*s), want);
  EXPECT_EQ(covered_by_spans(*s), want);
}

TEST(TriangleSetup, CoverageFollowsTheTopLeftRule) {
  struct Case {
    std::array<Point, 3> p;
    Pixels want;
  };
  const Case cases[] = {
      // Centres on the long edge are in, on the left and top edges out.
      {{{{0, 0}, {4, 0}, {0, 4}}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}}},
      // The two halves of the square (1, 1)..(3, 3).
      {{{{1, 1}, {3, 1}, {3, 3}}}, {{2, 1}}},
      {{{{1, 1}, {3, 3}, {1, 3}}}, {{1, 1}, {1, 2}, {2, 2}}},
      // Between two columns of centres: a box, but no pixel.
      {{{{3.6f, 1}, {4.4f, 1}, {3.6f, 5}}}, {}},
  };
  for (const Case& c : cases) {
    const auto s = setup_triangle(kClip, c.p, kFineSubpixelBits);
    // Set-up succeeds for the last case too: its box is column 3 alone, whose centre at 896 units
    // lies left of the triangle's start at 921. Only the edge tests show that it covers nothing.
    ASSERT_TRUE(s);
    EXPECT_EQ(covered_by_definition(*s), c.want);
    EXPECT_EQ(covered_by_spans(*s), c.want);
  }
}

TEST(TriangleSetup, TwoBitPrecision) {
  // At 4 units per pixel the legs are 16 units and the first centre is (2, 2). The three origins
  // add up to the doubled area: 192 + 32 + 32 = 256.
  const auto s = setup_triangle(kClip, {{{0, 0}, {4, 0}, {0, 4}}}, kWideSubpixelBits);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->inv_area, 1.0f / 256.0f);
  EXPECT_EQ(s->edges[0].step_x, -64);
  EXPECT_EQ(s->edges[0].step_y, -64);
  EXPECT_EQ(s->edges[0].origin, 192);
  EXPECT_EQ(s->edges[1].origin, 32);
  EXPECT_EQ(s->edges[2].origin, 32);
  EXPECT_EQ(s->bias[1], -1);
  EXPECT_EQ(s->bias[2], -1);
}

TEST(TriangleSetup, FixedPointTruncatesTowardZero) {
  // -0.3 pixel is -76.8 units: -76, so the box starts at (-76 - 128) >> 8 = -1.
  const auto s = setup_triangle({-10, -10, 100, 100}, {{{-0.3f, 0}, {4, 0}, {-0.3f, 4}}}, kFineSubpixelBits);
  // Flooring -76.8 to -77 would still start the box at -1, since (-77 - 128) >> 8 is -1 as well.
  // The origin of edge 1 is what tells the two roundings apart.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x0, -1);
  // Edge 1 runs up the left side: its value at the first centre (-128 units)
  // is 1024 * (-128 - (-76)).
  EXPECT_EQ(s->edges[1].origin, 1024 * (-128 + 76));
}

TEST(TriangleSetup, RejectedTriangles) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<Point, 3> p;
  };
  const Case cases[] = {
      {"wound the other way", {{{0, 0}, {0, 4}, {4, 0}}}},
      {"degenerate", {{{0, 0}, {2, 2}, {4, 4}}}},
      {"degenerate in fixed point", {{{0, 0}, {1e-3f, 0}, {0, 1e-3f}}}},
      {"infinite", {{{0, 0}, {inf, 0}, {0, 4}}}},
      {"NaN", {{{0, 0}, {4, nan}, {0, 4}}}},
      {"beyond 2^52 units", {{{0, 0}, {1.8e13f, 0}, {0, 4}}}},
      {"outside the clip box", {{{200, 200}, {204, 200}, {200, 204}}}},
      // Passes the range of step 1 (2^44 * 256 = 2^52) but an edge product
      // leaves 64 bits.
      {"edge out of range", {{{0, 0}, {17592186044416.0f, 0}, {0, 10}}}},
  };
  // An empty result carries no reason, so the name identifies a failing case. In the last one,
  // edge 0 has the product 2560 * (2^52 - 128), which is above 2^63, although each coordinate
  // passes its own limit.
  for (const Case& c : cases) EXPECT_FALSE(setup_triangle(kClip, c.p, kFineSubpixelBits)) << c.name;
}

TEST(TriangleSetup, SharedEdgesCoverEveryCentreOnce) {
  // Fans of random triangles around a common point tile their hull: every
  // pixel is covered by at most one triangle, and the spans agree with the
  // definition.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(0.0f, 40.0f);
  for (int round = 0; round < 200; ++round) {
    const Point centre{coord(rng), coord(rng)};
    std::array<Point, 6> ring{};
    for (std::size_t k = 0; k < ring.size(); ++k) {
      // The points are a sixth of a turn apart, and with y down a growing angle gives the positive
      // winding that setup_triangle demands.
      const float angle = static_cast<float>(k) * 1.0471975f;
      const float radius = 3.0f + coord(rng) / 4.0f;
      ring[k] = {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    }
    std::map<std::pair<std::int64_t, std::int64_t>, int> count;
    for (unsigned bits : {kFineSubpixelBits, kWideSubpixelBits}) {
      // Each precision rounds the vertices differently and so covers its own set of pixels; counts
      // from the two must not mix.
      count.clear();
      for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto s = setup_triangle({0, 0, 64, 64}, {centre, ring[k], ring[(k + 1) % ring.size()]}, bits);
        // A centre near 0 can put a whole triangle at negative coordinates, outside the clip box,
        // so an empty result is legitimate here.
        if (!s) continue;
        const Pixels by_spans = covered_by_spans(*s);
        ASSERT_EQ(by_spans, covered_by_definition(*s));
        for (const auto& p : by_spans) ++count[p];
      }
      for (const auto& [p, n] : count) ASSERT_EQ(n, 1) << p.first << "," << p.second;
    }
  }
}

TEST(PreparedDivisor, QuotientsAreExact) {
  std::mt19937_64 rng(11);
  // Powers of two, 1 included, take the shift path and the others the multiplier path; the values
  // next to 2^64 are the largest divisors possible.
  std::vector<std::uint64_t> divisors{1,     2,         3,         7, 64, 255, 256, 1000003, (1ull << 32) + 1,
                                      ~0ull, ~0ull - 1, 1ull << 63};
  // The random shift spreads the divisors over all magnitudes; unshifted values would nearly all
  // be close to 64 bits long.
  for (int k = 0; k < 50; ++k) divisors.push_back(rng() >> (rng() % 64));
  for (std::uint64_t d : divisors) {
    // A shifted value can be 0, which PreparedDivisor treats as 1 but the reference n / d cannot
    // divide by.
    if (d == 0) continue;
    const PreparedDivisor p(d);
    // Around d the quotient changes from 0 to 1, where an error of one would show. For the largest
    // d, d + 1 wraps to 0, which is still a valid dividend.
    for (std::uint64_t n : std::initializer_list<std::uint64_t>{0, 1, d - 1, d, d + 1, ~0ull, ~0ull - 1, 1ull << 63}) {
      ASSERT_EQ(p.quotient(n), n / d) << n << " / " << d;
    }
    for (int k = 0; k < 200; ++k) {
      const std::uint64_t n = rng() >> (rng() % 64);
      ASSERT_EQ(p.quotient(n), n / d) << n << " / " << d;
    }
  }
}

TEST(RowSpan, ExactlyTheOffsetsInsideEveryEdge) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<std::int64_t> value(-5000, 5000);
  std::uniform_int_distribution<std::int64_t> step(-700, 700);
  for (int round = 0; round < 5000; ++round) {
    const std::array<std::int64_t, 3> w{value(rng), value(rng), value(rng)};
    // Even rounds give the second edge a step of 0, so the branches that must not divide are
    // exercised as well.
    const std::array<std::int64_t, 3> s{step(rng), step(rng) * (round % 2), step(rng)};
    const std::array<PreparedDivisor, 3> d{PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s[0]))),
                                           PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s[1]))),
                                           PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s[2])))};
    // Widths run from -2 to 37, so negative and empty rows are included; for those the scan finds
    // nothing and row_span must return nothing.
    const std::int64_t width = round % 40 - 2;
    std::vector<std::int64_t> want;
    for (std::int64_t x = 0; x < width; ++x)
      if (w[0] + s[0] * x >= 0 && w[1] + s[1] * x >= 0 && w[2] + s[2] * x >= 0) want.push_back(x);
    std::vector<std::int64_t> got;
    if (const auto span = row_span(w, s, d, width)) {
      ASSERT_LT(span->start, span->end);
      for (std::int64_t x = span->start; x < span->end; ++x) got.push_back(x);
    }
    ASSERT_EQ(got, want) << round;
  }
}

TEST(SetupGradient, InterpolatesVertexValuesAtPixelCentres) {
  const auto s = setup_triangle(kClip, {{{0, 0}, {8, 0}, {0, 8}}}, kFineSubpixelBits);
  ASSERT_TRUE(s);
  // Each of the first three components is 1 at one vertex only, so it reads back that vertex's
  // weight; the fourth is 1 at all three and reads back their sum.
  const Plane p = setup_gradient(*s, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, s->inv_area);
  // At the centre (0.5, 0.5) vertex 1 weighs 0.5/8 and vertex 2 likewise.
  EXPECT_FLOAT_EQ(p.origin[0], 1.0f - 0.125f);
  EXPECT_FLOAT_EQ(p.origin[1], 0.0625f);
  EXPECT_FLOAT_EQ(p.origin[2], 0.0625f);
  EXPECT_FLOAT_EQ(p.origin[3], 1.0f);
  // One pixel to the right moves an eighth of the way along the 8-pixel leg towards vertex 1, and
  // one row down does the same towards vertex 2.
  EXPECT_FLOAT_EQ(p.dx[1], 0.125f);
  EXPECT_FLOAT_EQ(p.dy[2], 0.125f);
  EXPECT_EQ(p.row, p.origin);
}

}  // namespace
}  // namespace qz::raster
