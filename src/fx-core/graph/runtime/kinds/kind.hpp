#pragma once
// The kind table: one descriptor per kind, each in its own file,
// gathered in table.cpp. A descriptor holds the kind's parameter catalogue,
// what compilation plans for a node of the kind (its processor layout and
// the storage of that layout), how the runtime builds the node, how its
// smoothed controls reach its processor, how it steps one frame, how it runs
// a block while its controls are settled, what a reset settles and how it
// falls silent. A new kind is its own file and one row of the table.
//
// `block` runs a settled node (no control refresh) over frames in place and
// gives exactly the bits of `frame` called frame by frame; the kernels keep
// their state in locals across the loop where that pays. The runtime hands
// it sanitised samples (finite, within the sanitising limit).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/check.hpp"
#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/graph/compile/catalogue.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/records.hpp"
#include "fx-core/history/layout.hpp"

namespace qz::fx {

struct KindDescriptor {
  RuntimeKind kind = RuntimeKind::input;
  std::string_view name;
  ProcessorTag tag = ProcessorTag::none;
  // The parameter catalogue in catalogue order (the order of the values the
  // processor receives), and what a kind's configuration changes in it.
  std::span<const ParameterDomain> catalogue;
  void (*adapt_catalogue)(const EffectKind& kind, std::vector<ParameterDomain>& catalogue) = nullptr;
  // Compilation: the processor layout of a node of the kind at a rate, and
  // every byte and allocation the runtime's processor of a layout holds.
  Result<ProcessorLayout, EffectGraphError> (*plan)(const EffectKind& kind, float sample_rate) = nullptr;
  Result<dsp::StorageSize, EffectGraphError> (*storage)(const ProcessorLayout& layout) = nullptr;
  // The processor of a node, from its layout and resolved values (preparing
  // side; allocates exactly what the compiler planned for the tag).
  ProcessorState (*build)(const NodeLayout& layout, std::span<const double> values, float sample_rate) = nullptr;
  // The controls of one frame's smoothed values; unchanged values change
  // nothing.
  void (*apply)(RuntimeNode& node, std::span<const double> values) noexcept = nullptr;
  Stereo<float> (*frame)(RuntimeNode& node, Stereo<float> x) noexcept = nullptr;
  void (*block)(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept = nullptr;
  // After a reset's refresh: what the kind settles beyond its controls.
  void (*settle)(RuntimeNode& node) noexcept = nullptr;
  // Processor histories to silence; controls stay.
  void (*clear)(RuntimeNode& node) noexcept = nullptr;
};

// The row of an inline kind.
[[nodiscard]] const KindDescriptor& descriptor(RuntimeKind kind) noexcept;
// The row of any kind, studio kinds included; null for a code outside the
// enumeration.
[[nodiscard]] const KindDescriptor* descriptor_for(EffectKindCode code) noexcept;

namespace kinds {

using P = ParameterName;
using compile::catalogue::entry;
using compile::catalogue::whole;

template <class T>
T& held(ProcessorState& state) noexcept {
  auto* p = std::get_if<std::unique_ptr<T>>(&state);
  QZ_CHECK(p != nullptr && *p != nullptr, "runtime node without the processor of its kind");
  return **p;
}

inline void expect(const NodeLayout& layout, ProcessorTag tag) noexcept {
  QZ_CHECK(layout.processor.tag == tag,
           "internal error: entered unreachable code: the borrowed document retains its validated processor layout");
}

inline Result<dsp::StorageSize, EffectGraphError> sum(std::span<const dsp::StorageSize> sizes) {
  auto total = dsp::StorageSize::sum(sizes);
  if (!total) return std::unexpected(total.error());
  return *total;
}

inline Result<dsp::StorageSize, EffectGraphError> array(std::uint64_t count, std::uint64_t width) {
  auto size = dsp::StorageSize::array(count, width);
  if (!size) return std::unexpected(size.error());
  return *size;
}

// One processor record and `rings` buffers of `length` binary32 samples.
inline Result<dsp::StorageSize, EffectGraphError> record_with_rings(std::uint64_t record, std::uint64_t rings,
                                                                    std::uint64_t length) {
  auto ring = array(length, sizeof(float));
  if (!ring) return ring;
  const std::uint64_t rings_bytes = ring->bytes * rings;
  if (rings != 0 && rings_bytes / rings != ring->bytes) {
    return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  }
  return sum(std::array{dsp::StorageSize{record, 1}, dsp::StorageSize{rings_bytes, ring->allocations * rings}});
}

// The layout of a kind whose processor has no sizes of its own.
template <ProcessorTag Tag>
Result<ProcessorLayout, EffectGraphError> tag_only(const EffectKind&, float) {
  ProcessorLayout layout;
  layout.tag = Tag;
  return layout;
}

// The storage of a processor that is one record of type T.
template <class T>
Result<dsp::StorageSize, EffectGraphError> one_record(const ProcessorLayout&) {
  return dsp::StorageSize{sizeof(T), 1};
}

inline void no_apply(RuntimeNode&, std::span<const double>) noexcept {}
// A settle or silence with nothing to do.
inline void no_op(RuntimeNode&) noexcept {}

// A studio kind whose processor is one record built from (rate, values)
// with update, process_frame and reset. The build checks the variant's
// descriptor length.
void check_studio_shape(ProcessorTag tag, std::size_t count) noexcept;

namespace studio_rows {

template <class Proc, ProcessorTag Tag>
ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, Tag);
  check_studio_shape(Tag, v.size());
  return std::make_unique<Proc>(rate, v);
}

template <class Proc>
void apply(RuntimeNode& node, std::span<const double> v) noexcept {
  held<Proc>(node.state).update(v);
}

// One frame of a processor; those with tempo-locked times take the node's
// tempo with it (or just before it).
template <class Proc>
Stereo<float> step(Proc& p, float left, float right, double tempo) noexcept {
  if constexpr (requires { p.process_frame(left, right, tempo); }) {
    return p.process_frame(left, right, tempo);
  } else {
    if constexpr (requires { p.set_tempo(tempo); }) p.set_tempo(tempo);
    return p.process_frame(left, right);
  }
}

template <class Proc>
Stereo<float> frame(RuntimeNode& node, Stereo<float> x) noexcept {
  return step(held<Proc>(node.state), x.left, x.right, node.tempo_bpm);
}

template <class Proc>
void block(RuntimeNode& node, float* left, float* right, std::size_t frames) noexcept {
  Proc& p = held<Proc>(node.state);
  const double tempo = node.tempo_bpm;
  for (std::size_t i = 0; i < frames; ++i) {
    const Stereo<float> y = step(p, left[i], right[i], tempo);
    left[i] = y.left;
    right[i] = y.right;
  }
}

template <class Proc>
void clear(RuntimeNode& node) noexcept {
  held<Proc>(node.state).reset();
}

}  // namespace studio_rows

// The layout of a studio kind whose buffers are sized by the rate.
template <ProcessorTag Tag, std::uint8_t Mode = 0>
Result<ProcessorLayout, EffectGraphError> rated(const EffectKind&, float rate) {
  ProcessorLayout layout;
  layout.tag = Tag;
  layout.mode = Mode;
  layout.sample_rate = rate;
  return layout;
}

// The storage of a processor record and the history rings its layout of
// the planned rate gives (one allocation a ring); `Rings` names the class
// whose layout the processor holds.
template <class Proc, class Rings = Proc>
Result<dsp::StorageSize, EffectGraphError> record_and_layout(const ProcessorLayout& layout) {
  auto rings = Rings::layout(layout.sample_rate);
  if (!rings) return std::unexpected(rings.error());
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
  if constexpr (requires { rings->total_bytes; }) {
    bytes = rings->total_bytes;
    count = rings->regions;
  } else {
    for (const RingSize& ring : *rings) {
      if (bytes > UINT64_MAX - ring.bytes) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
      bytes += ring.bytes;
      ++count;
    }
  }
  return sum(std::array{dsp::StorageSize{sizeof(Proc), 1}, dsp::StorageSize{bytes, count}});
}

template <class Proc, ProcessorTag Tag>
constexpr KindDescriptor studio_row(std::string_view name, std::span<const ParameterDomain> rows) noexcept {
  return {RuntimeKind::studio,
          name,
          Tag,
          rows,
          nullptr,
          tag_only<Tag>,
          one_record<Proc>,
          studio_rows::build<Proc, Tag>,
          studio_rows::apply<Proc>,
          studio_rows::frame<Proc>,
          studio_rows::block<Proc>,
          no_op,
          studio_rows::clear<Proc>};
}

// A studio kind whose processor owns buffers sized by the rate: planned
// with its rate, built through the same constructor from (rate, values).
template <class Proc, ProcessorTag Tag>
constexpr KindDescriptor studio_row_rated(
    std::string_view name, std::span<const ParameterDomain> rows,
    Result<dsp::StorageSize, EffectGraphError> (*storage)(const ProcessorLayout&) = record_and_layout<Proc>) noexcept {
  KindDescriptor row = studio_row<Proc, Tag>(name, rows);
  row.plan = rated<Tag>;
  row.storage = storage;
  return row;
}

extern const KindDescriptor kInput;
extern const KindDescriptor kGain;
extern const KindDescriptor kMixer;
extern const KindDescriptor kEqualizer;
extern const KindDescriptor kEcho;
extern const KindDescriptor kReverb;
extern const KindDescriptor kStereoWidth;
extern const KindDescriptor kLinkedBusDynamics;
extern const KindDescriptor kCompressor;
extern const KindDescriptor kSoftClipper;
extern const KindDescriptor kChorus;
extern const KindDescriptor kPhaser;
extern const KindDescriptor kTransientShaper;
extern const KindDescriptor kExpander;
extern const KindDescriptor kSaturation;
extern const KindDescriptor kEnvelopeFilter;
extern const KindDescriptor kDeEsser;
extern const KindDescriptor kDynamicEqualizer;
extern const KindDescriptor kMultibandCompressor;
extern const KindDescriptor kHarmonicDrive;
extern const KindDescriptor kStereoDelay;
extern const KindDescriptor kPatternDelay;
extern const KindDescriptor kRoomReverb;
extern const KindDescriptor kAcousticRoom;
extern const KindDescriptor kStereoTremolo;
extern const KindDescriptor kAutoPan;
extern const KindDescriptor kFlanger;
extern const KindDescriptor kStereoChorus;
extern const KindDescriptor kResonanceSuppressor;
extern const KindDescriptor kOctaveSynth;
extern const KindDescriptor kStereoDetune;
extern const KindDescriptor kHarmonicTremolo;
extern const KindDescriptor kTruePeakLimiter;
extern const KindDescriptor kRotarySpeaker;
extern const KindDescriptor kStereoPhaser;

}  // namespace kinds
}  // namespace qz::fx
