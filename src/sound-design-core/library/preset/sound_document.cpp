/*
 * Seals a compiled program and its effect document by writing both as text, hashing the two texts
 * and estimating the memory held while idle. `fingerprint_document` is the entry point; it uses
 * the text lengths both for the digest and for the estimate. The estimate's arithmetic sticks at
 * the largest 64-bit value instead of wrapping.
 */
#include "sound-design-core/library/preset/sound_document.hpp"

#include <limits>

namespace qz::sound_design {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Comparing with `kMax - a` finds the overflow without performing it.
std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept { return b > kMax - a ? kMax : a + b; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) noexcept {
  // Also keeps the division below away from a zero `b`.
  if (a == 0 || b == 0) return 0;
  return a > kMax / b ? kMax : a * b;
}

void add_length(digest::Sha256& hash, std::uint64_t length) {
  std::array<std::uint8_t, 8> bytes{};
  // Writes the lowest byte first on any machine: 258 becomes 02 01 and six zero bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  hash.add(bytes);
}

AuthoringError patch_failure(const synth::PatchWriteError& error) {
  if (error.kind == synth::PatchWriteError::Kind::too_large) {
    return AuthoringError{synth::AdmissionError::invalid("document exceeds 64 MiB")};
  }
  // A writer failure has no position in any input: the message alone.
  return AuthoringError{synth::AdmissionError::from_json(json::Error{json::ErrorKind::invalid, synth::message(error)})};
}

}  // namespace

// The lengths mark where each text ends, so "ab" with "c" and "a" with "bc" hash differently.
// Changing the order or the prefixes changes the fingerprint of existing documents.
digest::Sha256Digest document_digest(std::string_view patch_text, std::string_view effect_text) {
  digest::Sha256 hash;
  hash.add(kDocumentDomainTag);
  // The explicit length is needed, since a view built from the bare literal would stop at the zero
  // and be empty.
  hash.add(std::string_view("\0", 1));
  add_length(hash, patch_text.size());
  hash.add(patch_text);
  add_length(hash, effect_text.size());
  hash.add(effect_text);
  return hash.finish();
}

std::uint64_t SoundDocument::cold_bytes_of(const synth::Program& program, std::uint64_t n) noexcept {
  // Twice 2^63 is 2^64, which no longer fits.
  if (n >= (std::uint64_t{1} << 63)) return kMax;
  const synth::ProgramRecord& record = program.record();
  std::uint64_t total = mul(2, n);
  for (const synth::StoredWavetable& table : record.document.wavetables) {
    for (const auto& frame : table.frames) total = add(total, mul(4, frame.size()));
  }
  for (const auto& spectrum : record.assets.spectra) {
    for (const auto& frame : spectrum->frames()) total = add(total, mul(48, frame.size()));
  }
  // Sample banks keep their source frames; no decimated levels are built.
  for (const auto& sample : record.assets.samples) total = add(total, mul(8, sample->channel(0).size()));
  if (!record.assets.samples.empty()) total = add(total, kSincTableBytes);
  for (const synth::ExecutableNode& node : record.nodes.nodes) {
    total = add(total, mul(kColdBytesPerParameter, node.parameters.size()));
  }
  return add(total, kColdBaseBytes);
}

Result<SoundDocument, AuthoringError> SoundDocument::fingerprint_document(synth::Program program,
                                                                          const synth::Patch& patch,
                                                                          fx::EffectDocument effects) {
  auto patch_text = patch.to_json();
  if (!patch_text) return std::unexpected(patch_failure(patch_text.error()));
  auto effect_text = effects.write_json();
  if (!effect_text) return std::unexpected(AuthoringError{std::move(effect_text.error())});

  // `program` is moved from here, so later steps read `document.program`. The null, zero and false
  // are filled in below.
  SoundDocument document{std::move(program), nullptr, document_digest(*patch_text, *effect_text), 0, false};
  std::uint64_t cold = cold_bytes_of(document.program, patch_text->size());
  cold = add(cold, mul(2, effect_text->size()));
  // A node count past 2^54 - 1 counts as an overflow of 1024 x nodes.
  const std::uint64_t nodes = effects.nodes.size();
  // The largest count let through gives 2^64 - 1024, which still fits.
  cold = add(cold, nodes > (std::uint64_t{1} << 54) - 1 ? kMax : nodes * kColdBytesPerEffectNode);
  document.cold_bytes = cold;
  // Has to run before the next line moves `effects` away.
  document.custom_effects = !(effects == fx::EffectDocument::default_document());
  document.effects = std::make_shared<const fx::EffectDocument>(std::move(effects));
  return document;
}

}  // namespace qz::sound_design
