#pragma once
// Patch admission, the compiler's first pass over a patch of schema 27 or
// later: may this document be compiled at all? The binary64 rules, the
// schema of every feature, the compiler's limits and the voice, glide and
// tuning settings are checked in a fixed order, the first failure winning.
// The one product is the prepared tuning. Reads the patch, changes nothing;
// any thread. Depends on the patch model (synth-core/patch, tuning).

#include <cstddef>

#include "base/result.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/patch.hpp"
#include "synth-core/tuning/prepared.hpp"

namespace qz::synth::patch_admission {

inline constexpr std::size_t kMaxNameBytes = 128;
inline constexpr std::size_t kMinNodes = 1;
inline constexpr std::size_t kMaxNodes = 128;
inline constexpr std::size_t kMaxCables = 512;
inline constexpr std::size_t kMaxMacros = 8;

// The whole pass: binary64 rules, binary64 parameter rule, schema semantics,
// limits, voice, glide, tuning controls and tuning (variant 9), node ids.
[[nodiscard]] Result<PreparedTuning, AdmissionError> admit(const Patch& patch);
// The per-feature schema rules of a compiled patch, in their fixed order.
[[nodiscard]] Result<void, AdmissionError> check_schema_semantics(const Patch& patch);
// Schema 27 to 46, name, node, cable and macro counts.
[[nodiscard]] Result<void, AdmissionError> check_limits(const Patch& patch);

}  // namespace qz::synth::patch_admission
