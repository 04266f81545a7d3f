#pragma once
// The studio processor family: the node kinds past the inline ones
// (stereo_delay to envelope_filter) each own one processor variant, chosen
// from the kind by the compiler. Here: what the compiler hands over for a
// studio node (its layout), the length each variant's descriptor (its
// resolved values, catalogue order) must have, and the build and reset
// entries that route to the kind's row. The frame call and the control
// refresh are the rows' own (graph/runtime/kinds).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/records.hpp"

namespace qz::fx::studio {

inline constexpr std::size_t kVariants = 22;

struct StudioLayout {
  ProcessorTag tag = ProcessorTag::transient_shaper;  // the variant, 0..21
  std::uint8_t mode = 0;                              // expander: its lookahead mode; 0 otherwise
  float sample_rate = 48000.0f;
};

// The layout of a studio kind at a rate, through its row; none for an
// inline kind.
[[nodiscard]] std::optional<Result<ProcessorLayout, EffectGraphError>> plan_layout(const EffectKind& kind,
                                                                                   float sample_rate);
// The processor record and the buffers a studio layout owns.
[[nodiscard]] Result<dsp::StorageSize, EffectGraphError> layout_storage(const ProcessorLayout& layout);

// The descriptor length of variant `tag` and the message a wrong length
// stops with.
[[nodiscard]] std::size_t descriptor_length(ProcessorTag tag) noexcept;
[[nodiscard]] const char* shape_message(ProcessorTag tag) noexcept;

// Aborts with the variant's shape message unless `count` is its length.
void check_shape(ProcessorTag tag, std::size_t count) noexcept;

// The processor of a studio node (preparing side): the descriptor's length
// is checked for the layout's tag, then the kind's row builds it.
[[nodiscard]] ProcessorState build_processor(const StudioLayout& layout, std::span<const double> descriptor);

// Returns the node's processor to silence; parameters and derived
// coefficients stay.
void reset_processor(RuntimeNode& node) noexcept;

}  // namespace qz::fx::studio
