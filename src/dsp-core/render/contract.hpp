#pragma once
// The render contract: the one shape of everything that makes or changes
// sound (the piano, the SoundFont instrument, effect graphs, and the
// instruments built on them).
//
// - Built with all its memory planned and reserved: construction (on the
//   preparing side) allocates everything; nothing is allocated, freed,
//   locked or waited for afterwards.
// - Works a block at a time through spans. A processor turns an input
//   block into an output block of the same length:
//   `process(ConstStereoBlock input, StereoBlock output)`; input and output
//   may be the same buffers (in place). An instrument writes a whole block
//   of its sound: `render(StereoBlock output)`, overwriting every sample.
//   Blocks are stereo, two planar spans of one length; any length from 0 up
//   is taken (longer blocks are worked in chunks of the object's own).
// - Timed events (notes, pedal, parameter targets) are calls between
//   blocks: a caller that times an event inside a block renders up to its
//   frame, makes the call, and renders the rest. Splitting a block never
//   changes the sound, so a block call gives the same bits as the same
//   frames in smaller blocks, and the same bits as a per-frame call where
//   an object keeps one (`process_frame`, `next_frame`) under its own name.
// - `reset()` returns to silence at once: sounding notes, histories, delay
//   lines and tails are cleared; the settings stay.
//
// The concepts below state the signatures; the rules above are each
// object's own tests.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <span>

namespace qz::dsp {

// A stereo block that is written: two planar spans of one length.
struct StereoBlock {
  std::span<float> left;
  std::span<float> right;

  // The common length of two spans of different lengths.
  static StereoBlock of(std::span<float> l, std::span<float> r) noexcept {
    const std::size_t n = std::min(l.size(), r.size());
    return {l.first(n), r.first(n)};
  }
  [[nodiscard]] std::size_t size() const noexcept { return left.size(); }
  [[nodiscard]] StereoBlock part(std::size_t offset, std::size_t count) const noexcept {
    return {left.subspan(offset, count), right.subspan(offset, count)};
  }
  void fill_zero() const noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }
};

// A stereo block that is read.
struct ConstStereoBlock {
  std::span<const float> left;
  std::span<const float> right;

  ConstStereoBlock() = default;
  ConstStereoBlock(std::span<const float> l, std::span<const float> r) noexcept
      : left(l.first(std::min(l.size(), r.size()))), right(r.first(std::min(l.size(), r.size()))) {}
  // NOLINTNEXTLINE(google-explicit-constructor): a written block reads as well.
  ConstStereoBlock(const StereoBlock& b) noexcept : left(b.left), right(b.right) {}
  [[nodiscard]] std::size_t size() const noexcept { return left.size(); }
  [[nodiscard]] ConstStereoBlock part(std::size_t offset, std::size_t count) const noexcept {
    return {left.subspan(offset, count), right.subspan(offset, count)};
  }
};

template <class T>
concept BlockProcessor = requires(T& t, ConstStereoBlock input, StereoBlock output) {
  { t.process(input, output) }
  noexcept;
  { t.reset() }
  noexcept;
};

template <class T>
concept BlockInstrument = requires(T& t, StereoBlock output) {
  { t.render(output) }
  noexcept;
  { t.reset() }
  noexcept;
};

}  // namespace qz::dsp
