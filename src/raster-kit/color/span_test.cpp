/*
 * Checks the pixel arithmetic and the span kernels in two stages. Single products and blends are
 * compared with plain integer formulas, and whole spans are then compared between paths. The
 * scalar blend_span is held to reference_blend, while each usable vector path is held to the
 * scalar output, so the first comparison finds wrong arithmetic and the second finds a path that
 * departs from it. Paths that are not usable are skipped, not failed. The random data comes from a
 * generator with a constant seed, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raster-kit/color/color_path.hpp"
#include "raster-kit/color/pixel.hpp"
#include "raster-kit/color/span_kernels.hpp"

namespace qz::raster {
namespace {

constexpr ColorPath kPaths[] = {ColorPath::Scalar, ColorPath::Sse41, ColorPath::Avx2};

// x / 255 rounded to nearest by integer division, independent of the
// shift forms the kernels use.
constexpr std::uint32_t reference_round255(std::uint32_t x) { return (2 * x + 255) / 510; }

std::uint32_t reference_blend(std::uint32_t s, std::uint32_t d) {
  std::uint32_t out = 0;
  // Alpha goes through the same formula as the colours: source alpha 128 over 255 gives 128 + 127
  // = 255.
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint32_t sum = channel(s, k) + reference_round255(channel(d, k) * (255 - alpha_of(s)));
    // Limiting the sum to 255 before the shift keeps an overflowing channel out of its neighbour.
    out |= std::min<std::uint32_t>(sum, 255) << (8 * k);
  }
  return out;
}

// Runs through all 65536 pairs of bytes, so the products reach their maximum of 65025. ASSERT ends
// the test at the first mismatch instead of printing thousands.
TEST(PixelArithmetic, RoundingFormsAgreeWithDivisionForEveryProductOfTwoBytes) {
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t x = a * b;
      ASSERT_EQ(round255(x), reference_round255(x)) << x;
      // The multiply-high form, as in blend2 of the SSE4.1 path.
      ASSERT_EQ(((x + 128) * 257) >> 16, reference_round255(x)) << x;
      // With t = x + 128 this is (t + (t >> 8)) >> 8, the form blend_swar applies to its lanes.
      ASSERT_EQ((x + ((x + 128) >> 8) + 128) >> 8, reference_round255(x)) << x;
    }
  }
}

TEST(PixelArithmetic, ByteConversionAndModulateExamples) {
  EXPECT_EQ(float_to_byte(0.5f), 128u);
  // 0.498 * 255 + 0.5 = 127.49, which truncates to 127, while 0.5 lands exactly on 128.
  EXPECT_EQ(float_to_byte(0.498f), 127u);
  EXPECT_EQ(float_to_byte(1.5f), 255u);
  EXPECT_EQ(float_to_byte(-0.1f), 0u);
  EXPECT_EQ(float_to_byte(std::numeric_limits<float>::quiet_NaN()), 0u);
  // By channel: 128 * 128 / 255 = 64.25 gives 64, 255 * 255 gives 255, 1 * 128 / 255 = 0.502
  // rounds up to 1, and 0 stays 0.
  EXPECT_EQ(modulate(pack(128, 255, 1, 0), pack(128, 255, 128, 9)), pack(64, 255, 1, 0));
  const std::uint32_t c = pack(12, 200, 7, 99);
  EXPECT_EQ(modulate(c, 0xFFFFFFFF), c);
}

struct BlendCase {
  std::uint32_t s, d, expected;
};

// Worked by hand from out = min(255, S + round(D * (255 - a) / 255)).
const BlendCase kBlendCases[] = {
    {pack(10, 20, 30, 128), pack(200, 200, 200, 255), pack(110, 120, 130, 255)},
    {pack(0, 0, 0, 0), pack(1, 2, 3, 4), pack(1, 2, 3, 4)},
    {pack(100, 100, 100, 0), pack(200, 200, 200, 200), pack(255, 255, 255, 200)},
    {pack(200, 0, 0, 200), pack(200, 100, 50, 255), pack(243, 22, 11, 255)},
    {pack(64, 0, 0, 128), pack(200, 100, 50, 255), pack(164, 50, 25, 255)},
    {pack(100, 0, 0, 0), pack(200, 0, 0, 255), pack(255, 0, 0, 255)},
    {pack(9, 8, 7, 255), pack(200, 100, 50, 255), pack(9, 8, 7, 255)},
};

TEST(BlendSpan, WorkedExamplesOnEveryPath) {
  for (ColorPath path : kPaths) {
    if (!usable(path)) continue;
    for (const BlendCase& c : kBlendCases) {
      // Each case at every position of a 7-pixel span, so that vector bodies
      // and tails both see it.
      for (std::size_t at = 0; at < 7; ++at) {
        // The remaining source pixels are 0, so a case sits among empty neighbours and cannot be
        // taken by a whole-run shortcut for opaque pixels. On the SSE4.1 path positions 0 to 3
        // fall into the four-pixel loop, 4 and 5 into the pair loop and 6 into the single tail.
        std::vector<std::uint32_t> src(7, 0), dst(7, pack(5, 6, 7, 8));
        src[at] = c.s;
        dst[at] = c.d;
        color::blend_span(path, src, dst);
        EXPECT_EQ(dst[at], c.expected) << static_cast<int>(path) << " at " << at;
      }
    }
  }
}

// Random pixels with many alphas at 0 and 255, where the paths take shortcuts.
std::vector<std::uint32_t> random_pixels(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint32_t> out(n);
  for (auto& p : out) {
    p = static_cast<std::uint32_t>(rng());
    // A quarter of the pixels lose their alpha but keep their colour, which makes them additive.
    // Another quarter become opaque, and the rest keep a random alpha.
    switch (rng() % 4) {
      case 0: p &= 0x00FFFFFF; break;
      case 1: p |= 0xFF000000; break;
      default: break;
    }
  }
  return out;
}

// Blocks of opaque, empty or mixed pixels at random offsets, so that the
// paths' whole-run shortcuts meet runs that end inside a vector.
std::vector<std::uint32_t> random_runs(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint32_t> out = random_pixels(rng, n);
  for (std::size_t i = 0; i < n;) {
    // Runs are 1 to 11 pixels long, so some cover a whole group of four and others begin or end
    // within one.
    const std::size_t run = 1 + rng() % 11;
    // Kind 0 makes the run opaque, kind 1 empties it, and kind 2 leaves the random pixels.
    const auto kind = static_cast<unsigned>(rng() % 3);
    for (std::size_t k = i; k < std::min(n, i + run); ++k) {
      if (kind == 0) out[k] |= 0xFF000000;
      if (kind == 1) out[k] = 0;
    }
    i += run;
  }
  return out;
}

// One table of lengths reaching prologue, body and tail of every width.
const std::size_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 31, 32, 33, 64, 67};

TEST(SpanKernels, EveryPathWritesTheScalarBytes) {
  std::mt19937 rng(20261219);
  const SpanKernels& scalar = span_kernels(ColorPath::Scalar);
  for (ColorPath path : {ColorPath::Sse41, ColorPath::Avx2}) {
    if (!usable(path)) continue;
    const SpanKernels& k = span_kernels(path);
    for (std::size_t n : kLengths) {
      for (int round = 0; round < 20; ++round) {
        // Even rounds take independent pixels and odd rounds take runs, so both the mixed groups
        // and the whole-run shortcuts are visited.
        const auto src = round % 2 == 0 ? random_pixels(rng, n) : random_runs(rng, n);
        const auto dst = random_pixels(rng, n);
        // Drawn through random_pixels so that alpha 0 and 255 come up often; blend_color treats
        // both apart from the other alphas.
        const std::uint32_t c = random_pixels(rng, 1)[0];
        const std::uint32_t texel = random_pixels(rng, 1)[0];
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " length " << n);

        // The kernels write in place, so both buffers start again from dst before each kernel is
        // compared.
        auto want = dst, got = dst;
        scalar.blend_span(src.data(), want.data(), n);
        k.blend_span(src.data(), got.data(), n);
        EXPECT_EQ(got, want);
        // Ties the scalar result to the formula; without this, an error shared by all paths would
        // pass.
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(want[i], reference_blend(src[i], dst[i]));

        want = dst, got = dst;
        scalar.store_color(want.data(), n, c);
        k.store_color(got.data(), n, c);
        EXPECT_EQ(got, want);

        want = dst, got = dst;
        scalar.blend_color(want.data(), n, c);
        k.blend_color(got.data(), n, c);
        EXPECT_EQ(got, want);

        want = dst, got = dst;
        scalar.source_over(src.data(), c, want.data(), n);
        k.source_over(src.data(), c, got.data(), n);
        EXPECT_EQ(got, want);

        // A gradient running past both ends of 0..1, so that clamping shows.
        GradientState a{{0.013f, -0.021f, 0.037f, 0.0051f}, {}, {}, {-0.2f, 1.1f, 0.3f, 0.5f}};
        // Each path needs its own state, because gradient_span advances the one it is given. In
        // these gradients red rises above 0 after 16 steps (-0.2 + 0.208), green falls below 1
        // after 5 and blue passes 1 after 19.
        GradientState b = a;
        want = dst, got = dst;
        scalar.gradient_span(texel, a, want.data(), n);
        k.gradient_span(texel, b, got.data(), n);
        EXPECT_EQ(got, want);
        // The states are compared exactly, so a path must make the same float additions in the
        // same order and not merely store the same bytes.
        EXPECT_EQ(a.current, b.current);
      }
    }
  }
}

TEST(SpanKernels, ScalarGradientSpanMatchesPerPixelFormula) {
  GradientState g{{0.1f, 0.05f, -0.1f, 0.0f}, {}, {}, {0.0f, 0.5f, 1.0f, 1.0f}};
  std::vector<std::uint32_t> dst(3, pack(0, 0, 0, 255));
  blend::gradient_span(ColorPath::Scalar, 0xFFFFFFFF, g, dst);
  // Colours (0, 0.5, 1), (0.1, 0.55, 0.9), (0.2, 0.6, 0.8) at alpha 1 replace
  // the black: bytes of c * 255 + 0.5.
  EXPECT_EQ(dst[0], pack(0, 128, 255, 255));
  // Green is 0.55 * 255 + 0.5 = 140.75, truncated to 140; blue is 0.9 * 255 + 0.5 = 230.
  EXPECT_EQ(dst[1], pack(26, 140, 230, 255));
  EXPECT_EQ(dst[2], pack(51, 153, 204, 255));
  // Repeats the kernel's own additions, since three rounded steps of 0.1f need not equal 0.3f and
  // the comparison is exact.
  const float c0 = 0.0f + 0.1f, c1 = c0 + 0.1f, c2 = c1 + 0.1f;
  EXPECT_EQ(g.current[0], c2);
}

}  // namespace
}  // namespace qz::raster
