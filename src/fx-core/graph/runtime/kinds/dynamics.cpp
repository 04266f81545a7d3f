// The stereo-bus kinds: stereo width, linked-bus dynamics and the
// compressor. Each processor compares its values with those it applied last.
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// The defaults are neutral: width 1, mono bass off, trim, shelf and output gain at 0 dB. Rows made
// with whole are discrete choices; the monitor has three, 0 to 2.
constexpr ParameterDomain kStereoWidthRows[] = {
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 10),
    entry(P::image_bass_hz, "Mono bass below (0 = off)", "Hz", 0, 600, 0, 14),
    whole(P::image_bass_slope, "Mono bass slope", "", 0, 1, 0, 0),
    entry(P::mid_trim_db, "Mid trim", "dB", -24, 12, 0, 12),
    entry(P::side_shelf_hz, "Side shelf frequency", "Hz", 500, 12000, 3500, 14),
    entry(P::side_shelf_db, "Side shelf gain", "dB", -12, 12, 0, 12),
    whole(P::image_monitor, "Image monitor", "mode", 0, 2, 0, 0),
    entry(P::gain_db, "Output gain", "dB", -24, 12, 0, 12),
};
// The compressor is off by default. The ceiling is a linear level, so 0.95 is about -0.45 dBFS and
// the minimum of 0.01 is -40 dBFS; it never reaches 0.
constexpr ParameterDomain kLinkedBusRows[] = {
    whole(P::compressor_enabled, "Compressor", "boolean", 0, 1, 0, 0),
    entry(P::threshold_db, "Threshold", "dBFS", -120, 0, -20, 0),
    entry(P::ratio, "Ratio", "ratio", 1, 100, 4, 0),
    entry(P::attack_ms, "Attack", "ms", 0.01, 1000, 10, 0),
    entry(P::release_ms, "Compressor release", "ms", 1, 5000, 120, 0),
    entry(P::knee_db, "Knee", "dB", 0, 48, 6, 0),
    entry(P::makeup_db, "Makeup", "dB", -24, 48, 0, 0),
    entry(P::ceiling, "Sample ceiling", "linear", 0.01, 1, 0.95, 0),
    entry(P::peak_release_ms, "Peak-guard release", "ms", 1, 5000, 60, 0),
};
// A reduction limit of 0 means no limit, not no reduction. The default mix of 1 is the compressed
// signal alone; lower values blend the dry signal in.
constexpr ParameterDomain kCompressorRows[] = {
    entry(P::threshold_db, "Threshold", "dBFS", -120, 0, -20, 0),
    entry(P::ratio, "Ratio", "ratio", 1, 100, 4, 0),
    entry(P::attack_ms, "Attack", "ms", 0.01, 1000, 10, 0),
    entry(P::release_ms, "Compressor release", "ms", 1, 5000, 120, 0),
    entry(P::knee_db, "Knee", "dB", 0, 48, 6, 0),
    entry(P::makeup_db, "Makeup", "dB", -24, 48, 0, 0),
    entry(P::mix, "Parallel dry/wet", "linear", 0, 1, 1, 10),
    entry(P::low_cut_hz, "Sidechain low cut", "Hz", 0, 3000, 0, 0),
    entry(P::high_cut_hz, "Sidechain high cut", "Hz", 0, 20000, 0, 0),
    entry(P::detector_ms, "RMS average", "ms", 1, 80, 12, 0),
    entry(P::rms_blend, "Peak/RMS blend", "linear", 0, 1, 0, 0),
    entry(P::range_db, "Reduction limit (0 = off)", "dB", 0, 72, 0, 0),
    entry(P::hold_ms, "Gain hold", "ms", 0, 500, 0, 0),
    entry(P::program_release, "Program release", "linear", 0, 1, 0, 0),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 0),
    whole(P::listen_key, "Listen to sidechain", "boolean", 0, 1, 0, 0),
};

template <class Proc, ProcessorTag Tag>
ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  // The tag is checked before the record is made, because the later calls fetch it with held<Proc>
  // and count on that type. The allocation happens here, not while audio runs.
  expect(layout, Tag);
  return std::make_unique<Proc>(rate, v);
}

template <class Proc>
void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  held<Proc>(node.state).update(v);
}

template <class Proc>
Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return held<Proc>(node.state).process_frame(x.left, x.right);
}

template <class Proc>
void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  Proc& p = held<Proc>(node.state);
  // Chosen at compile time for each processor: one with its own process_block uses it, the others
  // fall to the frame loop. Both ways must give the bits of the frame path, which the block tests
  // compare.
  if constexpr (requires { p.process_block(left, right, frames); }) {
    p.process_block(left, right, frames);
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    // Both channels are read before either is written, so the buffers can serve as input and
    // output.
    const Stereo<float> y = p.process_frame(left[i], right[i]);
    left[i] = y.left;
    right[i] = y.right;
  }
}

template <class Proc>
void clear(RuntimeNode& node) noexcept {
  held<Proc>(node.state).reset();
}

template <class Proc, ProcessorTag Tag>
constexpr KindDescriptor row(RuntimeKind kind, std::string_view name, std::span<const ParameterDomain> rows) noexcept {
  // The slots are filled by position. The nullptr stands where the echo has adapt, as these
  // catalogues do not depend on the kind's values, and no_op stands where it has settle.
  return {kind,        name,        Tag,         rows,  nullptr,    tag_only<Tag>, one_record<Proc>, build<Proc, Tag>,
          apply<Proc>, frame<Proc>, block<Proc>, no_op, clear<Proc>};
}

}  // namespace

// The type and tag here also reach build, so a mismatched pair would compile and only show when a
// node is built.
constexpr KindDescriptor kStereoWidth =
    row<StereoWidth, ProcessorTag::stereo_width>(RuntimeKind::stereo_width, "stereo_width", kStereoWidthRows);
constexpr KindDescriptor kLinkedBusDynamics = row<LinkedBus, ProcessorTag::linked_bus_dynamics>(
    RuntimeKind::linked_bus_dynamics, "linked_bus_dynamics", kLinkedBusRows);
constexpr KindDescriptor kCompressor =
    row<Compressor, ProcessorTag::compressor>(RuntimeKind::compressor, "compressor", kCompressorRows);

}  // namespace qz::fx::kinds
