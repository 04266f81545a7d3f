/*
 * Produces a stereo reverb from a pre-delay, early reflections, diffusers and eight feedback delay
 * lines, in a basic and an acoustic variant chosen by acoustic_. update() and update_acoustic()
 * only store values or small derived gains; process_frame() moves pre-delay and size towards them
 * and calls prepare() once per interval to rebuild the filters. The acoustic variant cross-fades
 * between delay lengths, adds cross-channel reflections, splits the decay into three bands and
 * ducks the wet signal. All delays live in rings_, whose lengths come from layout(), and within a
 * frame rings are read before they are pushed.
 */
#include "fx-core/spatial/room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

enum : std::size_t {
  kMix,
  kPredelay,
  kDecay,
  kSize,
  kDiffusion,
  kLateMix,
  kHighRatio,
  kCrossover,
  kLowCut,
  kHighCut,
  kWidth,
  kLfoRate,
  kDepth
};

// Ring order.
enum : std::size_t { kPreLeft, kPreRight, kEarlyLeft, kEarlyRight, kFirstDiffuser = 4, kFirstLine = 10 };

constexpr std::array<std::array<double, 4>, 2> kEarlyMs = {{{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
constexpr std::array<float, 4> kEarlyWeight = {0.57f, -0.29f, 0.22f, 0.15f};
// The first three delays belong to the left channel and the last three to the right, matching the
// index 3 * c + s in process_frame().
constexpr std::array<double, 6> kDiffuserMs = {2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
constexpr std::array<float, 3> kDiffuserCoefficient = {0.71f, -0.67f, 0.64f};
// Four plus and four minus signs make the right mix orthogonal to the left one, which adds all
// lines with plus. The plus lines are also the ones kTakesSum feeds with the channel sum; the
// others receive the difference. Change both tables together to keep that pairing.
constexpr std::array<float, Room::kLines> kRightSign = {1, -1, 1, -1, -1, 1, -1, 1};
constexpr std::array<bool, Room::kLines> kTakesSum = {true, false, true, false, false, true, false, true};
// Cross-channel early reflections: the other channel's early ring.
constexpr std::array<std::array<double, 2>, 2> kCrossMs = {{{7.9, 15.6}, {9.1, 20.6}}};
constexpr float kInverseRootEight = 0.35355338f;
constexpr double kLn001 = -6.907755278982137;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives 0 at 0 Hz, which process_frame() takes as the sign to skip the low cut.
float one_pole_cut(double hz, double rate) noexcept {
  return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate));
}

// Solves the one-pole low-pass equation a^2 + 2ra - 2r = 0, with r = 1 - cos(2 pi hz / rate), so
// the response is -3 dB exactly at hz.
float bilinear_pole(double hz, double rate) noexcept {
  const double s = std::sin(std::numbers::pi * hz / rate);
  const double r = 2.0 * s * s;
  return static_cast<float>(std::sqrt((2.0 + r) * r) - r);
}

float split_coefficient(double hz, double rate) noexcept {
  const double g = std::tan(std::numbers::pi * hz / rate);
  return static_cast<float>(g / (1.0 + g));
}

Room::Layout checked_layout(float rate) {
  auto l = Room::layout(rate);
  QZ_CHECK(l.has_value(), "room rings at an unusable sample rate");
  return *l;
}

// The glide lasts 24 ms, 1152 frames at 48000, and never less than one frame.
std::uint64_t glide_frames(double rate) noexcept {
  return std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(0.024 * rate));
}

Stereo<float> widened(Stereo<float> x, double width) noexcept {
  // Returning early at width 1 keeps the exact bits, which the mid/side round trip could change by
  // rounding. Width 0 gives mono.
  if (width == 1.0) return x;
  const float mid = 0.5f * (x.left + x.right);
  const float side = 0.5f * (x.left - x.right) * static_cast<float>(width);
  return {mid + side, mid - side};
}

// The eighteen acoustic values in the room's thirteen slots.
std::array<double, Room::kValues> block_of(std::span<const double> a) noexcept {
  // Reorders the acoustic values into the slot order of the enum above. Positions 4, 10, 11, 16
  // and 17 have no slot here; store_acoustic() takes them.
  return {a[0], a[2], a[1], a[3], a[6], a[5], a[12], a[13], a[14], a[15], a[7], a[8], a[9]};
}

}  // namespace

