/*
 * Routes studio nodes to the descriptor row of their kind and stops on a descriptor of the wrong
 * length. kShapes holds each variant's length and message, and kind_of turns a variant tag and
 * mode back into the kind code that descriptor_for looks up. Planning starts from a kind and goes
 * straight to its row, while storage and building start from a layout and need kind_of first.
 * Reset uses the row already stored in the node.
 */
#include "fx-core/graph/studio/studio.hpp"

#include <array>

#include "base/check.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::studio {

namespace {

// Entries are matched to variants by position alone, so the table must follow the ProcessorTag
// numbers. One entry too few would still compile and leave the last one with length 0 and a null
// message.
struct Shape {
  std::size_t length;
  const char* message;
};

// By variant number.
constexpr std::array<Shape, kVariants> kShapes{{
    {15, "stereo delay descriptor shape"},
    {38, "pattern delay descriptor shape"},
    {13, "room descriptor shape"},
    {18, "acoustic room descriptor shape"},
    {13, "de-esser descriptor shape"},
    {8, "transient shaper descriptor shape"},
    {7, "stereo motion descriptor shape"},
    {8, "flanger descriptor shape"},
    {15, "stereo chorus descriptor shape"},
    {8, "saturation descriptor shape"},
    {21, "harmonic drive descriptor shape"},
    {11, "resonance descriptor shape"},
    {15, "octave descriptor shape"},
    {17, "stereo detune descriptor shape"},
    {17, "harmonic tremolo descriptor shape"},
    {18, "envelope filter descriptor shape"},
    {8, "limiter descriptor shape"},
    {13, "dynamic EQ descriptor shape"},
    {32, "multiband descriptor shape"},
    {16, "expander descriptor shape"},
    {18, "rotary speaker descriptor shape"},
    {16, "stereo phaser descriptor shape"},
}};

const Shape& shape(ProcessorTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  QZ_CHECK(index < kVariants, "a studio variant is numbered 0 to 21");
  return kShapes[index];
}

// The kind of each variant (stereo motion by its mode).
EffectKindCode kind_of(ProcessorTag tag, std::uint8_t mode) noexcept {
  switch (tag) {
    case ProcessorTag::stereo_delay: return EffectKindCode::stereo_delay;
    case ProcessorTag::pattern_delay: return EffectKindCode::pattern_delay;
    case ProcessorTag::room: return EffectKindCode::room_reverb;
    case ProcessorTag::acoustic_room: return EffectKindCode::acoustic_room;
    case ProcessorTag::de_esser: return EffectKindCode::de_esser;
    case ProcessorTag::transient_shaper: return EffectKindCode::transient_shaper;
    case ProcessorTag::stereo_motion:
      // One variant serves two kinds, so the mode decides; any mode other than kAutoPan gives the
      // tremolo.
      return mode == StereoMotion::kAutoPan ? EffectKindCode::auto_pan : EffectKindCode::stereo_tremolo;
    case ProcessorTag::flanger: return EffectKindCode::flanger;
    case ProcessorTag::stereo_chorus: return EffectKindCode::stereo_chorus;
    case ProcessorTag::saturation: return EffectKindCode::saturation;
    case ProcessorTag::harmonic_drive: return EffectKindCode::harmonic_drive;
    case ProcessorTag::resonance: return EffectKindCode::resonance_suppressor;
    case ProcessorTag::octave: return EffectKindCode::octave_synth;
    case ProcessorTag::stereo_detune: return EffectKindCode::stereo_detune;
    case ProcessorTag::harmonic_tremolo: return EffectKindCode::harmonic_tremolo;
    case ProcessorTag::envelope_filter: return EffectKindCode::envelope_filter;
    case ProcessorTag::limiter: return EffectKindCode::true_peak_limiter;
    case ProcessorTag::dynamic_equalizer: return EffectKindCode::dynamic_equalizer;
    case ProcessorTag::multiband: return EffectKindCode::multiband_compressor;
    case ProcessorTag::expander: return EffectKindCode::expander;
    case ProcessorTag::rotary_speaker: return EffectKindCode::rotary_speaker;
    case ProcessorTag::stereo_phaser: return EffectKindCode::stereo_phaser;
    default: break;
  }
  QZ_UNREACHABLE("studio variant %u outside 0 to 21", static_cast<unsigned>(tag));
}

}  // namespace

// The result has two layers: an empty optional means the kind is not a studio kind or has no row,
// while an error inside it comes from the row's own planning.
std::optional<Result<ProcessorLayout, EffectGraphError>> plan_layout(const EffectKind& kind, float sample_rate) {
  if (runtime_kind(kind.code) != RuntimeKind::studio) return std::nullopt;
  const KindDescriptor* row = descriptor_for(kind.code);
  if (row == nullptr) return std::nullopt;
  return row->plan(kind, sample_rate);
}

Result<dsp::StorageSize, EffectGraphError> layout_storage(const ProcessorLayout& layout) {
  // A layout does not carry its kind, so the kind is recovered from tag and mode; a tag outside
  // the variants stops in kind_of.
  return descriptor_for(kind_of(layout.tag, layout.mode))->storage(layout);
}

std::size_t descriptor_length(ProcessorTag tag) noexcept { return shape(tag).length; }
const char* shape_message(ProcessorTag tag) noexcept { return shape(tag).message; }

void check_shape(ProcessorTag tag, std::size_t count) noexcept {
  const Shape& s = shape(tag);
  // The message is passed as an argument, so a percent sign in it would be printed and not read as
  // a format.
  QZ_CHECK(count == s.length, "%s", s.message);
}

ProcessorState build_processor(const StudioLayout& layout, std::span<const double> descriptor) {
  // Comes before the row sees the values. For the transient shaper, seven values stop here with
  // its message and eight go on to the row.
  check_shape(layout.tag, descriptor.size());
  const EffectKindCode code = kind_of(layout.tag, layout.mode);
  const KindDescriptor* row = descriptor_for(code);
  QZ_CHECK(row != nullptr, "studio variant without its row");
  // A temporary node that carries only the fields set below to the row's build. Its other fields
  // keep their defaults, so a build that comes to need another one must have it filled in here.
  NodeLayout node;
  node.kind.code = code;
  node.kind.mode = layout.mode;
  node.processor.tag = layout.tag;
  node.processor.mode = layout.mode;
  node.processor.sample_rate = layout.sample_rate;
  return row->build(node, descriptor, layout.sample_rate);
}

void reset_processor(RuntimeNode& node) noexcept {
  QZ_CHECK(node.row != nullptr, "a built node has its row");
  node.row->clear(node);
}

}  // namespace qz::fx::studio

namespace qz::fx::kinds {
void check_studio_shape(ProcessorTag tag, std::size_t count) noexcept { studio::check_shape(tag, count); }
}  // namespace qz::fx::kinds
