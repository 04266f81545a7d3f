// Build-time artwork: draws the player's printed artwork (a 768 × 512 RGB
// print), the product mark (256 × 256 RGBA) and the window icon (128 × 128
// RGBA) procedurally, encodes them as PNG through libpng and writes them
// to a folder and, as byte arrays, into one C++ source the kit compiles.
// Everything is computed from fixed numbers: the bytes are the same on
// every run.
//
// Usage: qz_artwork <png folder> <output .cpp>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // straight colour, 0..1
};

Rgba hex(std::uint32_t rgb, double a = 1) {
  return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, a};
}
Rgba mix(Rgba x, Rgba y, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
// `top` over `bottom`, straight colours.
Rgba over(Rgba top, Rgba bottom) {
  const double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {};
  auto ch = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), a};
}
Rgba with_alpha(Rgba c, double a) { return {c.r, c.g, c.b, c.a * a}; }

// Signed distance to a rounded box centred at the origin.
double rounded_box(double x, double y, double hx, double hy, double r) {
  const double qx = std::abs(x) - hx + r, qy = std::abs(y) - hy + r;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The printed artwork, x in 0..768 and y in 0..512: a dusk sky over a
// striped sun, sound rings rising from the lower left, a halftone haze and
// a keyboard along the bottom edge.
Rgba print_at(double x, double y) {
  Rgba c = y < 300 ? mix(hex(0x10343f), hex(0x7a3a4c), y / 300) : mix(hex(0x7a3a4c), hex(0xe59a4a), (y - 300) / 150);
  // The sun, its lower half cut by widening stripes.
  const double sx = 520, sy = 250, sr = 150;
  const double sd = std::hypot(x - sx, y - sy);
  if (sd < sr) {
    const bool cut = y > sy && std::fmod(y - sy, 26.0) < 4 + (y - sy) / 14;
    if (!cut) c = mix(hex(0xffe08a), hex(0xf06a3c), (y - (sy - sr)) / (2 * sr));
  }
  const double glow = std::exp(-std::pow(std::max(sd - sr, 0.0) / 60, 2)) * 0.25;
  c = mix(c, hex(0xffc66b), glow);
  // Sound rings around a point below the lower left corner.
  const double rd = std::hypot(x - 110, y - 470);
  for (int k = 1; k <= 7; ++k) {
    const double ring = std::abs(rd - 48.0 * k);
    if (ring < 2.2 && x < 480) c = mix(c, hex(0xf4e6c7), (1 - ring / 2.2) * (1 - k / 9.0));
  }
  // Halftone haze: dots that grow toward the horizon.
  if (y > 330 && y < 452) {
    const double cx = std::floor(x / 12) * 12 + 6, cy = std::floor(y / 12) * 12 + 6;
    const double dot = (cy - 330) / 122 * 5.2;
    if (std::hypot(x - cx, y - cy) < dot) c = mix(c, hex(0x2b1a2a), 0.55);
  }
  // The keyboard: 32 white keys with the black keys of each octave.
  if (y >= 452) {
    const double key_w = 768.0 / 32;
    const int key = static_cast<int>(x / key_w);
    const double in_key = x - key * key_w;
    c = in_key < 1.5 ? hex(0x3a3330) : hex(0xf6efe2);
    const int degree = key % 7;
    const bool has_black_right = degree != 2 && degree != 6;
    const double edge = (key + 1) * key_w;
    if (y < 488 && has_black_right && std::abs(x - edge) < key_w * 0.3) c = hex(0x1a1615);
    if (y < 454) c = hex(0x2b1a2a);
  }
  c.a = 1;
  return c;
}

// The product mark in unit coordinates (0..1): a rounded badge holding a
// cream "Q" ring whose tail is a level bar, three bars of a meter inside.
Rgba mark_at(double u, double v) {
  const double x = u - 0.5, y = v - 0.5;
  Rgba c{};
  const double badge = rounded_box(x, y, 0.46, 0.46, 0.2);
  if (badge < 0) c = mix(hex(0x1b6b63), hex(0x10243f), (u + v) / 2);
  c.a = std::clamp(-badge * 256, 0.0, 1.0);
  const double ring = std::abs(std::hypot(x, y + 0.02) - 0.25) - 0.055;
  const double tail = segment_distance(x, y, 0.1, 0.14, 0.27, 0.31) - 0.055;
  const double q = std::min(ring, tail);
  c = over(with_alpha(hex(0xf4e6c7), std::clamp(-q * 256, 0.0, 1.0)), c);
  for (int k = 0; k < 3; ++k) {
    const double bx = -0.09 + 0.09 * k;
    const double h = 0.05 + 0.045 * k;
    const double bar = rounded_box(x - bx, y - 0.06 + h, 0.025, h, 0.02);
    c = over(with_alpha(hex(0xffb44b), std::clamp(-bar * 256, 0.0, 1.0)), c);
  }
  return c;
}

template <class Scene>
std::vector<Rgba> render(std::uint32_t w, std::uint32_t h, double unit, Scene scene) {
  constexpr int kSamples = 3;  // 3 × 3 per pixel
  std::vector<Rgba> out(std::size_t{w} * h);
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t i = 0; i < w; ++i) {
      Rgba sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (i + (sx + 0.5) / kSamples) * unit, y = (j + (sy + 0.5) / kSamples) * unit;
          const Rgba s = scene(x, y);
          sum.r += s.r * s.a;
          sum.g += s.g * s.a;
          sum.b += s.b * s.a;
          sum.a += s.a;
        }
      }
      Rgba& px = out[std::size_t{j} * w + i];
      px.a = sum.a / (kSamples * kSamples);
      if (sum.a > 0) px = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, px.a};
    }
  }
  return out;
}

