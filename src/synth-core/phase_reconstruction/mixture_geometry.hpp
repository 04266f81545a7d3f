#pragma once
// The geometry completion of a stable panel: the 16-point Gauss-Legendre
// rule over the panel, the cell's components read from their tables at each
// node, blended with their clamped weights, and a rigorous widening for what
// the rule does not capture. The caller resolves each entry's table reader.
// Outward rounded; fixed arrays; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"
#include "synth-core/phase_reconstruction/reader_polynomial.hpp"

namespace qz::synth {

// MixtureGeometry::complete_panel is declared with the mixture geometry
// (wavetable/reconstruction/mixture/plan.hpp) and defined here.

}  // namespace qz::synth
