/*
 * Reads, writes and checks the samples, spectra and wavetable banks of a patch. Reading fills the
 * structs without applying the bank limits, and writing refuses a struct that holds a non-finite
 * number before it emits anything. The bank checks share one shape: count the banks, sort pointers
 * by identity, find duplicates among neighbours, then test sizes and values, returning the first
 * failure. The sorted result points into the caller's span, so the specs must outlive it and stay
 * in place, and AssetIndex relies on its order for binary search. The same_as methods stand apart
 * and compare frames bit for bit.
 */
#include "synth-core/patch/assets.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/stable_sort.hpp"
#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

constexpr json::Presence kOptional = json::Presence::optional;
// Positions in this table are the numbers that the switch in read_json for SampleSpec handles, so
// both must change together: "channels" is entry 3 and case 3.
constexpr json::Field kSampleFields[] = {{"id"},  {"sample_rate"},     {"root_frequency"},      {"channels"},
                                         {"pcm"}, {"edge", kOptional}, {"reduction", kOptional}};
constexpr json::RecordSpec kSample{"SampleSpec", kSampleFields};
constexpr json::Field kPartialFields[] = {{"ratio"}, {"level"}, {"phase"}};
constexpr json::RecordSpec kPartial{"SpectralPartial", kPartialFields};
constexpr json::Field kSpectrumFields[] = {{"id"}, {"frames"}};
constexpr json::RecordSpec kSpectrum{"SpectrumSpec", kSpectrumFields};
// Shares the spectrum's field table, since both records have the keys id and frames; a key added
// there changes both readers.
constexpr json::RecordSpec kWavetable{"WavetableSpec", kSpectrumFields};

// The limit is inclusive on both sides: with limit 4, both 4 and -4 pass, while NaN and the
// infinities fail.
bool within_magnitude(float value, float limit) noexcept { return std::isfinite(value) && std::fabs(value) <= limit; }

// References sorted by identity, keeping list order among equals.
template <class Spec>
std::vector<const Spec*> sorted_by_id(std::span<const Spec> specs) {
  std::vector<const Spec*> sorted;
  sorted.reserve(specs.size());
  for (const Spec& spec : specs) sorted.push_back(&spec);
  base::stable_sort(sorted, [](const Spec* a, const Spec* b) { return a->id < b->id; });
  return sorted;
}

template <class Spec>
bool has_duplicate(const std::vector<const Spec*>& sorted) noexcept {
  // Looks only at neighbours, so the input must already be sorted by identity: 3, 7, 7 is caught,
  // but an unsorted 7, 3, 7 would not be.
  return std::adjacent_find(sorted.begin(), sorted.end(),
                            [](const Spec* a, const Spec* b) { return a->id == b->id; }) != sorted.end();
}

std::string sample_text(std::uint32_t id, std::string_view rest) {
  return "invalid sample " + std::to_string(id) + std::string(rest);
}

}  // namespace

json::Status read_json(json::Reader& r, SampleSpec& sample) {
  return json::read_record(r, kSample, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(sample.id);
      case 1: return v.read(sample.sample_rate);
      case 2: return v.read(sample.root_frequency);
      case 3: return v.read(sample.channels);
      case 4: return v.read(sample.pcm);
      case 5: return read_word(v, sample.edge);
      default: return read_word(v, sample.reduction);
    }
  });
}

json::Status read_json(json::Reader& r, SpectralPartial& partial) {
  return json::read_record(r, kPartial, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(partial.ratio);
      case 1: return v.read(partial.level);
      default: return v.read(partial.phase);
    }
  });
}

json::Status read_json(json::Reader& r, SpectrumSpec& spectrum) {
  return json::read_record(r, kSpectrum, [&](std::size_t field, json::Reader& v) -> json::Status {
    return field == 0 ? v.read(spectrum.id) : v.read(spectrum.frames);
  });
}

json::Status read_json(json::Reader& r, WavetableSpec& wavetable) {
  return json::read_record(r, kWavetable, [&](std::size_t field, json::Reader& v) -> json::Status {
    return field == 0 ? v.read(wavetable.id) : v.read(wavetable.frames);
  });
}