// Ring lengths allow for a size of 2: the early rings hold twice their longest tap, for example 2
// x 27.3 = 54.6 ms, and each line gets 2 ms more for modulation. The first ring that cannot be
// sized ends the loop and its error is returned.
Result<Room::Layout, dsp::StorageLayoutError> Room::layout(double rate) noexcept {
  std::array<double, kRings> ms{};
  ms[kPreLeft] = ms[kPreRight] = 250.0;
  ms[kEarlyLeft] = 54.6;
  ms[kEarlyRight] = 63.4;
  for (std::size_t i = 0; i < 6; ++i) ms[kFirstDiffuser + i] = kDiffuserMs[i];
  for (std::size_t i = 0; i < kLines; ++i) ms[kFirstLine + i] = 2.0 * kLineMs[i] + 2.0;
  Layout layout{};
  for (std::size_t i = 0; i < kRings; ++i) {
    auto size = history::ring_size(rate, ms[i]);
    if (!size) return std::unexpected(size.error());
    layout[i] = *size;
  }
  return layout;
}

namespace {

std::array<HistoryRing, Room::kRings> rings_of(const Room::Layout& layout) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<HistoryRing, Room::kRings>{HistoryRing(layout[I].length)...};
  }
  (std::make_index_sequence<Room::kRings>{});
}

}  // namespace

Room::Room(const Layout& layout, std::span<const double> values, float rate)
    : rings_(rings_of(layout)),
      rate_(rate),
      predelay_glide_(0.0, glide_frames(rate)),
      size_glide_(1.0, glide_frames(rate)) {
  QZ_CHECK(values.size() == kValues, "room descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
  for (std::size_t i = 0; i < kLines; ++i) line_base_[i] = kLineMs[i] * rate_ * 0.001;
  for (std::size_t i = 0; i < 6; ++i) diffuser_[i] = kDiffuserMs[i] * rate_ * 0.001;
  // Control interval in whole frames: 48000 gives 24, 44100 gives 22 after truncation.
  interval_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::trunc(rate_ / 2000.0)));
  predelay_ = v_[kPredelay] * rate_ * 0.001;
  size_ = v_[kSize];
  // prepare() compares against this cache; NaN matches no input, so the first call computes
  // everything. size_ has to be set by then, because the decay gains depend on it.
  prepared_.fill(kNaN);
  prepare();
}

Room::Room(float rate, std::span<const double> values) : Room(checked_layout(rate), values, rate) {}

Room Room::new_acoustic(const Layout& layout, std::span<const double> values, float rate) {
  QZ_CHECK(values.size() == kAcousticValues, "acoustic room descriptor shape");
  const auto block = block_of(values);
  Room room(layout, block, rate);
  room.acoustic_ = true;
  // The delegated constructor started the glides at 0 and 1. Settling them on the requested values
  // keeps the first frames from fading in from those lengths.
  room.predelay_glide_.to = room.predelay_;
  room.predelay_glide_.settle();
  room.size_glide_.to = room.size_;
  room.size_glide_.settle();
  room.duck_attack_ = static_cast<float>(1.0 - std::exp(-1000.0 / (6.0 * room.rate_)));
  // NaN here makes store_acoustic() compute both ducking coefficients; it must run before
  // prepare(), which reads the low ratio and low crossover.
  room.duck_db_ = kNaN;
  room.duck_release_ms_ = kNaN;
  room.store_acoustic(values);
  room.prepare();
  return room;
}

AcousticRoom::AcousticRoom(float rate, std::span<const double> values)
    : room(Room::new_acoustic(checked_layout(rate), values, rate)) {}