struct Sink {
  std::vector<std::uint8_t> bytes;
};
void append(png_structp p, png_bytep data, png_size_t n) {
  auto* s = static_cast<Sink*>(png_get_io_ptr(p));
  s->bytes.insert(s->bytes.end(), data, data + n);
}
void flush(png_structp) {}

struct Encoding {
  Sink sink;
  std::vector<std::uint8_t> rows;
};

// PNG of the pixels (straight colour), RGB when `alpha` is false.
bool encode(const std::vector<Rgba>& px, std::uint32_t w, std::uint32_t h, bool alpha, Encoding& e) {
  const std::size_t channels = alpha ? 4 : 3;
  e.rows.resize(std::size_t{w} * h * channels);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const double ch[4] = {px[i].r, px[i].g, px[i].b, px[i].a};
    for (std::size_t c = 0; c < channels; ++c)
      e.rows[i * channels + c] = static_cast<std::uint8_t>(std::lround(std::clamp(ch[c], 0.0, 1.0) * 255));
  }
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!p) return false;
  png_infop info = png_create_info_struct(p);
  if (!info || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, &e.sink, append, flush);
  png_set_compression_level(p, 9);
  png_set_IHDR(p, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(p, e.rows.data() + std::size_t{y} * w * channels);
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return true;
}

struct Asset {
  const char* file;
  const char* symbol;
  std::vector<std::uint8_t> png;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qz_artwork <png folder> <output .cpp>\n");
    return 2;
  }
  std::vector<Asset> assets;
  auto add = [&](const char* file, const char* symbol, const std::vector<Rgba>& px, std::uint32_t w, std::uint32_t h,
                 bool alpha) {
    Encoding e;
    if (!encode(px, w, h, alpha, e)) {
      std::fprintf(stderr, "qz_artwork: encoding %s failed\n", file);
      return false;
    }
    assets.push_back({file, symbol, std::move(e.sink.bytes)});
    return true;
  };
  if (!add("player-print.png", "player_print", render(768, 512, 1.0, print_at), 768, 512, false)) return 1;
  if (!add("product-mark.png", "product_mark", render(256, 256, 1.0 / 256, mark_at), 256, 256, true)) return 1;
  if (!add("window-icon.png", "window_icon", render(128, 128, 1.0 / 128, mark_at), 128, 128, true)) return 1;

  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const Asset& a : assets) {
    std::ofstream png(folder / a.file, std::ios::binary);
    png.write(reinterpret_cast<const char*>(a.png.data()), static_cast<std::streamsize>(a.png.size()));
    if (!png) {
      std::fprintf(stderr, "qz_artwork: cannot write %s\n", (folder / a.file).c_str());
      return 1;
    }
  }
  const std::filesystem::path cpp = argv[2];
  std::filesystem::create_directories(cpp.parent_path());
  std::ofstream out(cpp);
  out << "// Generated by qz_artwork: the kit's built-in PNG artwork.\n\n"
         "#include \"ivask-kit/primitives/artwork.hpp\"\n\n"
         "namespace qz::ivask::artwork {\nnamespace {\n";
  for (const Asset& a : assets) {
    out << "constexpr std::uint8_t k_" << a.symbol << "[" << a.png.size() << "] = {";
    for (std::size_t i = 0; i < a.png.size(); ++i) out << (i ? "," : "") << (i % 24 ? "" : "\n") << unsigned{a.png[i]};
    out << "};\n";
  }
  out << "}  // namespace\n\n";
  for (const Asset& a : assets)
    out << "std::span<const std::uint8_t> " << a.symbol << "_png() { return k_" << a.symbol << "; }\n";
  out << "\n}  // namespace qz::ivask::artwork\n";
  if (!out) {
    std::fprintf(stderr, "qz_artwork: cannot write %s\n", cpp.c_str());
    return 1;
  }
  return 0;
}
