#pragma once
// The additive source: up to 64 sine partials of the key, each with its
// frequency ratio, signed level, phase offset and a contour envelope that
// the envelope gate starts and releases, scaled by the partial's envelope
// amount; the phase modulation input is scaled by each partial's ratio,
// and partials near the Nyquist frequency fade out smoothly.
//
// Controls 0 .. 6 as an FM operator's (ratio, transpose, fine, level, phase
// modulation index, note start phase, restart on note); per partial 14 from
// 7 + 14k: ratio, signed level, phase offset, envelope amount, the nine
// contour settings, reset level on gate. Inputs: frequency, transpose,
// linear FM, phase modulation, envelope gate.
//
// Render thread; allocates nothing (the partials are built with it).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "synth-core/kernels/envelope/contour.hpp"
#include "synth-core/modular/runtime/tuning.hpp"
#include "synth-core/patch/shape.hpp"

namespace qz::synth {

// The longest run the additive and spectral sources render at once.
inline constexpr std::size_t kPartialRun = 32;
// The most samples silent partials lag by before they are stepped: long
// enough that the catch-up's work per partial is mostly the steps. The lag
// keeps each sample's key frequency as the binary32 value it is and its
// gate, five bytes a sample: 230 of them fill the 1152 bytes of 128
// binary64 frequencies and their gates.
inline constexpr std::size_t kPartialLag = 230;

struct AdditivePartial {
  double phase = 0.0;  // cycles, [0, 1)
  ContourState contour{};
  ContourSettings raw{};  // the contour controls last configured
  bool gate_latch = false;
  std::uint8_t lag_from = 0;  // while lagging, the first sample of the lag it missed
};

static_assert(kPartialLag <= 256, "a lag start fits its byte");

// The additive source renders a silent partial (level 0) whose controls
// stand still later, over the samples it missed, as one run of the
// sample-by-sample steps: the samples rendered since the lagging partials
// were last stepped (each one's key frequency and gate, and the rate), the
// lagging partials, and their 14 controls as they lag with.
struct PartialLag {
  static constexpr std::size_t kControls = 14;
  std::array<float, kPartialLag> frequency{};
  std::array<bool, kPartialLag> gate{};
  std::size_t size = 0;
  std::size_t last_edge = 0;  // the last sample whose gate differs from the one before, or 0
  double rate = 0.0;
  std::uint64_t lagging = 0;  // bit k: partial k
  std::array<float, kControls * kMaxPartials> controls{};
};

// Where a run of control steps leaves each epoch's controls: control
// controls[j] of epoch e at values[j x column_stride + e x epoch_stride];
// with no `controls`, every one of the node's `columns` controls (control
// j at column j).
struct ControlRows {
  const std::uint16_t* controls = nullptr;
  std::size_t columns = 0;
  float* values = nullptr;
  std::size_t column_stride = 0;
  std::size_t epoch_stride = 0;
};

// Moves a node's controls to epoch `first + e` of a run and returns that
// epoch's program flag; `moving_words` holds a bit for each control (bit i
// of word i / 64) a step after the first may move, or is empty when any
// may; a step may clear the bits of the controls no later step moves (read
// after a step, they hold for the steps after it). `rows`, where given, takes the steps of the `count` epochs from
// `first + e` at once when each of them only sets a few controls from its
// epoch's signals (their flags are all true): each epoch's controls put in
// `out` and the node's left as the last one's, as those steps leave them;
// otherwise it does nothing and returns false.
struct ControlMoves {
  bool (*step)(void* state, std::size_t e) noexcept = nullptr;
  void* state = nullptr;
  std::size_t first = 0;
  std::span<const std::uint64_t> moving_words{};
  bool (*rows)(void* state, std::size_t e, std::size_t count, const ControlRows& out) noexcept = nullptr;
};

// The most partials the additive source renders as runs while its
// controls move.
inline constexpr std::size_t kMovingPartials = 32;

struct AdditivePartialAdapter {
  std::vector<AdditivePartial> partials;
  TuningCache tuning{};
  PartialLag lag{};

  static AdditivePartialAdapter make(std::uint64_t partials, float sample_rate, std::span<const float> c);
  // Each partial's phase: its ratio times the note start phase, wrapped.
  static void reset(AdditivePartialAdapter& state, float start_phase, std::span<const float> c) noexcept;
  // `program` asks for the comparison of the contour controls every sample.
  static float process(AdditivePartialAdapter& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate, bool program) noexcept;
  // out.size() samples (at most kPartialRun) as `process` renders them in
  // turn with `program` false, epoch e reading its inputs at e x stride of
  // `in`; the partials are stepped one at a time over the whole run.
  static void process_run(AdditivePartialAdapter& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, float sample_rate, std::span<float> out) noexcept;
  // out.size() samples (at most kPartialRun) as `process` renders them in
  // turn, `moves` moving `c` to each one's controls and flag before it is
  // rendered: stretches whose partials keep their ratios, envelope amounts,
  // contour controls (as configured) and reset levels are rendered as runs,
  // the other samples one at a time. Controls moves.moving_words leaves out
  // are not compared again after the first sample.
  static void process_moving(AdditivePartialAdapter& state, std::span<const float> in, std::size_t stride,
                             std::span<const float> c, const ControlMoves& moves, float sample_rate,
                             std::span<float> out) noexcept;
  // Steps every lagging partial up to the last sample rendered, so that the
  // partials hold the state the sample-by-sample render gives.
  static void catch_up(AdditivePartialAdapter& state) noexcept;
};

class PreparedSpectrum;

// The spectral morph source: the additive source's partials with their
// ratios and levels read from a prepared spectral bank at the scan
// position the morph control selects (two neighbouring frames blended),
// each scaled by its own multiplier. Cartesian banks blend cosine and sine
// weights; polar banks blend amplitudes and move the frame phase along its
// step to the next frame. Controls 0 .. 6 as the additive source's, 7 morph
// position, 8 morph CV amount, 9 scan start, 10 scan end, then 14 per
// partial from 11 + 14k (multipliers for ratio and level first); inputs as
// the additive source's, then the morph position.
struct SpectralBankAdapter {
  std::vector<AdditivePartial> partials;
  TuningCache tuning{};
  const PreparedSpectrum* bank = nullptr;  // the program's, held by the voice's program reference
  float start_phase = 0.0f;
  bool cartesian = false;
  bool restart_pending = true;

  static SpectralBankAdapter make(std::uint64_t partials, float sample_rate, std::span<const float> c, bool cartesian);
  static float process(SpectralBankAdapter& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate, bool program) noexcept;
  // As AdditivePartialAdapter::process_run; a run whose morph position
  // moves is rendered sample by sample.
  static void process_run(SpectralBankAdapter& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, float sample_rate, std::span<float> out) noexcept;
};

}  // namespace qz::synth