void Room::set_width_bass_and_ducking(double early_width, double low_ratio, double low_crossover, double duck_db,
                                      double duck_release_ms) noexcept {
  early_width_ = early_width;
  low_ratio_ = low_ratio;
  low_crossover_ = low_crossover;
  // Stored as gain minus 1 so that duck() divides by the full gain at envelope 1: 12 dB gives a
  // scale of 2.98 and a wet gain near 1 / 3.98. At 0 dB the scale is 0 and nothing is ducked.
  if (studio::differs(duck_db, duck_db_)) duck_scale_ = static_cast<float>(studio::db_to_gain(duck_db) - 1.0);
  if (studio::differs(duck_release_ms, duck_release_ms_)) {
    duck_release_ = static_cast<float>(1.0 - std::exp(-1000.0 / (rate_ * duck_release_ms)));
  }
  duck_db_ = duck_db;
  duck_release_ms_ = duck_release_ms;
}

void Room::store_acoustic(std::span<const double> values) noexcept {
  set_width_bass_and_ducking(values[4], values[10], values[11], values[16], values[17]);
}

// Coefficients are left alone here. The next prepare() notices the difference, while mix, width
// and the delay targets are read directly by the next frame.
void Room::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "room descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
}

void Room::update_acoustic(std::span<const double> values) noexcept {
  QZ_CHECK(acoustic_, "acoustic room");
  QZ_CHECK(values.size() == kAcousticValues, "acoustic room descriptor shape");
  const auto block = block_of(values);
  std::copy(block.begin(), block.end(), v_.begin());
  store_acoustic(values);
}

void Room::set_line_decay(double size) noexcept {
  for (std::size_t i = 0; i < kLines; ++i) {
    // Rounded to whole frames because the acoustic lines recirculate at whole-frame delays; the
    // gain has to match the length actually used.
    const auto n = static_cast<double>(base::round_saturate<std::uint64_t>(rate_ * kLineMs[i] * size / 1000.0));
    // Makes the level fall to 0.001 after the decay time. A 50 ms line with a 2 s decay gets
    // exp(-0.173) = 0.841 per pass, and 40 passes multiply to 0.001. The ratios scale that time
    // per band: a low ratio of 2 raises the low gain to 0.917.
    const double r = (n / rate_) * kLn001 / v_[kDecay];
    decay_[i].low = static_cast<float>(std::exp(r / low_ratio_));
    decay_[i].mid = static_cast<float>(std::exp(r));
    decay_[i].high = static_cast<float>(std::exp(r / v_[kHighRatio]));
  }
  split_low_ = split_coefficient(low_crossover_, rate_);
  split_high_ = split_coefficient(v_[kCrossover], rate_);
}

void Room::prepare() noexcept {
  // Everything the derived filters depend on. The basic room uses constants in the last two
  // places, so the acoustic fields cannot trigger a rebuild there. size_ is the moving size, so a
  // glide rebuilds the gains at each interval.
  const std::array<double, 8> inputs{v_[kDecay],
                                     size_,
                                     v_[kHighRatio],
                                     v_[kCrossover],
                                     v_[kLowCut],
                                     v_[kHighCut],
                                     acoustic_ ? low_ratio_ : 1.0,
                                     acoustic_ ? low_crossover_ : 0.0};
  bool same = true;
  for (std::size_t i = 0; i < inputs.size(); ++i) same = same && !studio::differs(inputs[i], prepared_[i]);
  if (same) return;
  prepared_ = inputs;
  damping_ = bilinear_pole(v_[kCrossover], rate_);
  input_cut_ = one_pole_cut(v_[kLowCut], rate_);
  wet_cut_ = bilinear_pole(v_[kHighCut], rate_);
  if (acoustic_) {
    set_line_decay(size_);
    return;
  }
  for (std::size_t i = 0; i < kLines; ++i) {
    const double a = -std::log(1000.0) * kLineMs[i] * size_ * 0.001 / v_[kDecay];
    const double g = std::exp(a);
    const double h = std::exp(a / v_[kHighRatio]);
    // The low-passed signal is scaled by the first value and the raw one by the second, so lows
    // get (g - h) + h = g and damped highs tend towards h.
    pairs_[i] = {static_cast<float>(g - h), static_cast<float>(h)};
  }
}

