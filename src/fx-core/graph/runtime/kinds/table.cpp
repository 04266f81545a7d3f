#include "fx-core/graph/runtime/kinds/kind.hpp"

#include <array>

namespace qz::fx {

namespace {

// One row per inline kind, in RuntimeKind order.
const std::array<const KindDescriptor*, static_cast<std::size_t>(RuntimeKind::studio)> kTable{
    &kinds::kInput,        &kinds::kGain,         &kinds::kMixer,
    &kinds::kEqualizer,    &kinds::kEcho,         &kinds::kReverb,
    &kinds::kStereoWidth,  &kinds::kLinkedBusDynamics, &kinds::kCompressor,
    &kinds::kSoftClipper,  &kinds::kChorus,       &kinds::kPhaser,
};

}  // namespace

const KindDescriptor* descriptor_for(EffectKindCode code) noexcept {
  const RuntimeKind kind = runtime_kind(code);
  if (kind != RuntimeKind::studio) return kTable[static_cast<std::size_t>(kind)];
  switch (code) {
    case EffectKindCode::transient_shaper: return &kinds::kTransientShaper;
    case EffectKindCode::expander: return &kinds::kExpander;
    case EffectKindCode::saturation: return &kinds::kSaturation;
    case EffectKindCode::envelope_filter: return &kinds::kEnvelopeFilter;
    case EffectKindCode::de_esser: return &kinds::kDeEsser;
    case EffectKindCode::dynamic_equalizer: return &kinds::kDynamicEqualizer;
    case EffectKindCode::multiband_compressor: return &kinds::kMultibandCompressor;
    case EffectKindCode::harmonic_drive: return &kinds::kHarmonicDrive;
    default: return nullptr;
  }
}

const KindDescriptor& descriptor(RuntimeKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  QZ_CHECK(index < kTable.size(), "studio kinds are refused by the compiler");
  return *kTable[index];
}

}  // namespace qz::fx
