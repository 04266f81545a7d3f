#pragma once
// Reuse of compiled banks between programs: when a patch is compiled again
// (after an edit, say), a bank spec that is bit for bit one of the replaced
// program's specs, and whose identity names one of its compiled banks,
// takes a new strong reference to that bank instead of a new build. A bank
// shared this way is paid for once, by whichever program built it, and its
// storage returns to the budget when the last program lets go.
// The compiling thread; the shared banks are immutable and may be read by
// the previous program's voices meanwhile.

#include <optional>
#include <span>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/compile/source_assets.hpp"

namespace qz::synth::shared_banks {

// The banks and specs a program holds, for the next compilation.
PreviousBanks view(const Program& program) noexcept;

// The previous program's compiled bank for `spec`: the first equal spec,
// then the first compiled bank of its identity; none when either is missing.
std::optional<dsp::SharedBacking<WavetableBank>> find_wavetable(const WavetableSpec& spec,
                                                                const PreviousBanks& previous);
std::optional<dsp::SharedBacking<PreparedSpectrum>> find_spectrum(const SpectrumSpec& spec,
                                                                  const PreviousBanks& previous);

// One shared compiled bank per (validated) spec, in spec order: shared from
// `previous` when found, built anew outside any budget otherwise.
std::vector<dsp::SharedBacking<WavetableBank>> reuse_wavetables(std::span<const WavetableSpec* const> specs,
                                                                const PreviousBanks& previous);
std::vector<dsp::SharedBacking<PreparedSpectrum>> reuse_spectra(std::span<const SpectrumSpec* const> specs,
                                                                const PreviousBanks& previous);

}  // namespace qz::synth::shared_banks