// Clears the audio history but keeps the coefficients. Pre-delay and size jump to their targets,
// and the zero countdown makes the next frame call prepare(), which recomputes only if an input
// changed.
void Room::reset() noexcept {
  for (auto& r : rings_) r.reset();
  phase1_ = phase2_ = 0.0;
  input_state_ = {};
  damping_state_ = {};
  wet_state_ = {};
  for (auto& d : decay_) d.state_low = d.state_high = 0.0f;
  predelay_ = v_[kPredelay] * rate_ * 0.001;
  size_ = v_[kSize];
  if (acoustic_) {
    predelay_glide_.to = predelay_;
    predelay_glide_.settle();
    size_glide_.to = size_;
    size_glide_.settle();
  }
  envelope_ = 0.0f;
  countdown_ = 0;
}

float Room::line_filter(std::size_t line, float x) noexcept {
  QZ_CHECK(line < kLines, "room line index above 7");
  LineDecay& d = decay_[line];
  // Adding the same step to output and state is a trapezoidal integrator. The three bands returned
  // below add up to x, so equal gains leave only a plain level change.
  const float d1 = (x - d.state_low) * split_low_;
  const float lp1 = d.state_low + d1;
  d.state_low = studio::flushed(lp1 + d1);
  const float d2 = (x - d.state_high) * split_high_;
  const float lp2 = d.state_high + d2;
  d.state_high = studio::flushed(lp2 + d2);
  return d.low * lp1 + d.mid * (lp2 - lp1) + d.high * (x - lp2);
}

Stereo<float> Room::duck(Stereo<float> dry, Stereo<float> wet) noexcept {
  const float p = studio::larger(std::fabs(dry.left), std::fabs(dry.right));
  // Maps the dry peak into 0 to 1, with 0.125 giving 0.5, so the envelope cannot ask for more
  // reduction than the configured amount.
  const float level = p / (0.125f + p);
  envelope_ = studio::flushed(envelope_ + (level - envelope_) * (envelope_ < level ? duck_attack_ : duck_release_));
  const float gain = 1.0f / (1.0f + envelope_ * duck_scale_);
  return {wet.left * gain, wet.right * gain};
}

// Reads the opposite channel's early ring at delays scaled by size. Both taps are taken before the
// channel loop; inside it, the right channel would find the left ring already one frame further
// on.
float Room::output_tap(std::size_t channel, const GlideStep<double>& size) const noexcept {
  QZ_CHECK(channel < 2, "a stereo processor has channels 0 and 1");
  const HistoryRing& other = rings_[channel == 0 ? kEarlyRight : kEarlyLeft];
  const double per_ms = rate_ * 0.001;
  return 0.24f * DelayGlide::read_scaled(other, size, kCrossMs[channel][0], per_ms) -
         0.12f * DelayGlide::read_scaled(other, size, kCrossMs[channel][1], per_ms);
}

float Room::predelay_read(const HistoryRing& ring, float x, double d) const noexcept {
  // The current sample is not in the ring yet, so delays below one frame blend x with the newest
  // stored sample: 0.25 gives three quarters of x.
  if (d < 1.0) return x + (ring.at(1) - x) * static_cast<float>(d);
  return ring.read_linear(d);
}

