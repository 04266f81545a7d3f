#pragma once
// A sound-design document sealed for playback: the compiled program, the
// effect graph document, the SHA-256 fingerprint of both as written, and an
// estimate of the memory the document owns while it is not playing.
//
// The fingerprint hashes the domain tag "velmor.sound-design.document" and
// a zero byte, then the program's patch as the patch writer prints it
// (pretty, two-space indent) and the effect document's compact text, each
// after its length as an unsigned 64-bit little-endian number. Metadata,
// recipes, formatting and key order of the embedded values do not enter it.
// Preparation side; any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "fx-core/graph/document/document.hpp"
#include "platform/digest/sha256.hpp"
#include "sound-design-core/library/errors.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::sound_design {

inline constexpr std::string_view kDocumentDomainTag = "velmor.sound-design.document";
static_assert(kDocumentDomainTag.size() == 28);
inline constexpr std::uint64_t kColdBaseBytes = 1'048'576;
inline constexpr std::uint64_t kColdBytesPerParameter = 128;
inline constexpr std::uint64_t kColdBytesPerEffectNode = 1'024;
// The shared windowed-sinc table of sample reading: 33 bands x 513 phases x
// 64 taps of binary32, counted once when any sample bank is present.
inline constexpr std::uint64_t kSincTableBytes = 4ull * 33 * 513 * 64;
static_assert(kSincTableBytes == 4'333'824);

struct SoundDocument {
  synth::Program program;
  std::shared_ptr<const fx::EffectDocument> effects;
  digest::Sha256Digest fingerprint{};
  std::uint64_t cold_bytes = 0;
  bool custom_effects = false;

  // Seals `program` (compiled from `patch`: the compiler keeps only its own
  // copy of the document, so the patch it compiled is handed over beside
  // it) and `effects`. On failure both are released.
  [[nodiscard]] static Result<SoundDocument, AuthoringError> fingerprint_document(synth::Program program,
                                                                                  const synth::Patch& patch,
                                                                                  fx::EffectDocument effects);
  // The program's part of the cold estimate for a patch text of n bytes;
  // every sum saturates.
  static std::uint64_t cold_bytes_of(const synth::Program& program, std::uint64_t n) noexcept;
};

// The SHA-256 of the tagged, length-prefixed texts.
digest::Sha256Digest document_digest(std::string_view patch_text, std::string_view effect_text);

}  // namespace qz::sound_design