// Names the first non-finite number for the writer's refusal, or nothing when all are finite. The
// root is tested before the points: pcm {0.5, NaN} in sample 7 with a finite root gives "pcm point
// 1 of sample 7".
NonFinite non_finite_field(const SampleSpec& sample) {
  const std::string owner = " of sample " + std::to_string(sample.id);
  if (!std::isfinite(sample.root_frequency)) return "root_frequency" + owner;
  const auto bad = std::find_if(sample.pcm.begin(), sample.pcm.end(), [](float x) { return !std::isfinite(x); });
  if (bad != sample.pcm.end()) return "pcm point " + std::to_string(bad - sample.pcm.begin()) + owner;
  return std::nullopt;
}

NonFinite non_finite_field(const SpectrumSpec& spectrum) {
  for (std::size_t f = 0; f < spectrum.frames.size(); ++f) {
    for (std::size_t p = 0; p < spectrum.frames[f].size(); ++p) {
      const SpectralPartial& partial = spectrum.frames[f][p];
      // Ratio, level and phase are tested in that order, so a partial with several bad numbers is
      // reported by the first, for example "level of partial 2 of frame 0 of spectrum 5".
      const char* name = !std::isfinite(partial.ratio)   ? "ratio"
                         : !std::isfinite(partial.level) ? "level"
                         : !std::isfinite(partial.phase) ? "phase"
                                                         : nullptr;
      if (name != nullptr) {
        return std::string(name) + " of partial " + std::to_string(p) + " of frame " + std::to_string(f) +
               " of spectrum " + std::to_string(spectrum.id);
      }
    }
  }
  return std::nullopt;
}

NonFinite non_finite_field(const WavetableSpec& wavetable) {
  for (std::size_t f = 0; f < wavetable.frames.size(); ++f) {
    const std::vector<float>& frame = wavetable.frames[f];
    const auto bad = std::find_if(frame.begin(), frame.end(), [](float x) { return !std::isfinite(x); });
    if (bad != frame.end()) {
      return "point " + std::to_string(bad - frame.begin()) + " of frame " + std::to_string(f) + " of wavetable " +
             std::to_string(wavetable.id);
    }
  }
  return std::nullopt;
}

WriteStatus write_json(json::Writer& w, const SampleSpec& sample) {
  // The check runs before begin_object, so a refusal leaves no half-written object in the writer.
  if (auto s = refuse_non_finite(non_finite_field(sample)); !s) return s;
  w.begin_object();
  w.member("id", sample.id);
  w.member("sample_rate", sample.sample_rate);
  w.member("root_frequency", sample.root_frequency);
  w.member("channels", sample.channels);
  w.member("pcm", sample.pcm);
  w.key("edge");
  write_word(w, sample.edge);
  write_word_unless_default(w, "reduction", sample.reduction);
  w.end_object();
  return {};
}

