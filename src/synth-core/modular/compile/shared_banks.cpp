/*
 * Finds compiled banks of an earlier program that fit the specs of a new one and builds the rest.
 * view() exposes the earlier program's specs and banks, find() matches one spec against them, and
 * the reuse functions ask for each spec in turn and build on a miss.
 */
#include "synth-core/modular/compile/shared_banks.hpp"

namespace qz::synth::shared_banks {
namespace {

template <class Bank, class Spec, class Stored>
std::optional<dsp::SharedBacking<Bank>> find(const Spec& spec, std::span<const Stored> specs,
                                             std::span<const dsp::SharedBacking<Bank>> banks) {
  for (const Stored& stored : specs) {
    // Identity and frames must both match; equal frames under another id do not count.
    if (!spec.same_as(stored.id, stored.frames)) continue;
    for (const auto& bank : banks) {
      if (bank && bank->id() == stored.id) return bank.retain();
    }
    // The first equal spec decides: if its bank is missing, later specs are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

PreviousBanks view(const Program& program) noexcept {
  const ProgramRecord& r = program.record();
  // The result holds spans into the program's record, so the program must outlive its use.
  return {r.document.wavetables, r.document.spectra, r.assets.wavetables, r.assets.spectra};
}

std::optional<dsp::SharedBacking<WavetableBank>> find_wavetable(const WavetableSpec& spec,
                                                                const PreviousBanks& previous) {
  return find(spec, previous.wavetable_specs, previous.wavetables);
}

std::optional<dsp::SharedBacking<PreparedSpectrum>> find_spectrum(const SpectrumSpec& spec,
                                                                  const PreviousBanks& previous) {
  return find(spec, previous.spectral_specs, previous.spectra);
}

std::vector<dsp::SharedBacking<WavetableBank>> reuse_wavetables(std::span<const WavetableSpec* const> specs,
                                                                const PreviousBanks& previous) {
  std::vector<dsp::SharedBacking<WavetableBank>> out;
  out.reserve(specs.size());
  for (const WavetableSpec* spec : specs) {
    // The spec pointers are dereferenced unchecked and must not be null.
    auto found = find_wavetable(*spec, previous);
    out.push_back(found ? std::move(*found)
                        : dsp::SharedBacking<WavetableBank>::from_reservation({}, WavetableBank::make(*spec)));
  }
  return out;
}

std::vector<dsp::SharedBacking<PreparedSpectrum>> reuse_spectra(std::span<const SpectrumSpec* const> specs,
                                                                const PreviousBanks& previous) {
  std::vector<dsp::SharedBacking<PreparedSpectrum>> out;
  out.reserve(specs.size());
  for (const SpectrumSpec* spec : specs) {
    auto found = find_spectrum(*spec, previous);
    // A found reference is moved in, so a hit adds one strong reference, not two.
    out.push_back(found ? std::move(*found)
                        : dsp::SharedBacking<PreparedSpectrum>::from_reservation({}, PreparedSpectrum::make(*spec)));
  }
  return out;
}

}  // namespace qz::synth::shared_banks
