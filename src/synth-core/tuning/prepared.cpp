/*
 * Turns a tuning description into a table of 128 key frequencies, or an error string.
 * TuningSpec::validate picks the source by kind: equal temperament is computed in place, a scale
 * goes key by key through scale degrees and cents, and a list of frequencies is copied. The filled
 * table then passes a range check common to the three kinds, in which 0 Hz means an unmapped key.
 * The first failed check ends the work with its message.
 */
#include <cmath>

#include "synth-core/tuning/model.hpp"

namespace qz::synth {
namespace {

bool supported_hz(double hz) noexcept { return std::isfinite(hz) && hz >= kTuningMinHz && hz <= kTuningMaxHz; }

// Euclidean: the slot is in 0..m-1 also for keys below the middle key.
std::pair<std::int64_t, std::int64_t> euclid(std::int64_t offset, std::int64_t m) noexcept {
  // C++ division truncates toward zero, so a negative offset needs the correction below. With 12
  // slots, offset -1 first gives rep 0 and slot -1, which become rep -1 and slot 11.
  std::int64_t rep = offset / m;
  std::int64_t slot = offset % m;
  if (slot < 0) {
    slot += m;
    --rep;
  }
  return {rep, slot};
}

// The scale degree of a key, or nothing for an unmapped key.
std::optional<std::int64_t> degree_of(const KeyboardMapping& mapping, std::int64_t key) noexcept {
  const std::int64_t offset = key - mapping.middle_key;
  const auto m = static_cast<std::int64_t>(mapping.degrees.size());
  // With an empty map each key is one degree from the next. Returning here also keeps a zero
  // divisor out of euclid.
  if (m == 0) return offset;
  const auto [rep, slot] = euclid(offset, m);
  const auto& degree = mapping.degrees[static_cast<std::size_t>(slot)];
  if (!degree) return std::nullopt;
  return rep * mapping.formal_octave + *degree;
}

Result<PreparedTuning, std::string> prepare_scale(const TuningSpec& tuning) {
  const KeyboardMapping& m = tuning.mapping;
  if (auto s = Scale::validate(tuning.scale); !s) return std::unexpected(std::move(s.error()));
  if (m.first_key > m.last_key || m.first_key > kHighestKey || m.last_key > kHighestKey || m.middle_key > kHighestKey ||
      m.reference_key > kHighestKey) {
    return std::unexpected("keyboard keys must be within 0..127 and first <= last");
  }
  if (!supported_hz(m.reference_hz)) return std::unexpected("reference frequency must be within 0.000001..1000000 Hz");
  if (m.degrees.size() > kKeyboardMapMaxEntries) return std::unexpected("keyboard map exceeds 4096 entries");
  const auto reference = degree_of(m, m.reference_key);
  if (!reference) return std::unexpected("reference key cannot be unmapped");
  PreparedTuning prepared;
  for (std::int64_t key = m.first_key; key <= m.last_key; ++key) {
    const auto degree = degree_of(m, key);
    // An unmapped key keeps the table's initial 0.
    if (!degree) continue;
    const auto cents = Scale::cents_between(tuning.scale, *reference, *degree);
    if (!cents) return std::unexpected(std::move(cents.error()));
    // 1200 cents double the frequency: 440 Hz and 700 cents give about 659.26 Hz.
    const double hz = m.reference_hz * std::exp2(*cents / 1200.0);
    // Needed besides the check in validate, which takes 0 for an unmapped key: a frequency that
    // underflowed to 0 would pass there.
    if (!supported_hz(hz)) {
      return std::unexpected("mapped key " + std::to_string(key) + " frequency outside supported Hz range");
    }
    prepared.key_frequencies_hz[static_cast<std::size_t>(key)] = hz;
  }
  prepared.reference_hz = m.reference_hz;
  prepared.reference_key = m.reference_key;
  return prepared;
}

Result<PreparedTuning, std::string> prepare_key_list(const TuningSpec& tuning) {
  if (tuning.name.size() > kTuningMaxNameBytes) return std::unexpected("description exceeds 4096 UTF-8 bytes");
  if (tuning.reference_key > kHighestKey || tuning.frequencies_hz.size() != kTuningKeys) {
    return std::unexpected("absolute tuning requires 128 keys and a 0..127 reference");
  }
  // The size check above must come first, since the reference key indexes the list.
  if (!tuning.frequencies_hz[tuning.reference_key]) return std::unexpected("reference key cannot be unmapped");
  PreparedTuning prepared;
  // A null entry becomes 0, just like an explicit 0, so validate goes back to the optionals to
  // tell them apart.
  for (std::size_t k = 0; k < kTuningKeys; ++k) prepared.key_frequencies_hz[k] = tuning.frequencies_hz[k].value_or(0.0);
  prepared.reference_hz = *tuning.frequencies_hz[tuning.reference_key];
  prepared.reference_key = tuning.reference_key;
  return prepared;
}

}  // namespace

Result<PreparedTuning, std::string> TuningSpec::validate(const TuningSpec& tuning) {
  Result<PreparedTuning, std::string> prepared;
  switch (tuning.kind) {
    case Kind::equal_temperament:
      for (std::size_t k = 0; k < kTuningKeys; ++k) {
        // Key 69 is 440 Hz and twelve keys double it: key 81 gives 880 Hz.
        prepared->key_frequencies_hz[k] = std::exp2((static_cast<double>(k) - 69.0) / 12.0) * 440.0;
      }
      prepared->reference_hz = 440;
      prepared->reference_key = 69;
      prepared->is_equal_temperament = true;
      break;
    case Kind::scale: prepared = prepare_scale(tuning); break;
    case Kind::key_frequencies: prepared = prepare_key_list(tuning); break;
  }
  if (!prepared) return prepared;
  for (std::size_t k = 0; k < kTuningKeys; ++k) {
    const double hz = prepared->key_frequencies_hz[k];
    if (hz != 0 && !supported_hz(hz)) {
      return std::unexpected("key " + std::to_string(k) + " frequency outside 0.000001..1000000 Hz");
    }
  }
  if (tuning.kind == Kind::key_frequencies) {
    for (const auto& entry : tuning.frequencies_hz) {
      if (entry && *entry == 0) return std::unexpected("zero Hz must be an explicit unmapped/null key");
    }
  }
  if (!supported_hz(prepared->reference_hz)) return std::unexpected("invalid tuning reference");
  return prepared;
}

}  // namespace qz::synth