WriteStatus write_json(json::Writer& w, const SpectrumSpec& spectrum) {
  if (auto s = refuse_non_finite(non_finite_field(spectrum)); !s) return s;
  w.begin_object();
  w.member("id", spectrum.id);
  w.key("frames");
  w.begin_array();
  for (const auto& frame : spectrum.frames) {
    w.begin_array();
    for (const SpectralPartial& partial : frame) {
      w.begin_object();
      w.member("ratio", partial.ratio);
      w.member("level", partial.level);
      w.member("phase", partial.phase);
      w.end_object();
    }
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return {};
}

WriteStatus write_json(json::Writer& w, const WavetableSpec& wavetable) {
  if (auto s = refuse_non_finite(non_finite_field(wavetable)); !s) return s;
  w.begin_object();
  w.member("id", wavetable.id);
  w.member("frames", wavetable.frames);
  w.end_object();
  return {};
}

// Binary search, so sorted must be ascending by id. With ids 2, 5 and 9, find(6) lands on 9, whose
// id differs, and gives null; find(10) lands on the end, which is tested before the dereference.
template <class Spec>
const Spec* AssetIndex<Spec>::find(std::uint32_t id) const noexcept {
  const auto it =
      std::lower_bound(sorted.begin(), sorted.end(), id, [](const Spec* s, std::uint32_t v) { return s->id < v; });
  return it != sorted.end() && (*it)->id == id ? *it : nullptr;
}

// The body of find is defined in this source file, so other translation units link against these
// instantiations; a further Spec type would need its own line here.
template struct AssetIndex<SampleSpec>;
template struct AssetIndex<SpectrumSpec>;

Result<void, AdmissionError> SampleBanks::validate_sample(const SampleSpec& sample) {
  // A NaN root would slip through both range comparisons, since each is false for NaN, hence the
  // isfinite test. The range ends themselves pass, such as a rate of 8000 or 384000.
  if (sample.sample_rate < kSampleRateRange[0] || sample.sample_rate > kSampleRateRange[1] ||
      !std::isfinite(sample.root_frequency) || sample.root_frequency < kSampleRootRange[0] ||
      sample.root_frequency > kSampleRootRange[1]) {
    return std::unexpected(AdmissionError::invalid(sample_text(sample.id, " source rate/root frequency")));
  }
  const std::size_t points = sample.pcm.size();
  // Order matters: the channel test comes first, so the modulo never divides by zero. Five points
  // with two channels leave a remainder of 1 and are refused as an incomplete frame.
  if ((sample.channels != 1 && sample.channels != 2) || points == 0 || points > kMaxSamplePoints ||
      points % sample.channels != 0) {
    return std::unexpected(AdmissionError::invalid(sample_text(sample.id, " mono/stereo frame shape or point budget")));
  }
  for (std::size_t i = 0; i < points; ++i) {
    if (!within_magnitude(sample.pcm[i], kSampleMaxMagnitude)) {
      return std::unexpected(AdmissionError::invalid(
          sample_text(sample.id, " PCM value " + std::to_string(i) + "; expected finite +/-4")));
    }
  }
  return {};
}

Result<std::vector<const SampleSpec*>, AdmissionError> SampleBanks::validate(std::span<const SampleSpec> samples) {
  if (samples.size() > kMaxSampleBanks) return std::unexpected(AdmissionError::invalid("at most 16 sample banks"));
  auto sorted = sorted_by_id(samples);
  if (has_duplicate(sorted)) return std::unexpected(AdmissionError::invalid("duplicate sample identity"));
  std::size_t total = 0;
  for (const SampleSpec* sample : sorted) {
    // The sum is taken before this sample is checked, so the sample that breaks the total is
    // refused without scanning its points. Sums and sample checks alternate in identity order:
    // with two samples of 1500000 points, the first is summed and checked, then the second fails
    // at 3000000, and a bad value in the first would be reported instead.
    total += sample->pcm.size();
    if (total > kMaxSamplePoints) return std::unexpected(AdmissionError::invalid("at most 2097152 sample PCM points"));
    if (auto s = validate_sample(*sample); !s) return std::unexpected(std::move(s.error()));
  }
  return sorted;
}

Result<AssetIndex<SampleSpec>, AdmissionError> SampleBanks::index(std::span<const SampleSpec> samples) {
  auto sorted = validate(samples);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  return AssetIndex<SampleSpec>{std::move(*sorted)};
}

Result<std::vector<const SpectrumSpec*>, AdmissionError> SpectrumBanks::validate(
    std::span<const SpectrumSpec> spectra) {
  if (spectra.size() > kMaxSpectralBanks) return std::unexpected(AdmissionError::invalid("at most 16 spectral banks"));
  auto sorted = sorted_by_id(spectra);
  if (has_duplicate(sorted)) return std::unexpected(AdmissionError::invalid("duplicate spectrum identity"));
  std::size_t total = 0;
  for (const SpectrumSpec* spectrum : sorted) {
    for (const auto& frame : spectrum->frames) total += frame.size();
  }
  // Unlike for samples, the whole total is known before any spectrum's frames are checked, so this
  // limit is reported ahead of a frame error in any bank.
  if (total > kMaxSpectralPoints)
    return std::unexpected(AdmissionError::invalid("at most 4096 spectral source points"));
  for (const SpectrumSpec* spectrum : sorted) {
    if (auto s = spectral_bank::check_frames(*spectrum); !s)
      return std::unexpected(AdmissionError::spectral(s.error()));
  }
  return sorted;
}

Result<AssetIndex<SpectrumSpec>, AdmissionError> SpectrumBanks::index(std::span<const SpectrumSpec> spectra) {
  auto sorted = validate(spectra);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  return AssetIndex<SpectrumSpec>{std::move(*sorted)};
}

namespace spectral_bank {

Result<void, SpectralFrameError> check_frames(const SpectrumSpec& spectrum) {
  const auto& frames = spectrum.frames;
  // The empty test must precede the front() call below, which is undefined on an empty vector.
  if (frames.empty() || frames.size() > kMaxSpectralFrames) {
    return std::unexpected(SpectralFrameError{SpectralFrameError::Kind::shape, "expected 1..=64 frames", 0, 0});
  }
  const std::size_t partials = frames.front().size();
  // Each frame is compared with the first, so the loops below can index all frames with one
  // partial count: lengths 8, 8, 7 are refused here.
  const bool equal = std::all_of(frames.begin(), frames.end(), [&](const auto& f) { return f.size() == partials; });
  if (partials == 0 || partials > kMaxSpectralPartials || !equal) {
    return std::unexpected(
        SpectralFrameError{SpectralFrameError::Kind::shape, "expected 1..=64 equal-length partial frames", 0, 0});
  }
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::size_t p = 0; p < partials; ++p) {
      // The ratio test is a negated range so that NaN, which fails both comparisons, is rejected.
      // Level and phase may be negative and are bounded by magnitude.
      const SpectralPartial& partial = frames[f][p];
      // -0.0 passes the ratio's lower bound.
      const std::string_view bad = !(partial.ratio >= 0 && partial.ratio <= kSpectralMaxRatio) ? "ratio"
                                   : !within_magnitude(partial.level, kSpectralMaxLevel)       ? "level"
                                   : !within_magnitude(partial.phase, kSpectralMaxPhase)       ? "phase"
                                                                                               : "";
      if (!bad.empty()) return std::unexpected(SpectralFrameError{SpectralFrameError::Kind::value, bad, f, p});
    }
  }
  return {};
}

}  // namespace spectral_bank

