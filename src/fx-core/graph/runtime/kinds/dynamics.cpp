// The stereo-bus kinds: stereo width, linked-bus dynamics and the
// compressor. Each processor compares its values with those it applied last.
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

template <class P, ProcessorTag Tag>
ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, Tag);
  return std::make_unique<P>(rate, v);
}

template <class P>
void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  held<P>(node.state).update(v);
}

template <class P>
Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return held<P>(node.state).process_frame(x.left, x.right);
}

template <class P>
void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  P& p = held<P>(node.state);
  for (std::size_t i = 0; i < frames; ++i) {
    const Stereo<float> y = p.process_frame(left[i], right[i]);
    left[i] = y.left;
    right[i] = y.right;
  }
}

template <class P>
void clear(RuntimeNode& node) noexcept {
  held<P>(node.state).reset();
}

template <class P, ProcessorTag Tag>
constexpr KindDescriptor row(RuntimeKind kind, std::string_view name) noexcept {
  return {kind, name, Tag, tag_only<Tag>, one_record<P>, build<P, Tag>, apply<P>, frame<P>, block<P>, no_clear, clear<P>};
}

}  // namespace

constexpr KindDescriptor kStereoWidth =
    row<StereoWidth, ProcessorTag::stereo_width>(RuntimeKind::stereo_width, "stereo_width");
constexpr KindDescriptor kLinkedBusDynamics =
    row<LinkedBus, ProcessorTag::linked_bus_dynamics>(RuntimeKind::linked_bus_dynamics, "linked_bus_dynamics");
constexpr KindDescriptor kCompressor = row<Compressor, ProcessorTag::compressor>(RuntimeKind::compressor, "compressor");

}  // namespace qz::fx::kinds
