#pragma once
// A fixed performance over a modular instrument and a hash of every output
// bit it renders, for the tests that pin what the voices compute while
// their loops and kernels are tuned for speed. The performance holds a
// chord, changes notes (with cents), holds the pedal over note-offs, steals
// voices with a fast run of notes, and releases to the tail, in blocks of
// uneven lengths (so block splits fall everywhere).
//
// `moved` gives a copy of a patch whose parameter values are moved by
// seeded factors between 0.75 and 1.25 (whole values, mostly counts and
// modes, stay), so that the kernels run away from their authored values.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/modular/compile/compile.hpp"

namespace qz::synth::testing {

// SplitMix64, so the moves are the same on every platform.
struct PinnedDraws {
  std::uint64_t state;
  std::uint64_t next() noexcept {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

inline Patch moved(Patch patch, std::uint64_t seed) {
  PinnedDraws draws{seed};
  for (NodeSpec& node : patch.nodes) {
    const std::vector<ParameterEntry> entries = node.parameters.entries();
    for (const ParameterEntry& e : entries) {
      const double factor = 0.75 + 0.5 * draws.unit();
      std::optional<ParameterValue> v = node.parameters.find(e.target);
      // Whole values are mostly counts, modes and switches: left alone.
      if (!v || v->value == std::trunc(v->value)) continue;
      v->value = v->precision == Precision::binary64 ? v->value * factor
                                                     : static_cast<double>(static_cast<float>(v->value * factor));
      (void)writes::set_parameter(node.parameters, e.target, *v);
    }
  }
  return patch;
}

// FNV-1a over both channels' bits of the performance; nothing when the
// patch does not compile or this build's voices cannot play it.
inline std::optional<std::uint64_t> pinned_hash(const Patch& patch, float rate = 48000.0f) {
  auto program = compile::compile_patch(patch, nullptr);
  if (!program || ModularInstrument::unplayable(*program, rate)) return std::nullopt;
  ModularInstrument instrument = ModularInstrument::build(std::move(*program), rate, 16);
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](float x) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    for (int b = 0; b < 4; ++b, bits >>= 8) h = (h ^ (bits & 0xffu)) * 0x100000001b3u;
  };
  constexpr std::array<std::size_t, 6> kBlocks = {256, 128, 77, 256, 1, 301};
  std::size_t next_block = 0;
  std::vector<float> left(512), right(512);
  const auto play = [&](std::size_t frames) {
    while (frames > 0) {
      const std::size_t n = std::min(frames, kBlocks[next_block++ % kBlocks.size()]);
      instrument.render(dsp::StereoBlock{std::span(left).first(n), std::span(right).first(n)});
      for (std::size_t i = 0; i < n; ++i) mix(left[i]), mix(right[i]);
      frames -= n;
    }
  };
  for (const std::uint8_t key : std::array<std::uint8_t, 4>{48, 55, 60, 64}) instrument.note(key, 0.0f, 0.8f);
  play(4800);
  instrument.note(55, 0.0f, 0.0f);
  instrument.note(67, 13.0f, 0.5f);
  instrument.note(72, -21.0f, 1.0f);
  play(3600);
  instrument.voices().set_sustain(true);
  for (const std::uint8_t key : std::array<std::uint8_t, 3>{48, 60, 64}) instrument.note(key, 0.0f, 0.0f);
  instrument.note(50, 0.0f, 0.7f);
  play(2400);
  instrument.voices().set_sustain(false);
  play(1200);
  for (std::uint8_t k = 0; k < 20; ++k) {
    instrument.note(static_cast<std::uint8_t>(36 + 3 * k), 0.0f, 0.3f + 0.03f * k);
    play(97);
  }
  instrument.voices().all_notes_off();
  play(6000);
  return h;
}

}  // namespace qz::synth::testing