Stereo<float> Room::process_frame(float left, float right) noexcept {
  // 1. Pre-delay and size.
  const double predelay_target = v_[kPredelay] * rate_ * 0.001;
  GlideStep<double> pre{};
  GlideStep<double> size{};
  if (acoustic_) {
    pre = predelay_glide_.step(predelay_target);
    size = size_glide_.step(v_[kSize]);
    size_ = size.from + size.weight * (size.to - size.from);
    predelay_ = pre.to;
  } else {
    // The basic room slides its read positions instead of cross-fading. Pre-delay moves at most
    // 0.45 frames per frame, and the size step limits a 62.98 ms line to a quarter frame, so
    // changes bend the pitch slightly rather than click.
    predelay_ += std::clamp(predelay_target - predelay_, -0.45, 0.45);
    const double step = 0.25 / (rate_ * 0.001 * 62.98);
    size_ += std::clamp(v_[kSize] - size_, -step, step);
    // Weight 1 marks a finished glide, so the shared reads below use the single position.
    pre = {predelay_, predelay_, 1.0};
    size = {size_, size_, 1.0};
  }

  // 2. Coefficients.
  if (countdown_ == 0) {
    prepare();
    countdown_ = interval_;
  }
  --countdown_;

  // 3. Cross-channel early reflections, before this frame's pushes.
  std::array<float, 2> cross{};
  if (acoustic_) cross = {output_tap(0, size), output_tap(1, size)};

  // 4. Per channel: low cut, pre-delay, early reflections, diffusion.
  const std::array<float, 2> dry{left, right};
  std::array<float, 2> early{};
  std::array<float, 2> diffused{};
  const double per_ms = rate_ * 0.001;
  const auto diffusion = static_cast<float>(v_[kDiffusion]);
  for (std::size_t c = 0; c < 2; ++c) {
    float x = dry[c];
    if (input_cut_ != 0.0f) {
      input_state_[c] = studio::flushed(input_state_[c] + input_cut_ * (x - input_state_[c]));
      x -= input_state_[c];
    }
    HistoryRing& pre_ring = rings_[kPreLeft + c];
    float p = predelay_read(pre_ring, x, pre.to);
    // The second read is needed only while a glide is under way.
    if (pre.weight != 1.0) p = glide_mix(predelay_read(pre_ring, x, pre.from), p, pre.weight);
    pre_ring.push(x);

    HistoryRing& early_ring = rings_[kEarlyLeft + c];
    float e = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
      e += kEarlyWeight[k] * DelayGlide::read_scaled(early_ring, size, kEarlyMs[c][k], per_ms);
    }
    early[c] = e;
    early_ring.push(p);

    float in = p;
    for (std::size_t s = 0; s < 3; ++s) {
      HistoryRing& ring = rings_[kFirstDiffuser + 3 * c + s];
      const float delayed = ring.read_linear(diffuser_[3 * c + s]);
      // Each diffuser is an all-pass whose coefficient shrinks with diffusion. At 0 it would be a
      // pure delay, so the blend after this loop returns the undelayed p in that case.
      const float k = kDiffuserCoefficient[s] * diffusion;
      const float v = in + k * delayed;
      ring.push(v);
      in = delayed - k * v;
    }
    diffused[c] = p + (in - p) * diffusion;
  }

  // 5. Network.
  const double theta1 = 2.0 * std::numbers::pi * phase1_;
  const double theta2 = 2.0 * std::numbers::pi * phase2_;
  phase1_ += v_[kLfoRate] / rate_;
  if (phase1_ >= 1.0) phase1_ -= 1.0;
  phase2_ += 1.317 * v_[kLfoRate] / rate_;
  if (phase2_ >= 1.0) phase2_ -= 1.0;
  const double depth = rate_ * 0.001 * v_[kDepth];
  const double s1 = std::sin(theta1);
  const double c1 = std::cos(theta1);
  const double s2 = std::sin(theta2);
  const double c2 = std::cos(theta2);
  // Each LFO drives four lines a quarter cycle apart. The offsets of a group add up to zero, so
  // the average line length does not move with the modulation.
  const std::array<double, kLines> offset{depth * s1, -depth * c1, -depth * s1, depth * c1,
                                          depth * s2, -depth * c2, -depth * s2, depth * c2};
  std::array<float, kLines> out{};
  std::array<float, kLines> fb{};
  for (std::size_t i = 0; i < kLines; ++i) {
    const HistoryRing& ring = rings_[kFirstLine + i];
    if (!acoustic_) {
      const float y = ring.read_linear(line_base_[i] * size_ + offset[i]);
      damping_state_[i] = studio::flushed(damping_state_[i] + damping_ * (y - damping_state_[i]));
      out[i] = y;
      fb[i] = damping_state_[i] * pairs_[i][0] + y * pairs_[i][1];
    } else {
      // The loop is fed from whole-frame reads, so interpolation loss does not build up over
      // repeated passes. Only the output uses the modulated position.
      const auto whole = [&](double s) {
        return static_cast<double>(base::round_saturate<std::uint64_t>(line_base_[i] * s));
      };
      const double to = whole(size.to);
      float plain = ring.at(static_cast<std::uint64_t>(to));
      float moved = offset[i] != 0.0 ? ring.read_cubic(to + offset[i]) : plain;
      if (size.weight != 1.0) {
        const double from = whole(size.from);
        const float plain_from = ring.at(static_cast<std::uint64_t>(from));
        const float moved_from = offset[i] != 0.0 ? ring.read_cubic(from + offset[i]) : plain_from;
        plain = glide_mix(plain_from, plain, size.weight);
        moved = glide_mix(moved_from, moved, size.weight);
      }
      out[i] = moved;
      fb[i] = line_filter(i, plain);
    }
  }
  float late_l = 0.0f;
  float late_r = 0.0f;
  for (std::size_t i = 0; i < kLines; ++i) {
    late_l += out[i];
    late_r += kRightSign[i] * out[i];
  }
  late_l *= kInverseRootEight;
  late_r *= kInverseRootEight;

  // Unnormalised fast Walsh-Hadamard mixing.
  for (std::size_t span = 1; span < kLines; span *= 2) {
    for (std::size_t i = 0; i < kLines; i += 2 * span) {
      for (std::size_t j = i; j < i + span; ++j) {
        const float a = fb[j];
        const float b = fb[j + span];
        fb[j] = a + b;
        fb[j + span] = a - b;
      }
    }
  }
  const float sum = (diffused[0] + diffused[1]) * kInverseRootEight * 0.67f;
  const float difference = (diffused[0] - diffused[1]) * kInverseRootEight * 0.67f;
  for (std::size_t i = 0; i < kLines; ++i) {
    // Pushed after all eight lines were read, since each new value depends on every line.
    rings_[kFirstLine + i].push(fb[i] * kInverseRootEight + (kTakesSum[i] ? sum : difference));
  }

  // 6. Output.
  Stereo<float> e{early[0], early[1]};
  Stereo<float> late{late_l, late_r};
  if (acoustic_) {
    // Early and late parts have separate widths here; the basic room widens the finished wet
    // signal once instead.
    e = widened({0.89f * e.left + cross[0], 0.89f * e.right + cross[1]}, early_width_);
    late = widened(late, v_[kWidth]);
  }
  const auto late_mix = static_cast<float>(v_[kLateMix]);
  const std::array<float, 2> wet_in{e.left * (1.0f - late_mix) + late.left * late_mix,
                                    e.right * (1.0f - late_mix) + late.right * late_mix};
  for (std::size_t c = 0; c < 2; ++c) {
    wet_state_[c] = studio::flushed(wet_state_[c] + wet_cut_ * (wet_in[c] - wet_state_[c]));
  }
  Stereo<float> wet{wet_state_[0], wet_state_[1]};
  if (acoustic_) wet = duck({left, right}, wet);
  // Returns the input bits untouched, but only after rings, filters and envelope have advanced, so
  // raising the mix later brings in a running reverb tail.
  if (v_[kMix] == 0.0) return {left, right};
  if (!acoustic_) wet = widened(wet, v_[kWidth]);
  const auto mix = static_cast<float>(v_[kMix]);
  return {left * (1.0f - mix) + wet.left * mix, right * (1.0f - mix) + wet.right * mix};
}

// Handles the shorter of the two lengths and leaves any further output samples unwritten. Both
// inputs of a frame are read before either output is written, so the blocks may be the same
// buffers.
void Room::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