namespace {
bool same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
}  // namespace

bool WavetableSpec::same_as(std::uint32_t other_id, std::span<const std::vector<float>> other_frames) const noexcept {
  // The four-iterator form of std::equal also compares lengths, so a differing number of frames
  // gives false rather than a read past the shorter range; the inner call does the same for
  // samples.
  return id == other_id && std::equal(frames.begin(), frames.end(), other_frames.begin(), other_frames.end(),
                                      [](const std::vector<float>& a, const std::vector<float>& b) {
                                        return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_bits);
                                      });
}

bool SpectrumSpec::same_as(std::uint32_t other_id,
                           std::span<const std::vector<SpectralPartial>> other_frames) const noexcept {
  const auto same_partial = [](const SpectralPartial& a, const SpectralPartial& b) {
    return same_bits(a.ratio, b.ratio) && same_bits(a.level, b.level) && same_bits(a.phase, b.phase);
  };
  return id == other_id && std::equal(frames.begin(), frames.end(), other_frames.begin(), other_frames.end(),
                                      [&](const auto& a, const auto& b) {
                                        return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_partial);
                                      });
}

namespace wavetable_bank {

Result<std::vector<const WavetableSpec*>, std::string> validate(std::span<const WavetableSpec> banks) {
  if (banks.size() > kMaxWavetableBanks) return std::unexpected("at most 16 wavetable banks");
  auto sorted = sorted_by_id(banks);
  if (has_duplicate(sorted)) return std::unexpected("duplicate wavetable identity");
  std::size_t total = 0;
  for (const WavetableSpec* bank : sorted) {
    if (bank->frames.empty() || bank->frames.size() > kMaxWavetableFrames) {
      return std::unexpected("expected 1..=32 wavetable frames");
    }
    const std::size_t size = bank->frames.front().size();
    // has_single_bit is false for 0, so an empty first frame is refused too. 1024 passes, 1000 is
    // no power of two, and 128 is below the range.
    if (!std::has_single_bit(size) || size < kWavetableFrameSizeRange[0] || size > kWavetableFrameSizeRange[1]) {
      return std::unexpected("wavetable frame size must be a power of two in 256..=4096");
    }
    for (const auto& frame : bank->frames) {
      total += frame.size();
      // total runs across all banks and is tested before the frame's samples are scanned. Sixteen
      // frames of 4096 reach exactly 65536 and pass; a seventeenth gives 69632 and is refused.
      if (total > kMaxWavetableSamples) return std::unexpected("at most 65536 wavetable source samples");
      const bool fits = frame.size() == size && std::all_of(frame.begin(), frame.end(), [](float x) {
                          return within_magnitude(x, kWavetableMaxMagnitude);
                        });
      if (!fits) return std::unexpected("wavetable frames must have equal sizes and finite samples in +/-4");
    }
  }
  return sorted;
}

}  // namespace wavetable_bank

}  // namespace qz::synth
